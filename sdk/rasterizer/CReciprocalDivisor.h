// Division of 32-bit values by one fixed divisor through a multiplication and
// a shift: the gradient spans divide every pixel's distance by the same
// length, and a hardware division costs several times a multiplication.
// The quotients are exactly those of truncating division: with 2^(l-1) <
// d <= 2^l and m = floor(2^(32+l) / d) + 1, m * d = 2^(32+l) + e for some e
// in 1..d, so for 0 <= n < 2^32, n * m / 2^(32+l) exceeds n / d by less than
// 1 / d, which never reaches the next whole number.
#pragma once

#include <cstdint>

namespace Korv {

class CReciprocalDivisor {
 public:
  static constexpr std::int64_t kLargest = 2147483647;

  // divisor in 1..kLargest.
  explicit CReciprocalDivisor(std::int64_t divisor) {
    const auto d = static_cast<std::uint64_t>(divisor);
    int l = 0;
    while ((std::uint64_t{1} << l) < d) ++l;
    m_shift = 32 + l;
    m_multiplier = (std::uint64_t{1} << m_shift) / d + 1;
  }

  // n / divisor truncated towards zero; n in -kLargest..kLargest. The
  // product stays below 2^64: m <= 2^33, |n| < 2^31.
  std::int32_t Divide(std::int32_t n) const {
    const std::uint64_t magnitude = n < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(n))
                                          : static_cast<std::uint64_t>(n);
    const auto q = static_cast<std::int32_t>((magnitude * m_multiplier) >> m_shift);
    return n < 0 ? -q : q;
  }

 private:
  std::uint64_t m_multiplier = 0;
  int m_shift = 32;
};

}  // namespace Korv
