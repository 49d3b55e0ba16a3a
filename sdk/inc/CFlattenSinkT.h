/*
 * Turns path events into moves, lines and closes in a builder. Straight segments go directly
 * through Map to LineTo, while curves are first built as curve objects and walked vertex by vertex
 * in Flatten, which feeds the same two steps. The last written point is shared state that moves
 * set and lines compare against, so a move must precede the lines of a path.
 */
#pragma once

#include <type_traits>

#include "CCBezCurveT.h"
#include "CElliptArcT.h"
#include "CGeometryTraitsT.h"
#include "CPathBuilderT.h"
#include "CPathSink.h"
#include "CQBezCurveT.h"
#include "CTransformT.h"
#include "ESegmentType.h"

namespace Korv {

// Writes the path transformed by a double matrix, every curve flattened into
// lines. A line is written only to a point that differs from the last one.
template <class T>
class CFlattenSinkT : public CPathSink {
 public:
  using Point = typename CGeometryTraitsT<T>::Point;

  CFlattenSinkT(CPathBuilderT<T>& target, const CTransformT<double>& matrix) : m_target(target), m_matrix(matrix) {}

  template <class TView>
  void OnMove(const TView& view) {
    const Point p = Map(view.GetPoint());
    m_last[0] = p.x;
    m_last[1] = p.y;
    m_target.AddSegment(m_last, 2, SegmentMove);
  }
  void OnClose() { m_target.AddSegment(nullptr, 0, SegmentClose); }
  template <class TView>
  void OnLine(const TView& view) { LineTo(Map(view.GetEndPoint())); }
  // Written as a general line with both coordinates, since a rotating or skewing matrix can tilt a
  // horizontal segment.
  template <class TView>
  void OnLineH(const TView& view) { LineTo(Map(view.GetEndPoint())); }
  template <class TView>
  void OnLineV(const TView& view) { LineTo(Map(view.GetEndPoint())); }
  template <class TView>
  void OnCBez(const TView& view) {
    CCBezCurveT<T> curve(view.GetStartPoint(), view.GetControlPoint1(), view.GetControlPoint2(), view.GetEndPoint(),
                         m_matrix);
    Flatten(curve);
  }
  template <class TView>
  void OnSCBez(const TView& view) {
    CCBezCurveT<T> curve(view.GetStartPoint(), view.GetControlPoint1(), view.GetControlPoint2(), view.GetEndPoint(),
                         m_matrix);
    Flatten(curve);
  }
  template <class TView>
  void OnQBez(const TView& view) {
    CQBezCurveT<T> curve(view.GetStartPoint(), view.GetControlPoint(), view.GetEndPoint(), m_matrix);
    Flatten(curve);
  }
  template <class TView>
  void OnElliptArc(const TView& view) {
    // Only flag values above 0 count as set.
    CElliptArcT<T> curve(view.GetStartPoint(), Point(view.GetRadiusX(), view.GetRadiusY()), view.GetRotation(),
                         view.GetLargeArc() > 0, view.GetSweep() > 0, view.GetEndPoint());
    Flatten(curve);
  }

 private:
  Point Map(const Point& p) const {
    T v[2] = {p.x, p.y};
    if constexpr (std::is_same_v<T, float>) {
      m_matrix.TransformPoints(v, 2);
    } else {
      m_matrix.TransformPoint(v[0], v[1]);
    }
    return Point(v[0], v[1]);
  }

  // The comparison is exact and made after mapping: under a matrix scaling x by 0, a line from (1,
  // 5) to (3, 5) maps to (0, 5) twice and writes nothing.
  void LineTo(const Point& p) {
    // A NaN coordinate always counts as new.
    if (p.x == m_last[0] && p.y == m_last[1]) return;
    m_last[0] = p.x;
    m_last[1] = p.y;
    m_target.AddSegment(m_last, 2, SegmentLine);
  }

  template <class TCurve>
  void Flatten(TCurve& curve) {
    double t = 0;
    // The curve's start is not written, being the current point already. The loop ends only on a
    // parameter of exactly 1, so the curve must finally answer 1 itself, not a value near it;
    // vertices at 0.5 and 1 give two LineTo calls.
    do {
      if (!curve.cached) curve.Measure();
      t = curve.GetNextVertexParam(t);
      LineTo(Map(curve.GetPoint(t)));
    } while (t != 1);
  }

  CPathBuilderT<T>& m_target;
  CTransformT<double> m_matrix;
  T m_last[2] = {0, 0};
};

}  // namespace Korv
