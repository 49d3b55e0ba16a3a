// Unpacks a colour given as bytes and a descriptor into one of the four colour
// records raster contexts compute in. It converts nothing: the colour's model
// and channel width must already be the record's, a missing alpha becomes full.
#pragma once

#include <agg_color_gray.h>
#include <agg_color_rgba.h>

#include <cstdint>

#include "SPixelFormat.h"

namespace Korv {

class CColorType {
 public:
  // Each throws CException: E_POINTER for a null colour or descriptor,
  // E_INVALIDARG for a colour the record cannot take (too few bytes, another
  // model or data type, a channel width that does not match the data type, an
  // alpha index outside the channels, an unsupported channel count).
  static void Convert(agg::gray8& target, const void* color, std::uint64_t size, const SPixelFormat* format);
  static void Convert(agg::gray16& target, const void* color, std::uint64_t size, const SPixelFormat* format);
  static void Convert(agg::rgba8& target, const void* color, std::uint64_t size, const SPixelFormat* format);
  static void Convert(agg::rgba16& target, const void* color, std::uint64_t size, const SPixelFormat* format);
};

}  // namespace Korv
