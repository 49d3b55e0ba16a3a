// The blend handlers of image paints, one member per raster pixel format and
// source alpha kind. Everything is computed in single precision, in a fixed
// association, so results are the same on every build: channels are made
// fractions by multiplying with the nearest float to 1/255 (or 1/65535),
// combined, scaled back and truncated toward zero. Build the translation units
// that instantiate it with -ffp-contract=off.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "CColorAccessorT.h"
#include "CTileBlendHandler.h"
#include "ERasterPixelFormat.h"
#include "SPixelFormat.h"

namespace Korv {

// How a member blends: S straight and P premultiplied source; 0 a target
// without alpha, 1 with alpha; A the alpha-only target.
enum class ETileBlendKind { S0, P0, S1, P1, A };

template <ERasterPixelFormat Format>
struct STileTargetTraits;

// Element: the channel type of target and sampled colours alike. Channels:
// target elements per pixel. Colors: sampled colour channels carried over
// (gray or r, g, b). ColorIndex: target element of each carried channel.
// AlphaIndex: target element of alpha, or -1.
#define KORV_TILE_TARGET(F, E, CH, COLORS, R, G, B, ALPHA)         \
  template <>                                                        \
  struct STileTargetTraits<ERasterPixelFormat::F> {                  \
    using Element = E;                                               \
    static constexpr std::uint32_t Channels = CH;                    \
    static constexpr std::uint32_t Colors = COLORS;                  \
    static constexpr std::uint32_t ColorIndex[3] = {R, G, B};        \
    static constexpr int AlphaIndex = ALPHA;                         \
  };
KORV_TILE_TARGET(Alpha8, std::uint8_t, 1, 0, 0, 0, 0, 0)
KORV_TILE_TARGET(Gray8, std::uint8_t, 1, 1, 0, 0, 0, -1)
KORV_TILE_TARGET(GrayAlpha8, std::uint8_t, 2, 1, 0, 0, 0, 1)
KORV_TILE_TARGET(Gray16, std::uint16_t, 1, 1, 0, 0, 0, -1)
KORV_TILE_TARGET(GrayAlpha16, std::uint16_t, 2, 1, 0, 0, 0, 1)
KORV_TILE_TARGET(Rgb24, std::uint8_t, 3, 3, 0, 1, 2, -1)
KORV_TILE_TARGET(Bgr24, std::uint8_t, 3, 3, 2, 1, 0, -1)
KORV_TILE_TARGET(Rgba32, std::uint8_t, 4, 3, 0, 1, 2, 3)
KORV_TILE_TARGET(Bgra32, std::uint8_t, 4, 3, 2, 1, 0, 3)
KORV_TILE_TARGET(Rgb48, std::uint16_t, 3, 3, 0, 1, 2, -1)
KORV_TILE_TARGET(Bgr48, std::uint16_t, 3, 3, 2, 1, 0, -1)
KORV_TILE_TARGET(Rgba64, std::uint16_t, 4, 3, 0, 1, 2, 3)
KORV_TILE_TARGET(Bgra64, std::uint16_t, 4, 3, 2, 1, 0, 3)
#undef KORV_TILE_TARGET

template <ERasterPixelFormat Format, EAlphaMode SourceAlpha>
class CTileBlendHandlerT final : public CTileBlendHandler {
  static_assert(SourceAlpha == EAlphaMode::Straight || SourceAlpha == EAlphaMode::Premultiplied,
                "a member blends straight or premultiplied sources");

 public:
  using Traits = STileTargetTraits<Format>;
  using Element = typename Traits::Element;
  using Accessor = CColorAccessorT<Element>;

  static constexpr bool Wide = std::is_same_v<Element, std::uint16_t>;
  static constexpr bool Gray = Format == ERasterPixelFormat::Alpha8 || Format == ERasterPixelFormat::Gray8 ||
                               Format == ERasterPixelFormat::GrayAlpha8 || Format == ERasterPixelFormat::Gray16 ||
                               Format == ERasterPixelFormat::GrayAlpha16;
  // Sampled colour record: gray (value, alpha) or (r, g, b, a), channels of Element.
  static constexpr std::uint32_t ColorAlphaIndex = Gray ? 1 : 3;
  static constexpr std::uint32_t ColorSize = (ColorAlphaIndex + 1) * sizeof(Element);
  static constexpr std::uint32_t PixelSize = Traits::Channels * sizeof(Element);
  static constexpr ETileBlendKind Kind =
      Format == ERasterPixelFormat::Alpha8 ? ETileBlendKind::A
      : Traits::AlphaIndex < 0 ? (SourceAlpha == EAlphaMode::Straight ? ETileBlendKind::S0 : ETileBlendKind::P0)
                               : (SourceAlpha == EAlphaMode::Straight ? ETileBlendKind::S1 : ETileBlendKind::P1);

