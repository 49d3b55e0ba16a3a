#pragma once

#include "CSegLineT.h"

namespace Korv {

// The view of a horizontal line: end (value 0, current y).
template <class T>
class CSegLineHT : public CSegLineT<T> {
 public:
  using typename CSegLineT<T>::Point;
  using typename CSegLineT<T>::Rect;
  using CSegLineT<T>::CSegLineT;

  Point GetEndPoint() const { return Point(this->m_values[0], this->m_current->y); }

  Rect GetBounds(const CTransformT<T>& m) const {
    using E = CSegmentExtentT<T>;
    return E::RectOf(E::Map(m, this->GetStartPoint()), E::Map(m, GetEndPoint()));
  }
};

}  // namespace Korv
