// Relative equality of path geometry.
#pragma once

#include <cfloat>
#include <cmath>

namespace Korv {

// True when a equals b, or, when one of them is 0, the other is within epsilon of
// 0, or else their difference is within epsilon relative to either of them.
// NaN is never nearly equal to anything.
inline bool IsNearlyEqual(double a, double b, double epsilon = DBL_EPSILON) {
  if (a == b) return true;
  if (a == 0) return std::fabs(b) <= epsilon;
  if (b == 0) return std::fabs(a) <= epsilon;
  const double d = std::fabs(a - b);
  return d / std::fabs(a) <= epsilon || d / std::fabs(b) <= epsilon;
}

// a < b and not nearly equal.
inline bool IsClearlyLess(double a, double b, double epsilon = DBL_EPSILON) {
  return a < b && !IsNearlyEqual(a, b, epsilon);
}
inline bool IsClearlyGreater(double a, double b, double epsilon = DBL_EPSILON) {
  return a > b && !IsNearlyEqual(a, b, epsilon);
}
// a < b or nearly equal.
inline bool IsAtMost(double a, double b, double epsilon = DBL_EPSILON) {
  return a < b || IsNearlyEqual(a, b, epsilon);
}
// A length that counts as more than nothing.
inline bool IsNonzeroLength(double length) { return length > 0 && length > DBL_EPSILON; }

}  // namespace Korv
