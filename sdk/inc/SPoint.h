/*
 * Holds an x and y in doubles, (0, 0) by default.
 */
#pragma once

namespace Korv {

struct SPoint {
  double x = 0;
  double y = 0;
  SPoint() = default;
  SPoint(double px, double py) : x(px), y(py) {}
};

}  // namespace Korv
