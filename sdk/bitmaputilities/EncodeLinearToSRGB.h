// Linear-to-sRGB encoding of Half, Float, Fixed2_13 and Fixed7_24 pixels into
// 8-bit or 16-bit RGB or BGR pixels: the channel plan built from the two
// descriptors, the per-value lookups and the row kernel, one instance per pair
// of source and destination type.
#pragma once

#include <cstdint>
#include <cstring>

#include "CChannelTraitsT.h"
#include "CException.h"
#include "CSRGBGammaLUTT.h"
#include "SPixelFormat.h"
#include "SSRGBChannelPlan.h"

namespace Korv {

namespace SRGBDetail {

inline bool HasAlpha(EAlphaMode mode) { return mode == EAlphaMode::Straight || mode == EAlphaMode::Premultiplied; }

// The three colour elements of an RGB or BGR format in increasing order: the
// indices 0..3 other than the alpha with alpha (ChannelCount 4, AlphaIndex at
// most 3), else 0, 1, 2 (at least three channels).
inline void ColourElements(const SPixelFormat& format, std::uint64_t* first, std::uint64_t* second,
                           std::uint64_t* third) {
  std::uint64_t p[3] = {0, 1, 2};
  if (HasAlpha(format.AlphaMode)) {
    KORV_CHECK(format.AlphaIndex <= 3, E_INVALIDARG);
    KORV_CHECK(format.ChannelCount == 4, E_INVALIDARG);
    std::uint64_t n = 0;
    for (std::uint64_t i = 0; i < 4; ++i)
      if (i != format.AlphaIndex) p[n++] = i;
  } else {
    // Elements 0, 1 and 2 must lie inside the pixel.
    KORV_CHECK(format.ChannelCount >= 3, E_INVALIDARG);
  }
  *first = p[0];
  *second = p[1];
  *third = p[2];
}

}  // namespace SRGBDetail

// The plan of a conversion between two descriptors that have passed
// CheckPixelFormat. The destination must be RGB or BGR, the source RGB, BGR or
// Gray; every element named lies inside its pixel (else E_INVALIDARG). The
// alpha pair is converted only when both sides have alpha; a destination alpha
// without a source alpha is made opaque; a source alpha without a destination
// alpha is dropped.
inline SSRGBChannelPlan BuildSRGBChannelPlan(const SPixelFormat& source, const SPixelFormat& destination) {
  using namespace SRGBDetail;
  SSRGBChannelPlan plan;
  const bool destinationRgb = destination.ColorModel == EColorModel::RGB;
  KORV_CHECK(destinationRgb || destination.ColorModel == EColorModel::BGR, E_INVALIDARG);
  std::uint64_t a = 0, b = 0, c = 0;
  ColourElements(destination, &a, &b, &c);
  plan.RedDestination = destinationRgb ? a : c;
  plan.GreenDestination = b;
  plan.BlueDestination = destinationRgb ? c : a;

  if (source.ColorModel == EColorModel::RGB || source.ColorModel == EColorModel::BGR) {
    ColourElements(source, &a, &b, &c);
    const bool sourceRgb = source.ColorModel == EColorModel::RGB;
    plan.RedSource = sourceRgb ? a : c;
    plan.GreenSource = b;
    plan.BlueSource = sourceRgb ? c : a;
  } else if (source.ColorModel == EColorModel::Gray) {
    std::uint64_t gray = 0;
    if (HasAlpha(source.AlphaMode)) {
      KORV_CHECK(source.AlphaIndex <= 1, E_INVALIDARG);
      // The gray element lies beside the alpha.
      KORV_CHECK(source.ChannelCount >= 2, E_INVALIDARG);
      gray = source.AlphaIndex == 0 ? 1 : 0;
    }
    plan.RedSource = plan.GreenSource = plan.BlueSource = gray;
    plan.GraySource = true;
  } else {
    KORV_THROW(E_INVALIDARG);
  }

  const bool sourceAlpha = HasAlpha(source.AlphaMode);
  const bool destinationAlpha = HasAlpha(destination.AlphaMode);
  plan.HasAlpha = sourceAlpha && destinationAlpha;
  plan.FillAlpha = destinationAlpha && !sourceAlpha;
  if (sourceAlpha) plan.AlphaSource = source.AlphaIndex;
  if (destinationAlpha) plan.AlphaDestination = destination.AlphaIndex;
  return plan;
}

// The value of a source element in single precision: Half by bit operations,
// Float as stored, the fixed-point types exactly (Fixed7_24 rounded once).
template <EChannelType kSource>
inline float DecodeLinear(typename CChannelTraitsT<kSource>::Element value) {
  if constexpr (kSource == EChannelType::Fixed2_13) {
    const double whole = static_cast<double>(value >> 13);
    const double fraction = static_cast<double>(value & 0x1FFF) * (1.0 / 8192.0);
    return static_cast<float>(whole + fraction);
  } else if constexpr (kSource == EChannelType::Fixed7_24) {
    const double whole = static_cast<double>(value >> 24);
    const double fraction = static_cast<double>(value & 0xFFFFFF) * (1.0 / 16777216.0);
    return static_cast<float>(whole + fraction);
  } else {
    return CChannelTraitsT<kSource>::Decode(value);
  }
}

// The sRGB code of a linear value: the last entry from 1.0 up, the entry at the
// rounded index above 0.0, else 0 (zeros, negatives and NaN).
template <class TEntry>
inline TEntry LookupSRGB(const CSRGBGammaLUTT<TEntry>& table, float v) {
  constexpr float kScale = static_cast<float>(CSRGBGammaLUTT<TEntry>::kLast);
  if (v >= 1.0f) return table[CSRGBGammaLUTT<TEntry>::kLast];
  if (v > 0.0f) return table[static_cast<std::uint32_t>(v * kScale + 0.5f)];
  return 0;
}

// The alpha code of a linear value: full scale from 1.0 up, the truncated
// product above 0.0, else 0.
template <class TEntry>
inline TEntry ScaleAlpha(float v) {
  constexpr std::uint32_t kLast = CSRGBGammaLUTT<TEntry>::kLast;
  if (v >= 1.0f) return static_cast<TEntry>(kLast);
  if (v > 0.0f) return static_cast<TEntry>(static_cast<std::uint32_t>(v * static_cast<float>(kLast)));
  return 0;
}

// The rows of one conversion: `width` pixels in each of `rows` rows. The caller
// has proved that every pixel walked lies inside both buffers.
template <EChannelType kSource, EChannelType kDestination>
void EncodeLinearToSRGB(const SSRGBChannelPlan& plan, const std::uint8_t* source, std::uint64_t sourceStride,
                        std::uint64_t sourceChannels, std::uint8_t* destination, std::uint64_t destinationStride,
                        std::uint64_t destinationChannels, std::uint64_t width, std::uint64_t rows) {
  using SourceElement = typename CChannelTraitsT<kSource>::Element;
  using DestinationElement = typename CChannelTraitsT<kDestination>::Element;
  static_assert(kDestination == EChannelType::UInt8 || kDestination == EChannelType::UInt16);
  if (rows == 0 || width == 0) return;
  const CSRGBGammaLUTT<DestinationElement>& table = CSRGBGammaLUTT<DestinationElement>::Get();
  KORV_CHECK(!plan.GraySource || (plan.RedSource == plan.GreenSource && plan.RedSource == plan.BlueSource),
             E_INVALIDARG);

  constexpr std::uint64_t kSw = sizeof(SourceElement);
  constexpr std::uint64_t kDw = sizeof(DestinationElement);
  auto load = [](const std::uint8_t* at) {
    SourceElement value;
    std::memcpy(&value, at, kSw);
    return DecodeLinear<kSource>(value);
  };
  auto store = [](std::uint8_t* at, DestinationElement value) { std::memcpy(at, &value, kDw); };
  const DestinationElement opaque = static_cast<DestinationElement>(CSRGBGammaLUTT<DestinationElement>::kLast);
  const std::uint64_t sourcePixel = sourceChannels * kSw;
  const std::uint64_t destinationPixel = destinationChannels * kDw;

  for (std::uint64_t row = 0; row < rows; ++row) {
    const std::uint8_t* s = source + row * sourceStride;
    std::uint8_t* d = destination + row * destinationStride;
    for (std::uint64_t x = 0; x < width; ++x, s += sourcePixel, d += destinationPixel) {
      if (plan.GraySource) {
        const DestinationElement value = LookupSRGB(table, load(s + plan.RedSource * kSw));
        store(d + plan.RedDestination * kDw, value);
        store(d + plan.GreenDestination * kDw, value);
        store(d + plan.BlueDestination * kDw, value);
      } else {
        store(d + plan.RedDestination * kDw, LookupSRGB(table, load(s + plan.RedSource * kSw)));
        store(d + plan.GreenDestination * kDw, LookupSRGB(table, load(s + plan.GreenSource * kSw)));
        store(d + plan.BlueDestination * kDw, LookupSRGB(table, load(s + plan.BlueSource * kSw)));
      }
      if (plan.HasAlpha)
        store(d + plan.AlphaDestination * kDw, ScaleAlpha<DestinationElement>(load(s + plan.AlphaSource * kSw)));
      else if (plan.FillAlpha)
        store(d + plan.AlphaDestination * kDw, opaque);
    }
  }
}

using EncodeLinearToSRGBFunction = void (*)(const SSRGBChannelPlan&, const std::uint8_t*, std::uint64_t,
                                            std::uint64_t, std::uint8_t*, std::uint64_t, std::uint64_t,
                                            std::uint64_t, std::uint64_t);

// The kernel of a type pair: a Half, Float, Fixed2_13 or Fixed7_24 source into
// a UInt8 or UInt16 destination; any other pair is E_INVALIDARG.
inline EncodeLinearToSRGBFunction GetLinearToSRGBKernel(EChannelType source, EChannelType destination) {
  using CT = EChannelType;
  if (destination == CT::UInt8) {
    switch (source) {
      case CT::Half: return &EncodeLinearToSRGB<CT::Half, CT::UInt8>;
      case CT::Float: return &EncodeLinearToSRGB<CT::Float, CT::UInt8>;
      case CT::Fixed2_13: return &EncodeLinearToSRGB<CT::Fixed2_13, CT::UInt8>;
      case CT::Fixed7_24: return &EncodeLinearToSRGB<CT::Fixed7_24, CT::UInt8>;
      default: break;
    }
  } else if (destination == CT::UInt16) {
    switch (source) {
      case CT::Half: return &EncodeLinearToSRGB<CT::Half, CT::UInt16>;
      case CT::Float: return &EncodeLinearToSRGB<CT::Float, CT::UInt16>;
      case CT::Fixed2_13: return &EncodeLinearToSRGB<CT::Fixed2_13, CT::UInt16>;
      case CT::Fixed7_24: return &EncodeLinearToSRGB<CT::Fixed7_24, CT::UInt16>;
      default: break;
    }
  }
  KORV_THROW(E_INVALIDARG);
}

}  // namespace Korv
