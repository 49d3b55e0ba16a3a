// The part of the device a stroke can show in: a box of device pixels, the
// outline mapped to it by the device transform. What lands wholly outside the
// box widened by two pixels (for anti-aliasing and hairlines) adds nothing to
// the pixels inside it.
#pragma once

#include <algorithm>
#include <utility>
#include <cfloat>
#include <cmath>

#include "CTransformT.h"
#include "SRect.h"
#include "StrokeMath.h"

namespace Korv {

class CVisibleBox {
 public:
  static constexpr double kMargin = 2;

  CVisibleBox() = default;
  CVisibleBox(const CTransformT<double>& device, const SRect& box)
      : m_device(device),
        m_box(box),
        m_acrossX(Across(device.m11, device.m12, device.m21, device.m22, device.dx, device.dy)),
        m_acrossY(Across(device.m21, device.m22, device.m11, device.m12, device.dx, device.dy)),
        m_axisAligned(device.m12 == 0 && device.m21 == 0) {}

  // Whether the outline rectangle, mapped to device pixels, meets the widened
  // box; also when a corner maps to NaN. The rectangle maps to a
  // parallelogram: it misses the box when one of the box's sides or one of
  // the parallelogram's sides separates them. A long thin figure that the
  // transform turns has a bounding box far larger than itself: its own sides
  // tell that it passes the box by. A side whose test overflows says nothing.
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
    const double boxLeft = m_box.X - kMargin, boxRight = m_box.X + m_box.Width + kMargin;
    const double boxTop = m_box.Y - kMargin, boxBottom = m_box.Y + m_box.Height + kMargin;
    if (!(right >= boxLeft && left <= boxRight && bottom >= boxTop && top <= boxBottom)) return false;
    // A transform that keeps the axes maps the rectangle to the box of its
    // corners: where no corner overflowed, the sides below say what the box
    // test said, to within a rounding far inside their tolerance, and never
    // separate.
    if (m_axisAligned && std::isfinite(left) && std::isfinite(right) && std::isfinite(top) && std::isfinite(bottom)) {
      return true;
    }
    // Across the images of the rectangle's sides: along n = (-m12, m11), the
    // normal of the image of the x axis, a point (x, y) maps to
    // y * (n . (m21, m22)) + n . (dx, dy); along the normal of the image of
    // the y axis, likewise with x. These are found from the outline's own
    // values, not from the device points: where the transform's coefficients
    // are so large that the device points are rounded by more than the box is
    // wide, the rasterizer could only draw them clamped and out of place, and
    // a figure whose exact image passes the box by shows nothing. A side
    // separates by more than the rounding of this test itself (far more:
    // 2^-40 of its terms); one whose test overflows says nothing.
    const double boxTerms = std::max(std::fabs(boxLeft), std::fabs(boxRight)) +
                            std::max(std::fabs(boxTop), std::fabs(boxBottom));
    auto separates = [&](const SAcross& n, double lo, double hi) {
      // Everything is scaled by a power of two that brings lo and hi to at
      // most 1 across, so that far coordinates do not overflow either; the
      // tolerance keeps a floor far above the smallest doubles.
      double nx = n.nx, ny = n.ny, offset = n.offset;
      const double reach = std::max(std::fabs(lo), std::fabs(hi));
      if (reach > 1 && std::isfinite(reach)) {
        int exponent = 0;
        std::frexp(reach, &exponent);
        // The exponent lies in [1, 1024]: the power of two is exact, and
        // each product is the value scaled, rounded once as ldexp rounds it.
        const double scale = std::ldexp(1.0, -exponent);
        lo *= scale;
        hi *= scale;
        nx *= scale;
        ny *= scale;
        offset *= scale;
      }
      const double tolerance =
          std::max((std::max(std::fabs(lo), std::fabs(hi)) * std::fabs(n.det) + std::fabs(offset) +
                    (std::fabs(nx) + std::fabs(ny)) * boxTerms) *
                       0x1p-40,
                   0x1p-900);
      double a = lo * n.det + offset, b = hi * n.det + offset;
      if (a > b) std::swap(a, b);
      double boxLo = 0, boxHi = 0;
      bool firstCorner = true;
      for (const double x : {boxLeft, boxRight}) {
        for (const double y : {boxTop, boxBottom}) {
          const double v = nx * x + ny * y;
          boxLo = firstCorner ? v : std::min(boxLo, v);
          boxHi = firstCorner ? v : std::max(boxHi, v);
          firstCorner = false;
        }
      }
      if (!(std::isfinite(a) && std::isfinite(b) && std::isfinite(boxLo) && std::isfinite(boxHi) &&
            std::isfinite(tolerance))) {
        return false;
      }
      return b < boxLo - tolerance || a > boxHi + tolerance;
    };
    return !separates(m_acrossX, minY, maxY) && !separates(m_acrossY, minX, maxX);
  }

  // Whether the outline rectangle maps wholly into the box itself (not
  // widened), each corner's image found from terms far below overflow and
  // rounding (under 2^40 across): a rectangle that holds a point of it then
  // reaches the widened box, and Reaches and Misses answer so as long as
  // their own rounding stays below the two pixels of margin. A rectangle
  // with a NaN or an infinity is not held.
  bool Holds(double minX, double minY, double maxX, double maxY) const {
    if (!(minX <= maxX && minY <= maxY)) return false;
    constexpr double kTermLimit = 0x1p40;
    for (const double x : {minX, maxX}) {
      for (const double y : {minY, maxY}) {
        const double termsX = std::fabs(x * m_device.m11) + std::fabs(y * m_device.m21) + std::fabs(m_device.dx);
        const double termsY = std::fabs(x * m_device.m12) + std::fabs(y * m_device.m22) + std::fabs(m_device.dy);
        if (!(termsX < kTermLimit && termsY < kTermLimit)) return false;
        const double dx = x * m_device.m11 + y * m_device.m21 + m_device.dx;
        const double dy = x * m_device.m12 + y * m_device.m22 + m_device.dy;
        if (!(dx >= m_box.X && dx <= m_box.X + m_box.Width && dy >= m_box.Y && dy <= m_box.Y + m_box.Height)) {
          return false;
        }
      }
    }
    return true;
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
  // The normal (nx, ny) of the image (ax, ay) of one axis, scaled by a power
  // of two to at most 1 across, so that huge coefficients do not overflow;
  // det, its product with the image of the other axis; offset, its product
  // with the translation. Both are differences of products that can cancel
  // almost wholly (canvases nested until nearly singular): they are formed
  // to within a few units in their own last place.
  struct SAcross {
    double nx = 0, ny = 0, det = 0, offset = 0;
  };
  static SAcross Across(double ax, double ay, double bx, double by, double dx, double dy) {
    const double largest = std::max(std::fabs(ax), std::fabs(ay));
    if (largest > 0 && std::isfinite(largest)) {
      int exponent = 0;
      std::frexp(largest, &exponent);
      ax = std::ldexp(ax, -exponent);
      ay = std::ldexp(ay, -exponent);
    }
    return SAcross{-ay, ax, StrokeMath::CrossDifference(ax, by, ay, bx), StrokeMath::CrossDifference(ax, dy, ay, dx)};
  }

  CTransformT<double> m_device;
  SRect m_box;
  SAcross m_acrossX, m_acrossY;
  bool m_axisAligned = false;  // the device transform has no rotation or skew
};

}  // namespace Korv
