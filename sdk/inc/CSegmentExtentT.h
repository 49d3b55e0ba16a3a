// Exact extents of Bézier polynomials along one axis, in the path's precision.
#pragma once

#include <cmath>

#include "CGeometryTraitsT.h"
#include "CTransformT.h"
#include "IsNearlyEqual.h"

namespace Korv {

template <class T>
class CSegmentExtentT {
 public:
  using Point = typename CGeometryTraitsT<T>::Point;
  using Rect = typename CGeometryTraitsT<T>::Rect;
  static constexpr T kEpsilon = CGeometryTraitsT<T>::Epsilon;

  static bool IsNear(T a, T b) { return IsNearlyEqual(a, b, kEpsilon); }

  static Point Map(const CTransformT<T>& m, const Point& p) {
    return Point(p.x * m.m11 + p.y * m.m21 + m.dx, p.x * m.m12 + p.y * m.m22 + m.dy);
  }

  static void Widen(T v, T& lo, T& hi) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }

  // The rectangle spanned by two points.
  static Rect RectOf(const Point& a, const Point& b) {
    const T left = a.x < b.x ? a.x : b.x;
    const T right = a.x < b.x ? b.x : a.x;
    const T top = a.y < b.y ? a.y : b.y;
    const T bottom = a.y < b.y ? b.y : a.y;
    return Rect(left, top, right - left, bottom - top);
  }

  // The roots of 3e t^2 + 2f t + g strictly inside (0, 1); returns how many.
  static int CubicDerivativeRoots(T e, T f, T g, T roots[2]) {
    int n = 0;
    if (std::fabs(e) <= kEpsilon) {
      if (std::fabs(f) <= kEpsilon) return 0;
      const T b = g * T(0.5) / f;
      if (b > T(-1) && !IsNear(b, T(-1)) && b < 0 && std::fabs(b) > kEpsilon) roots[n++] = -b;
      return n;
    }
    const T a = T(3) * e;
    const T delta = f * f - a * g;
    if (!(delta > 0 && std::fabs(delta) > kEpsilon)) return 0;
    const T s = std::sqrt(delta);
    const T t1 = (s - f) / a;
    if (t1 < 1 && !IsNear(t1, T(1)) && t1 > 0 && std::fabs(t1) > kEpsilon) roots[n++] = t1;
    const T c = (f + s) / a;
    if (c > T(-1) && !IsNear(c, T(-1)) && c < 0 && std::fabs(c) > kEpsilon) roots[n++] = -c;
    return n;
  }

  static void CubicExtent(T p0, T p1, T p2, T p3, T& lo, T& hi) {
    const T e = p3 - p0 - T(3) * (p2 - p1);
    const T f = T(3) * (p2 + p0) - T(6) * p1;
    const T g = T(3) * (p1 - p0);
    lo = p0 < p3 ? p0 : p3;
    hi = p0 < p3 ? p3 : p0;
    T roots[2];
    const int n = CubicDerivativeRoots(e, f, g, roots);
    for (int i = 0; i < n; ++i) {
      const T t = roots[i];
      Widen(t * e * t * t + t * f * t + t * g + p0, lo, hi);
    }
  }

  // Inline: the one-pass bounds of glyph outlines ask it twice per curve.
  [[gnu::always_inline]] static void QuadraticExtent(T p0, T p1, T p2, T& lo, T& hi) {
    lo = p0 < p2 ? p0 : p2;
    hi = p0 < p2 ? p2 : p0;
    const T a = p2 - T(2) * p1 + p0;
    if (std::fabs(a) <= kEpsilon) return;
    const T b = T(2) * (p1 - p0);
    const T n = b * T(-0.5);
    // t = n / a lies inside (0, 1) only when n and a share a sign and a is
    // the larger in size: rounding keeps a quotient of 1 or more at 1 or
    // more, so the division, and the nearness test, are asked only then.
    // Nearly every curve of an outline is monotone along both axes and leaves
    // here.
    if (!(n > 0 ? a > n : n < 0 && a < n)) return;
    const T t = n / a;
    if (!(t > 0 && std::fabs(t) > kEpsilon && t < 1 && !IsNear(t, T(1)))) return;
    Widen(a * t * t + b * t + p0, lo, hi);
  }

  static Rect CubicBounds(const CTransformT<T>& m, const Point& a, const Point& b, const Point& c,
                          const Point& d) {
    const Point p0 = Map(m, a), p1 = Map(m, b), p2 = Map(m, c), p3 = Map(m, d);
    T x0, x1, y0, y1;
    CubicExtent(p0.x, p1.x, p2.x, p3.x, x0, x1);
    CubicExtent(p0.y, p1.y, p2.y, p3.y, y0, y1);
    return Rect(x0, y0, x1 - x0, y1 - y0);
  }

  static Rect QuadraticBounds(const CTransformT<T>& m, const Point& a, const Point& b, const Point& c) {
    const Point p0 = Map(m, a), p1 = Map(m, b), p2 = Map(m, c);
    T x0, x1, y0, y1;
    QuadraticExtent(p0.x, p1.x, p2.x, x0, x1);
    QuadraticExtent(p0.y, p1.y, p2.y, y0, y1);
    return Rect(x0, y0, x1 - x0, y1 - y0);
  }
};

}  // namespace Korv
