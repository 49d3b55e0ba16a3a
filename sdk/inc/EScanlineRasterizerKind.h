// The three kinds of scanline rasterizer behind IScanlineRasterizer.
#pragma once

#include <cstdint>

namespace Korv {

enum class EScanlineRasterizerKind : std::int32_t {
  AntiAliased = 0,
  Aliased = 1,
  Hairline = 2,
};

}  // namespace Korv
