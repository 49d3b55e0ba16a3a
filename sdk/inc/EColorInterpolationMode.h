// The colour space in which a gradient interpolates between its stops.
#pragma once

#include <cstdint>

namespace Korv {

enum class EColorInterpolationMode : std::int32_t {
  SRgbLinearInterpolation = 0,
  ScRgbLinearInterpolation = 1,
};

}  // namespace Korv
