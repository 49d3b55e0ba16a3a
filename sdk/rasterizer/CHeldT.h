// One counted reference to an interface, released when replaced or destroyed.
#pragma once

#include "com/Unknown.h"

namespace Korv {

template <class T>
class CHeldT {
 public:
  CHeldT() = default;
  CHeldT(const CHeldT&) = delete;
  CHeldT& operator=(const CHeldT&) = delete;
  ~CHeldT() { Set(nullptr); }

  // Holds p (adding a reference) and releases the object held before; holding
  // the same object again changes nothing.
  void Set(T* p) {
    if (p == m_p) return;
    if (p != nullptr) p->AddRef();
    T* old = m_p;
    m_p = p;
    if (old != nullptr) old->Release();
  }

  // Asks object for iid and holds the answer (which carries its own reference).
  HRESULT Query(IUnknown* object, REFIID iid) {
    void* answer = nullptr;
    const HRESULT hr = object->QueryInterface(iid, &answer);
    if (FAILED(hr)) return hr;
    Set(nullptr);
    m_p = static_cast<T*>(answer);
    return hr;
  }

  T* Get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

}  // namespace Korv
