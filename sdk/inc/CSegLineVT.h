#pragma once

#include "CSegLineT.h"

namespace Korv {

// The view of a vertical line: end (current x, value 0).
template <class T>
class CSegLineVT : public CSegLineT<T> {
 public:
  using typename CSegLineT<T>::Point;
  using typename CSegLineT<T>::Rect;
  using CSegLineT<T>::CSegLineT;

  Point GetEndPoint() const { return Point(this->m_current->x, this->m_values[0]); }

  Rect GetBounds(const CTransformT<T>& m) const {
    using E = CSegmentExtentT<T>;
    return E::RectOf(E::Map(m, this->GetStartPoint()), E::Map(m, GetEndPoint()));
  }
};

}  // namespace Korv
