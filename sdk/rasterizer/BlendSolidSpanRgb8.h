// A span of one straight-alpha colour blended into 8-bit three-channel pixels
// with a cover per pixel, to the bytes AGG's RGB blender writes pixel by
// pixel: the colour's alpha times the cover moves each channel towards the
// colour (lerp). Four pixels (twelve bytes) at a time where SSE2 is there, in
// 16-bit lanes.
//
// Pixel by pixel, AGG copies an opaque colour under a full cover and leaves
// the pixels under a transparent colour untouched; lerp by 255 reaches the
// colour and lerp by 0 keeps the pixel, so the four-pixel step needs no test
// of its own for them.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <agg_color_rgba.h>

#include <cstdint>
#include <cstring>

namespace Korv {

// One pixel, as AGG's copy_or_blend_pix does it. TOrder: the pixels' channel
// order (agg::order_rgb or agg::order_bgr).
template <class TOrder>
inline void BlendSolidPixelRgb8(std::uint8_t* p, const agg::rgba8& c, std::uint8_t cover) {
  using C = agg::rgba8;
  if (c.a == 0) return;
  if (c.a == C::base_mask && cover == agg::cover_full) {
    p[TOrder::R] = c.r;
    p[TOrder::G] = c.g;
    p[TOrder::B] = c.b;
    return;
  }
  const C::value_type alpha = C::mult_cover(c.a, cover);
  p[TOrder::R] = C::lerp(p[TOrder::R], c.r, alpha);
  p[TOrder::G] = C::lerp(p[TOrder::G], c.g, alpha);
  p[TOrder::B] = C::lerp(p[TOrder::B], c.b, alpha);
}

#if defined(__SSE2__)
namespace BlendRgb8Detail {

// a * b / 255 rounded as AGG's multiply does, in 16-bit lanes of values up
// to 255: a * b + 128 and its sum with its own high byte stay below 2^16.
inline __m128i Multiply(__m128i a, __m128i b) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// AGG's lerp of eight channel values p towards q by alpha (16-bit lanes of
// values up to 255): t = (q - p) * alpha + 128 - (p > q), then
// p + (((t >> 8) + t) >> 8) with arithmetic shifts. Where p > q that is
// 255 minus the lerp of 255 - p towards 255 - q, whose t is not negative: so
// every lane is worked out with q >= p, t = (q - p) * alpha + 128 below 2^16
// and logical shifts, and complemented back where it was complemented.
inline __m128i Lerp(__m128i p, __m128i q, __m128i alpha) {
  const __m128i flip = _mm_and_si128(_mm_cmpgt_epi16(p, q), _mm_set1_epi16(255));
  const __m128i from = _mm_xor_si128(p, flip);
  const __m128i t =
      _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_xor_si128(q, flip), from), alpha), _mm_set1_epi16(128));
  const __m128i step = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  return _mm_xor_si128(_mm_add_epi16(from, step), flip);
}

}  // namespace BlendRgb8Detail
#endif

// Blends c into len pixels from p (three bytes each, in TOrder) with covers
// covers[0..len): the bytes AGG's pixel format writes for blend_solid_hspan.
template <class TOrder>
inline void BlendSolidSpanRgb8(std::uint8_t* p, const agg::rgba8& c, const std::uint8_t* covers, unsigned len) {
  if (c.a == 0) return;
  unsigned i = 0;
#if defined(__SSE2__)
  if (len >= 4) {
    using namespace BlendRgb8Detail;
    std::uint8_t q[3];
    q[TOrder::R] = c.r;
    q[TOrder::G] = c.g;
    q[TOrder::B] = c.b;
    // The colour's value of each byte of four pixels: bytes 0 to 7, then 8
    // to 15 (of which 8 to 11 are used).
    const __m128i colourLow = _mm_setr_epi16(q[0], q[1], q[2], q[0], q[1], q[2], q[0], q[1]);
    const __m128i colourHigh = _mm_setr_epi16(q[2], q[0], q[1], q[2], q[0], q[1], q[2], q[0]);
    const __m128i colourAlpha = _mm_set1_epi16(c.a);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= len; i += 4) {
      std::uint8_t* at = p + 3 * i;
      std::uint32_t fourCovers;
      std::memcpy(&fourCovers, covers + i, sizeof fourCovers);
      const __m128i alphas =
          Multiply(colourAlpha, _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(fourCovers)), zero));
      // a0 a1 a2 a3 in both halves, spread to each pixel's three bytes.
      const __m128i both = _mm_unpacklo_epi64(alphas, alphas);
      const __m128i alphaLow =
          _mm_shufflehi_epi16(_mm_shufflelo_epi16(both, _MM_SHUFFLE(1, 0, 0, 0)), _MM_SHUFFLE(2, 2, 1, 1));
      const __m128i alphaHigh = _mm_shufflelo_epi16(both, _MM_SHUFFLE(3, 3, 3, 2));
      std::uint64_t first;
      std::uint32_t last;
      std::memcpy(&first, at, sizeof first);
      std::memcpy(&last, at + 8, sizeof last);
      const __m128i pixels = _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(first)),
                                                _mm_cvtsi32_si128(static_cast<int>(last)));
      const __m128i low = Lerp(_mm_unpacklo_epi8(pixels, zero), colourLow, alphaLow);
      const __m128i high = Lerp(_mm_unpackhi_epi8(pixels, zero), colourHigh, alphaHigh);
      const __m128i result = _mm_packus_epi16(low, high);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at), result);
      last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(result, 8)));
      std::memcpy(at + 8, &last, sizeof last);
    }
  }
#endif
  for (; i < len; ++i) BlendSolidPixelRgb8<TOrder>(p + 3 * i, c, covers[i]);
}

// Renders one scanline's spans of the colour into the renderer's three-byte
// RGB pixels, clipped to its box: the pixels agg::render_scanline_aa_solid
// gives. Solid runs (one cover) go to the renderer as that does.
template <class TScanline, class TRenderer>
void RenderScanlineSolidRgb8(const TScanline& scanline, TRenderer& renderer, const agg::rgba8& color) {
  using Order = typename TRenderer::pixfmt_type::order_type;
  const int y = scanline.y();
  const bool rowInside = y <= renderer.ymax() && y >= renderer.ymin();
  unsigned spans = scanline.num_spans();
  auto span = scanline.begin();
  for (;; ++span) {
    int x = span->x;
    if (span->len < 0) {
      renderer.blend_hline(x, y, static_cast<unsigned>(x - span->len - 1), color, *span->covers);
    } else if (rowInside) {
      int len = span->len;
      const std::uint8_t* covers = span->covers;
      if (x < renderer.xmin()) {
        const int skipped = renderer.xmin() - x;
        len -= skipped;
        covers += skipped;
        x = renderer.xmin();
      }
      if (len > 0 && x + len > renderer.xmax()) len = renderer.xmax() - x + 1;
      if (len > 0) BlendSolidSpanRgb8<Order>(renderer.ren().pix_ptr(x, y), color, covers, static_cast<unsigned>(len));
    }
    if (--spans == 0) break;
  }
}

}  // namespace Korv
