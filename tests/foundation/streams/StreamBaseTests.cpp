/*
 * Checks which interface identifiers four stream base classes answer on their own. Each base gets
 * a stub subclass that adds no identity code, so QueryInterface, AddRef and Release are the
 * inherited ones. A table pairs one object per base with the identifiers it must answer; a loop
 * asks each object for everything in kAllIids, then counts its references down to deletion.
 * Deriving from an interface is not enough to answer for it: the lock base, for one, must refuse
 * ILockStream.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CLockStreamBase.h"
#include "CSequentialStreamBase.h"
#include "CStreamBase.h"
#include "CStreamImplBase.h"
#include "pipeline/Pipeline.h"

namespace {

// Minimal concrete classes over each base: every method answers E_NOTIMPL.
#define KORV_TEST_ISTREAM_METHODS                                                                      \
  HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }                                     \
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }                              \
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }                    \
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }                                        \
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; } \
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }                                                  \
  HRESULT Revert() override { return E_NOTIMPL; }                                                       \
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }              \
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }            \
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }                                          \
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

class CTestLockStream : public Korv::CLockStreamBase {
 public:
  KORV_TEST_ISTREAM_METHODS
  HRESULT Lock(void**, ULONGLONG*) override { return E_NOTIMPL; }
  // Returns void, so unlike the other stubs it has no code to answer with.
  void Unlock() override {}
};

class CTestStream : public Korv::CStreamBase {
 public:
  KORV_TEST_ISTREAM_METHODS
};

class CTestStreamImpl : public Korv::CStreamImplBase {
 public:
  // The same body as CTestStream, so a difference in what the two answer can only come from their
  // bases.
  KORV_TEST_ISTREAM_METHODS
};

class CTestSequential : public Korv::CSequentialStreamBase {
 public:
  HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
};

struct BaseCase {
  std::string name;
  // Holds the only reference to the object; the loop's last Release deletes it.
  IUnknown* object;
  // Whatever kAllIids contains beyond this list must be refused.
  std::vector<const IID*> answered;
};

// Only identifiers listed here are ever asked for, so one added to a case's answered list must be
// added here too.
const IID* const kAllIids[] = {&IID_IUnknown,         &IID_ISequentialStream, &IID_IStream,
                               &IID_IPrintReadStream, &IID_IPrintWriteStream, &IID_ILockStream};

TEST(StreamBases, EachBaseAnswersItsOwnIdentifiers) {
  // The casts store the interface pointer that a successful query is compared with.
  const BaseCase cases[] = {
      {"lock", static_cast<ILockStream*>(new CTestLockStream), {&IID_IUnknown, &IID_ISequentialStream}},
      {"stream", static_cast<IStream*>(new CTestStream), {&IID_IUnknown, &IID_IStream}},
      {"impl", static_cast<IStream*>(new CTestStreamImpl), {&IID_IUnknown, &IID_ISequentialStream}},
      {"sequential", static_cast<ISequentialStream*>(new CTestSequential), {&IID_IUnknown, &IID_ISequentialStream}},
  };
  for (const BaseCase& c : cases) {
    for (const IID* iid : kAllIids) {
      bool expected = false;
      // Compared by value, so two different addresses holding the same identifier still match.
      for (const IID* answered : c.answered) expected = expected || IsEqualIID(*iid, *answered);
      void* out = reinterpret_cast<void*>(1);
      const HRESULT hr = c.object->QueryInterface(*iid, &out);
      if (expected) {
        EXPECT_EQ(hr, S_OK) << c.name;
        EXPECT_EQ(out, static_cast<void*>(c.object)) << c.name;
        // EXPECT does not stop the test, so after a failed query out may not be a usable pointer.
        if (SUCCEEDED(hr)) static_cast<IUnknown*>(out)->Release();
      } else {
        EXPECT_EQ(hr, E_NOINTERFACE) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
      }
    }
    EXPECT_EQ(c.object->QueryInterface(IID_IUnknown, nullptr), E_POINTER) << c.name;
    // A new object starts at 1 and every successful query has been released, so a leaked reference
    // would show here as 3 or more.
    EXPECT_EQ(c.object->AddRef(), 2u) << c.name;
    EXPECT_EQ(c.object->Release(), 1u) << c.name;
    // Must stay the last use of the object.
    EXPECT_EQ(c.object->Release(), 0u) << c.name;  // deleted; the sanitizer checks the rest
  }
}

}  // namespace
