// A stack object for the tests: counts its references and never deletes itself.
#pragma once

#include "atl/IidOf.h"
#include "com/Unknown.h"

// Two interfaces with IIDs that differ in the first field and the last byte, and an object that
// answers queries for IUnknown and ITestThing but refuses ITestOther, so a test can provoke both
// outcomes.
inline constexpr IID IID_ITestThing = {0x8E1C0A52, 0x35F1, 0x4B5D, {0x9A, 0x20, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
inline constexpr IID IID_ITestOther = {0x8E1C0A53, 0x35F1, 0x4B5D, {0x9A, 0x20, 0x11, 0x22, 0x33, 0x44, 0x55, 0x67}};

struct ITestThing : IUnknown {
  virtual int Value() = 0;
};
struct ITestOther : IUnknown {};

ATL_DECLARE_IID(ITestThing, IID_ITestThing);
ATL_DECLARE_IID(ITestOther, IID_ITestOther);

class CountingUnknown : public ITestThing {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITestThing)) {
      *object = static_cast<ITestThing*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Reaching 0 changes nothing but the count, so a test can still read refs after the last
  // release.
  ULONG Release() override { return --refs; }
  int Value() override { return 42; }

  ULONG refs = 1;
};
