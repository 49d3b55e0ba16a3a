// A span of straight-alpha colours blended into 8-bit four-channel pixels with
// a cover per pixel, to the bytes AGG's non-premultiplied RGBA blender writes
// pixel by pixel: the colour's alpha times the cover moves each colour channel
// towards the colour (lerp) and the alpha channel by prelerp. Four pixels at
// a time where SSE2 is there, in integers wide enough for every product.
//
// Pixel by pixel, AGG copies an opaque colour under a full cover and leaves a
// pixel under a transparent colour untouched; the arithmetic gives those
// same bytes (lerp by 255 reaches the colour, lerp and prelerp by 0 keep the
// pixel), so the four-pixel step needs no test of its own for them.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <agg_color_rgba.h>

#include <cstdint>
#include <cstring>

namespace Korv {

// One pixel, as AGG's copy_or_blend_pix does it. TOrder: the pixels' channel
// order (agg::order_bgra, agg::order_rgba, ...).
template <class TOrder>
inline void BlendColorPixelRgba8(std::uint8_t* p, const agg::rgba8& c, std::uint8_t cover) {
  using C = agg::rgba8;
  if (c.a == 0) return;
  if (c.a == C::base_mask && cover == agg::cover_full) {
    p[TOrder::R] = c.r;
    p[TOrder::G] = c.g;
    p[TOrder::B] = c.b;
    p[TOrder::A] = c.a;
    return;
  }
  const C::value_type alpha = C::mult_cover(c.a, cover);
  p[TOrder::R] = C::lerp(p[TOrder::R], c.r, alpha);
  p[TOrder::G] = C::lerp(p[TOrder::G], c.g, alpha);
  p[TOrder::B] = C::lerp(p[TOrder::B], c.b, alpha);
  p[TOrder::A] = C::prelerp(p[TOrder::A], alpha, alpha);
}

#if defined(__SSE2__)
namespace BlendRgba8Detail {

// a * b / 255 rounded as AGG's multiply does, in 16-bit lanes of values up
// to 255: a * b + 128 and its sum with its own high byte stay below 2^16.
inline __m128i Multiply(__m128i a, __m128i b) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Two pixels in 16-bit lanes (memory order): p the target's, q the colour's
// in the same order, alpha the blend's alpha in every lane of its pixel;
// alphaLanes selects each pixel's alpha channel.
inline __m128i BlendTwo(__m128i p, __m128i q, __m128i alpha, __m128i alphaLanes) {
  // lerp: t = (q - p) * alpha + 128 - (p > q), up to 17 bits with its sign:
  // one multiply-add of (q - p, 128 - (p > q)) by (alpha, 1) in 32 bits.
  const __m128i difference = _mm_sub_epi16(q, p);
  const __m128i rounding = _mm_add_epi16(_mm_set1_epi16(128), _mm_cmpgt_epi16(p, q));
  const __m128i one = _mm_set1_epi16(1);
  __m128i low = _mm_madd_epi16(_mm_unpacklo_epi16(difference, rounding), _mm_unpacklo_epi16(alpha, one));
  __m128i high = _mm_madd_epi16(_mm_unpackhi_epi16(difference, rounding), _mm_unpackhi_epi16(alpha, one));
  low = _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(low, 8), low), 8);
  high = _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(high, 8), high), 8);
  const __m128i lerped = _mm_add_epi16(p, _mm_packs_epi32(low, high));
  // prelerp for the alpha channel: p + alpha - p * alpha.
  const __m128i prelerped = _mm_sub_epi16(_mm_add_epi16(p, alpha), Multiply(p, alpha));
  return _mm_or_si128(_mm_and_si128(alphaLanes, prelerped), _mm_andnot_si128(alphaLanes, lerped));
}

}  // namespace BlendRgba8Detail
#endif

