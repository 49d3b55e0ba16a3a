// One plotted point of the hairline rasterizer: a pixel column and row.
#pragma once

#include <cstdint>

namespace Korv {

struct SCellHairline {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

}  // namespace Korv
