// The part of the device a stroke can show in: a box of device pixels, the
// outline mapped to it by the device transform. What lands wholly outside the
// box widened by two pixels (for anti-aliasing and hairlines) adds nothing to
// the pixels inside it.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "CTransformT.h"
#include "SRect.h"

namespace Korv {

class CVisibleBox {
 public:
  static constexpr double kMargin = 2;

  CVisibleBox() = default;
  CVisibleBox(const CTransformT<double>& device, const SRect& box) : m_device(device), m_box(box) {}

  // Whether the outline rectangle, mapped to device pixels, meets the widened
  // box; also when a corner maps to NaN.
  bool Reaches(double minX, double minY, double maxX, double maxY) const {
    double left = 0, right = 0, top = 0, bottom = 0;
    bool first = true;
    for (const double x : {minX, maxX}) {
      for (const double y : {minY, maxY}) {
        const double dx = x * m_device.m11 + y * m_device.m21 + m_device.dx;
        const double dy = x * m_device.m12 + y * m_device.m22 + m_device.dy;
        // An infinite coordinate lies beyond the box on its side (the
        // rasterizer clamps it far outside any target); NaN says nothing.
        if (std::isnan(dx) || std::isnan(dy)) return true;
        left = first ? dx : std::min(left, dx);
        right = first ? dx : std::max(right, dx);
        top = first ? dy : std::min(top, dy);
        bottom = first ? dy : std::max(bottom, dy);
        first = false;
      }
    }
    return right >= m_box.X - kMargin && left <= m_box.X + m_box.Width + kMargin && bottom >= m_box.Y - kMargin &&
           top <= m_box.Y + m_box.Height + kMargin;
  }

  // Whether everything within the outline rectangle, its values rounded to
  // the output precision (float at worst), lands outside the widened box.
  // A larger rectangle misses only when every rectangle inside it misses.
  bool Misses(double minX, double minY, double maxX, double maxY) const {
    const double slack = std::max({std::fabs(minX), std::fabs(minY), std::fabs(maxX), std::fabs(maxY)}) * 0x1p-20;
    if (!(slack < DBL_MAX)) return false;
    return !Reaches(minX - slack, minY - slack, maxX + slack, maxY + slack);
  }

 private:
  CTransformT<double> m_device;
  SRect m_box;
};

}  // namespace Korv
