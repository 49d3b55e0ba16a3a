// The pixel values the renderer clears and fills with, as bytes of one pixel
// of a given format.
#pragma once

#include <cstdint>
#include <vector>

#include "SPixelFormat.h"

namespace Korv {

// Every channel at value (clamped to [0, 1]) times the channel maximum.
// UInt8, UInt16 and Float formats only: the fixed-point types throw E_NOTIMPL,
// any other type E_INVALIDARG.
std::vector<std::uint8_t> MakePixel(float value, const SPixelFormat* format);

// The clear colour of a target: opaque white for formats without alpha or
// with straight alpha, transparent (all 0) for premultiplied formats.
std::vector<std::uint8_t> MakeClearPixel(const SPixelFormat* format);

}  // namespace Korv
