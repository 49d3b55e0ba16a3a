// Scope guard over a lockable object (a stream or a bitmap): Attach takes a
// reference and locks, GetData yields the locked address and size, and the end
// of the scope unlocks and releases. TLockable has
//   HRESULT Lock(void** data, ULONGLONG* size);  void Unlock();
#pragma once

#include "CException.h"
#include "ILockStream.h"

namespace Korv {

template <class TLockable = ILockStream>
class CLockHandler {
 public:
  CLockHandler() = default;
  // Attaches at once; a failure is thrown, and the guard then holds nothing.
  explicit CLockHandler(TLockable* object) {
    try {
      Attach(object);
    } catch (...) {
      if (m_object != nullptr) m_object->Release();  // no destructor runs for us
      m_object = nullptr;
      throw;
    }
  }
  CLockHandler(const CLockHandler&) = delete;
  CLockHandler& operator=(const CLockHandler&) = delete;

  ~CLockHandler() {
    UnlockHeld();
    if (m_object != nullptr) {
      m_object->Release();
      m_object = nullptr;
    }
  }

  // Holds object (E_POINTER for null) and locks it; the Lock's failure is thrown
  // and leaves nothing locked. A lock taken by an earlier Attach is undone first,
  // so that no object stays locked behind the guard's back.
  void Attach(TLockable* object) {
    KORV_CHECK_POINTER(object);
    UnlockHeld();
    if (object != m_object) {
      object->AddRef();
      if (m_object != nullptr) m_object->Release();
      m_object = object;
    }
    void* data = nullptr;
    ULONGLONG size = 0;
    KORV_CHECK_HR(m_object->Lock(&data, &size));
    m_locked = true;
    m_data = data;
    m_size = size;
  }

  // *data receives the locked address; returns the locked size. E_PENDING when
  // nothing is locked or the lock yielded no memory (an empty stream), E_POINTER
  // for a null out.
  ULONGLONG GetData(void** data) const {
    KORV_CHECK(m_data != nullptr, E_PENDING);
    KORV_CHECK_POINTER(data);
    *data = m_data;
    return m_size;
  }

  template <class T>
  ULONGLONG GetData(T** data) const {
    KORV_CHECK(m_data != nullptr, E_PENDING);
    KORV_CHECK_POINTER(data);
    *data = static_cast<T*>(m_data);
    return m_size;
  }

  // The locked block as it is: a content that yielded no memory is an empty
  // block (null, size 0) rather than E_PENDING. E_PENDING when nothing is locked.
  template <class T>
  ULONGLONG GetContent(T** data) const {
    KORV_CHECK(m_locked, E_PENDING);
    KORV_CHECK_POINTER(data);
    *data = static_cast<T*>(m_data);
    return m_data != nullptr ? m_size : 0;
  }

 private:
  // A lock that yielded no memory is still a lock and is undone like any other.
  void UnlockHeld() {
    if (m_locked) {
      m_object->Unlock();
      m_locked = false;
      m_data = nullptr;
      m_size = 0;
    }
  }

  TLockable* m_object = nullptr;
  bool m_locked = false;
  void* m_data = nullptr;
  ULONGLONG m_size = 0;
};

}  // namespace Korv
