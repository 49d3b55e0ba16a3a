// The RGBA outputs of the image-brush sampler: a colour of four TOutElement
// (8 or 16 bits) in host order, red, green, blue and alpha, straight alpha.
// Samples gather the RGBA sums (CColorSumsT) in visit order over one of the
// twelve RGBA source layouts and finish each mean as (sum + weight / 2) /
// weight, limited above to the source maximum and truncated. Tile mode None
// divides its colour means; the tiled modes multiply by the reciprocal of the
// colour weight, formed once. Alpha always divides.
//
// The whole mean v then becomes the output element: with 8-bit output the low
// byte of v (8-bit sources) or the high byte of its low 16 bits (16-bit
// sources), not rounded; with 16-bit output the low byte repeated in both
// halves, (v & 0xFF) x 257 (8-bit sources), or the low 16 bits of v (16-bit
// sources). Tile mode None reads the source rectangle's columns X .. X + Width,
// one past its last (and rows likewise).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "CColorSumsT.h"
#include "CTilePixelsT.h"
#include "ETileMode.h"
#include "RgbaSampleSources.h"
#include "SPixelFormat.h"

namespace Korv {

template <class TOutElement>
struct CRgbaOutputT {
  static_assert(std::is_same_v<TOutElement, std::uint8_t> || std::is_same_v<TOutElement, std::uint16_t>,
                "RGBA output elements are 8 or 16 bits");
  using OutElement = TOutElement;
  static constexpr unsigned ColorSize = 4 * sizeof(TOutElement);
  using Color = typename CTilePixelsT<ColorSize>::color_type;
  static constexpr std::int64_t kSourceRectEnd = 0;

  using Sources = SampleLayout::RgbaSources;

  static int SourceIndex(EColorModel model, EChannelType type, EAlphaMode alpha) {
    return SampleLayout::RgbaSourceIndex(model, type, alpha);
  }

  template <class Src, class TSum>
  using Sums = CColorSumsT<Src, TSum>;

  template <ETileMode Tile, class Src, class TSum>
  [[gnu::always_inline]] static void Finish(const Sums<Src, TSum>& sums, std::uint8_t* out) {
    constexpr bool kReciprocal = Tile != ETileMode::None;
    OutElement channels[4];
    std::uint32_t whole[4];
    if constexpr (std::is_integral_v<TSum>) {
      if (sums.template WholeMeans<kReciprocal>(whole)) {
        for (int i = 0; i < 4; ++i) channels[i] = NarrowWhole<Src>(whole[i]);
        std::memcpy(out, channels, sizeof channels);
        return;
      }
    }
    double means[4];
    sums.template Averages<kReciprocal>(means);
    for (int i = 0; i < 4; ++i) channels[i] = Narrow<Src>(means[i]);
    std::memcpy(out, channels, sizeof channels);
  }

  // A mean truncated to a whole number, then the output element of it. Means
  // are never negative from the walks; only values no 64-bit integer holds
  // give 0.
  template <class Src>
  static OutElement Narrow(double v) {
    if (!(v > -9223372036854775808.0)) return 0;
    return NarrowWhole<Src>(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
  }

  // The output element of a whole mean (see the top of the file).
  template <class Src>
  static OutElement NarrowWhole(std::uint64_t whole) {
    const auto low8 = static_cast<std::uint8_t>(whole);
    const auto low16 = static_cast<std::uint16_t>(whole);
    constexpr bool kWideSource = sizeof(typename Src::Element) == 2;
    if constexpr (sizeof(OutElement) == 1) {
      return kWideSource ? static_cast<OutElement>(low16 >> 8) : low8;
    } else {
      return kWideSource ? low16 : static_cast<OutElement>(low8 * 257);
    }
  }
};

}  // namespace Korv
