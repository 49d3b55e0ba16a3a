// The RGBA 16-bit output of the image-brush sampler: a colour of four 16-bit
// channels in host order, red, green, blue and alpha, straight alpha. Samples
// gather the RGBA sums (CColorSumsT) in visit order over one of the twelve
// RGBA source layouts and finish each mean as (sum + weight / 2) / weight,
// limited above to the source maximum and truncated. An 8-bit source is
// averaged on its own scale and its result v written as (v & 0xFF) x 257, the
// byte in both halves; a 16-bit result is written as its low 16 bits. Tile
// mode None divides its colour means; the tiled modes multiply by the
// reciprocal of the colour weight, formed once. Alpha always divides.
#pragma once

#include <cstdint>
#include <cstring>

#include "CColorSumsT.h"
#include "CTilePixelsT.h"
#include "ETileMode.h"
#include "RgbaSampleSources.h"
#include "SPixelFormat.h"

namespace Korv {

struct Rgba16 {
  static constexpr unsigned ColorSize = 8;
  using Color = CTilePixelsT<ColorSize>::color_type;
  // Tile mode None reads the source rectangle's columns X .. X + Width, one
  // past its last.
  static constexpr std::int64_t kSourceRectEnd = 0;

  using Sources = SampleLayout::RgbaSources;

  static int SourceIndex(EColorModel model, EChannelType type, EAlphaMode alpha) {
    return SampleLayout::RgbaSourceIndex(model, type, alpha);
  }

  template <class Src, class TSum>
  using Sums = CColorSumsT<Src, TSum>;

  template <ETileMode Tile, class Src, class TSum>
  static void Finish(const Sums<Src, TSum>& sums, std::uint8_t* out) {
    double means[4];
    sums.template Averages<Tile != ETileMode::None>(means);
    const std::uint16_t channels[4] = {Widen<Src>(means[0]), Widen<Src>(means[1]), Widen<Src>(means[2]),
                                       Widen<Src>(means[3])};
    std::memcpy(out, channels, sizeof channels);
  }

  // A mean truncated to a whole number, then its low byte times 257 (8-bit
  // sources) or its low 16 bits (16-bit sources). Means are never negative
  // from the walks; only values no 64-bit integer holds give 0.
  template <class Src>
  static std::uint16_t Widen(double v) {
    if (!(v > -9223372036854775808.0)) return 0;
    const auto whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
    if constexpr (sizeof(typename Src::Element) == 1) {
      return static_cast<std::uint16_t>((whole & 0xFF) * 257);
    } else {
      return static_cast<std::uint16_t>(whole);
    }
  }
};

}  // namespace Korv
