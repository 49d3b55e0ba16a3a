// An optional value held on the heap: empty means the default applies,
// otherwise the holder owns one copy. The own transform of nodes, data paths and
// brushes is such a holder, with the rule that the identity is never stored.
#pragma once

#include <cstring>
#include <memory>

#include "CException.h"
#include "CTransformT.h"

namespace Korv {

template <class T>
class CWrapperT {
 public:
  bool HasValue() const { return m_value != nullptr; }
  const T* Get() const { return m_value.get(); }

  // Stores a copy; a null source throws E_INVALIDARG.
  void Set(const T* value) {
    KORV_CHECK(value != nullptr, E_INVALIDARG);
    m_value = std::make_unique<T>(*value);
  }
  void Reset() { m_value.reset(); }

 private:
  std::unique_ptr<T> m_value;
};

// True when the six values carry exactly the identity's bits (so -0.0 differs).
inline bool IsBitwiseIdentity(const CTransformT<double>& transform) {
  static const CTransformT<double> identity;
  const double mine[6] = {transform.m11, transform.m12, transform.m21, transform.m22, transform.dx, transform.dy};
  const double ones[6] = {identity.m11, identity.m12, identity.m21, identity.m22, identity.dx, identity.dy};
  return std::memcmp(mine, ones, sizeof(mine)) == 0;
}

// The SetTransform rule: drop the held matrix, then keep a copy of transform
// unless it is bitwise the identity. Throws E_POINTER for null.
inline void StoreTransform(CWrapperT<CTransformT<double>>& holder, const CTransformT<double>* transform) {
  KORV_CHECK_POINTER(transform);
  holder.Reset();
  if (!IsBitwiseIdentity(*transform)) holder.Set(transform);
}

inline CTransformT<double> StoredTransform(const CWrapperT<CTransformT<double>>& holder) {
  // The identity is made in the result itself: a fallback made first and
  // then copied is read back wider than it was written, so every call for an
  // object without a transform of its own (most objects of a page) would
  // wait for those writes.
  const CTransformT<double>* held = holder.Get();
  return held != nullptr ? *held : CTransformT<double>();
}

}  // namespace Korv
