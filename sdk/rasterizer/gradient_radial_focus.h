// The radial gradient function with a focus: the distance of a point along the
// ray from the focus, scaled so that the circle's edge lies at the radius; -1
// where the ray misses the circle (a focus outside it, beyond its tangents).
#pragma once

#include <cmath>
#include <cstdint>

#include "GradientRound.h"

namespace Korv {

class gradient_radial_focus {
 public:
  // r, fx, fy in pixels; the focus relative to the centre.
  void init(double r, double fx, double fy) {
    m_r = iround(r * 16);
    m_fx = iround(fx * 16);
    m_fy = iround(fy * 16);
    Squares();
    if (m_r2 - (m_fx2 + m_fy2) == 0.0) {
      // A focus on the circle moves one unit towards the centre.
      if (m_fx != 0) m_fx += m_fx < 0 ? 1 : -1;
      if (m_fy != 0) m_fy += m_fy < 0 ? 1 : -1;
      Squares();
    }
    m_mul = static_cast<double>(m_r) / (m_r2 - (m_fx2 + m_fy2));
  }

  std::int32_t calculate(std::int32_t x, std::int32_t y, std::int32_t) const {
    const double dx = static_cast<double>(static_cast<std::int64_t>(x) - m_fx);
    const double dy = static_cast<double>(static_cast<std::int64_t>(y) - m_fy);
    const double q = dx * m_fy - dy * m_fx;
    const double d = m_r2 * (dx * dx + dy * dy) - q * q;
    if (d < 0) return -1;
    // d is not negative here; fabs lets the square root compile to one instruction.
    return iround((std::sqrt(std::fabs(d)) + m_fx * dx + m_fy * dy) * m_mul);
  }

  std::int32_t radius() const { return m_r; }
  std::int32_t focus_x() const { return m_fx; }
  std::int32_t focus_y() const { return m_fy; }

 private:
  void Squares() {
    m_r2 = static_cast<double>(m_r) * m_r;
    m_fx2 = static_cast<double>(m_fx) * m_fx;
    m_fy2 = static_cast<double>(m_fy) * m_fy;
  }

  std::int32_t m_r = 0;
  std::int32_t m_fx = 0;
  std::int32_t m_fy = 0;
  double m_r2 = 0;
  double m_fx2 = 0;
  double m_fy2 = 0;
  double m_mul = 0;
};

}  // namespace Korv
