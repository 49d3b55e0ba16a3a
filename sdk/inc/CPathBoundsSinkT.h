/*
 * Collects the extent of a transformed path: CPathT::Walk calls one handler per segment, and the
 * caller reads the accumulated bounds after the walk.
 */
#pragma once

#include "CGeometryTraitsT.h"
#include "CPathSink.h"
#include "CTransformT.h"

namespace Korv {

// Widens an extent by every transformed segment: a move by its point, a
// drawing segment by its exact bounds, a close by nothing.
template <class T>
class CPathBoundsSinkT : public CPathSink {
 public:
  using Bounds = typename CGeometryTraitsT<T>::Bounds;
  using Rect = typename CGeometryTraitsT<T>::Rect;

  explicit CPathBoundsSinkT(const CTransformT<T>& matrix) : m_matrix(matrix) {}

  template <class TView>
  void OnMove(const TView& view) {
    const auto p = view.GetPoint();
    const CTransformT<T>& m = m_matrix;
    // With m11 = 2, m22 = 1, dx = 5 and the rest 0, point (2, 3) lands at (9, 3).
    bounds.AddRect(Rect(p.x * m.m11 + p.y * m.m21 + m.dx, p.x * m.m12 + p.y * m.m22 + m.dy, 0, 0));
  }
  // The closing edge joins two points already covered, so a box holding both holds it.
  void OnClose() {}
  template <class TView>
  void OnLine(const TView& view) { bounds.AddRect(view.GetBounds(m_matrix)); }
  template <class TView>
  void OnLineH(const TView& view) { bounds.AddRect(view.GetBounds(m_matrix)); }
  template <class TView>
  void OnLineV(const TView& view) { bounds.AddRect(view.GetBounds(m_matrix)); }
  // The matrix goes into the bounds computation because transforming a finished box could
  // overstate a rotated curve.
  template <class TView>
  void OnCBez(const TView& view) { bounds.AddRect(view.GetBounds(m_matrix)); }
  template <class TView>
  void OnQBez(const TView& view) { bounds.AddRect(view.GetBounds(m_matrix)); }
  template <class TView>
  void OnSCBez(const TView& view) { bounds.AddRect(view.GetBounds(m_matrix)); }
  template <class TView>
  void OnElliptArc(const TView& view) { bounds.AddRect(view.GetBounds(m_matrix)); }

  // Not reset between walks, so a second walk widens the same extent.
  Bounds bounds;

 private:
  // A copy, so the caller's matrix need not outlive the sink.
  CTransformT<T> m_matrix;
};

}  // namespace Korv
