// The source pixels a sampler may read: columns MinX..MaxX and rows MinY..MaxY,
// all inclusive. MinX > MaxX (or MinY > MaxY) is empty.
#pragma once

#include <cstdint>

namespace Korv {

struct SPixelBounds {
  std::int32_t MinX = 0;
  std::int32_t MaxX = 0;
  std::int32_t MinY = 0;
  std::int32_t MaxY = 0;
};

}  // namespace Korv
