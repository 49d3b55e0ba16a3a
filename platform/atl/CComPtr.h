// CComPtr<T>: holds one reference to a COM-style object and releases it when it
// goes away.
//
// Interface identifiers: QueryInterface(Q** out) finds Q's identifier through
// IidOf<Q> (see IidOf.h); QueryInterface(riid, Q** out) takes it explicitly and
// works for any interface.
//
// operator& hands out the address of the held pointer for an out-argument; a
// reference still held at that moment is released first, so nothing leaks.
// operator-> and operator* on an empty pointer raise E_POINTER through the
// failure hook instead of dereferencing null.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "AtlThrow.h"
#include "IidOf.h"

template <class T>
class CComPtr {
 public:
  using InterfaceType = T;

  CComPtr() noexcept = default;
  CComPtr(std::nullptr_t) noexcept {}
  CComPtr(T* other) noexcept : p(other) {
    if (p != nullptr) p->AddRef();
  }
  CComPtr(const CComPtr& other) noexcept : CComPtr(other.p) {}
  template <class U>
    requires(std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>)
  CComPtr(const CComPtr<U>& other) noexcept : CComPtr(static_cast<T*>(other.p)) {}
  CComPtr(CComPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}

  ~CComPtr() { Release(); }

  CComPtr& operator=(T* other) noexcept {
    if (other != nullptr) other->AddRef();
    Attach(other);
    return *this;
  }
  CComPtr& operator=(const CComPtr& other) noexcept { return *this = other.p; }
  template <class U>
    requires(std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>)
  CComPtr& operator=(const CComPtr<U>& other) noexcept {
    return *this = static_cast<T*>(other.p);
  }
  CComPtr& operator=(CComPtr&& other) noexcept {
    if (this != std::addressof(other)) Attach(std::exchange(other.p, nullptr));
    return *this;
  }
  CComPtr& operator=(std::nullptr_t) noexcept {
    Release();
    return *this;
  }

  operator T*() const noexcept { return p; }
  T& operator*() const {
    if (p == nullptr) AtlThrow(E_POINTER);
    return *p;
  }
  T* operator->() const {
    if (p == nullptr) AtlThrow(E_POINTER);
    return p;
  }
  T** operator&() noexcept {
    Release();
    return &p;
  }
  bool operator!() const noexcept { return p == nullptr; }

  // Drops the held reference; the pointer is empty afterwards.
  void Release() noexcept {
    T* held = std::exchange(p, nullptr);
    if (held != nullptr) held->Release();
  }
  // Takes over other's reference without an AddRef, releasing the old one.
  void Attach(T* other) noexcept {
    T* old = std::exchange(p, other);
    if (old != nullptr) old->Release();
  }
  // Hands the reference to the caller; the pointer is empty afterwards.
  T* Detach() noexcept { return std::exchange(p, nullptr); }

  // *out receives the pointer with a reference of its own (null when empty).
  HRESULT CopyTo(T** out) const noexcept {
    if (out == nullptr) return E_POINTER;
    *out = p;
    if (p != nullptr) p->AddRef();
    return S_OK;
  }

  template <class Q>
  HRESULT QueryInterface(REFIID riid, Q** out) const noexcept {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (p == nullptr) return E_POINTER;
    return p->QueryInterface(riid, reinterpret_cast<void**>(out));
  }
  template <class Q>
  HRESULT QueryInterface(Q** out) const noexcept {
    return QueryInterface(IidOf<Q>::Get(), out);
  }

  // True when both pointers reach the same object (compared through IUnknown).
  bool IsEqualObject(IUnknown* other) const noexcept {
    if (p == nullptr || other == nullptr) return p == nullptr && other == nullptr;
    IUnknown* mine = nullptr;
    IUnknown* theirs = nullptr;
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&mine));
    other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&theirs));
    const bool same = mine != nullptr && mine == theirs;
    if (mine != nullptr) mine->Release();
    if (theirs != nullptr) theirs->Release();
    return same;
  }

  T* p = nullptr;
};
