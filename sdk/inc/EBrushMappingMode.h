// The units of a tile brush's viewbox and viewport and of a gradient's points.
#pragma once

#include <cstdint>

namespace Korv {

enum class EBrushMappingMode : std::int32_t {
  Absolute = 0,
};

}  // namespace Korv
