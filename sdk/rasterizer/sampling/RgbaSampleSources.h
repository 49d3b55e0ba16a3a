// The twelve source layouts that the RGBA outputs of the image-brush sampler
// read, and the choice of one for a source format. A layout names the elements
// that hold red, green and blue (gray layouts read element 0 three times), the
// element that holds alpha (or none: every pixel is then opaque) and the
// element width; all are tables of indices over one reader, CSampleSourceT.
#pragma once

#include <tuple>

#include "CSampleSourceT.h"
#include "SPixelFormat.h"

namespace Korv {
namespace SampleLayout {

// Blue, green, red in elements 0, 1, 2; alpha (when present) in element 3.
using Bgr8 = CSampleSourceT<EChannelType::UInt8, -1, 2, 1, 0>;
using Bgra8 = CSampleSourceT<EChannelType::UInt8, 3, 2, 1, 0>;
using Bgr16 = CSampleSourceT<EChannelType::UInt16, -1, 2, 1, 0>;
using Bgra16 = CSampleSourceT<EChannelType::UInt16, 3, 2, 1, 0>;
// Red, green, blue in elements 0, 1, 2; alpha (when present) in element 3.
using Rgb8 = CSampleSourceT<EChannelType::UInt8, -1, 0, 1, 2>;
using Rgba8 = CSampleSourceT<EChannelType::UInt8, 3, 0, 1, 2>;
using Rgb16 = CSampleSourceT<EChannelType::UInt16, -1, 0, 1, 2>;
using Rgba16 = CSampleSourceT<EChannelType::UInt16, 3, 0, 1, 2>;
// Gray in element 0 for all three colours; alpha (when present) in element 1.
using Gray8 = CSampleSourceT<EChannelType::UInt8, -1, 0, 0, 0>;
using GrayA8 = CSampleSourceT<EChannelType::UInt8, 1, 0, 0, 0>;
using Gray16 = CSampleSourceT<EChannelType::UInt16, -1, 0, 0, 0>;
using GrayA16 = CSampleSourceT<EChannelType::UInt16, 1, 0, 0, 0>;

// In the order that RgbaSourceIndex counts.
using RgbaSources = std::tuple<Bgr8, Bgra8, Bgr16, Bgra16, Rgb8, Rgba8, Rgb16, Rgba16, Gray8, GrayA8, Gray16, GrayA16>;

// The layout (index into RgbaSources) of a source whose model is RGB, BGR,
// Gray or AlphaOnly and whose type is UInt8 or UInt16. Any alpha mode but None
// takes the layout with alpha; alpha-only sources are read as opaque gray.
inline int RgbaSourceIndex(EColorModel model, EChannelType type, EAlphaMode alpha) {
  const int wide = type == EChannelType::UInt16 ? 2 : 0;
  const int withAlpha = alpha != EAlphaMode::None && model != EColorModel::AlphaOnly ? 1 : 0;
  const int family = model == EColorModel::BGR ? 0 : model == EColorModel::RGB ? 4 : 8;
  return family + wide + withAlpha;
}

}  // namespace SampleLayout
}  // namespace Korv
