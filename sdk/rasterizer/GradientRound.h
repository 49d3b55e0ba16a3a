// Conversion of gradient positions to integers: half away from zero, limited
// to +-2147483647, a NaN taken as 0.
#pragma once

#include <cstdint>

namespace Korv {

inline std::int32_t iround(double v) {
  if (!(v == v)) return 0;
  const double r = v < 0 ? v - 0.5 : v + 0.5;
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483647.0) return -2147483647;
  return static_cast<std::int32_t>(r);
}

}  // namespace Korv
