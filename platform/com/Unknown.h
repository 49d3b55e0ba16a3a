// IUnknown, the root of every interface, and the interlocked counters.
#pragma once

#include "Guid.h"
#include "WinError.h"

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The declaration order fixes the vtable slots, so the three methods must stay first and in this
// order. There is no virtual destructor: callers give an object up through Release and never
// delete it through this type.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

// Returns the value after the addition, as InterlockedDecrement does after the subtraction, so of
// several threads dropping a count just one sees it reach 0.
inline LONG InterlockedIncrement(LONG volatile* value) {
  return __atomic_add_fetch(const_cast<LONG*>(value), 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* value) {
  return __atomic_sub_fetch(const_cast<LONG*>(value), 1, __ATOMIC_SEQ_CST);
}
inline ULONG InterlockedIncrement(ULONG volatile* value) {
  return __atomic_add_fetch(const_cast<ULONG*>(value), 1u, __ATOMIC_SEQ_CST);
}
inline ULONG InterlockedDecrement(ULONG volatile* value) {
  return __atomic_sub_fetch(const_cast<ULONG*>(value), 1u, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(const_cast<LONG*>(target), value, __ATOMIC_SEQ_CST);
}
// Returns what the target held before the call, and the swap took place exactly when that equals
// comparand. On a mismatch the builtin writes the found value into expected; on a match expected
// still holds comparand.
inline LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  LONG expected = comparand;
  __atomic_compare_exchange_n(const_cast<LONG*>(target), &expected, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return expected;
}
template <class T>
inline T* InterlockedExchangePointer(T* volatile* target, T* value) {
  return __atomic_exchange_n(const_cast<T**>(target), value, __ATOMIC_SEQ_CST);
}
template <class T>
inline T* InterlockedCompareExchangePointer(T* volatile* target, T* exchange, T* comparand) {
  T* expected = comparand;
  __atomic_compare_exchange_n(const_cast<T**>(target), &expected, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return expected;
}
