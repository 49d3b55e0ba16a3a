// The gray 16-bit output of the image-brush sampler: a gray word then an alpha
// word (straight, 65535 opaque), 4 bytes. 8-bit sources give v x 257, 16-bit
// sources v. Tile mode None reads the source rectangle's columns X .. X + Width
// (the column at x + width included, when the raster has it) and rows likewise.
#pragma once

#include <cstdint>

#include "CGrayOutputT.h"

namespace Korv {

struct Gray16 : CGrayOutputT<std::uint16_t, 0> {};

}  // namespace Korv
