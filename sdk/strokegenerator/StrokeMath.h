// Small vector helpers of the stroke generator.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "SPoint.h"

namespace Korv::StrokeMath {

inline SPoint Add(const SPoint& a, const SPoint& b) { return SPoint(a.x + b.x, a.y + b.y); }
inline SPoint Sub(const SPoint& a, const SPoint& b) { return SPoint(a.x - b.x, a.y - b.y); }
inline SPoint Scale(const SPoint& a, double f) { return SPoint(a.x * f, a.y * f); }
// The quarter turn n(x, y) = (-y, x).
inline SPoint Normal(const SPoint& a) { return SPoint(-a.y, a.x); }
inline double Dot(const SPoint& a, const SPoint& b) { return a.x * b.x + a.y * b.y; }
inline double Cross(const SPoint& a, const SPoint& b) { return a.x * b.y - a.y * b.x; }
inline double Length(const SPoint& a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline double Distance(const SPoint& a, const SPoint& b) { return Length(Sub(a, b)); }
inline bool IsAboutZero(double x) { return std::fabs(x) <= DBL_EPSILON; }

// a * d - b * c to within two units in its last place, however much the two
// products cancel: the rounding of b * c is found exactly by a fused
// multiply-add and given back.
inline double CrossDifference(double a, double d, double b, double c) {
  const double w = b * c;
  const double error = std::fma(-b, c, w);
  return std::fma(a, d, -w) + error;
}

// The angle between two vectors; pi/2 when either has no length.
inline double Angle(const SPoint& a, const SPoint& b) {
  const double la = Length(a), lb = Length(b);
  double cosine = 0;
  if (la != 0 && lb != 0) cosine = Dot(a, b) / (la * lb);
  return std::acos(std::clamp(cosine, -1.0, 1.0));
}

}  // namespace Korv::StrokeMath
