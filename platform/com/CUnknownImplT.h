// The reference-counted object pattern shared by every SDK class: interlocked
// count starting at 1, QueryInterface for IUnknown plus the class's identifiers,
// and deletion by the Release that brings the count to 0.
#pragma once

#include <initializer_list>

#include "com/Unknown.h"

namespace Korv {

template <class TInterface, const IID&... TIids>
class CUnknownImplT : public TInterface {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || (IsEqualIID(riid, TIids) || ...)) {
      *object = static_cast<TInterface*>(this);
      this->AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  ULONG AddRef() override { return InterlockedIncrement(&m_refCount); }

  ULONG Release() override {
    const ULONG count = InterlockedDecrement(&m_refCount);
    if (count == 0) delete this;
    return count;
  }

  virtual ~CUnknownImplT() = default;

 protected:
  CUnknownImplT() = default;
  CUnknownImplT(const CUnknownImplT&) = delete;
  CUnknownImplT& operator=(const CUnknownImplT&) = delete;

  ULONG volatile m_refCount = 1;
};

// For a class that extends a base's interface with identifiers of its own: the
// base's answer stands unless it is E_NOINTERFACE, then the new identifiers are
// compared. `self` is the pointer handed out.
inline HRESULT QueryInterfaceAfterBase(HRESULT baseResult, IUnknown* self, REFIID riid, void** object,
                                       std::initializer_list<const IID*> iids) {
  if (baseResult != E_NOINTERFACE) return baseResult;
  for (const IID* iid : iids) {
    if (IsEqualIID(riid, *iid)) {
      *object = self;
      self->AddRef();
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

}  // namespace Korv
