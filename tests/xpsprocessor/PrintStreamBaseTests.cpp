/*
 * Checks the identity and reference counting that the print stream base classes give to classes
 * derived from them. Three small classes, one of them over the templated base with an extra
 * interface, are asked for every identifier in kAllIids, and each must answer just those listed in
 * its BaseCase. The same loop then counts references down to zero, which ends the object's life.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CPrintReadStreamBase.h"
#include "CPrintWriteStreamBase.h"
#include "ILockStream.h"

namespace {

// Minimal concrete classes over the pipeline stream bases: every method answers
// E_NOTIMPL.
class CTestPrintRead : public Korv::CPrintReadStreamBase {
 public:
  HRESULT Seek(LONGLONG, DWORD, ULONGLONG*) override { return E_NOTIMPL; }
  HRESULT ReadBytes(void*, ULONG, ULONG*, BOOL*) override { return E_NOTIMPL; }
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
  // The base is asked first and its result handed on, so the helper only has to add
  // IID_ITestReadFile to what the base already answers.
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
  // Holds the single reference from new; the test loop gives it up with its last Release.
  IUnknown* object;
  std::vector<const IID*> answered;
};

// An identifier has to be listed here to be tested at all, whether a class should answer it or
// refuse it.
const IID* const kAllIids[] = {&IID_IUnknown,         &IID_ISequentialStream, &IID_IStream,
                               &IID_IPrintReadStream, &IID_IPrintWriteStream, &IID_ILockStream,
                               &IID_ITestReadFile};

TEST(PrintStreamBases, EachBaseAnswersItsOwnIdentifiers) {
  const BaseCase cases[] = {
      {"printread", static_cast<IPrintReadStream*>(new CTestPrintRead), {&IID_IUnknown, &IID_IPrintReadStream}},
      {"printwrite", static_cast<IPrintWriteStream*>(new CTestPrintWrite), {&IID_IUnknown, &IID_IPrintWriteStream}},
      {"extended",
       static_cast<ITestReadFile*>(new CTestReadFile),
       {&IID_IUnknown, &IID_IPrintReadStream, &IID_ITestReadFile}},
  };
  for (const BaseCase& c : cases) {
    for (const IID* iid : kAllIids) {
      bool expected = false;
      for (const IID* answered : c.answered) expected = expected || IsEqualIID(*iid, *answered);
      // A non-null start value, so a null after a refusal shows that QueryInterface cleared it.
      void* out = reinterpret_cast<void*>(1);
      const HRESULT hr = c.object->QueryInterface(*iid, &out);
      if (expected) {
        EXPECT_EQ(hr, S_OK) << c.name;
        EXPECT_EQ(out, static_cast<void*>(c.object)) << c.name;
        // Returns the count to 1, which the AddRef check after the loop depends on.
        if (SUCCEEDED(hr)) static_cast<IUnknown*>(out)->Release();
      } else {
        EXPECT_EQ(hr, E_NOINTERFACE) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
      }
    }
    EXPECT_EQ(c.object->QueryInterface(IID_IUnknown, nullptr), E_POINTER) << c.name;
    // The count goes 1, 2, 1, 0. A refused or null request that had taken a reference would show
    // here as a number above 2.
    EXPECT_EQ(c.object->AddRef(), 2u) << c.name;
    EXPECT_EQ(c.object->Release(), 1u) << c.name;
    EXPECT_EQ(c.object->Release(), 0u) << c.name;  // deleted; the sanitizer checks the rest
  }
}

}  // namespace
