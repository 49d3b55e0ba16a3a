// What a raster paint fills with; fixed by the paint's class.
#pragma once

#include <cstdint>

namespace Korv {

enum class ERasterPaintKind : std::int32_t {
  Solid = 0,
  LinearGradient = 1,
  RadialGradient = 2,
  Image = 3,
};

}  // namespace Korv
