// Floor and ceiling of doubles of magnitude below 2^52 as 64-bit integers,
// without a library call: the truncation, corrected for negative fractions.
#pragma once

#include <cstdint>

namespace Korv {

inline std::int64_t SampleFloor(double v) {
  const auto t = static_cast<std::int64_t>(v);
  return t - (v < static_cast<double>(t) ? 1 : 0);
}

inline std::int64_t SampleCeil(double v) {
  const auto t = static_cast<std::int64_t>(v);
  return t + (v > static_cast<double>(t) ? 1 : 0);
}

}  // namespace Korv
