// Conversion of device-pixel coordinates into the rasterizers' 1/16-pixel
// integers: rounded half away from zero, clamped to +-2147483647, a NaN taken
// as -2147483647. No conversion is ever out of range.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>

namespace Korv {

inline constexpr int kSubpixelShift = 4;
inline constexpr int kSubpixelScale = 1 << kSubpixelShift;
inline constexpr std::int32_t kSubpixelLimit = 2147483647;

// A value already in subpixels, rounded and clamped.
inline std::int32_t RoundSubpixel(double scaled) {
  if (!(scaled == scaled)) return -kSubpixelLimit;
  const double rounded = scaled < 0 ? scaled - 0.5 : scaled + 0.5;
  if (rounded >= static_cast<double>(kSubpixelLimit)) return kSubpixelLimit;
  if (rounded <= -static_cast<double>(kSubpixelLimit)) return -kSubpixelLimit;
  return static_cast<std::int32_t>(rounded);
}

// A device-pixel value in subpixels.
inline std::int32_t ToSubpixel(double value) { return RoundSubpixel(value * kSubpixelScale); }

// ToSubpixel of x and of y, both at once. The same operations on each: the
// product, half added with the product's sign (a NaN's as not negative),
// the clamp (a NaN to the lower limit, as it compares false) and the
// truncation toward zero.
inline void ToSubpixels(double x, double y, std::int32_t* sx, std::int32_t* sy) {
#if defined(__SSE2__)
  // Each a pair: the scale, a half, the sign bit, the upper and lower limit.
  alignas(16) static constexpr double kPairs[5][2] = {{kSubpixelScale, kSubpixelScale},
                                                      {0.5, 0.5},
                                                      {-0.0, -0.0},
                                                      {kSubpixelLimit, kSubpixelLimit},
                                                      {-kSubpixelLimit, -kSubpixelLimit}};
  // Read through a pointer the compiler cannot see into, the pairs are
  // taken from the table as the operations' memory operands, rather than
  // rebuilt from scalar constants after every call a loop of conversions
  // makes (no vector register outlives a call).
  const double* pairs = &kPairs[0][0];
  asm("" : "+r"(pairs));
  const auto pair = [pairs](int k) { return _mm_load_pd(pairs + 2 * k); };
  const __m128d scaled = _mm_mul_pd(_mm_set_pd(y, x), pair(0));
  const __m128d negative = _mm_cmplt_pd(scaled, _mm_setzero_pd());
  const __m128d half = _mm_xor_pd(pair(1), _mm_and_pd(negative, pair(2)));
  const __m128d rounded = _mm_add_pd(scaled, half);
  // maxpd gives its second operand when either is a NaN: a NaN becomes the
  // lower limit here and stays so through minpd.
  const __m128d clamped = _mm_min_pd(_mm_max_pd(rounded, pair(4)), pair(3));
  const __m128i both = _mm_cvttpd_epi32(clamped);
  *sx = _mm_cvtsi128_si32(both);
  *sy = _mm_cvtsi128_si32(_mm_srli_si128(both, 4));
#else
  *sx = ToSubpixel(x);
  *sy = ToSubpixel(y);
#endif
}

}  // namespace Korv
