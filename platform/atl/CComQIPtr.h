// CComQIPtr<T>: a CComPtr<T> that, given any interface pointer, asks it for T
// (through IidOf<T>, see IidOf.h) and holds the answer, or stays empty.
#pragma once

#include "CComPtr.h"

template <class T>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() noexcept = default;
  CComQIPtr(std::nullptr_t) noexcept {}
  CComQIPtr(T* other) noexcept : CComPtr<T>(other) {}
  CComQIPtr(const CComQIPtr& other) noexcept : CComPtr<T>(other.p) {}
  CComQIPtr(CComQIPtr&& other) noexcept : CComPtr<T>(std::move(other)) {}
  template <class U>
    requires(!std::is_convertible_v<U*, T*>)
  CComQIPtr(U* other) noexcept {
    Query(other);
  }
  template <class U>
    requires(!std::is_convertible_v<U*, T*>)
  CComQIPtr(const CComPtr<U>& other) noexcept {
    Query(other.p);
  }

  CComQIPtr& operator=(T* other) noexcept {
    CComPtr<T>::operator=(other);
    return *this;
  }
  CComQIPtr& operator=(const CComQIPtr& other) noexcept {
    CComPtr<T>::operator=(other.p);
    return *this;
  }
  CComQIPtr& operator=(CComQIPtr&& other) noexcept {
    CComPtr<T>::operator=(std::move(other));
    return *this;
  }
  template <class U>
    requires(!std::is_convertible_v<U*, T*>)
  CComQIPtr& operator=(U* other) noexcept {
    Query(other);
    return *this;
  }

 private:
  template <class U>
  void Query(U* other) noexcept {
    T* answer = nullptr;
    if (other != nullptr) other->QueryInterface(IidOf<T>::Get(), reinterpret_cast<void**>(&answer));
    this->Attach(answer);
  }
};
