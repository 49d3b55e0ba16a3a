// How an image or visual brush repeats its tile outside the first one.
#pragma once

#include <cstdint>

namespace Korv {

enum class ETileMode : std::int32_t {
  None = 0,
  Tile = 1,
  FlipX = 2,
  FlipY = 3,
  FlipXY = 4,
};

}  // namespace Korv
