#pragma once

#include <cmath>

#include "CSegLineT.h"

namespace Korv {

// The view of an elliptical arc: radii (values 0, 1), rotation in degrees
// (value 2), large-arc flag (value 3), sweep flag (value 4), end (values 5, 6).
// Finding the centre may enlarge radii that are too small to join the two end
// points, and writes the enlarged radii back into the values.
template <class T>
class CSegElliptArcT : public CSegLineT<T> {
 public:
  using typename CSegLineT<T>::Point;
  using typename CSegLineT<T>::Rect;
  using CSegLineT<T>::CSegLineT;

  T GetRadiusX() const { return this->m_values[0]; }
  T GetRadiusY() const { return this->m_values[1]; }
  T GetRotation() const { return this->m_values[2]; }
  T GetLargeArc() const { return this->m_values[3]; }
  T GetSweep() const { return this->m_values[4]; }
  Point GetEndPoint() const { return Point(this->m_values[5], this->m_values[6]); }

  // Both candidate centres of the ellipse through start and end; returns how
  // many there are (0, 1 or 2).
  int FindCenters(Point centers[2]) const {
    T* v = this->m_values;
    if (v[0] == 0 || v[1] == 0) return 0;
    const T angle = v[2] * CGeometryTraitsT<T>::Pi / T(180);
    const T c = std::cos(angle);
    const T s = std::sin(angle);
    const Point start = this->GetStartPoint();
    const Point end = GetEndPoint();
    // Into the frame where the ellipse is the unit circle.
    T sx = (start.x * c + start.y * s) / v[0];
    T sy = (-start.x * s + start.y * c) / v[1];
    T ex = (end.x * c + end.y * s) / v[0];
    T ey = (-end.x * s + end.y * c) / v[1];
    const T ddx = ex - sx;
    const T ddy = ey - sy;
    const T l = ddx * ddx + ddy * ddy;
    if (!(l > 0)) return 0;
    T h = T(1) / l - T(0.25);
    // Radii that were enlarged to just reach the end points and then stored
    // in this precision leave h within rounding of 0, either side. Its square
    // root would move the centre by the square root of the rounding error, so
    // such an h counts as 0: the one centre on the chord's midpoint.
    if (h >= 0 && h <= T(8) * CGeometryTraitsT<T>::Epsilon / l) h = 0;
    if (h < 0) {
      const T k = T(2) / std::sqrt(l);
      v[0] = v[0] / k;
      v[1] = v[1] / k;
      sx *= k;
      sy *= k;
      ex *= k;
      ey *= k;
      h = 0;
    }
    const T mx = (sx + ex) / T(2);
    const T my = (sy + ey) / T(2);
    const T r = std::sqrt(h);
    T cx[2] = {mx + ddy * r, 0};
    T cy[2] = {my - ddx * r, 0};
    int count = 2;
    if (h == 0) {
      cx[1] = cx[0];
      cy[1] = cy[0];
      count = 1;
    } else {
      cx[1] = mx - ddy * r;
      cy[1] = my + ddx * r;
    }
    for (int i = 0; i < 2; ++i) {
      const T x = cx[i] * v[0];
      const T y = cy[i] * v[1];
      centers[i] = Point(x * c - y * s, x * s + y * c);
    }
    return count;
  }

  // The centre that the large-arc and sweep flags select; returns what
  // FindCenters returned and writes nothing when that is 0.
  int GetCenter(Point* center) const {
    Point c[2];
    const int count = FindCenters(c);
    if (count == 0) return 0;
    if (count == 1) {
      *center = c[0];
      return 1;
    }
    const Point s = this->GetStartPoint();
    const T cross = (c[0].x - c[1].x) * (c[0].y - s.y) - (c[0].x - s.x) * (c[0].y - c[1].y);
    const int odd = (cross < 0 ? 1 : 0) + (GetLargeArc() > 0 ? 1 : 0) + (GetSweep() > 0 ? 1 : 0);
    *center = (odd & 1) ? c[1] : c[0];
    return 2;
  }

  // The exact bounds of the transformed arc.
  Rect GetBounds(const CTransformT<T>& m) const {
    using E = CSegmentExtentT<T>;
    const Point s = E::Map(m, this->GetStartPoint());
    const Point e = E::Map(m, GetEndPoint());
    T x0 = s.x < e.x ? s.x : e.x, x1 = s.x < e.x ? e.x : s.x;
    T y0 = s.y < e.y ? s.y : e.y, y1 = s.y < e.y ? e.y : s.y;
    Point center;
    if (GetCenter(&center) != 0) {
      const T* v = this->m_values;
      const T angle = v[2] * CGeometryTraitsT<T>::Pi / T(180);
      const T c = std::cos(angle);
      const T sn = std::sin(angle);
      // rotation x translation(centre) x m: from the ellipse's own frame to device space.
      const T a = c * m.m11 + sn * m.m21;
      const T b = c * m.m12 + sn * m.m22;
      const T cc = -sn * m.m11 + c * m.m21;
      const T d = -sn * m.m12 + c * m.m22;
      const T ox = center.x * m.m11 + center.y * m.m21 + m.dx;
      const T oy = center.x * m.m12 + center.y * m.m22 + m.dy;
      const T rx2 = v[0] * v[0];
      const T ry2 = v[1] * v[1];
      const T p = std::sqrt(a * a * rx2 + cc * cc * ry2);
      const T u = std::sqrt(b * b * rx2 + d * d * ry2);
      const T k = a * b * rx2 + cc * d * ry2;
      bool dir = GetSweep() > 0;
      if (m.m11 * m.m22 - m.m12 * m.m21 < 0) dir = !dir;
      auto consider = [&](T qx, T qy) {
        const T side = (e.y - qy) * (e.x - s.x) - (e.y - s.y) * (e.x - qx);
        if ((side >= 0) == dir) {
          E::Widen(qx, x0, x1);
          E::Widen(qy, y0, y1);
        }
      };
      // A matrix that collapses the ellipse onto a line parallel to an axis
      // leaves P or U at 0; that pair of touching points does not exist, and
      // the end points give that axis.
      if (p > 0) {
        consider(ox + p, oy + k / p);
        consider(ox - p, oy - k / p);
      }
      if (u > 0) {
        consider(ox + k / u, oy + u);
        consider(ox - k / u, oy - u);
      }
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
  }
};

}  // namespace Korv
