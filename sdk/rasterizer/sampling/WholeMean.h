// The whole means of the filter sums (whole weights and weighted sums below
// 2^32): floor((2 sum + weight) / (2 weight)), which is the truncated double
// mean (sum + weight / 2) / weight (see CColorSumsT), found without dividing.
// The quotient is estimated through the reciprocal of the weight and set
// exactly with whole products. Filter weights sum to about 1 in 14-bit fixed
// point (16384), give or take the rounding of a few taps, so the reciprocals
// near it come from a table, each the double 1 / weight as a division gives it.
#pragma once

#include <array>
#include <cstdint>

namespace Korv {

namespace WholeMeans {

inline constexpr std::int64_t kTableFirst = 16384 - 64;
inline constexpr std::int64_t kTableSize = 128;

inline constexpr std::array<double, kTableSize> kReciprocals = [] {
  std::array<double, kTableSize> table{};
  for (std::int64_t i = 0; i < kTableSize; ++i) table[i] = 1.0 / static_cast<double>(kTableFirst + i);
  return table;
}();

}  // namespace WholeMeans

// 1 / weight as the double division gives it, for a weight above 0.
inline double WeightReciprocal(std::int64_t weight) {
  const auto i = static_cast<std::uint64_t>(weight - WholeMeans::kTableFirst);
  if (i < WholeMeans::kTableSize) return WholeMeans::kReciprocals[i];
  return 1.0 / static_cast<double>(weight);
}

// floor((sum + weight / 2) / weight) limited to `max`, for a weight that is a
// power of two (most bilinear neighbourhoods weigh 1 << 14): a shift.
inline std::uint64_t ShiftedMean(std::int64_t sum, std::int64_t weight, std::uint64_t max) {
  const auto whole = static_cast<std::uint64_t>(sum + (weight >> 1)) >> __builtin_ctzll(static_cast<std::uint64_t>(weight));
  return whole < max ? whole : max;
}

// floor((2 sum + weight) / (2 weight)) limited to `max`, for 0 <= sum < 2^32
// and 0 < weight < 2^32; halfQ is about 1 / (2 weight).
inline std::uint64_t WholeMean(std::int64_t sum, std::int64_t weight, double halfQ, std::uint64_t max) {
  if ((weight & (weight - 1)) == 0) return ShiftedMean(sum, weight, max);
  // n < 3 x 2^32 and the estimate stay far inside the signed range, whose
  // conversions are single instructions.
  const std::int64_t n = 2 * sum + weight;
  const std::int64_t d = 2 * weight;
  auto k = static_cast<std::int64_t>(static_cast<double>(n) * halfQ);
  if (k * d > n) {
    --k;
  } else if ((k + 1) * d <= n) {
    ++k;
  }
  const auto whole = static_cast<std::uint64_t>(k);
  return whole < max ? whole : max;
}

// WholeMean of one sum, the reciprocal looked up only where no shift serves.
inline std::uint64_t WholeMean(std::int64_t sum, std::int64_t weight, std::uint64_t max) {
  if ((weight & (weight - 1)) == 0) return ShiftedMean(sum, weight, max);
  return WholeMean(sum, weight, WeightReciprocal(weight) * 0.5, max);
}

}  // namespace Korv
