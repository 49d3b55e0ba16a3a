// The blend handlers of image paints, one member per raster pixel format and
// source alpha kind. Everything is computed in single precision, in a fixed
// association, so results are the same on every build: channels are made
// fractions by multiplying with the nearest float to 1/255 (or 1/65535),
// combined, scaled back and truncated toward zero. Build the translation units
// that instantiate it with -ffp-contract=off. Where SSE2 is there, the colour
// channels of RGB targets are blended in the lanes of CFloatLanes, by the same
// formula in the same steps.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "CColorAccessorT.h"
#include "CFloatLanes.h"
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
      Blend<true>(len, color, covers, 0, target, [opacity](auto alpha, auto k) { return WeightOf(alpha, opacity, k); });
      return;
    }
    const float c = (static_cast<float>(cover) * opacity) * K;
    if (!(c > 0.0f)) return;
    if constexpr (Kind == ETileBlendKind::P0) {
      Blend<false>(len, color, nullptr, cover, target, [c](auto alpha, auto) { return decltype(alpha)(c); });
    } else if constexpr (Kind == ETileBlendKind::P1) {
      const float w = Weight(color, opacity, cover);
      if (!(w > 0.0f)) return;
      Blend<false>(len, color, nullptr, cover, target, [w](auto alpha, auto) { return decltype(alpha)(w); });
    } else if constexpr (Kind == ETileBlendKind::S1) {
      // S1 folds cover and opacity into one factor first; S0 and A weigh as
      // the cover-array form does.
      Blend<true>(len, color, nullptr, 255, target, [c](auto alpha, auto k) { return WeightOf(alpha, c, k); });
    } else {
      Blend<true>(len, color, nullptr, cover, target,
                  [opacity](auto alpha, auto k) { return WeightOf(alpha, opacity, k); });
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

  // A pixel's weight from its source alpha and cover, both in channel units;
  // V is float, or lanes of pixels.
  template <class V>
  static V WeightOf(V alpha, float opacity, V cover) {
    const V k = cover * K;
    if constexpr (SourceAlpha == EAlphaMode::Straight || Kind == ETileBlendKind::A) {
      return ((alpha * KN) * k) * V(opacity);
    } else {
      return k * V(opacity);
    }
  }

  static float Weight(const std::uint8_t* color, float opacity, std::uint32_t cover) {
    return WeightOf(Channel(color, ColorAlphaIndex), opacity, static_cast<float>(cover));
  }

  // Blends `len` pixels; pixel i has cover `covers[i]`, or `cover` without
  // the array, and the weight `weigh(alpha, cover)`. With `SkipZero`, pixels
  // of weight 0 are left alone.
  template <bool SkipZero, class Weigh>
  static void Blend(std::uint32_t len, const std::uint8_t* color, const std::uint8_t* covers, std::uint8_t cover,
                    std::uint8_t* target, Weigh weigh) {
    std::uint32_t i = 0;
#if defined(__SSE2__)
    if constexpr (Quads) {
      for (; i + 4 + QuadReach <= len; i += 4, color += 4 * ColorSize, target += 4 * PixelSize) {
        const __m128i records = _mm_loadu_si128(reinterpret_cast<const __m128i*>(color));
        const CFloatLanes alpha(_mm_cvtepi32_ps(_mm_srli_epi32(records, 24)));
        CFloatLanes k(static_cast<float>(cover));
        if (covers != nullptr) {
          const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(Load<std::uint32_t>(covers + i)));
          const __m128i zero = _mm_setzero_si128();
          k = CFloatLanes(_mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero)));
        }
        BlendQuad(records, alpha, weigh(alpha, k), target);
      }
    }
#endif
    for (; i < len; ++i, color += ColorSize, target += PixelSize) {
      const float w =
          weigh(Channel(color, ColorAlphaIndex), static_cast<float>(covers != nullptr ? covers[i] : cover));
      if (!SkipZero || w != 0.0f) BlendPixel(color, w, target);
    }
  }

  template <class V>
  static V Least(V a, V b) {
    if constexpr (std::is_same_v<V, float>) {
      return std::min(a, b);
    } else {
      return Min(a, b);
    }
  }

  // One colour channel's result in channel units, before truncation: s the
  // source channel, d the target's, a the source alpha, w the pixel's weight,
  // e its weighted source alpha. V is float, or lanes of channels or of
  // pixels; W is float, or lanes of pixels.
  template <class V, class W>
  static V Mix(V s, V d, V a, W w, W e) {
    if constexpr (Kind == ETileBlendKind::S0) {
      return ((s * KN - d * KN) * V(w) + d * KN) * N;
    } else if constexpr (Kind == ETileBlendKind::P0) {
      return ((d * KN) * V(1.0f - e) + (Least(s, a) * KN) * V(w)) * N;
    } else if constexpr (Kind == ETileBlendKind::S1) {
      return ((d * KN) * V(1.0f - w) + (s * V(w)) * KN) * N;
    } else {
      return ((Least(s, a) * KN) * V(w) + (d * KN) * V(1.0f - e)) * N;
    }
  }

