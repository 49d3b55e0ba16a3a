/*
 * Builds up a device-space box around a path's segments and, once SetMiterJoin has been called,
 * around its miter corners too. Each segment handler adds the segment's own bounds, then passes
 * its end point with its entry and exit tangents to AddJoinedSegment, which pairs the entry
 * tangent with the exit tangent left by the segment before. OnMove resets this state for a new
 * figure, and OnClose pairs the last exit tangent with the figure's first entry tangent. Joins are
 * worked out in path space and mapped afterwards, so SetMiterJoin must come before the path is
 * fed.
 */
#pragma once

#include <cmath>
#include <limits>

#include "CGeometryTraitsT.h"
#include "CLineCurveT.h"
#include "CPathSink.h"
#include "CTransformT.h"

namespace Korv {

// The bounds of a path as stroked: the transformed bounds of every segment
// and, when the joins are mitered, the miter tips of every join between
// stroked segments, including the join that closes a figure. Widening by the
// stroke's thickness is left to the caller.
template <class T>
class CStrokeBoundsSinkT : public CPathSink {
 public:
  using Point = typename CGeometryTraitsT<T>::Point;
  using Bounds = typename CGeometryTraitsT<T>::Bounds;
  using Rect = typename CGeometryTraitsT<T>::Rect;

  explicit CStrokeBoundsSinkT(const CTransformT<T>& matrix) : m_matrix(matrix) {}

  // Mitered joins of a stroke of the given thickness and miter limit.
  void SetMiterJoin(double thickness, double miterLimit) {
    m_mitered = true;
    m_halfWidth = thickness * 0.5;
    // A thickness of 4 with a miter limit of 10 gives a half width of 2 and a miter length of 20,
    // both in path units.
    m_miterLength = miterLimit * m_halfWidth;
  }

  const Bounds& GetBounds() const { return m_bounds; }

  template <class TView>
  void OnMove(const TView& view) {
    const Point p = view.GetPoint();
    const Point q = Map(p);
    m_bounds.AddRect(Rect(q.x, q.y, 0, 0));
    if (!m_mitered) return;
    m_figureStart = p;
    m_lastPoint = p;
    m_firstTangentSet = m_unstrokedSeen = m_joinPending = m_lastStroked = false;
    m_atFigureStart = m_firstStroked = true;
    m_strokedCount = 0;
  }

  void OnClose() {
    if (!m_mitered) return;
    const double dx = static_cast<double>(m_figureStart.x) - m_lastPoint.x;
    const double dy = static_cast<double>(m_figureStart.y) - m_lastPoint.y;
    // A figure that has already returned to its start gets no closing segment, since a zero-length
    // one would have no direction and would spoil the closing join.
    if (std::sqrt(dx * dx + dy * dy) > 0) {
      const Point d = Tangent(dx, dy);
      m_bounds.AddBounds(AddJoinedSegment(m_figureStart, d, d));
    }
    // By now m_prevJoinPoint is the figure's start, reached either by the closing segment or by
    // the last one drawn.
    if (m_joinPending && !m_atFigureStart && m_firstStroked && m_lastStroked)
      m_bounds.AddBounds(TransformBounds(GetMiterJoinBounds(m_prevJoinPoint, m_prevTangent, m_firstTangent)));
    m_joinPending = m_unstrokedSeen = false;
    m_firstStroked = true;
    m_strokedCount = 0;
  }

