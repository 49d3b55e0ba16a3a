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
  template <class TView>
  void OnLineH(const TView& view) { LineTo(Map(view.GetEndPoint())); }
  template <class TView>
  void OnLineV(const TView& view) { LineTo(Map(view.GetEndPoint())); }
  template <class TView>
  void OnCBez(const TView& view) {
    const CCBezCurveT<T> curve(view.GetStartPoint(), view.GetControlPoint1(), view.GetControlPoint2(),
                               view.GetEndPoint(), m_matrix);
    m_params.Clear();
    curve.BuildVertexParams(m_params);
    FlattenParams(curve);
  }
  template <class TView>
  void OnSCBez(const TView& view) {
    OnCBez(view);
  }
  template <class TView>
  void OnQBez(const TView& view) {
    const CQBezCurveT<T> curve(view.GetStartPoint(), view.GetControlPoint(), view.GetEndPoint(), m_matrix);
    m_params.Clear();
    curve.BuildVertexParams(m_params);
    FlattenParams(curve);
  }
  template <class TView>
  void OnElliptArc(const TView& view) {
    CElliptArcT<T> curve(view.GetStartPoint(), Point(view.GetRadiusX(), view.GetRadiusY()), view.GetRotation(),
                         view.GetLargeArc() > 0, view.GetSweep() > 0, view.GetEndPoint());
    // The stepper hands out the point of every parameter it settles on, with
    // the vertices the matrix's scale adds; the walk reuses them instead of
    // evaluating the curve again.
    m_params.Clear();
    m_points.Clear();
    curve.StepDeviceVertices(m_matrix, [this](double v, const Point& p) {
      m_params.Append(v);
      m_points.Append(p);
    });
    const std::size_t size = m_params.Size();
    BeginLines(size + 1);
    std::size_t hint = 0, index = 0;
    double t = 0;
    do {
      t = CParamCurveT<T>::FindNextVertex([this](std::size_t i) { return m_params[i]; }, size, hint, t, &index);
      AppendVertex(index < size ? m_points[index] : curve.GetPoint(t));
    } while (t != 1);
    EndLines();
  }

 private:
  Point Map(const Point& p) const {
    const double x = p.x, y = p.y;
    return Point(static_cast<T>(x * m_matrix.m11 + y * m_matrix.m21 + m_matrix.dx),
                 static_cast<T>(x * m_matrix.m12 + y * m_matrix.m22 + m_matrix.dy));
  }

  void LineTo(const Point& p) {
    // A NaN coordinate always counts as new.
    if (p.x == m_last[0] && p.y == m_last[1]) return;
    m_last[0] = p.x;
    m_last[1] = p.y;
    m_target.AddSegment(m_last, 2, SegmentLine);
  }

  // The lines of one curve are written straight into the store: BeginLines
  // makes room for as many as the walk can give (one per parameter and the
  // end), AppendVertex writes a line to the mapped point when the point is
  // new, and EndLines appends what was written.
  void BeginLines(std::size_t room) {
    m_out = m_target.ReserveLines(room);
    m_room = room;
    m_written = 0;
  }

  void AppendVertex(const Point& p) {
    const Point q = Map(p);
    if (q.x == m_last[0] && q.y == m_last[1]) return;
    m_last[0] = q.x;
    m_last[1] = q.y;
    if (m_written == m_room) {  // not expected: the room covers every vertex
      EndLines();
      BeginLines(m_room);
    }
    m_out[2 * m_written] = q.x;
    m_out[2 * m_written + 1] = q.y;
    ++m_written;
  }

  void EndLines() { m_target.CommitLines(m_written); }

  // The vertex walk over the parameters of a Bézier curve: each parameter the
  // lookup answers is evaluated once.
  template <class TCurve>
  void FlattenParams(const TCurve& curve) {
    const std::size_t size = m_params.Size();
    BeginLines(size + 1);
    std::size_t hint = 0, index = 0;
    double t = 0;
    do {
      t = CParamCurveT<T>::FindNextVertex([this](std::size_t i) { return m_params[i]; }, size, hint, t, &index);
      AppendVertex(curve.GetPoint(t));
    } while (t != 1);
    EndLines();
  }

  CPathBuilderT<T>& m_target;
  CTransformT<double> m_matrix;
  T m_last[2] = {0, 0};
  // Scratch storage kept from curve to curve.
  CParamList m_params;
  CInlineArrayT<Point, 32> m_points;
  // The room of the curve being written.
  T* m_out = nullptr;
  std::size_t m_room = 0;
  std::size_t m_written = 0;
};

}  // namespace Korv
