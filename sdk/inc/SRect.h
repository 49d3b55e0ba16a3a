#pragma once

namespace Korv {

// The rectangle from (X, Y) spanning Width and Height.
struct SRect {
  double X = 0;
  double Y = 0;
  double Width = 0;
  double Height = 0;
  SRect() = default;
  SRect(double x, double y, double width, double height) : X(x), Y(y), Width(width), Height(height) {}
};

}  // namespace Korv
