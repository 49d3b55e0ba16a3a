// Conversion of device-pixel coordinates into the rasterizers' 1/16-pixel
// integers: rounded half away from zero, clamped to +-2147483647, a NaN taken
// as -2147483647. No conversion is ever out of range.
#pragma once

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

}  // namespace Korv
