#pragma once

#include "CSegLineT.h"

namespace Korv {

// The view of a quadratic Bézier: control (values 0, 1), end (values 2, 3).
template <class T>
class CSegQBezT : public CSegLineT<T> {
 public:
  using typename CSegLineT<T>::Point;
  using typename CSegLineT<T>::Rect;
  using CSegLineT<T>::CSegLineT;

  Point GetControlPoint() const { return CSegLineT<T>::GetEndPoint(); }
  // Values 2 and 3: a quadratic's end, a cubic's second control point.
  Point GetEndPoint() const { return Point(this->m_values[2], this->m_values[3]); }

  Rect GetBounds(const CTransformT<T>& m) const {
    return CSegmentExtentT<T>::QuadraticBounds(m, this->GetStartPoint(), GetControlPoint(), GetEndPoint());
  }
};

}  // namespace Korv
