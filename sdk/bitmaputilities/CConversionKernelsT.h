// The two kernel shapes of a conversion run, generic over the pair of channel
// types: MapChannels follows the channel map, ExpandGray spreads one gray value
// over three colour elements. Rows may start at any byte offset, so elements are
// read and written through byte copies. Every check precedes the first write.
#pragma once

#include <cstdint>
#include <cstring>

#include "CChannelCodecT.h"
#include "CChannelTraitsT.h"
#include "CException.h"
#include "SConversionRun.h"

namespace Korv {

template <class T>
inline T LoadElement(const std::uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

template <class T>
inline void StoreElement(std::uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof(T));
}

template <EChannelType kSource, EChannelType kDestination>
class CConversionKernelsT {
 public:
  using SourceTraits = CChannelTraitsT<kSource>;
  using DestinationTraits = CChannelTraitsT<kDestination>;
  using SourceElement = typename SourceTraits::Element;
  using DestinationElement = typename DestinationTraits::Element;
  static constexpr std::uint64_t kSourceWidth = sizeof(SourceElement);
  static constexpr std::uint64_t kDestinationWidth = sizeof(DestinationElement);

  using Codec = CChannelCodecT<kSource, kDestination>;

  static DestinationElement Convert(SourceElement value) { return Codec::Convert(value); }

  // The channel-map shape, with the fast loops for common layouts.
  static void MapChannels(const SConversionRun& run, const std::uint8_t* source, std::uint8_t* destination) {
    const bool fill = CheckMapChannels(run);
    if (TryFastMapChannels(run, fill, source, destination)) return;
    WalkMapChannels(run, fill, source, destination);
  }

  // The channel-map shape through the generic per-element walk only.
  static void MapChannelsWalk(const SConversionRun& run, const std::uint8_t* source, std::uint8_t* destination) {
    const bool fill = CheckMapChannels(run);
    WalkMapChannels(run, fill, source, destination);
  }

  // The gray-expansion shape.
  static void ExpandGray(const SConversionRun& run, const std::uint8_t* source, std::uint8_t* destination) {
    const SPixelFormat& src = run.SourceFormat;
    const SPixelFormat& dst = run.DestinationFormat;
    KORV_CHECK(src.ColorModel == EColorModel::Gray, E_NOTIMPL);
    KORV_CHECK(dst.ColorModel == EColorModel::RGB || dst.ColorModel == EColorModel::BGR, E_NOTIMPL);

    const bool sourceAlpha = src.AlphaMode != EAlphaMode::None;
    std::uint64_t grayElement = 0;
    if (sourceAlpha) {
      KORV_CHECK(IsAlpha(src.AlphaMode), E_INVALIDARG);
      KORV_CHECK(src.AlphaIndex <= 1, E_INVALIDARG);
      // The gray value lies beside the alpha: the pixel needs both.
      KORV_CHECK(src.ChannelCount >= 2, E_INVALIDARG);
      grayElement = src.AlphaIndex == 0 ? 1 : 0;
    }

    const bool destinationAlpha = dst.AlphaMode != EAlphaMode::None;
    std::uint64_t colour[3] = {0, 1, 2};
    if (IsAlpha(dst.AlphaMode)) {
      KORV_CHECK(dst.AlphaIndex <= 3, E_INVALIDARG);
      KORV_CHECK(dst.ChannelCount == 4, E_INVALIDARG);
      std::uint64_t n = 0;
      for (std::uint64_t i = 0; i < 4; ++i)
        if (i != dst.AlphaIndex) colour[n++] = i;
    } else {
      // Three colour elements must fit in the pixel.
      KORV_CHECK(dst.ChannelCount >= 3, E_INVALIDARG);
    }
    KORV_CHECK(!destinationAlpha || run.AlphaSlot != 0, E_FAIL);

    // The prepared geometry must agree with the descriptors.
    KORV_CHECK(run.SourceChannels == src.ChannelCount && run.DestinationChannels == dst.ChannelCount, E_FAIL);
    KORV_CHECK(run.AlphaSlot <= run.DestinationChannels, E_FAIL);

    const std::uint64_t sourceAlphaElement = src.AlphaIndex;
    const std::uint64_t alphaElement = run.AlphaSlot - 1;
    const DestinationElement alphaFill = DestinationTraits::Encode(run.AlphaFill);
    const std::uint64_t sourcePixel = run.SourceChannels * kSourceWidth;
    const std::uint64_t destinationPixel = run.DestinationChannels * kDestinationWidth;

    for (std::uint64_t row = 0; row < run.Rows; ++row) {
      const std::uint8_t* s = source + row * run.SourceStride;
      std::uint8_t* d = destination + row * run.DestinationStride;
      for (std::uint64_t x = 0; x < run.Width; ++x, s += sourcePixel, d += destinationPixel) {
        for (std::uint64_t c : colour) Codec::Copy(s + grayElement * kSourceWidth, d + c * kDestinationWidth);
        if (!destinationAlpha) continue;
        if (!sourceAlpha) {
          StoreElement(d + alphaElement * kDestinationWidth, alphaFill);
        } else {
          Codec::Copy(s + sourceAlphaElement * kSourceWidth, d + alphaElement * kDestinationWidth);
        }
      }
    }
  }

