// A source pixel layout of the image-brush sampler: the element type (from the
// channel type), the elements that hold the colour, the element that holds the
// alpha (or none: every pixel then has the element maximum as alpha) and the
// element maximum. Elements are read with CColorAccessorT<Element>::Load, at
// any alignment.
#pragma once

#include <cstdint>
#include <limits>

#include "CChannelTraitsT.h"
#include "SPixelFormat.h"

namespace Korv {

template <EChannelType Type, int AlphaIndex, int Color0 = 0, int Color1 = 1, int Color2 = 2>
struct CSampleSourceT {
  using Element = typename CChannelTraitsT<Type>::Element;
  static constexpr EChannelType kType = Type;
  static constexpr bool kHasAlpha = AlphaIndex >= 0;
  static constexpr std::uint32_t kAlphaIndex = AlphaIndex >= 0 ? static_cast<std::uint32_t>(AlphaIndex) : 0;
  static constexpr std::uint32_t kColorIndex[3] = {Color0, Color1, Color2};
  static constexpr Element kMaximum = std::numeric_limits<Element>::max();
};

// The layouts gray output reads: element 0 is the gray value of every one.
// Colour with alpha in element 3 (RGB and BGR with alpha).
using ColorA8 = CSampleSourceT<EChannelType::UInt8, 3>;
using ColorA16 = CSampleSourceT<EChannelType::UInt16, 3>;
// No alpha: RGB, BGR and gray without alpha, alpha-only masks.
using Opaque8 = CSampleSourceT<EChannelType::UInt8, -1>;
using Opaque16 = CSampleSourceT<EChannelType::UInt16, -1>;
// Gray with alpha in element 1.
using GrayA8 = CSampleSourceT<EChannelType::UInt8, 1, 0, 0, 0>;
using GrayA16 = CSampleSourceT<EChannelType::UInt16, 1, 0, 0, 0>;

}  // namespace Korv
