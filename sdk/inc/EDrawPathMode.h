// What a raster context's DrawPath draws, and which paint SetPaint sets.
#pragma once

#include <cstdint>

namespace Korv {

enum class EDrawPathMode : std::int32_t {
  Stroke = 0,
  Fill = 1,
  FillAndStroke = 2,
  None = 3,
};

}  // namespace Korv
