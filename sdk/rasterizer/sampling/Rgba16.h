// The RGBA 16-bit output of the image-brush sampler: four 16-bit channels,
// red, green, blue and alpha, 8 bytes. An 8-bit source is averaged on its own
// scale and its result v written as (v & 0xFF) x 257, the byte in both halves;
// a 16-bit result is written as its low 16 bits.
#pragma once

#include <cstdint>

#include "CRgbaOutputT.h"

namespace Korv {

struct Rgba16 : CRgbaOutputT<std::uint16_t> {};

}  // namespace Korv
