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

// For the same weights, ceil(2^64 / (2 weight)): the multiplier whose high
// product with n = 2 sum + weight is floor(n / (2 weight)). With d = 2 weight
// and e = m d - 2^64 (0 <= e < d < 2^16), n m / 2^64 = n / d + n e / (d 2^64),
// and for n < 2^34 the second term stays below 1 / d, so it never carries the
// quotient past the next whole number.
inline constexpr std::array<std::uint64_t, kTableSize> kMultipliers = [] {
  std::array<std::uint64_t, kTableSize> table{};
  for (std::int64_t i = 0; i < kTableSize; ++i)
    table[i] = UINT64_MAX / static_cast<std::uint64_t>(2 * (kTableFirst + i)) + 1;
  return table;
}();

// The same for vector lanes of 32 bits: ceil(2^44 / (2 weight)), below 2^30.
// For n < 2^28 (sums of four 8-bit elements times 16-bit weights) n e < 2^44,
// and the high bits of the 64-bit product n m from bit 44 on are the quotient.
inline constexpr int kLaneShift = 44;
inline constexpr std::array<std::uint32_t, kTableSize> kLaneMultipliers = [] {
  std::array<std::uint32_t, kTableSize> table{};
  for (std::int64_t i = 0; i < kTableSize; ++i) {
    const auto d = static_cast<std::uint64_t>(2 * (kTableFirst + i));
    table[i] = static_cast<std::uint32_t>(((std::uint64_t{1} << kLaneShift) + d - 1) / d);
  }
  return table;
}();

// The same for 32-bit lanes holding n of sums of 16-bit elements, up to
// n = (2 x 65535 + 1) x weight (below 2^32): ceil(2^46 / (2 weight)), below
// 2^32, with n e < 2^46 for every such n (checked below), so the high bits of
// n m from bit 46 on are the quotient.
inline constexpr int kWideLaneShift = 46;
inline constexpr std::uint64_t kWideLaneLimit = 2 * 65535 + 1;
inline constexpr std::array<std::uint32_t, kTableSize> kWideLaneMultipliers = [] {
  std::array<std::uint32_t, kTableSize> table{};
  for (std::int64_t i = 0; i < kTableSize; ++i) {
    const auto d = static_cast<std::uint64_t>(2 * (kTableFirst + i));
    table[i] = static_cast<std::uint32_t>(((std::uint64_t{1} << kWideLaneShift) + d - 1) / d);
  }
  return table;
}();
static_assert([] {
  for (std::int64_t i = 0; i < kTableSize; ++i) {
    const auto weight = static_cast<std::uint64_t>(kTableFirst + i);
    const std::uint64_t d = 2 * weight;
    const std::uint64_t m = (((std::uint64_t{1} << kWideLaneShift) + d - 1) / d);
    if (m != kWideLaneMultipliers[static_cast<std::size_t>(i)] || m >> 32 != 0) return false;
    const std::uint64_t e = m * d - (std::uint64_t{1} << kWideLaneShift);
    const std::uint64_t n = kWideLaneLimit * weight;
    if (n >> 32 != 0) return false;
    if (static_cast<unsigned __int128>(n) * e >= (static_cast<unsigned __int128>(1) << kWideLaneShift)) return false;
  }
  return true;
}());

}  // namespace WholeMeans

// WholeMean of a sum (0 <= sum < 2^32) over a weight of the table (weight -
// kTableFirst = slot < kTableSize), by one multiplication and no branch.
inline std::uint64_t TableMean(std::int64_t sum, std::uint64_t slot, std::int64_t weight, std::uint64_t max) {
  const auto n = static_cast<std::uint64_t>(2 * sum + weight);
  const auto whole =
      static_cast<std::uint64_t>((static_cast<unsigned __int128>(n) * WholeMeans::kMultipliers[slot]) >> 64);
  return whole < max ? whole : max;
}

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
