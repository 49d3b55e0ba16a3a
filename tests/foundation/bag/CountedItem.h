// A stack object for the tests: counts its references and never deletes itself.
#pragma once

#include "com/Unknown.h"

class CountedItem : public IUnknown {
 public:
  explicit CountedItem(int id = 0) : id(id) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }

  int id;
  ULONG refs = 1;
};
