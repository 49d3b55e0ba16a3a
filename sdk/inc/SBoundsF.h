// The single-precision extent: smallest and largest x (Left, Right) and y (Top,
// Bottom). It starts empty with each side at the far end of the float range, so
// the first content widened into it sets every side wherever that content lies.
#pragma once

#include <cfloat>

#include "SRectF.h"

namespace Korv {

struct SBoundsF {
  float Left = FLT_MAX;
  float Right = -FLT_MAX;
  float Top = FLT_MAX;
  float Bottom = -FLT_MAX;

  SBoundsF() = default;

  static SBoundsF FromEdges(const float& left, const float& top, const float& right, const float& bottom) {
    SBoundsF b;
    b.Left = left;
    b.Right = right;
    b.Top = top;
    b.Bottom = bottom;
    return b;
  }

  bool IsEmpty() const { return Left > Right || Top > Bottom; }

  void AddRect(const SRectF& r) {
    if (r.X < Left) Left = r.X;
    if (r.Y < Top) Top = r.Y;
    if (r.X + r.Width > Right) Right = r.X + r.Width;
    if (r.Y + r.Height > Bottom) Bottom = r.Y + r.Height;
  }

  void AddBounds(const SBoundsF& o) {
    if (o.Left < Left) Left = o.Left;
    if (o.Top < Top) Top = o.Top;
    if (o.Right > Right) Right = o.Right;
    if (o.Bottom > Bottom) Bottom = o.Bottom;
  }

  void AddPoint(const float& x, const float& y) {
    if (x < Left) Left = x;
    if (x > Right) Right = x;
    if (y < Top) Top = y;
    if (y > Bottom) Bottom = y;
  }
};

}  // namespace Korv
