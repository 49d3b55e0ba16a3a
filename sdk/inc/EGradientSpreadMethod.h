// How a gradient continues beyond its first and last stop.
#pragma once

#include <cstdint>

namespace Korv {

enum class EGradientSpreadMethod : std::int32_t {
  Pad = 0,
  Reflect = 1,
  Repeat = 2,
};

}  // namespace Korv