  template <class TView>
  void OnLine(const TView& view) {
    const Point s = view.GetStartPoint(), e = view.GetEndPoint();
    Segment(view, e, Diff(e, s), Diff(e, s));
  }
  template <class TView>
  void OnLineH(const TView& view) {
    const Point s = view.GetStartPoint(), e = view.GetEndPoint();
    const Point d(e.x - s.x, 0);
    Segment(view, e, d, d);
  }
  template <class TView>
  void OnLineV(const TView& view) {
    const Point s = view.GetStartPoint(), e = view.GetEndPoint();
    const Point d(0, e.y - s.y);
    Segment(view, e, d, d);
  }
  template <class TView>
  void OnCBez(const TView& view) {
    const Point e = view.GetEndPoint();
    // The curve leaves along the line to its first control point and arrives along the line from
    // its second. A control point lying on its end gives a zero difference, which Tangent turns
    // into NaN.
    Segment(view, e, Diff(view.GetControlPoint1(), view.GetStartPoint()), Diff(e, view.GetControlPoint2()));
  }
  template <class TView>
  void OnQBez(const TView& view) {
    const Point e = view.GetEndPoint(), c = view.GetControlPoint();
    Segment(view, e, Diff(c, view.GetStartPoint()), Diff(e, c));
  }
  template <class TView>
  void OnSCBez(const TView& view) {
    const Point e = view.GetEndPoint();
    Segment(view, e, Diff(view.GetControlPoint1(), view.GetStartPoint()), Diff(e, view.GetControlPoint2()));
  }
  template <class TView>
  void OnElliptArc(const TView& view) {
    m_bounds.AddRect(view.GetBounds(m_matrix));
    if (!m_mitered) return;
    Point tin(1, 0), tout(1, 0);
    Point center;
    if (view.GetCenter(&center) != 0) {
      const double rx = view.GetRadiusX(), ry = view.GetRadiusY();
      const double angle = static_cast<double>(view.GetRotation()) * 3.141592653589793 / 180.0;
      const double c = std::cos(angle), s = std::sin(angle);
      const Point a = view.GetStartPoint(), b = view.GetEndPoint();
      const double ax = static_cast<double>(a.x) - center.x, ay = static_cast<double>(a.y) - center.y;
      const double bx = static_cast<double>(b.x) - center.x, by = static_cast<double>(b.y) - center.y;
      // Turning the offsets back by the rotation and dividing by the radii puts both ends on a
      // unit circle, as (cos t, sin t).
      const double sx = (ax * c + ay * s) / rx, sy = (-ax * s + ay * c) / ry;
      const double ex = (bx * c + by * s) / rx, ey = (-bx * s + by * c) / ry;
      double ix, iy, ox, oy;
      if (view.GetSweep() != 0) {
        // This is the derivative of (rx cos t, ry sin t). With both radii 5, no rotation and a
        // start at (5, 0) from the center, sx is 1 and sy is 0, so the arc sets off along (0, 5);
        // without the sweep it sets off along (0, -5).
        ix = -rx * sy, iy = ry * sx, ox = -rx * ey, oy = ry * ex;
      } else {
        ix = rx * sy, iy = -ry * sx, ox = rx * ey, oy = -ry * ex;
      }
      tin = Tangent(ix * c - iy * s, ix * s + iy * c);
      tout = Tangent(ox * c - oy * s, ox * s + oy * c);
    } else {
      tin = tout = Tangent(1, 0);
    }
    m_bounds.AddBounds(AddJoinedSegment(view.GetEndPoint(), tin, tout));
  }

  // The join bookkeeping of one segment; answers a device-space extent.
  Bounds AddJoinedSegment(const Point& p, const Point& tin, const Point& tout) {
    Bounds result;
    if (!stroked) {
      m_unstrokedSeen = true;
      m_lastPoint = p;
      m_joinPending = m_lastStroked = false;
      return result;
    }
    result.AddPoint(p.x, p.y);
    ++m_strokedCount;
    m_lastStroked = true;
    if (m_strokedCount == 1 && m_unstrokedSeen) m_firstStroked = false;
    if (m_atFigureStart) {
      m_firstTangentSet = m_joinPending = false;
      m_atFigureStart = false;
    }
    if (!m_firstTangentSet) {
      // Kept until the figure closes, when the last segment is joined to it.
      m_firstTangent = tin;
      m_firstTangentSet = true;
    }
    // This needs the previous segment's end point and exit tangent, so it must run before the
    // lines below replace them.
    if (m_joinPending) result.AddBounds(GetMiterJoinBounds(m_prevJoinPoint, m_prevTangent, tin));
    m_prevJoinPoint = p;
    m_prevTangent = tout;
    m_joinPending = true;
    m_lastPoint = p;
    return TransformBounds(result);
  }

