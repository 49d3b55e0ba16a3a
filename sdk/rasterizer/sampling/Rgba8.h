// The RGBA 8-bit output of the image-brush sampler: four bytes, red, green,
// blue and alpha. An 8-bit result is written as its low byte, a 16-bit result
// as the high byte of its low 16 bits, not rounded.
#pragma once

#include <cstdint>

#include "CRgbaOutputT.h"

namespace Korv {

struct Rgba8 : CRgbaOutputT<std::uint8_t> {};

}  // namespace Korv
