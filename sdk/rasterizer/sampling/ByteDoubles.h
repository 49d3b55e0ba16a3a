// Every 8-bit value as a double, for the area sums: a table read the multiply
// can take straight from memory costs less than a conversion, and gives the
// same exact value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Korv {

inline constexpr std::array<double, 256> kByteDoubles = [] {
  std::array<double, 256> table{};
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<double>(i);
  return table;
}();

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
