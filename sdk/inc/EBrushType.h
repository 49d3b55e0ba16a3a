// The kind of a brush.
#pragma once

#include <cstdint>

namespace Korv {

enum class EBrushType : std::int32_t {
  Solid = 0,
  Image = 1,
  Visual = 2,
  LinearGradient = 3,
  RadialGradient = 4,
};

}  // namespace Korv
