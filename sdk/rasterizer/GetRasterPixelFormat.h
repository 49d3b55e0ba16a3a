// The rule that accepts a target's pixel-format descriptor as one of the
// thirteen raster pixel formats, or refuses it.
#pragma once

#include "ERasterPixelFormat.h"
#include "SPixelFormat.h"

namespace Korv {

// Reads ChannelCount, BytesPerChannel, AlphaMode, AlphaIndex and ColorModel
// only: a channel's width counts, not its data type, so a 2-byte half or
// fixed-point channel is taken as 16-bit. Refusals are E_NOTIMPL for layouts of
// a known shape that are not drawn, E_INVALIDARG for the rest; a null out is
// E_POINTER. *out is written only on success.
HRESULT GetRasterPixelFormat(const SPixelFormat& descriptor, ERasterPixelFormat* out);

}  // namespace Korv
