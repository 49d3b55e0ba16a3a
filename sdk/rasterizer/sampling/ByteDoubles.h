// Every 8-bit value as a double, for the area sums: a table read the multiply
// can take straight from memory costs less than a conversion, and gives the
// same exact value. Likewise every 8-bit value as a mask, which gives a
// weight or 0 by whether the value is 0 without a compare and branch.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Korv {

inline constexpr std::array<double, 256> kByteDoubles = [] {
  std::array<double, 256> table{};
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<double>(i);
  return table;
}();

// Every 8-bit value as the mask of a double: no bits for 0, all for the others.
inline constexpr std::array<std::uint64_t, 256> kNonZeroMasks = [] {
  std::array<std::uint64_t, 256> table{};
  for (int i = 1; i < 256; ++i) table[static_cast<std::size_t>(i)] = ~std::uint64_t{0};
  return table;
}();

// value != 0 ? w : 0.0, bit for bit, without a branch: w under the value's
// mask.
[[gnu::always_inline]] inline double WeightUnlessZero(double w, std::uint8_t value) {
#if defined(__SSE2__)
  double mask;
  std::memcpy(&mask, &kNonZeroMasks[value], sizeof mask);
  return _mm_cvtsd_f64(_mm_and_pd(_mm_set_sd(w), _mm_set_sd(mask)));
#else
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(w) & kNonZeroMasks[value]);
#endif
}

// Element `index` of a pixel as TSum: 8-bit elements of double sums through
// the table, any other the plain conversion.
template <class TSum, class TElement>
[[gnu::always_inline]] inline TSum ElementAs(const std::uint8_t* pixel, std::uint32_t index) {
  if constexpr (std::is_same_v<TSum, double> && std::is_same_v<TElement, std::uint8_t>) {
    return kByteDoubles[pixel[index]];
  } else {
    TElement value;
    std::memcpy(&value, pixel + static_cast<std::size_t>(index) * sizeof(TElement), sizeof(TElement));
    return static_cast<TSum>(value);
  }
}

}  // namespace Korv
