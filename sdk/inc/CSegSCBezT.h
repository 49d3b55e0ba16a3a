#pragma once

#include "CSegLineT.h"

namespace Korv {

// The view of a smooth cubic Bézier: the first control point is the walk's
// reflection point R, then second control (values 0, 1) and end (values 2, 3).
template <class T>
class CSegSCBezT : public CSegLineT<T> {
 public:
  using typename CSegLineT<T>::Point;
  using typename CSegLineT<T>::Rect;

  CSegSCBezT(const Point* current, const Point* reflection, T* values)
      : CSegLineT<T>(current, values), m_reflection(reflection) {}

  Point GetControlPoint1() const { return *m_reflection; }
  Point GetControlPoint2() const { return Point(this->m_values[0], this->m_values[1]); }
  Point GetEndPoint() const { return Point(this->m_values[2], this->m_values[3]); }

  Rect GetBounds(const CTransformT<T>& m) const {
    return CSegmentExtentT<T>::CubicBounds(m, this->GetStartPoint(), GetControlPoint1(), GetControlPoint2(),
                                           GetEndPoint());
  }

 private:
  const Point* m_reflection;
};

}  // namespace Korv
