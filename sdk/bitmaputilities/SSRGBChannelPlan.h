// Which source element feeds which destination element in one linear-to-sRGB
// conversion. Indices count elements of the buffer's own data type within one
// pixel.
#pragma once

#include <cstdint>

namespace Korv {

struct SSRGBChannelPlan {
  std::uint64_t RedSource = 0;
  std::uint64_t RedDestination = 0;
  std::uint64_t GreenSource = 0;
  std::uint64_t GreenDestination = 0;
  std::uint64_t BlueSource = 0;
  std::uint64_t BlueDestination = 0;
  std::uint64_t AlphaSource = 0;
  std::uint64_t AlphaDestination = 0;
  // A Gray source: one value goes to all three colour elements.
  bool GraySource = false;
  // Both sides have alpha: the alpha pair is converted.
  bool HasAlpha = false;
  // Only the destination has alpha: it receives the opaque value.
  bool FillAlpha = false;
};

}  // namespace Korv