 private:
  static bool IsAlpha(EAlphaMode mode) { return mode == EAlphaMode::Straight || mode == EAlphaMode::Premultiplied; }

  // Checks of the channel-map shape; answers whether the alpha is filled.
  static bool CheckMapChannels(const SConversionRun& run) {
    KORV_CHECK(run.ChannelMap != nullptr, E_PENDING);
    const bool destinationAlpha = run.DestinationFormat.AlphaMode != EAlphaMode::None;
    const bool sourceAlpha = run.SourceFormat.AlphaMode != EAlphaMode::None;
    const bool fill = destinationAlpha && !sourceAlpha;
    KORV_CHECK(!fill || run.AlphaSlot != 0, E_FAIL);
    // Every element named must lie inside its pixel.
    KORV_CHECK(run.ChannelMapLength <= run.SourceChannels && run.ChannelMapLength <= SConversionRun::kMaxChannels,
               E_FAIL);
    for (std::uint64_t j = 0; j < run.ChannelMapLength; ++j)
      KORV_CHECK(run.ChannelMap[j] <= run.DestinationChannels, E_FAIL);
    KORV_CHECK(!fill || run.AlphaSlot <= run.DestinationChannels, E_FAIL);
    return fill;
  }

  static void WalkMapChannels(const SConversionRun& run, bool fill, const std::uint8_t* source,
                              std::uint8_t* destination) {
    const std::uint64_t* map = run.ChannelMap;
    const std::uint64_t length = run.ChannelMapLength;
    const DestinationElement alphaFill = DestinationTraits::Encode(run.AlphaFill);
    const std::uint64_t alphaElement = fill ? run.AlphaSlot - 1 : 0;
    const std::uint64_t sourcePixel = run.SourceChannels * kSourceWidth;
    const std::uint64_t destinationPixel = run.DestinationChannels * kDestinationWidth;
    for (std::uint64_t row = 0; row < run.Rows; ++row) {
      const std::uint8_t* s = source + row * run.SourceStride;
      std::uint8_t* d = destination + row * run.DestinationStride;
      for (std::uint64_t x = 0; x < run.Width; ++x, s += sourcePixel, d += destinationPixel) {
        for (std::uint64_t j = 0; j < length; ++j) {
          const std::uint64_t k = map[j];
          if (k == 0) continue;
          Codec::Copy(s + j * kSourceWidth, d + (k - 1) * kDestinationWidth);
        }
        if (fill) StoreElement(d + alphaElement * kDestinationWidth, alphaFill);
      }
    }
  }

  // Destination alpha of a fast layout: absent (or left alone), filled, or copied
  // from source element 3.
  enum EFastAlpha { kAlphaNone, kAlphaFill, kAlphaCopy };

  // The value of a destination element for a source element. For 8-bit sources
  // every result is a function of the byte, so a table (or its closed form) gives
  // the rule's result exactly.
  struct CValueTable {
    DestinationElement Values[256];
    CValueTable() {
      for (unsigned v = 0; v < 256; ++v) Values[v] = Convert(static_cast<SourceElement>(v));
    }
    DestinationElement operator()(std::uint8_t v) const {
      if constexpr (kDestination == EChannelType::UInt8) {
        return v;
      } else if constexpr (kDestination == EChannelType::UInt16) {
        return static_cast<DestinationElement>(257u * v);
      } else if constexpr (kDestination == EChannelType::Float) {
        return SourceTraits::Decode(v);
      } else {
        return Values[v];
      }
    }
  };

  // Every element of a row converted in place order: same channel count and
  // positions on both sides, every channel carried.
  static void FlatLoop(const SConversionRun& run, const std::uint8_t* source, std::uint8_t* destination) {
    const CValueTable table;
    const std::uint64_t elements = run.Width * run.SourceChannels;
    for (std::uint64_t row = 0; row < run.Rows; ++row) {
      const std::uint8_t* s = source + row * run.SourceStride;
      std::uint8_t* d = destination + row * run.DestinationStride;
      if constexpr (kDestination == EChannelType::UInt8) {
        std::memcpy(d, s, elements);
      } else {
        for (std::uint64_t i = 0; i < elements; ++i) StoreElement(d + i * kDestinationWidth, table(s[i]));
      }
    }
  }

