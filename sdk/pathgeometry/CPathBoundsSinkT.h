#pragma once

#include "CGeometryTraitsT.h"
#include "CSegmentKindSinkT.h"
#include "CTransformT.h"

namespace Korv {

// Widens an extent by every transformed segment: a move by its point, a
// drawing segment by its exact bounds, a close by nothing.
template <class T>
class CPathBoundsSinkT : public CSegmentKindSinkT<CPathBoundsSinkT<T>> {
 public:
  using Bounds = typename CGeometryTraitsT<T>::Bounds;
  using Rect = typename CGeometryTraitsT<T>::Rect;

  explicit CPathBoundsSinkT(const CTransformT<T>& matrix) : m_matrix(matrix) {}

  template <class TView>
  void OnMove(const TView& view) {
    const auto p = view.GetPoint();
    const CTransformT<T>& m = m_matrix;
    bounds.AddRect(Rect(p.x * m.m11 + p.y * m.m21 + m.dx, p.x * m.m12 + p.y * m.m22 + m.dy, 0, 0));
  }
  void OnClose() {}

  Bounds bounds;

 private:
  friend class CSegmentKindSinkT<CPathBoundsSinkT<T>>;

  template <class TView>
  void AddKind(const TView& view, int /*kind*/) {
    bounds.AddRect(view.GetBounds(m_matrix));
  }

  CTransformT<T> m_matrix;
};

}  // namespace Korv