  // The path-space extent of the miter join at j between tangents a and b.
  Bounds GetMiterJoinBounds(const Point& j, const Point& a, const Point& b) const {
    Bounds result;
    // The join point goes in first, so even a join that adds nothing else yields a box that
    // TransformBounds can map.
    result.AddPoint(j.x, j.y);
    // The sign of the cross product tells which way the path turns, and so which side is the outer
    // one. Tangents have the length of the half width, so turning one by 90 degrees gives the
    // offset to the stroke's edge. For a = (2, 0) and b = (0, 2), g is 4, the edges pass through
    // (0, -2) and (2, 0) relative to j, and the tip is at (2, -2).
    const double g = static_cast<double>(static_cast<T>(a.x * b.y - b.x * a.y));
    SPoint p1, p2;
    if (g < -1e-12) {
      p1 = SPoint(static_cast<double>(j.x) - a.y, static_cast<double>(j.y) + a.x);
      p2 = SPoint(static_cast<double>(j.x) - b.y, static_cast<double>(j.y) + b.x);
    } else if (g > 1e-12) {
      p1 = SPoint(static_cast<double>(j.x) + a.y, static_cast<double>(j.y) - a.x);
      p2 = SPoint(static_cast<double>(j.x) + b.y, static_cast<double>(j.y) - b.x);
    } else {
      const double dot = static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y;
      // Nearly parallel tangents that point the same way need no miter. The negated test also
      // catches NaN tangents, for which every comparison is false.
      if (!(dot < 0)) return result;
      // The path reverses: the stroke's end extends by the miter length.
      const double k = m_miterLength / std::sqrt(static_cast<double>(a.x) * a.x + static_cast<double>(a.y) * a.y);
      result.AddPoint(static_cast<T>(j.x - a.y + k * a.x), static_cast<T>(j.y + a.x + k * a.y));
      result.AddPoint(static_cast<T>(j.x + a.y + k * a.x), static_cast<T>(j.y - a.x + k * a.y));
      return result;
    }
    const CLineCurveT<double> first(p1, SPoint(p1.x + a.x, p1.y + a.y));
    const CLineCurveT<double> second(p2, SPoint(p2.x + b.x, p2.y + b.y));
    const SPoint tip = first.Intersect(second);
    const double tx = tip.x - j.x, ty = tip.y - j.y;
    const double reach = std::sqrt(tx * tx + ty * ty);
    // The reach is measured from the join point, not from the inner corner. The tip in the example
    // above is about 2.83 away, so a miter length of 2 would cut it.
    if (reach <= m_miterLength) {
      result.AddPoint(static_cast<T>(tip.x), static_cast<T>(tip.y));
      return result;
    }
    // The miter is cut at the miter length, across the bisector.
    const double ux = tx / reach, uy = ty / reach;
    const SPoint q(j.x + ux * m_miterLength, j.y + uy * m_miterLength);
    const CLineCurveT<double> cut(q, SPoint(q.x - uy * m_miterLength, q.y + ux * m_miterLength));
    const SPoint c1 = cut.IntersectRay(p1, SPoint(a.x, a.y));
    const SPoint c2 = cut.IntersectRay(p2, SPoint(b.x, b.y));
    result.AddPoint(static_cast<T>(c1.x), static_cast<T>(c1.y));
    result.AddPoint(static_cast<T>(c2.x), static_cast<T>(c2.y));
    return result;
  }

  // The extent of the four transformed corners.
  Bounds TransformBounds(const Bounds& b) const {
    Bounds result;
    // Under a rotation or skew any corner can become the outermost, so two opposite ones would not
    // do. The result may be larger than the tight box of the points inside.
    const Point corners[4] = {Point(b.Left, b.Top), Point(b.Right, b.Top), Point(b.Left, b.Bottom),
                              Point(b.Right, b.Bottom)};
    for (const Point& c : corners) {
      const Point q = Map(c);
      result.AddPoint(q.x, q.y);
    }
    return result;
  }

 private:
  static Point Diff(const Point& a, const Point& b) { return Point(a.x - b.x, a.y - b.y); }

  Point Map(const Point& p) const {
    const CTransformT<T>& m = m_matrix;
    return Point(p.x * m.m11 + p.y * m.m21 + m.dx, p.x * m.m12 + p.y * m.m22 + m.dy);
  }

  // A direction of length hw; a zero direction has no direction at all.
  Point Tangent(double dx, double dy) const {
    const double l = std::sqrt(dx * dx + dy * dy);
    // NaN fails both cross product tests and the dot product test in GetMiterJoinBounds, so a join
    // with such a tangent adds just its own point.
    if (!(l > 0)) return Point(std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::quiet_NaN());
    return Point(static_cast<T>(dx / l * m_halfWidth), static_cast<T>(dy / l * m_halfWidth));
  }

  template <class TView>
  void Segment(const TView& view, const Point& end, const Point& in, const Point& out) {
    // GetBounds is given the matrix, so its answer is added as it is, while join extents pass
    // through TransformBounds.
    m_bounds.AddRect(view.GetBounds(m_matrix));
    if (!m_mitered) return;
    m_bounds.AddBounds(AddJoinedSegment(end, Tangent(in.x, in.y), Tangent(out.x, out.y)));
  }

  Bounds m_bounds;
  CTransformT<T> m_matrix;
  bool m_mitered = false;
  double m_halfWidth = 0;
  double m_miterLength = 0;
  Point m_figureStart;
  Point m_firstTangent;
  bool m_firstTangentSet = false;
  Point m_lastPoint;
  // This point and the tangent after it mean something only while m_joinPending is set.
  Point m_prevJoinPoint;
  Point m_prevTangent;
  bool m_joinPending = false;
  bool m_atFigureStart = true;
  bool m_unstrokedSeen = false;
  bool m_firstStroked = true;
  bool m_lastStroked = true;
  int m_strokedCount = 0;
};

}  // namespace Korv
