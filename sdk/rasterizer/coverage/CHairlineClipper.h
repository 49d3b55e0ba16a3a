// The hairline rasterizer's clipper: parts of a segment left or right of the
// box are dropped (a filled path needs them as edges along the box's sides, a
// hairline would draw them as spurious lines), the rest goes through the
// common clipper, which cuts it in y.
#pragma once

#include <cstdint>

#include "CLineClipper.h"

namespace Korv {

class CHairlineClipper {
 public:
  void ResetClipping() { m_inner.ResetClipping(); }

  void SetClipBox(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    m_left = x1 < x2 ? x1 : x2;
    m_right = x1 < x2 ? x2 : x1;
    m_inner.SetClipBox(x1, y1, x2, y2);
  }

  bool IsClipping() const { return m_inner.IsClipping(); }

  void MoveTo(std::int32_t x, std::int32_t y) {
    m_x = x;
    m_y = y;
    m_inner.MoveTo(x, y);
  }

  template <class TTarget>
  void LineTo(TTarget& target, std::int32_t x2, std::int32_t y2) {
    const std::int32_t x1 = m_x;
    const std::int32_t y1 = m_y;
    m_x = x2;
    m_y = y2;
    if (!m_inner.IsClipping()) {
      m_inner.LineTo(target, x2, y2);
      return;
    }
    if ((x1 < m_left && x2 < m_left) || (x1 > m_right && x2 > m_right)) return;
    std::int32_t ax = x1;
    std::int32_t ay = y1;
    std::int32_t bx = x2;
    std::int32_t by = y2;
    Cut(x1, y1, x2, y2, ax, ay);
    Cut(x2, y2, x1, y1, bx, by);
    m_inner.MoveTo(ax, ay);
    m_inner.LineTo(target, bx, by);
  }

 private:
  // Moves the end (x, y) of the segment from (x, y) to (ox, oy) onto the box's
  // side when it lies outside in x.
  void Cut(std::int32_t x, std::int32_t y, std::int32_t ox, std::int32_t oy, std::int32_t& cx,
           std::int32_t& cy) const {
    std::int32_t edge;
    if (x < m_left) {
      edge = m_left;
    } else if (x > m_right) {
      edge = m_right;
    } else {
      return;
    }
    const double t = (static_cast<double>(edge) - x) / (static_cast<double>(ox) - x);
    const double v = y + t * (static_cast<double>(oy) - y);
    const double r = v < 0 ? v - 0.5 : v + 0.5;
    cx = edge;
    cy = !(r > -2147483647.0) ? -2147483647 : !(r < 2147483647.0) ? 2147483647 : static_cast<std::int32_t>(r);
  }

  CLineClipper m_inner;
  std::int32_t m_left = 0;
  std::int32_t m_right = 0;
  std::int32_t m_x = 0;
  std::int32_t m_y = 0;
};

}  // namespace Korv
