#pragma once

namespace Korv {

// The single-precision counterpart of SRect: from (X, Y) spanning Width and Height.
struct SRectF {
  float X = 0;
  float Y = 0;
  float Width = 0;
  float Height = 0;
  SRectF() = default;
  SRectF(float x, float y, float width, float height) : X(x), Y(y), Width(width), Height(height) {}
};

}  // namespace Korv