  // Three colour elements at 0, 1, 2 on both sides, in the same or the reverse
  // order; a fourth source element is alpha or dropped; a fourth destination
  // element is alpha (filled or copied) or left alone.
  template <int kSourceChannels, int kDestinationChannels, bool kSwap, EFastAlpha kAlpha>
  static void FastLoop(const SConversionRun& run, const std::uint8_t* source, std::uint8_t* destination) {
    const CValueTable table;
    const DestinationElement alphaFill = DestinationTraits::Encode(run.AlphaFill);
    constexpr std::uint64_t kDw = kDestinationWidth;
    for (std::uint64_t row = 0; row < run.Rows; ++row) {
      const std::uint8_t* s = source + row * run.SourceStride;
      std::uint8_t* d = destination + row * run.DestinationStride;
      const std::uint8_t* const end = s + run.Width * kSourceChannels;
      for (; s != end; s += kSourceChannels, d += kDestinationChannels * kDw) {
        const DestinationElement c0 = table(s[0]);
        const DestinationElement c1 = table(s[1]);
        const DestinationElement c2 = table(s[2]);
        StoreElement(d + 0 * kDw, kSwap ? c2 : c0);
        StoreElement(d + 1 * kDw, c1);
        StoreElement(d + 2 * kDw, kSwap ? c0 : c2);
        if constexpr (kAlpha == kAlphaFill) StoreElement(d + 3 * kDw, alphaFill);
        if constexpr (kAlpha == kAlphaCopy) StoreElement(d + 3 * kDw, table(s[3]));
      }
    }
  }

  template <int kSourceChannels, int kDestinationChannels, EFastAlpha kAlpha>
  static void FastLoopSwap(bool swap, const SConversionRun& run, const std::uint8_t* source,
                           std::uint8_t* destination) {
    if (swap)
      FastLoop<kSourceChannels, kDestinationChannels, true, kAlpha>(run, source, destination);
    else
      FastLoop<kSourceChannels, kDestinationChannels, false, kAlpha>(run, source, destination);
  }

  // Recognises the common 3- and 4-channel layouts of 8-bit sources and runs a
  // loop with constant positions; answers false for any other run.
  static bool TryFastMapChannels(const SConversionRun& run, bool fill, const std::uint8_t* source,
                                 std::uint8_t* destination) {
    if constexpr (kSource != EChannelType::UInt8) {
      return false;
    } else {
      const std::uint64_t sc = run.SourceChannels;
      const std::uint64_t dc = run.DestinationChannels;
      if ((sc != 3 && sc != 4) || (dc != 3 && dc != 4) || run.ChannelMapLength != sc) return false;
      const std::uint64_t* map = run.ChannelMap;
      bool swap = false;
      if (map[0] == 1 && map[1] == 2 && map[2] == 3)
        swap = false;
      else if (map[0] == 3 && map[1] == 2 && map[2] == 1)
        swap = true;
      else
        return false;
      // What happens to destination element 3 and source element 3.
      EFastAlpha alpha = kAlphaNone;
      if (sc == 4) {
        if (map[3] == 4 && dc == 4 && !fill)
          alpha = kAlphaCopy;
        else if (map[3] != 0)
          return false;
      }
      if (fill) {
        if (dc != 4 || run.AlphaSlot != 4 || alpha == kAlphaCopy) return false;
        alpha = kAlphaFill;
      }
      if (!swap && sc == dc && (alpha == kAlphaCopy || (sc == 3 && alpha == kAlphaNone))) {
        FlatLoop(run, source, destination);
        return true;
      }
      if (sc == 3 && dc == 3 && alpha == kAlphaNone) FastLoopSwap<3, 3, kAlphaNone>(swap, run, source, destination);
      else if (sc == 3 && dc == 4 && alpha == kAlphaNone) FastLoopSwap<3, 4, kAlphaNone>(swap, run, source, destination);
      else if (sc == 3 && dc == 4 && alpha == kAlphaFill) FastLoopSwap<3, 4, kAlphaFill>(swap, run, source, destination);
      else if (sc == 4 && dc == 3 && alpha == kAlphaNone) FastLoopSwap<4, 3, kAlphaNone>(swap, run, source, destination);
      else if (sc == 4 && dc == 4 && alpha == kAlphaNone) FastLoopSwap<4, 4, kAlphaNone>(swap, run, source, destination);
      else if (sc == 4 && dc == 4 && alpha == kAlphaFill) FastLoopSwap<4, 4, kAlphaFill>(swap, run, source, destination);
      else if (sc == 4 && dc == 4 && alpha == kAlphaCopy) FastLoopSwap<4, 4, kAlphaCopy>(swap, run, source, destination);
      else return false;
      return true;
    }
  }
};

}  // namespace Korv
