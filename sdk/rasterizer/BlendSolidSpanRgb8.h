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

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "CSpanWalk.h"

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

// What a colour's blend may take for granted, as SolidRgb8Kind finds it:
// nothing; an opaque colour, whose alpha under a cover is the cover itself
// (AGG's multiply by 255 rounds back to the value); or opaque black, towards
// which AGG's lerp by alpha takes p to p minus the product of p and alpha
// (the lerp's rounding for a colour value below the pixel's).
enum class ESolidRgb8 : std::uint8_t { Any, Opaque, OpaqueBlack };

inline ESolidRgb8 SolidRgb8Kind(const agg::rgba8& c) {
  if (c.a != agg::rgba8::base_mask) return ESolidRgb8::Any;
  return (c.r | c.g | c.b) == 0 ? ESolidRgb8::OpaqueBlack : ESolidRgb8::Opaque;
}

#if defined(__SSE2__)
namespace BlendRgb8Detail {

// A colour's value of each byte of four pixels (bytes 0 to 7, then 8 to 15,
// of which 8 to 11 are used) and its alpha, in 16-bit lanes.
struct SColourLanes {
  __m128i low;
  __m128i high;
  __m128i alpha;
};

// Four pixels from at (twelve bytes) blended under four covers, the first in
// the lowest byte of fourCovers. A cover of 0 leaves its pixel's bytes as
// they were (lerp by 0), though they are written back. kKind: what the colour
// is known to be (SolidRgb8Kind).
template <ESolidRgb8 kKind = ESolidRgb8::Any>
[[gnu::always_inline]] inline void BlendFour(std::uint8_t* at, const SColourLanes& colour, std::uint32_t fourCovers) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i covers = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(fourCovers)), zero);
  const __m128i alphas = kKind == ESolidRgb8::Any ? Multiply(colour.alpha, covers) : covers;
  // a0 a1 a2 a3 in both halves, spread to each pixel's three bytes.
  const __m128i both = _mm_unpacklo_epi64(alphas, alphas);
  const __m128i alphaLow =
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(both, _MM_SHUFFLE(1, 0, 0, 0)), _MM_SHUFFLE(2, 2, 1, 1));
  const __m128i alphaHigh = _mm_shufflelo_epi16(both, _MM_SHUFFLE(3, 3, 3, 2));
  std::uint64_t first;
  std::uint32_t last;
  std::memcpy(&first, at, sizeof first);
  std::memcpy(&last, at + 8, sizeof last);
  const __m128i pixels =
      _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(first)), _mm_cvtsi32_si128(static_cast<int>(last)));
  const __m128i lowBytes = _mm_unpacklo_epi8(pixels, zero);
  const __m128i highBytes = _mm_unpackhi_epi8(pixels, zero);
  __m128i result;
  if constexpr (kKind == ESolidRgb8::OpaqueBlack) {
    result = _mm_packus_epi16(_mm_sub_epi16(lowBytes, Multiply(lowBytes, alphaLow)),
                              _mm_sub_epi16(highBytes, Multiply(highBytes, alphaHigh)));
  } else {
    result = _mm_packus_epi16(Lerp(lowBytes, colour.low, alphaLow), Lerp(highBytes, colour.high, alphaHigh));
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at), result);
  last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(result, 8)));
  std::memcpy(at + 8, &last, sizeof last);
}

// The first count (1 to 3) covers from covers in the low bytes, the others 0.
[[gnu::always_inline]] inline std::uint32_t PartialCovers(const std::uint8_t* covers, unsigned count) {
  std::uint32_t four = covers[0];
  if (count > 1) four |= static_cast<std::uint32_t>(covers[1]) << 8;
  if (count > 2) four |= static_cast<std::uint32_t>(covers[2]) << 16;
  return four;
}

}  // namespace BlendRgb8Detail
#endif

// A colour made ready once for blending many spans of it into pixels of
// channel order TOrder (agg::order_rgb or agg::order_bgr).
template <class TOrder>
struct SSolidColourRgb8 {
  explicit SSolidColourRgb8(const agg::rgba8& c) : color(c), kind(SolidRgb8Kind(c)) {
#if defined(__SSE2__)
    std::uint8_t q[3];
    q[TOrder::R] = c.r;
    q[TOrder::G] = c.g;
    q[TOrder::B] = c.b;
    lanes = {_mm_setr_epi16(q[0], q[1], q[2], q[0], q[1], q[2], q[0], q[1]),
             _mm_setr_epi16(q[2], q[0], q[1], q[2], q[0], q[1], q[2], q[0]), _mm_set1_epi16(c.a)};
#endif
  }

  agg::rgba8 color;
  ESolidRgb8 kind;
#if defined(__SSE2__)
  BlendRgb8Detail::SColourLanes lanes;
#endif
};

