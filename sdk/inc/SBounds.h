// An extent: the smallest and largest x (Left, Right) and y (Top, Bottom) of what
// it encloses. It starts empty, with each side at the far end of the range, so the
// first content widened into it sets every side, wherever that content lies.
#pragma once

#include <cfloat>

#include "SRect.h"

namespace Korv {

struct SBounds {
  double Left = DBL_MAX;
  double Right = -DBL_MAX;
  double Top = DBL_MAX;
  double Bottom = -DBL_MAX;

  SBounds() = default;

  static SBounds FromEdges(const double& left, const double& top, const double& right, const double& bottom) {
    SBounds b;
    b.Left = left;
    b.Right = right;
    b.Top = top;
    b.Bottom = bottom;
    return b;
  }

  bool IsEmpty() const { return Left > Right || Top > Bottom; }

  void AddRect(const SRect& r) {
    if (r.X < Left) Left = r.X;
    if (r.Y < Top) Top = r.Y;
    if (r.X + r.Width > Right) Right = r.X + r.Width;
    if (r.Y + r.Height > Bottom) Bottom = r.Y + r.Height;
  }

  void AddPoint(const double& x, const double& y) {
    if (x < Left) Left = x;
    if (x > Right) Right = x;
    if (y < Top) Top = y;
    if (y > Bottom) Bottom = y;
  }

  void AddBounds(const SBounds& o) {
    if (o.Left < Left) Left = o.Left;
    if (o.Top < Top) Top = o.Top;
    if (o.Right > Right) Right = o.Right;
    if (o.Bottom > Bottom) Bottom = o.Bottom;
  }
};

}  // namespace Korv
