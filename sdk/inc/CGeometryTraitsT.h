// The records and constants of one coordinate precision of path code.
#pragma once

#include <cfloat>

#include "SBounds.h"
#include "SBoundsF.h"
#include "SPoint.h"
#include "SPointF.h"
#include "SRect.h"
#include "SRectF.h"

namespace Korv {

// Declared but not defined, so a precision other than float or double fails to compile.
template <class T>
struct CGeometryTraitsT;

template <>
struct CGeometryTraitsT<float> {
  using Point = SPointF;
  using Rect = SRectF;
  using Bounds = SBoundsF;
  static constexpr float Epsilon = FLT_EPSILON;
  // Rounded to float this lies about 8.7e-8 above the double constant, so angles computed in the
  // two precisions should not be compared exactly.
  static constexpr float Pi = 3.1415927f;
  static constexpr int Precision = 0;
};

template <>
struct CGeometryTraitsT<double> {
  using Point = SPoint;
  using Rect = SRect;
  using Bounds = SBounds;
  static constexpr double Epsilon = DBL_EPSILON;
  static constexpr double Pi = 3.141592653589793;
  static constexpr int Precision = 1;
};

}  // namespace Korv
