/*
 * Receives the segments of a path one at a time, maps their points through an affine matrix and
 * writes the results to a path builder. Lines and Béziers only need each point put through Put,
 * while an arc has its ellipse worked out anew, because radii and a rotation are not points. The
 * builder is held by reference and must outlive the sink; the matrix is copied.
 */
#pragma once

#include <cmath>

#include "CGeometryTraitsT.h"
#include "CPathBuilderT.h"
#include "CPathSink.h"
#include "CTransformT.h"
#include "ESegmentType.h"

namespace Korv {

// Appends every segment transformed by a matrix, with its plain kind: the
// target holds no stroke or fill flags. Horizontal and vertical lines become
// lines; an arc gets the radii and rotation of its ellipse's image.
template <class T>
class CAppendTransformedSinkT : public CPathSink {
 public:
  using Point = typename CGeometryTraitsT<T>::Point;

  CAppendTransformedSinkT(CPathBuilderT<T>& target, const CTransformT<T>& matrix)
      : m_target(target), m_matrix(matrix) {}

  template <class TView>
  void OnMove(const TView& view) {
    T v[2];
    Put(v, view.GetPoint());
    m_target.AddSegment(v, 2, SegmentMove);
  }
  void OnClose() { m_target.AddSegment(nullptr, 0, SegmentClose); }
  template <class TView>
  void OnLine(const TView& view) { AddLine(view.GetEndPoint()); }
  // Both coordinates are stored, since rotation or shear turns a horizontal line into a slanted
  // one.
  template <class TView>
  void OnLineH(const TView& view) { AddLine(view.GetEndPoint()); }
  template <class TView>
  void OnLineV(const TView& view) { AddLine(view.GetEndPoint()); }
  template <class TView>
  void OnCBez(const TView& view) {
    T v[6];
    Put(v, view.GetControlPoint1());
    Put(v + 2, view.GetControlPoint2());
    Put(v + 4, view.GetEndPoint());
    m_target.AddSegment(v, 6, SegmentCBez);
  }
  template <class TView>
  void OnQBez(const TView& view) {
    T v[4];
    Put(v, view.GetControlPoint());
    Put(v + 2, view.GetEndPoint());
    m_target.AddSegment(v, 4, SegmentQBez);
  }
  // The first control point is implied as a mirror image of the previous one; an affine map
  // preserves that mirroring, so it needs no storing.
  template <class TView>
  void OnSCBez(const TView& view) {
    T v[4];
    Put(v, view.GetControlPoint2());
    Put(v + 2, view.GetEndPoint());
    m_target.AddSegment(v, 4, SegmentSCBez);
  }
  template <class TView>
  void OnElliptArc(const TView& view) {
    const CTransformT<T>& m = m_matrix;
    const double theta = static_cast<double>(view.GetRotation()) * 3.141592653589793 / 180.0;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    const T rx = view.GetRadiusX();
    const T ry = view.GetRadiusY();
    // The images of the two semi-axes under the linear part.
    const double ux = c * static_cast<T>(rx * m.m11) + s * static_cast<T>(rx * m.m21);
    const double uy = c * static_cast<T>(rx * m.m12) + s * static_cast<T>(rx * m.m22);
    const double vx = c * static_cast<T>(ry * m.m21) - s * static_cast<T>(ry * m.m11);
    const double vy = c * static_cast<T>(ry * m.m22) - s * static_cast<T>(ry * m.m12);
    // h, b / 2 and g form the symmetric matrix whose eigenvalues are the squared radii of the
    // image. A unit circle scaled by 2 in x and 3 in y gives h = 4, g = 9, b = 0, hence rotation
    // 90 and radii 3 and 2.
    double h = ux * ux + vx * vx;
    double g = uy * uy + vy * vy;
    const double b = 2 * (ux * uy + vx * vy);
    const double d = h - g;
    double rotation;
    if (b == 0) {
      rotation = d < 0 ? 90 : 0;
    } else if (d == 0) {
      rotation = 45;
      const double h0 = h;
      h = h0 + b / 2;
      g = h0 - b / 2;
    } else {
      const double q = b / d;
      const double k = std::sqrt(q * q + 1) * d;
      const double sum = h + g;
      h = (sum + k) / 2;
      g = (sum - k) / 2;
      rotation = std::atan2(b, d) * 0.5 * 57.29577951308232;
    }
    // Rounding can push the smaller eigenvalue of a flattened ellipse just below zero; the test
    // avoids a NaN.
    const double a = h > 0 ? std::sqrt(h) : 0;
    const double bb = g > 0 ? std::sqrt(g) : 0;
    T v[7];
    // k takes the sign of d, so for a negative d the larger value is in g and must go first to
    // match the rotation.
    v[0] = static_cast<T>(d >= 0 ? a : bb);
    v[1] = static_cast<T>(d >= 0 ? bb : a);
    v[2] = static_cast<T>(rotation);
    v[3] = view.GetLargeArc();
    T sweep = view.GetSweep();
    const T det = m.m11 * m.m22 - m.m21 * m.m12;
    // A negative determinant mirrors the plane, which reverses the direction of the arc.
    if (det < 0) sweep = sweep == 0 ? T(1) : T(0);
    v[4] = sweep;
    Put(v + 5, view.GetEndPoint());
    m_target.AddSegment(v, 7, SegmentElliptArc);
  }

 private:
  void Put(T* out, const Point& p) const {
    out[0] = p.x * m_matrix.m11 + p.y * m_matrix.m21 + m_matrix.dx;
    out[1] = p.x * m_matrix.m12 + p.y * m_matrix.m22 + m_matrix.dy;
  }
  void AddLine(const Point& end) {
    T v[2];
    Put(v, end);
    m_target.AddSegment(v, 2, SegmentLine);
  }

  CPathBuilderT<T>& m_target;
  CTransformT<T> m_matrix;
};

}  // namespace Korv
