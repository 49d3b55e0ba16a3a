// The radial gradient function with a focus: the distance of a point along the
// ray from the focus, scaled so that the circle's edge lies at the radius; -1
// where the ray misses the circle (a focus outside it, beyond its tangents).
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

  // calculate(xs[i], ys[i]) into out[i] for i < count, two points at a time
  // where SSE2 is there: the same operations on the same doubles in the same
  // order (no contraction), so the same values.
  void calculate_run(const std::int32_t* xs, const std::int32_t* ys, std::int32_t* out, unsigned count) const {
    unsigned i = 0;
#if defined(__SSE2__)
    const __m128d fx = _mm_set1_pd(static_cast<double>(m_fx));
    const __m128d fy = _mm_set1_pd(static_cast<double>(m_fy));
    const __m128d r2 = _mm_set1_pd(m_r2);
    const __m128d mul = _mm_set1_pd(m_mul);
    const __m128d zero = _mm_setzero_pd();
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d high = _mm_set1_pd(2147483647.0);
    const __m128d low = _mm_set1_pd(-2147483647.0);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    for (; i + 2 <= count; i += 2) {
      // Integers below 2^32 in size: their difference is exact in doubles,
      // as the 64-bit difference converted.
      const __m128d dx = _mm_sub_pd(_mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(xs + i))), fx);
      const __m128d dy = _mm_sub_pd(_mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ys + i))), fy);
      const __m128d q = _mm_sub_pd(_mm_mul_pd(dx, fy), _mm_mul_pd(dy, fx));
      const __m128d d = _mm_sub_pd(_mm_mul_pd(r2, _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy))), _mm_mul_pd(q, q));
      const __m128d misses = _mm_cmplt_pd(d, zero);
      const __m128d v = _mm_mul_pd(
          _mm_add_pd(_mm_add_pd(_mm_sqrt_pd(_mm_and_pd(d, absMask)), _mm_mul_pd(fx, dx)), _mm_mul_pd(fy, dy)), mul);
      // iround: half away from zero, limited, a NaN taken as 0.
      const __m128d negative = _mm_cmplt_pd(v, zero);
      const __m128d r = _mm_add_pd(v, _mm_or_pd(_mm_andnot_pd(negative, half), _mm_and_pd(negative, _mm_sub_pd(zero, half))));
      const __m128i truncated = _mm_cvttpd_epi32(r);
      const __m128d above = _mm_cmpge_pd(r, high);
      const __m128d below = _mm_cmple_pd(r, low);
      const __m128d nan = _mm_cmpunord_pd(v, v);
      // Most pairs lie inside the circle and within the limits: their two
      // truncated values are the distances.
      if (_mm_movemask_pd(_mm_or_pd(_mm_or_pd(above, below), _mm_or_pd(nan, misses))) == 0) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), truncated);
        continue;
      }
      FinishPair(truncated, _mm_movemask_pd(above), _mm_movemask_pd(below), _mm_movemask_pd(nan),
                 _mm_movemask_pd(misses), out + i);
    }
#endif
    for (; i < count; ++i) out[i] = calculate(xs[i], ys[i], 0);
  }

  std::int32_t radius() const { return m_r; }
  std::int32_t focus_x() const { return m_fx; }
  std::int32_t focus_y() const { return m_fy; }

 private:
#if defined(__SSE2__)
  // A pair with a lane past the limits, not a number or missing the circle:
  // each lane's value by those masks' bits.
  static void FinishPair(__m128i truncated, int above, int below, int nan, int miss, std::int32_t* out) {
    std::int32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), truncated);
    for (int k = 0; k < 2; ++k) {
      std::int32_t g = lanes[k];
      if ((above >> k & 1) != 0) g = 2147483647;
      if ((below >> k & 1) != 0) g = -2147483647;
      if ((nan >> k & 1) != 0) g = 0;
      if ((miss >> k & 1) != 0) g = -1;
      out[k] = g;
    }
  }
#endif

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