// Calls blend with std::integral_constant<ESolidRgb8, kind> for the colour's
// kind, for a blend made for it once for all its spans.
template <class TOrder, class TBlend>
[[gnu::always_inline]] inline void WithSolidRgb8Kind(const SSolidColourRgb8<TOrder>& colour, TBlend&& blend) {
  switch (colour.kind) {
    case ESolidRgb8::OpaqueBlack:
      blend(std::integral_constant<ESolidRgb8, ESolidRgb8::OpaqueBlack>{});
      break;
    case ESolidRgb8::Opaque:
      blend(std::integral_constant<ESolidRgb8, ESolidRgb8::Opaque>{});
      break;
    default:
      blend(std::integral_constant<ESolidRgb8, ESolidRgb8::Any>{});
      break;
  }
}

// Blends the colour into len pixels from p (three bytes each, in TOrder)
// with covers covers[0..len): the bytes AGG's pixel format writes for
// blend_solid_hspan. room: how many pixels from p may be read and written
// back (at least len); the last one to three pixels of the span are blended
// as four, the pixels past the span under a cover of 0, where room allows.
// kKind: the colour's kind or ESolidRgb8::Any.
template <class TOrder, ESolidRgb8 kKind = ESolidRgb8::Any>
[[gnu::always_inline]] inline void BlendSolidSpanRgb8(std::uint8_t* p, const SSolidColourRgb8<TOrder>& colour,
                                                      const std::uint8_t* covers, unsigned len, unsigned room) {
  const agg::rgba8& c = colour.color;
  if (kKind == ESolidRgb8::Any && c.a == 0) return;
  unsigned i = 0;
#if defined(__SSE2__)
  using namespace BlendRgb8Detail;
  for (; i + 4 <= len; i += 4) {
    std::uint32_t fourCovers;
    std::memcpy(&fourCovers, covers + i, sizeof fourCovers);
    BlendFour<kKind>(p + 3 * i, colour.lanes, fourCovers);
  }
  if (i < len && i + 4 <= room) {
    BlendFour<kKind>(p + 3 * i, colour.lanes, PartialCovers(covers + i, len - i));
    return;
  }
#endif
  for (; i < len; ++i) BlendSolidPixelRgb8<TOrder>(p + 3 * i, c, covers[i]);
}

// As above with no pixel past the span touched.
template <class TOrder>
inline void BlendSolidSpanRgb8(std::uint8_t* p, const agg::rgba8& c, const std::uint8_t* covers, unsigned len) {
  const SSolidColourRgb8<TOrder> colour(c);
  WithSolidRgb8Kind(colour, [&](auto kind) { BlendSolidSpanRgb8<TOrder, kind()>(p, colour, covers, len, len); });
}

// Blends the colour into len pixels from p under one cover: the bytes AGG's
// pixel format writes for blend_hline (a copy of an opaque colour under a
// full cover). room as for BlendSolidSpanRgb8.
template <class TOrder>
inline void BlendSolidRunRgb8(std::uint8_t* p, const SSolidColourRgb8<TOrder>& colour, std::uint8_t cover, unsigned len,
                              unsigned room) {
  const agg::rgba8& c = colour.color;
  if (c.a == 0 || len == 0) return;
  if (c.a == agg::rgba8::base_mask && cover == agg::cover_full) {
    std::uint8_t q[3];
    q[TOrder::R] = c.r;
    q[TOrder::G] = c.g;
    q[TOrder::B] = c.b;
    for (unsigned i = 0; i < len; ++i) std::memcpy(p + 3 * i, q, 3);
    return;
  }
  unsigned i = 0;
#if defined(__SSE2__)
  using namespace BlendRgb8Detail;
  const std::uint32_t fourCovers = 0x01010101u * cover;
  for (; i + 4 <= len; i += 4) BlendFour(p + 3 * i, colour.lanes, fourCovers);
  if (i < len && i + 4 <= room) {
    BlendFour(p + 3 * i, colour.lanes, fourCovers >> (8 * (4 - (len - i))));
    return;
  }
#endif
  for (; i < len; ++i) BlendSolidPixelRgb8<TOrder>(p + 3 * i, c, cover);
}

// Blends the colour into the three-byte RGB pixels of a row from row (its
// pixel 0) with covers covers[0..len) from x, clipped to the columns xmin to
// xmax (the renderer's box, xmin not negative). The pixels of the box past
// the span may be read and written back unchanged. kKind as for
// BlendSolidSpanRgb8.
template <ESolidRgb8 kKind = ESolidRgb8::Any, class TOrder>
[[gnu::always_inline]] inline void BlendClippedSpanRgb8(std::uint8_t* row, int x, int len, const std::uint8_t* covers,
                                                        int xmin, int xmax, const SSolidColourRgb8<TOrder>& colour) {
  if (x < xmin) {
    const int skipped = xmin - x;
    len -= skipped;
    covers += skipped;
    x = xmin;
  }
  if (len > 0 && x + len > xmax) len = xmax - x + 1;
  if (len > 0)
    BlendSolidSpanRgb8<TOrder, kKind>(row + 3 * static_cast<std::ptrdiff_t>(x), colour, covers,
                                      static_cast<unsigned>(len), static_cast<unsigned>(xmax - x + 1));
}