#if defined(__SSE2__)
  static constexpr bool Lanes = !Gray;

  // `Count` elements from `p` as int32 lanes; lanes past them are 0. The
  // bytes are gathered in a register: a three-element pixel is read as its
  // parts, never as a wider load.
  template <std::uint32_t Count>
  static __m128i LoadElements(const std::uint8_t* p) {
    constexpr std::uint32_t bytes = Count * sizeof(Element);
    static_assert(bytes == 3 || bytes == 4 || bytes == 6 || bytes == 8, "pixels of three or four elements");
    __m128i v;
    if constexpr (bytes == 4) {
      v = _mm_cvtsi32_si128(static_cast<int>(Load<std::uint32_t>(p)));
    } else if constexpr (bytes == 8) {
      v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    } else if constexpr (bytes == 3) {
      v = _mm_cvtsi32_si128(static_cast<int>(Load<std::uint16_t>(p) | static_cast<std::uint32_t>(p[2]) << 16));
    } else {
      v = _mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(Load<std::uint32_t>(p))), Load<std::uint16_t>(p + 4), 2);
    }
    const __m128i zero = _mm_setzero_si128();
    if constexpr (!Wide) v = _mm_unpacklo_epi8(v, zero);
    return _mm_unpacklo_epi16(v, zero);
  }

  template <class U>
  static U Load(const std::uint8_t* p) {
    U value;
    std::memcpy(&value, p, sizeof(U));
    return value;
  }

  // The colour record's four channels in the target's element order (alpha
  // stays in lane 3).
  static CFloatLanes SourceLanes(const std::uint8_t* color) {
    __m128 v = _mm_cvtepi32_ps(LoadElements<4>(color));
    if constexpr (Traits::ColorIndex[0] == 2) v = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2));
    return CFloatLanes(v);
  }

  static CFloatLanes TargetLanes(const std::uint8_t* pixel) {
    return CFloatLanes(_mm_cvtepi32_ps(LoadElements<Traits::Channels>(pixel)));
  }

  // Put for the pixel's elements at once: each lane limited to the channel's
  // range and truncated toward zero.
  static void PutLanes(std::uint8_t* pixel, CFloatLanes value) {
    const __m128 limited = _mm_min_ps(_mm_max_ps(value.Value(), _mm_setzero_ps()), _mm_set1_ps(N));
    __m128i v = _mm_cvttps_epi32(limited);
    if constexpr (Wide) {
      // Every lane is within 0..65535: moved to the signed range, packed, moved back.
      const __m128i half = _mm_set1_epi32(32768);
      v = _mm_packs_epi32(_mm_sub_epi32(v, half), v);
      v = _mm_xor_si128(v, _mm_set1_epi16(static_cast<short>(0x8000)));
    } else {
      v = _mm_packs_epi32(v, v);
      v = _mm_packus_epi16(v, v);
    }
    std::uint64_t bits = 0;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&bits), v);
    std::memcpy(pixel, &bits, PixelSize);
  }

  // Four pixels at a time, each channel in the lanes of the four: for 8-bit
  // RGB targets, whose every element a weight of 0 leaves as it is (an
  // element d comes back as d from (d * K) * 255), so no pixel of the four
  // needs skipping. A three-byte pixel is read as a four-byte word, so the
  // quads stop while a further pixel of the span follows them.
  static constexpr bool Quads = Lanes && !Wide;
  static constexpr std::uint32_t QuadReach = Traits::Channels == 3 ? 1 : 0;

  // Element `index` of four 8-bit pixels packed in the 32-bit lanes of `words`.
  template <std::uint32_t Index>
  static CFloatLanes ElementOf(__m128i words) {
    if constexpr (Index == 3) {
      return CFloatLanes(_mm_cvtepi32_ps(_mm_srli_epi32(words, 24)));
    } else {
      return CFloatLanes(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 8 * Index), _mm_set1_epi32(0xff))));
    }
  }

  // Put for four pixels' element: limited to the channel's range, truncated
  // toward zero and moved to the element's byte of each lane.
  template <std::uint32_t Index>
  static __m128i PutElement(CFloatLanes value) {
    const __m128 limited = _mm_min_ps(_mm_max_ps(value.Value(), _mm_setzero_ps()), _mm_set1_ps(N));
    return _mm_slli_epi32(_mm_cvttps_epi32(limited), 8 * Index);
  }

  // Blends four colour records (`records`, their alphas `a` in channel units)
  // into four target pixels with weights `w`.
  static void BlendQuad(__m128i records, CFloatLanes a, CFloatLanes w, std::uint8_t* pixel) {
    __m128i words;
    if constexpr (Traits::Channels == 4) {
      words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel));
    } else {
      const auto word = [pixel](int k) { return _mm_cvtsi32_si128(static_cast<int>(Load<std::uint32_t>(pixel + 3 * k))); };
      words = _mm_unpacklo_epi64(_mm_unpacklo_epi32(word(0), word(1)), _mm_unpacklo_epi32(word(2), word(3)));
    }
    const CFloatLanes e = (a * KN) * w;
    constexpr std::uint32_t r = Traits::ColorIndex[0], g = Traits::ColorIndex[1], b = Traits::ColorIndex[2];
    __m128i out = _mm_or_si128(
        _mm_or_si128(PutElement<r>(Mix<CFloatLanes>(ElementOf<0>(records), ElementOf<r>(words), a, w, e)),
                     PutElement<g>(Mix<CFloatLanes>(ElementOf<1>(records), ElementOf<g>(words), a, w, e))),
        PutElement<b>(Mix<CFloatLanes>(ElementOf<2>(records), ElementOf<b>(words), a, w, e)));
    if constexpr (Traits::Channels == 4) {
      const CFloatLanes da = ElementOf<3>(words) * KN;
      const CFloatLanes x = Kind == ETileBlendKind::S1 ? w : e;
      out = _mm_or_si128(out, PutElement<3>((da * (CFloatLanes(1.0f) - x) + x) * N));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel), out);
    } else {
      // Each 64-bit half holds two three-byte pixels, moved together; the
      // twelve bytes are stored as eight and four.
      const __m128i low = _mm_set_epi32(0, -1, 0, -1);
      out = _mm_or_si128(_mm_and_si128(out, low), _mm_srli_epi64(_mm_andnot_si128(low, out), 8));
      const auto first = static_cast<std::uint64_t>(_mm_cvtsi128_si64(out));
      const auto second = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(out, out)));
      const std::uint64_t head = first | second << 48;
      const auto tail = static_cast<std::uint32_t>(second >> 16);
      std::memcpy(pixel, &head, 8);
      std::memcpy(pixel + 8, &tail, 4);
    }
  }
