// Relative equality of path geometry.
#pragma once

#include <cfloat>
#include <cmath>

namespace Korv {

// True when a equals b, or, when one of them is 0, the other is within epsilon of
// 0, or else their difference is within epsilon relative to either of them.
// NaN is never nearly equal to anything.
[[gnu::always_inline]] inline bool IsNearlyEqual(double a, double b, double epsilon = DBL_EPSILON) {
  if (a == b) return true;
  if (a == 0) return std::fabs(b) <= epsilon;
  if (b == 0) return std::fabs(a) <= epsilon;
  const double d = std::fabs(a - b);
  const double fa = std::fabs(a), fb = std::fabs(b);
  if (epsilon == DBL_EPSILON && d <= DBL_MAX) {
    // Without dividing: with epsilon = 2^-52, d * 2^52 is exact, so d / x
    // rounds to at most epsilon when d * 2^52 <= x, and to more than epsilon
    // when d * 2^52 > 2x. Only the narrow band between needs the quotient.
    const double s = d * 0x1p52;
    if (s > 2 * fa && s > 2 * fb) return false;
    if (s <= fa || s <= fb) return true;
  }
  return d / fa <= epsilon || d / fb <= epsilon;
}

// a < b and not nearly equal.
[[gnu::always_inline]] inline bool IsClearlyLess(double a, double b, double epsilon = DBL_EPSILON) {
  return a < b && !IsNearlyEqual(a, b, epsilon);
}
[[gnu::always_inline]] inline bool IsClearlyGreater(double a, double b, double epsilon = DBL_EPSILON) {
  return a > b && !IsNearlyEqual(a, b, epsilon);
}
// a < b or nearly equal.
[[gnu::always_inline]] inline bool IsAtMost(double a, double b, double epsilon = DBL_EPSILON) {
  return a < b || IsNearlyEqual(a, b, epsilon);
}
// A length that counts as more than nothing.
inline bool IsNonzeroLength(double length) { return length > 0 && length > DBL_EPSILON; }

}  // namespace Korv
