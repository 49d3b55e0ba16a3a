#pragma once

namespace Korv {

// A point of two floats, the single-precision counterpart of SPoint.
struct SPointF {
  float x = 0;
  float y = 0;
  SPointF() = default;
  SPointF(float px, float py) : x(px), y(py) {}
};

}  // namespace Korv