// Blends the colour into the renderer's three-byte RGB pixels from (x, y)
// with covers covers[0..len), clipped to its box: the pixels the renderer's
// blend_solid_hspan gives. The pixels of the box past the span may be read
// and written back unchanged. kKind as for BlendSolidSpanRgb8.
template <ESolidRgb8 kKind = ESolidRgb8::Any, class TRenderer>
[[gnu::always_inline]] inline void RenderSolidSpanRgb8(
    TRenderer& renderer, int x, int y, int len, const std::uint8_t* covers,
    const SSolidColourRgb8<typename TRenderer::pixfmt_type::order_type>& colour) {
  static_assert(TRenderer::pixfmt_type::pix_step == 3 && TRenderer::pixfmt_type::pix_offset == 0);
  if (y > renderer.ymax() || y < renderer.ymin()) return;
  BlendClippedSpanRgb8<kKind>(renderer.ren().row_ptr(y), x, len, covers, renderer.xmin(), renderer.xmax(), colour);
}

// A renderer's three-byte RGB rows and clip box, read once for a sweep of
// many scanlines: row y starts where the renderer's row y does.
struct SSolidRowsRgb8 {
  template <class TRenderer>
  explicit SSolidRowsRgb8(TRenderer& renderer)
      : start(renderer.ren().row_ptr(0)),
        stride(renderer.ren().stride()),
        xmin(renderer.xmin()),
        xmax(renderer.xmax()),
        ymin(renderer.ymin()),
        ymax(renderer.ymax()) {
    static_assert(TRenderer::pixfmt_type::pix_step == 3 && TRenderer::pixfmt_type::pix_offset == 0);
  }

  std::uint8_t* Row(int y) const { return start + y * static_cast<std::int64_t>(stride); }

  std::uint8_t* start;
  int stride;
  int xmin;
  int xmax;
  int ymin;
  int ymax;
};

// Renders one scanline's spans of the colour into the rows' pixels, clipped
// to their box: the pixels agg::render_scanline_aa_solid gives on the
// renderer the rows were read from. The pixels of the box past a span may be
// read and written back unchanged. kKind as for BlendSolidSpanRgb8. Not
// kClipX: every span is known to lie within the box's columns (the
// rasterizer's columns do), so that clipping one would leave it as it is and
// is not tried.
template <ESolidRgb8 kKind = ESolidRgb8::Any, bool kClipX = true, class TScanline, class TOrder>
[[gnu::always_inline]] inline void RenderScanlineSolidRgb8(const TScanline& scanline, const SSolidRowsRgb8& rows,
                                                           const SSolidColourRgb8<TOrder>& colour) {
  const int y = scanline.y();
  if (y > rows.ymax || y < rows.ymin) return;
  const int xmin = rows.xmin;
  const int xmax = rows.xmax;
  // Every span's pixels are in this row: its start is found once.
  std::uint8_t* const row = rows.Row(y);
  unsigned spans = scanline.num_spans();
  CSpanWalk<TScanline> span(scanline);
  for (;; span.Next()) {
    int x = span->x;
    if constexpr (!kClipX) {
      // What the clipping below gives a span within the columns.
      const unsigned room = static_cast<unsigned>(xmax - x + 1);
      std::uint8_t* const at = row + 3 * static_cast<std::ptrdiff_t>(x);
      if (span->len < 0) {
        BlendSolidRunRgb8(at, colour, *span->covers, static_cast<unsigned>(-span->len), room);
      } else {
        BlendSolidSpanRgb8<TOrder, kKind>(at, colour, span->covers, static_cast<unsigned>(span->len), room);
      }
      if (--spans == 0) break;
      continue;
    }
    if (span->len < 0) {
      // The run from x to x - len - 1, as the renderer clips a line.
      int last = x - span->len - 1;
      if (x < xmin) x = xmin;
      if (last > xmax) last = xmax;
      if (x <= last)
        BlendSolidRunRgb8(row + 3 * static_cast<std::ptrdiff_t>(x), colour, *span->covers,
                          static_cast<unsigned>(last - x + 1), static_cast<unsigned>(xmax - x + 1));
    } else {
      BlendClippedSpanRgb8<kKind>(row, x, span->len, span->covers, xmin, xmax, colour);
    }
    if (--spans == 0) break;
  }
}

// As above on the renderer's own rows and box.
template <ESolidRgb8 kKind = ESolidRgb8::Any, class TScanline, class TRenderer>
[[gnu::always_inline]] inline void RenderScanlineSolidRgb8(
    const TScanline& scanline, TRenderer& renderer,
    const SSolidColourRgb8<typename TRenderer::pixfmt_type::order_type>& colour) {
  RenderScanlineSolidRgb8<kKind>(scanline, SSolidRowsRgb8(renderer), colour);
}

template <class TScanline, class TRenderer>
void RenderScanlineSolidRgb8(const TScanline& scanline, TRenderer& renderer, const agg::rgba8& color) {
  const SSolidColourRgb8<typename TRenderer::pixfmt_type::order_type> colour(color);
  WithSolidRgb8Kind(colour, [&](auto kind) { RenderScanlineSolidRgb8<kind()>(scanline, renderer, colour); });
}

}  // namespace Korv
