/*
 * Tests the guard that locks a stream when attached and unlocks it when it goes out of scope or is
 * attached to something else. The guard holds its own reference beside the lock, so the tests
 * watch the reference count, the mapped views and whether the stream can be read again. Failures
 * come out as exceptions, which a helper turns into HRESULTs for comparison. A small lockable
 * class with counters stands in for a stream where exact Lock and Unlock calls matter.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "CFileLockStream.h"
#include "CLockHandler.h"
#include "CreateObject.h"
#include "ILockStream.h"
#include "StreamTestSupport.h"

namespace {

using Korv::CLockHandler;
using StreamTests::RefCount;
using StreamTests::ThrownHr;

TEST(LockHandler, GetDataBeforeAttachIsPending) {
  CLockHandler<ILockStream> handler;
  void* data = nullptr;
  // Without an attached stream both getters throw E_PENDING and do not return a null pointer with
  // size 0.
  EXPECT_EQ(ThrownHr([&] { handler.GetData(&data); }), E_PENDING);
  EXPECT_EQ(ThrownHr([&] { handler.GetContent(&data); }), E_PENDING);
  EXPECT_EQ(ThrownHr([&] { handler.Attach(nullptr); }), E_POINTER);
}

TEST(LockHandler, YieldsPointerAndSizeAndUnlocksAtScopeEnd) {
  TempFolder folder;
  const std::string path = folder.Write("data.bin", "locked content");
  ILockStream* stream = nullptr;
  ASSERT_EQ((Korv::CreateObject<Korv::CFileLockStream, ILockStream>(&stream, folder.WidePath("data.bin").c_str())),
            S_OK);
  {
    CLockHandler<> handler(stream);
    // One reference belongs to the test and one to the guard, so the stream stays alive for as
    // long as it is locked.
    EXPECT_EQ(RefCount(stream), 2u);
    const BYTE* bytes = nullptr;
    const ULONGLONG size = handler.GetData(&bytes);
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(std::memcmp(bytes, "locked content", 14), 0);
    void* data = nullptr;
    // Asking again through another pointer type returns the same address and size; no second lock
    // is taken, which the file stream would deny.
    EXPECT_EQ(handler.GetData(&data), 14u);
    EXPECT_EQ(data, bytes);
    EXPECT_EQ(ThrownHr([&] { handler.GetData(static_cast<void**>(nullptr)); }), E_POINTER);
    char c;
    EXPECT_EQ(stream->Read(&c, 1, nullptr), E_ACCESSDENIED);
    EXPECT_EQ(StreamTests::MappedViewsOf(path), 1);
  }
  EXPECT_EQ(RefCount(stream), 1u);
  EXPECT_EQ(StreamTests::MappedViewsOf(path), 0);
  // Reading works again and begins at the first byte, so neither the lock nor the denied read
  // moved the position.
  char c = 0;
  EXPECT_EQ(stream->Read(&c, 1, nullptr), S_OK);
  EXPECT_EQ(c, 'l');
  stream->Release();
}

TEST(LockHandler, FailedLockIsThrownAndLeavesNothingLocked) {
  TempFolder folder;
  folder.Write("empty.bin", "");
  ILockStream* stream = nullptr;
  ASSERT_EQ((Korv::CreateObject<Korv::CFileLockStream, ILockStream>(&stream, folder.WidePath("empty.bin").c_str())),
            S_OK);
  {
    // Built empty and attached later, so the guard outlives the failed lock and its state can
    // still be examined.
    CLockHandler<> handler;
    EXPECT_EQ(ThrownHr([&] { handler.Attach(stream); }), HRESULT_FROM_WIN32(ERROR_FILE_INVALID));
    void* data = nullptr;
    // After the failure the guard behaves as if nothing had been attached.
    EXPECT_EQ(ThrownHr([&] { handler.GetData(&data); }), E_PENDING);
  }
  EXPECT_EQ(RefCount(stream), 1u);
  stream->Release();
}

TEST(LockHandler, AttachingAgainUndoesTheEarlierLock) {
  TempFolder folder;
  folder.Write("a.bin", "aaaa");
  ILockStream* first = nullptr;
  ASSERT_EQ((Korv::CreateObject<Korv::CFileLockStream, ILockStream>(&first, folder.WidePath("a.bin").c_str())), S_OK);
  ILockStream* second = nullptr;
  ASSERT_EQ(Korv::CreateLockStream(6, &second), S_OK);
  {
    CLockHandler<> handler(first);
    // The same file stream again: without undoing its lock this would be denied.
    EXPECT_EQ(ThrownHr([&] { handler.Attach(first); }), S_OK);
    EXPECT_EQ(RefCount(first), 2u);
    handler.Attach(second);
    // Switching to another stream must give up both the lock and the reference on the first.
    EXPECT_EQ(RefCount(first), 1u);
    EXPECT_EQ(RefCount(second), 2u);
    char c;
    EXPECT_EQ(first->Read(&c, 1, nullptr), S_OK);  // unlocked again
    void* data = nullptr;
    EXPECT_EQ(handler.GetData(&data), 6u);
  }
  EXPECT_EQ(RefCount(second), 1u);
  first->Release();
  second->Release();
}

// Any interface with Lock and Unlock can be guarded.
struct ITestLockable : IUnknown {
  virtual HRESULT Lock(void** data, ULONGLONG* size) = 0;
  virtual void Unlock() = 0;
};

class CTestLockable : public Korv::CUnknownImplT<ITestLockable> {
 public:
  HRESULT Lock(void** data, ULONGLONG* size) override {
    // A refusal comes before the counter and the out values, so a failed Lock counts as no lock
    // and needs no Unlock.
    if (FAILED(refuse)) return refuse;
    ++locks;
    *data = empty ? nullptr : block;
    *size = empty ? 0 : sizeof(block);
    return S_OK;
  }
  HRESULT refuse = S_OK;
  // When set, Lock succeeds but returns a null address and size 0.
  bool empty = false;
  void Unlock() override { ++unlocks; }

  char block[24] = {};
  int locks = 0;
  int unlocks = 0;
};

TEST(LockHandler, GuardsOtherLockableInterfaces) {
  auto* object = new CTestLockable;
  {
    CLockHandler<ITestLockable> handler(object);
    char* data = nullptr;
    // The size is that of the whole array, 24 bytes.
    EXPECT_EQ(handler.GetData(&data), 24u);
    EXPECT_EQ(data, object->block);
    EXPECT_EQ(object->locks, 1);
    // Still zero inside the scope: fetching the data must not end the lock.
    EXPECT_EQ(object->unlocks, 0);
  }
  EXPECT_EQ(object->unlocks, 1);
  EXPECT_EQ(RefCount(object), 1u);
  object->Release();
}

TEST(LockHandler, ConstructorWhoseLockFailsKeepsNoReference) {
  auto* object = new CTestLockable;
  object->refuse = E_ACCESSDENIED;
  // A constructor that throws gets no destructor call, so the guard has to return its reference
  // before the exception leaves.
  EXPECT_EQ(ThrownHr([&] { CLockHandler<ITestLockable> handler(object); }), E_ACCESSDENIED);
  EXPECT_EQ(RefCount(object), 1u);
  object->Release();
}

TEST(LockHandler, LockWithoutMemoryIsStillUnlocked) {
  // An empty memory stream locks without an address; its lock must be undone too.
  auto* object = new CTestLockable;
  object->empty = true;
  {
    CLockHandler<ITestLockable> handler(object);
    void* data = nullptr;
    // The lock did succeed, but GetData treats a null address as having no data; GetContent below
    // accepts the same state as an empty block.
    EXPECT_EQ(ThrownHr([&] { handler.GetData(&data); }), E_PENDING);
    // Any non-null value will do; it shows that GetContent writes the null itself.
    data = &data;
    EXPECT_EQ(handler.GetContent(&data), 0u);  // read as an empty block
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(object->locks, 1);
  }
  // The unlock must depend on whether Lock succeeded and not on the address, which is null here.
  EXPECT_EQ(object->unlocks, 1);
  object->Release();
}

}  // namespace
