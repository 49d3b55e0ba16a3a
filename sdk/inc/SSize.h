/*
 * Holds a size in doubles, 0 by 0 unless given.
 */
#pragma once

namespace Korv {

struct SSize {
  double Width = 0;
  double Height = 0;
  SSize() = default;
  SSize(double width, double height) : Width(width), Height(height) {}
};

}  // namespace Korv