#else
  static constexpr bool Lanes = false;
  static constexpr bool Quads = false;
#endif

  static void BlendPixel(const std::uint8_t* color, float w, std::uint8_t* pixel) {
    if constexpr (Kind == ETileBlendKind::A) {
      const float x = (Channel(color, 0) * K) * w;
      const float d = Channel(pixel, 0) * K;
      Put(pixel, 0, (d * (1.0f - x) + x) * 255.0f);
    } else {
      const float a = Channel(color, ColorAlphaIndex);
      const float e = (a * KN) * w;
      float da = 0.0f;
      if constexpr (Traits::AlphaIndex >= 0) da = Channel(pixel, static_cast<std::uint32_t>(Traits::AlphaIndex)) * KN;
#if defined(__SSE2__)
      if constexpr (Lanes) {
        // Every element is written; alpha's is put right below.
        const CFloatLanes s = SourceLanes(color);
        PutLanes(pixel, Mix<CFloatLanes>(s, TargetLanes(pixel), s.Last(), w, e));
      }
#endif
      if constexpr (!Lanes) {
        for (std::uint32_t j = 0; j < Traits::Colors; ++j) {
          const std::uint32_t t = Traits::ColorIndex[j];
          Put(pixel, t, Mix<float>(Channel(color, j), Channel(pixel, t), a, w, e));
        }
      }
      if constexpr (Traits::AlphaIndex >= 0) {
        constexpr auto ai = static_cast<std::uint32_t>(Traits::AlphaIndex);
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
