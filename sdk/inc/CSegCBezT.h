#pragma once

#include "CSegQBezT.h"

namespace Korv {

// The view of a cubic Bézier: first control (values 0, 1), second control
// (values 2, 3), end (values 4, 5).
template <class T>
class CSegCBezT : public CSegQBezT<T> {
 public:
  using typename CSegLineT<T>::Point;
  using typename CSegLineT<T>::Rect;
  using CSegQBezT<T>::CSegQBezT;

  Point GetControlPoint1() const { return CSegLineT<T>::GetEndPoint(); }
  Point GetControlPoint2() const { return CSegQBezT<T>::GetEndPoint(); }
  Point GetEndPoint() const { return Point(this->m_values[4], this->m_values[5]); }

  Rect GetBounds(const CTransformT<T>& m) const {
    return CSegmentExtentT<T>::CubicBounds(m, this->GetStartPoint(), GetControlPoint1(), GetControlPoint2(),
                                           GetEndPoint());
  }
};

}  // namespace Korv
