#pragma once

#include "CGeometryTraitsT.h"
#include "CPolymorphicBase.h"

namespace Korv {

// The view of a move: the figure's first point, read from the store.
template <class T>
class CSegMoveT : public CPolymorphicBase {
 public:
  using Point = typename CGeometryTraitsT<T>::Point;
  explicit CSegMoveT(T* values) : m_values(values) {}
  Point GetPoint() const { return Point(m_values[0], m_values[1]); }
  T* GetValues() const { return m_values; }

 private:
  T* m_values;
};

}  // namespace Korv
