// The thirteen pixel layouts a raster context draws into, in the order the
// rasterizer lists its context instantiations.
#pragma once

#include <cstdint>

namespace Korv {

enum class ERasterPixelFormat : std::int32_t {
  Alpha8 = 0,
  Gray8 = 1,
  Gray16 = 2,
  GrayAlpha8 = 3,
  GrayAlpha16 = 4,
  Rgb24 = 5,
  Bgr24 = 6,
  Rgb48 = 7,
  Bgr48 = 8,
  Rgba32 = 9,
  Bgra32 = 10,
  Rgba64 = 11,
  Bgra64 = 12,
};

}  // namespace Korv
