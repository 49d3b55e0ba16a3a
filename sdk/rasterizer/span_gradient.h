// The gradient span generator: maps each pixel centre through the interpolator
// into gradient space (1/16 pixel), turns it into a distance by the gradient
// function and the spread method, and the distance into an entry of the
// 10000-entry colour table. All index arithmetic is 64-bit; a zero period
// falls back to Pad. The division by the gradient's length is a
// multiplication by its reciprocal where both fit 32 bits (the same
// quotients, see CReciprocalDivisor).
#pragma once

#include <agg_span_gradient.h>

#include <cstdint>

#include "CReciprocalDivisor.h"
#include "GradientRound.h"
#include "gradient_lut.h"

namespace Korv {

enum class EGradientShape { Linear, Radial };

template <class Color, class Interpolator, class Function, EGradientShape TShape, int TSpread>
class span_gradient {
 public:
  using color_type = Color;

  // ds and de in pixels. constant: every pixel takes entry 9999.
  span_gradient(Interpolator& interpolator, const Function& function, const gradient_lut<Color>& lut, double ds,
                double de, bool constant = false)
      : m_interpolator(&interpolator),
        m_function(&function),
        m_lut(&lut),
        m_ds(iround(ds * 16)),
        m_de(iround(de * 16)),
        m_dd(Length(m_ds, m_de)),
        m_divisor(m_dd <= CReciprocalDivisor::kLargest ? m_dd : 1),
        m_constant(constant) {}

  void prepare() {}

  void generate(Color* span, int x, int y, unsigned len) {
    if (m_constant) {
      for (unsigned i = 0; i < len; ++i) span[i] = (*m_lut)[9999];
      return;
    }
    const std::int64_t dd = m_dd;
    m_interpolator->begin(x + 0.5, y + 0.5, len);
    if constexpr (TShape == EGradientShape::Radial &&
                  requires(const Function& f, const std::int32_t* p, std::int32_t* o) { f.calculate_run(p, p, o, 0u); }) {
      // The distances a run of pixels at a time, then their entries.
      constexpr unsigned kRun = 64;
      std::int32_t xs[kRun];
      std::int32_t ys[kRun];
      std::int32_t distances[kRun];
      for (unsigned done = 0; done < len;) {
        const unsigned n = len - done < kRun ? len - done : kRun;
        for (unsigned i = 0; i < n; ++i, ++*m_interpolator) {
          int px = 0;
          int py = 0;
          m_interpolator->coordinates(&px, &py);
          xs[i] = px >> 4;
          ys[i] = py >> 4;
        }
        m_function->calculate_run(xs, ys, distances, n);
        for (unsigned i = 0; i < n; ++i) span[done + i] = (*m_lut)[RadialIndex(distances[i], dd)];
        done += n;
      }
      return;
    }
    for (unsigned i = 0; i < len; ++i, ++*m_interpolator) {
      int px = 0;
      int py = 0;
      m_interpolator->coordinates(&px, &py);
      span[i] = (*m_lut)[Index(px >> 4, py >> 4, dd)];
    }
  }

  unsigned Index(std::int32_t px, std::int32_t py, std::int64_t dd) const {
    const std::int64_t de = m_de;
    const std::int64_t twoDe = 2 * de;
    if (TShape == EGradientShape::Linear) {
      std::int64_t t = m_function->calculate(px, py, m_de);
      if (TSpread == 1 && twoDe != 0) {
        t %= twoDe;
        if (t < 0) t += twoDe;
        if (t >= de) t = twoDe - t;
      } else if (TSpread == 2 && de != 0) {
        t %= de;
        if (t < 0) t += de;
      }
      const std::int64_t i = Divide((t - m_ds) * 10000, dd);
      return i < 0 ? 0u : i >= 10000 ? 9999u : static_cast<unsigned>(i);
    }
    return RadialIndex(m_function->calculate(px, py, m_de), dd);
  }

  // The entry of a radial gradient's distance g.
  unsigned RadialIndex(std::int64_t g, std::int64_t dd) const {
    const std::int64_t de = m_de;
    const std::int64_t twoDe = 2 * de;
    std::int64_t t = g;
    if (TSpread == 1 && de != 0) {
      if (g < 0) {
        t = 0;
      } else {
        t = g % twoDe;
        if (t >= de) t = twoDe - t;
      }
    } else if (TSpread == 2 && de != 0) {
      if (g >= 0) t = g % de;
    } else if (g < 0) {
      return 9999;
    }
    if (t < 0) return 9999;
    if (t > dd) t = dd;
    const std::int64_t i = Divide((t - m_ds) * 10000, dd);
    return i < 0 || i >= 10000 ? 9999u : static_cast<unsigned>(i);
  }

  // n / d truncated (d is m_dd); by the reciprocal when both fit 32 bits,
  // which gives the same quotient and costs far less than a division.
  std::int64_t Divide(std::int64_t n, std::int64_t d) const {
    if (n >= -CReciprocalDivisor::kLargest && n <= CReciprocalDivisor::kLargest && d <= CReciprocalDivisor::kLargest) {
      return m_divisor.Divide(static_cast<std::int32_t>(n));
    }
    return n / d;
  }

 private:
  static std::int64_t Length(std::int32_t ds, std::int32_t de) {
    const std::int64_t dd = static_cast<std::int64_t>(de) - ds;
    return dd < 1 ? 1 : dd;
  }

  Interpolator* m_interpolator;
  const Function* m_function;
  const gradient_lut<Color>* m_lut;
  std::int32_t m_ds;
  std::int32_t m_de;
  std::int64_t m_dd;  // the length divided by: m_de - m_ds, at least 1
  CReciprocalDivisor m_divisor;
  bool m_constant;
};

}  // namespace Korv
