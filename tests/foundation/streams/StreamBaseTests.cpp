#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CLockStreamBase.h"
#include "CPrintReadStreamBase.h"
#include "CPrintWriteStreamBase.h"
#include "CSequentialStreamBase.h"
#include "CStreamBase.h"
#include "CStreamImplBase.h"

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
  void Unlock() override {}
};

class CTestStream : public Korv::CStreamBase {
 public:
  KORV_TEST_ISTREAM_METHODS
};

class CTestStreamImpl : public Korv::CStreamImplBase {
 public:
  KORV_TEST_ISTREAM_METHODS
};

class CTestPrintRead : public Korv::CPrintReadStreamBase {
 public:
  HRESULT Seek(LONGLONG, DWORD, ULONGLONG*) override { return E_NOTIMPL; }
  HRESULT ReadBytes(void*, ULONG, ULONG*, BOOL*) override { return E_NOTIMPL; }
};

class CTestSequential : public Korv::CSequentialStreamBase {
 public:
  HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
};

class CTestPrintWrite : public Korv::CPrintWriteStreamBase {
 public:
  HRESULT WriteBytes(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  void Close() override {}
};

// An interface that extends IPrintReadStream, implemented over the templated base
// with its own identifier added after the base's answer.
inline constexpr IID IID_ITestReadFile = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 7}};
struct ITestReadFile : IPrintReadStream {
  virtual HRESULT Extra() = 0;
};

class CTestReadFile : public Korv::CPrintReadStreamBaseT<ITestReadFile> {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    return Korv::QueryInterfaceAfterBase(CPrintReadStreamBaseT::QueryInterface(riid, object),
                                         static_cast<ITestReadFile*>(this), riid, object, {&IID_ITestReadFile});
  }
  HRESULT Seek(LONGLONG, DWORD, ULONGLONG*) override { return E_NOTIMPL; }
  HRESULT ReadBytes(void*, ULONG, ULONG*, BOOL*) override { return E_NOTIMPL; }
  HRESULT Extra() override { return S_OK; }
};

struct BaseCase {
  std::string name;
  IUnknown* object;
  std::vector<const IID*> answered;
};

const IID* const kAllIids[] = {&IID_IUnknown,         &IID_ISequentialStream, &IID_IStream,
                               &IID_IPrintReadStream, &IID_IPrintWriteStream, &IID_ILockStream,
                               &IID_ITestReadFile};

TEST(StreamBases, EachBaseAnswersItsOwnIdentifiers) {
  const BaseCase cases[] = {
      {"lock", static_cast<ILockStream*>(new CTestLockStream), {&IID_IUnknown, &IID_ISequentialStream}},
      {"stream", static_cast<IStream*>(new CTestStream), {&IID_IUnknown, &IID_IStream}},
      {"impl", static_cast<IStream*>(new CTestStreamImpl), {&IID_IUnknown, &IID_ISequentialStream}},
      {"printread", static_cast<IPrintReadStream*>(new CTestPrintRead), {&IID_IUnknown, &IID_IPrintReadStream}},
      {"sequential", static_cast<ISequentialStream*>(new CTestSequential), {&IID_IUnknown, &IID_ISequentialStream}},
      {"printwrite", static_cast<IPrintWriteStream*>(new CTestPrintWrite), {&IID_IUnknown, &IID_IPrintWriteStream}},
      {"extended",
       static_cast<ITestReadFile*>(new CTestReadFile),
       {&IID_IUnknown, &IID_IPrintReadStream, &IID_ITestReadFile}},
  };
  for (const BaseCase& c : cases) {
    for (const IID* iid : kAllIids) {
      bool expected = false;
      for (const IID* answered : c.answered) expected = expected || IsEqualIID(*iid, *answered);
      void* out = reinterpret_cast<void*>(1);
      const HRESULT hr = c.object->QueryInterface(*iid, &out);
      if (expected) {
        EXPECT_EQ(hr, S_OK) << c.name;
        EXPECT_EQ(out, static_cast<void*>(c.object)) << c.name;
        if (SUCCEEDED(hr)) static_cast<IUnknown*>(out)->Release();
      } else {
        EXPECT_EQ(hr, E_NOINTERFACE) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
      }
    }
    EXPECT_EQ(c.object->QueryInterface(IID_IUnknown, nullptr), E_POINTER) << c.name;
    EXPECT_EQ(c.object->AddRef(), 2u) << c.name;
    EXPECT_EQ(c.object->Release(), 1u) << c.name;
    EXPECT_EQ(c.object->Release(), 0u) << c.name;  // deleted; the sanitizer checks the rest
  }
}

}  // namespace
