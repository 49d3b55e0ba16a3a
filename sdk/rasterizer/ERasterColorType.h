// The colour records in which raster contexts, paints and samplers compute:
// agg::gray8, agg::gray16, agg::rgba8 and agg::rgba16, all with straight alpha.
#pragma once

#include <cstdint>

#include "ERasterPixelFormat.h"

namespace Korv {

enum class ERasterColorType : std::int32_t {
  Gray8 = 0,
  Gray16 = 1,
  Rgba8 = 2,
  Rgba16 = 3,
};

// The colour record a context of the given format computes in; the channel
// order of the target plays no part.
constexpr ERasterColorType RasterColorTypeOf(ERasterPixelFormat format) {
  switch (format) {
    case ERasterPixelFormat::Alpha8:
    case ERasterPixelFormat::Gray8:
    case ERasterPixelFormat::GrayAlpha8:
      return ERasterColorType::Gray8;
    case ERasterPixelFormat::Gray16:
    case ERasterPixelFormat::GrayAlpha16:
      return ERasterColorType::Gray16;
    case ERasterPixelFormat::Rgb24:
    case ERasterPixelFormat::Bgr24:
    case ERasterPixelFormat::Rgba32:
    case ERasterPixelFormat::Bgra32:
      return ERasterColorType::Rgba8;
    default:
      return ERasterColorType::Rgba16;
  }
}

}  // namespace Korv
