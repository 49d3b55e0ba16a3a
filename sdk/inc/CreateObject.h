// The creation template: allocates and constructs an object (count 1) and hands
// it out through an out-pointer, converting failures at the boundary.
#pragma once

#include <utility>

#include "CException.h"

namespace Korv {

// *out receives the new object as I with the caller's one reference. The out
// value is untouched on failure.
template <class T, class I, class... TArgs>
HRESULT CreateObject(I** out, TArgs&&... args) {
  if (out == nullptr) return E_POINTER;
  KORV_TRY {
    T* object = new T(std::forward<TArgs>(args)...);
    *out = static_cast<I*>(object);
  }
  KORV_CATCH_RETURN
}

// The same, answering the interface riid through QueryInterface.
template <class T, class... TArgs>
HRESULT CreateObjectQI(REFIID riid, void** out, TArgs&&... args) {
  if (out == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  KORV_TRY {
    T* object = new T(std::forward<TArgs>(args)...);
    hr = object->QueryInterface(riid, out);
    object->Release();
  }
  KORV_CATCH_HR(hr)
  return hr;
}

}  // namespace Korv
