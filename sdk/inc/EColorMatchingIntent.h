// The rendering intent of a colour transform.
#pragma once

#include <cstdint>

namespace Korv {

enum class EColorMatchingIntent : std::int32_t {
  Perceptual = 0,
  Saturation = 1,
  RelativeColorimetric = 2,
  AbsoluteColorimetric = 3,
};

}  // namespace Korv
