// An integer rectangle in pixels: origin, then extent.
#pragma once

#include <cstdint>

namespace Korv {

struct SRasterRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

}  // namespace Korv