  // 1/255 and 1/65535 rounded to the nearest float.
  static constexpr float K = 1.0f / 255.0f;
  static constexpr float KN = Wide ? 1.0f / 65535.0f : K;
  static constexpr float N = Wide ? 65535.0f : 255.0f;

  float PixelWeight(const void* color, float opacity, std::uint32_t cover) const override {
    return Weight(static_cast<const std::uint8_t*>(color), opacity, cover);
  }

  void BlendColorSpan(std::uint32_t len, const void* colors, const std::uint8_t* covers, std::uint8_t cover,
                      float opacity, std::uint8_t* target) const override {
    const auto* color = static_cast<const std::uint8_t*>(colors);
    if (covers != nullptr) {
      if (!(opacity > 0.0f)) return;
      for (std::uint32_t i = 0; i < len; ++i, color += ColorSize, target += PixelSize) {
        const float w = Weight(color, opacity, covers[i]);
        if (w != 0.0f) BlendPixel(color, w, target);
      }
      return;
    }
    const float c = (static_cast<float>(cover) * opacity) * K;
    if (!(c > 0.0f)) return;
    if constexpr (Kind == ETileBlendKind::P0) {
      for (std::uint32_t i = 0; i < len; ++i, color += ColorSize, target += PixelSize) BlendPixel(color, c, target);
    } else if constexpr (Kind == ETileBlendKind::P1) {
      const float w = Weight(color, opacity, cover);
      if (!(w > 0.0f)) return;
      for (std::uint32_t i = 0; i < len; ++i, color += ColorSize, target += PixelSize) BlendPixel(color, w, target);
    } else {
      for (std::uint32_t i = 0; i < len; ++i, color += ColorSize, target += PixelSize) {
        // S1 folds cover and opacity into one factor first; S0 and A weigh as
        // the cover-array form does.
        const float w = Kind == ETileBlendKind::S1 ? Weight(color, c, 255) : Weight(color, opacity, cover);
        if (w != 0.0f) BlendPixel(color, w, target);
      }
    }
  }

 private:
  static float Channel(const std::uint8_t* record, std::uint32_t index) {
    return static_cast<float>(Accessor::Load(record, index));
  }

  // Truncates a result in channel units toward zero into the channel's range.
  static void Put(std::uint8_t* pixel, std::uint32_t index, float value) {
    const float truncated = std::clamp(value, 0.0f, N);
    Accessor::Store(pixel, index, static_cast<Element>(truncated));
  }

  static float Weight(const std::uint8_t* color, float opacity, std::uint32_t cover) {
    const float k = static_cast<float>(cover) * K;
    if constexpr (SourceAlpha == EAlphaMode::Straight || Kind == ETileBlendKind::A) {
      const float a = Channel(color, ColorAlphaIndex) * KN;
      return (a * k) * opacity;
    } else {
      return k * opacity;
    }
  }

  static void BlendPixel(const std::uint8_t* color, float w, std::uint8_t* pixel) {
    if constexpr (Kind == ETileBlendKind::A) {
      const float x = (Channel(color, 0) * K) * w;
      const float d = Channel(pixel, 0) * K;
      Put(pixel, 0, (d * (1.0f - x) + x) * 255.0f);
    } else {
      const float a = Channel(color, ColorAlphaIndex);
      const float e = (a * KN) * w;
      for (std::uint32_t j = 0; j < Traits::Colors; ++j) {
        const std::uint32_t t = Traits::ColorIndex[j];
        const float s = Channel(color, j);
        const float d = Channel(pixel, t);
        float r = 0.0f;
        if constexpr (Kind == ETileBlendKind::S0) {
          r = ((s * KN - d * KN) * w + d * KN) * N;
        } else if constexpr (Kind == ETileBlendKind::P0) {
          r = ((d * KN) * (1.0f - e) + (std::min(s, a) * KN) * w) * N;
        } else if constexpr (Kind == ETileBlendKind::S1) {
          r = ((d * KN) * (1.0f - w) + (s * w) * KN) * N;
        } else {
          r = ((std::min(s, a) * KN) * w + (d * KN) * (1.0f - e)) * N;
        }
        Put(pixel, t, r);
      }
      if constexpr (Traits::AlphaIndex >= 0) {
        constexpr auto ai = static_cast<std::uint32_t>(Traits::AlphaIndex);
        const float da = Channel(pixel, ai) * KN;
        if constexpr (Kind == ETileBlendKind::S1) {
          Put(pixel, ai, (da * (1.0f - w) + w) * N);
        } else {
          Put(pixel, ai, (da * (1.0f - e) + e) * N);
        }
      }
    }
  }
};

}  // namespace Korv
