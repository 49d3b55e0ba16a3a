#pragma once

#include "CGeometryTraitsT.h"
#include "CPolymorphicBase.h"
#include "CSegmentExtentT.h"
#include "CTransformT.h"

namespace Korv {

// The view of a line, and the base of every drawing segment view: the start is
// the walk's current point, the first stored point follows in the values. A
// view reads live values and is valid only during the sink call it is made for.
template <class T>
class CSegLineT : public CPolymorphicBase {
 public:
  using Point = typename CGeometryTraitsT<T>::Point;
  using Rect = typename CGeometryTraitsT<T>::Rect;

  CSegLineT(const Point* current, T* values) : m_current(current), m_values(values) {}

  Point GetStartPoint() const { return *m_current; }
  // The first stored point: a line's end, a Bézier's first control point.
  Point GetEndPoint() const { return Point(m_values[0], m_values[1]); }
  T* GetValues() const { return m_values; }

  Rect GetBounds(const CTransformT<T>& m) const {
    using E = CSegmentExtentT<T>;
    return E::RectOf(E::Map(m, GetStartPoint()), E::Map(m, GetEndPoint()));
  }

 protected:
  const Point* m_current;
  T* m_values;
};

}  // namespace Korv
