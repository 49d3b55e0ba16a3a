// An extent: the smallest and largest x (Left, Right) and y (Top, Bottom) of what
// it encloses, in precision T with rectangles of type TRect. It starts empty,
// with each side at the far end of the range, so the first content widened into
// it sets every side, wherever that content lies.
#pragma once

#include <limits>

namespace Korv {

template <class T, class TRect>
struct SBoundsT {
  T Left = std::numeric_limits<T>::max();
  T Right = -std::numeric_limits<T>::max();
  T Top = std::numeric_limits<T>::max();
  T Bottom = -std::numeric_limits<T>::max();

  SBoundsT() = default;

  static SBoundsT FromEdges(const T& left, const T& top, const T& right, const T& bottom) {
    SBoundsT b;
    b.Left = left;
    b.Right = right;
    b.Top = top;
    b.Bottom = bottom;
    return b;
  }

  bool IsEmpty() const { return Left > Right || Top > Bottom; }

  void AddRect(const TRect& r) {
    if (r.X < Left) Left = r.X;
    if (r.Y < Top) Top = r.Y;
    if (r.X + r.Width > Right) Right = r.X + r.Width;
    if (r.Y + r.Height > Bottom) Bottom = r.Y + r.Height;
  }

  void AddBounds(const SBoundsT& o) {
    if (o.Left < Left) Left = o.Left;
    if (o.Top < Top) Top = o.Top;
    if (o.Right > Right) Right = o.Right;
    if (o.Bottom > Bottom) Bottom = o.Bottom;
  }

  // Narrows the extent to the rectangle r. Answers false, and changes nothing,
  // when the two do not meet (touching edges meet).
  bool ClipToRect(const TRect& r) {
    const T right = r.X + r.Width;
    const T bottom = r.Y + r.Height;
    if (r.X > Right || right < Left || r.Y > Bottom || bottom < Top) return false;
    if (r.X > Left) Left = r.X;
    if (r.Y > Top) Top = r.Y;
    if (right < Right) Right = right;
    if (bottom < Bottom) Bottom = bottom;
    return true;
  }

  void AddPoint(const T& x, const T& y) {
    if (x < Left) Left = x;
    if (x > Right) Right = x;
    if (y < Top) Top = y;
    if (y > Bottom) Bottom = y;
  }
};

}  // namespace Korv