// len pixels from p on, colours and covers one per pixel.
template <class TOrder>
inline void BlendColorSpanRgba8(std::uint8_t* p, const agg::rgba8* colors, const std::uint8_t* covers, unsigned len) {
  unsigned i = 0;
#if defined(__SSE2__)
  using namespace BlendRgba8Detail;
  // Lane k of a pixel takes the colour channel that belongs at byte k.
  constexpr int kFrom[4] = {TOrder::R == 0 ? 0 : TOrder::G == 0 ? 1 : TOrder::B == 0 ? 2 : 3,
                            TOrder::R == 1 ? 0 : TOrder::G == 1 ? 1 : TOrder::B == 1 ? 2 : 3,
                            TOrder::R == 2 ? 0 : TOrder::G == 2 ? 1 : TOrder::B == 2 ? 2 : 3,
                            TOrder::R == 3 ? 0 : TOrder::G == 3 ? 1 : TOrder::B == 3 ? 2 : 3};
  constexpr int kOrder = kFrom[0] | kFrom[1] << 2 | kFrom[2] << 4 | kFrom[3] << 6;
  constexpr int kAlpha = TOrder::A | TOrder::A << 2 | TOrder::A << 4 | TOrder::A << 6;
  static_assert(sizeof(agg::rgba8) == 4, "colours are four bytes: r, g, b, a");
  const __m128i zero = _mm_setzero_si128();
  std::int16_t lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  lanes[TOrder::A] = -1;
  lanes[4 + TOrder::A] = -1;
  const __m128i alphaLanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes));
  for (; i + 4 <= len; i += 4) {
    const __m128i target = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
    const __m128i colour = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors + i));
    std::int32_t coverBytes = 0;
    std::memcpy(&coverBytes, covers + i, 4);
    __m128i cover = _mm_unpacklo_epi8(_mm_cvtsi32_si128(coverBytes), zero);
    cover = _mm_unpacklo_epi16(cover, cover);
    __m128i results[2];
    for (int half = 0; half < 2; ++half) {
      const __m128i pixels = half == 0 ? _mm_unpacklo_epi8(target, zero) : _mm_unpackhi_epi8(target, zero);
      __m128i q = half == 0 ? _mm_unpacklo_epi8(colour, zero) : _mm_unpackhi_epi8(colour, zero);
      q = _mm_shufflehi_epi16(_mm_shufflelo_epi16(q, kOrder), kOrder);
      const __m128i colourAlpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(q, kAlpha), kAlpha);
      const __m128i covers16 = half == 0 ? _mm_unpacklo_epi32(cover, cover) : _mm_unpackhi_epi32(cover, cover);
      results[half] = BlendTwo(pixels, q, Multiply(colourAlpha, covers16), alphaLanes);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), _mm_packus_epi16(results[0], results[1]));
  }
#endif
  for (; i < len; ++i) BlendColorPixelRgba8<TOrder>(p + 4 * i, colors[i], covers[i]);
}

// One scanline's spans generated and blended as AGG's render_scanline_aa
// does it through a base renderer over such pixels: each span generated
// whole, then cut to the renderer's clip box, then blended four pixels at a
// time. A span without covers of its own (one cover for all) goes to the
// renderer as before.
template <class TScanline, class TRenderer, class TAllocator, class TSpanGenerator>
void RenderScanlineRgba8(const TScanline& scanline, TRenderer& renderer, TAllocator& allocator,
                         TSpanGenerator& generator) {
  using Order = typename TRenderer::pixfmt_type::order_type;
  const int y = scanline.y();
  unsigned spans = scanline.num_spans();
  auto span = scanline.begin();
  for (;; ++span) {
    int x = span->x;
    int len = span->len < 0 ? -span->len : span->len;
    auto* colors = allocator.allocate(static_cast<unsigned>(len));
    generator.generate(colors, x, y, static_cast<unsigned>(len));
    if (span->len < 0) {
      renderer.blend_color_hspan(x, y, len, colors, nullptr, *span->covers);
    } else if (y <= renderer.ymax() && y >= renderer.ymin()) {
      const std::uint8_t* covers = span->covers;
      if (x < renderer.xmin()) {
        const int skipped = renderer.xmin() - x;
        len -= skipped;
        covers += skipped;
        colors += skipped;
        x = renderer.xmin();
      }
      if (len > 0 && x + len > renderer.xmax()) len = renderer.xmax() - x + 1;
      if (len > 0) BlendColorSpanRgba8<Order>(renderer.ren().pix_ptr(x, y), colors, covers, static_cast<unsigned>(len));
    }
    if (--spans == 0) break;
  }
}

}  // namespace Korv
