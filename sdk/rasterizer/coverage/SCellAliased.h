// One cell of the aliased rasterizer: a pixel whose row centre line a segment
// crosses. cover is +-16 when the crossing counts only for the pixels to its
// right, +-32 when it also counts for this pixel; the sign is the segment's
// vertical direction.
#pragma once

#include <cstdint>

namespace Korv {

struct SCellAliased {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t cover = 0;
};

}  // namespace Korv
