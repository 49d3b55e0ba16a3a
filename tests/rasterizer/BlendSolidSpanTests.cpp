// Solid colour spans blended four pixels at a time into 8-bit RGB and BGR
// pixels against AGG's own pixel format and scanline renderer, byte for byte:
// every channel value under every colour value and colour alpha, every colour
// alpha under every cover, random spans of every short length from unaligned
// places in both channel orders, and whole scanlines cut by the renderer's
// clip box, into rows read once as well as through the renderer.
#include <agg_path_storage.h>
#include <agg_pixfmt_rgb.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>
#include <agg_scanline_u.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "BlendSolidSpanRgb8.h"
#include "BlendSpanChecks.h"

namespace Korv {
// Apart from the RGBA span tests' helpers of the same names (the test sources
// may be built as one unit).
namespace SolidSpanTests {
namespace {

// AGG's solid span blend over a copy of the pixels, as one row.
template <class TPixFmt>
std::vector<std::uint8_t> AggBlend(std::vector<std::uint8_t> pixels, const agg::rgba8& color,
                                   const std::vector<std::uint8_t>& covers) {
  const auto width = static_cast<unsigned>(covers.size());
  agg::rendering_buffer buffer(pixels.data(), width, 1, static_cast<int>(width * 3));
  TPixFmt format(buffer);
  format.blend_solid_hspan(0, 0, width, color, covers.data());
  return pixels;
}

template <class TPixFmt>
std::vector<std::uint8_t> OurBlend(std::vector<std::uint8_t> pixels, const agg::rgba8& color,
                                   const std::vector<std::uint8_t>& covers) {
  BlendSolidSpanRgb8<typename TPixFmt::order_type>(pixels.data(), color, covers.data(),
                                                   static_cast<unsigned>(covers.size()));
  return pixels;
}

// Pixels of 3 bytes.
constexpr auto FirstDifference = BlendSpanChecks::FirstDifference<3>;
using BlendSpanChecks::AddRandomPolygon;
using BlendSpanChecks::SRandom;

// Under a full cover, for each colour alpha and colour value, every pixel
// channel value: the lerp of every channel, with the colour's copy at alpha
// 255 and nothing at alpha 0.
TEST(BlendSolidSpanRgb8, EveryValueUnderEveryAlphaAsAgg) {
  std::vector<std::uint8_t> pixels(256 * 3);
  for (unsigned i = 0; i < 256; ++i) {
    // The three channels of a pixel hold different values.
    pixels[3 * i] = static_cast<std::uint8_t>(i);
    pixels[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    pixels[3 * i + 2] = static_cast<std::uint8_t>(i * 7);
  }
  const std::vector<std::uint8_t> covers(256, 255);
  for (unsigned alpha = 0; alpha < 256; ++alpha) {
    for (unsigned q = 0; q < 256; ++q) {
      const agg::rgba8 color(q, 255 - q, q ^ 0x5A, alpha);
      const int at = FirstDifference(AggBlend<agg::pixfmt_bgr24>(pixels, color, covers),
                                     OurBlend<agg::pixfmt_bgr24>(pixels, color, covers));
      ASSERT_EQ(at, -1) << "alpha " << alpha << " colour value " << q << " pixel " << at;
    }
  }
}

// Every colour alpha under every cover, over varied pixels and colours.
TEST(BlendSolidSpanRgb8, EveryColourAlphaUnderEveryCoverAsAgg) {
  std::vector<std::uint8_t> pixels(256 * 3);
  std::vector<std::uint8_t> covers(256);
  SRandom random{77};
  for (unsigned i = 0; i < 256; ++i) covers[i] = static_cast<std::uint8_t>(i);
  for (unsigned alpha = 0; alpha < 256; ++alpha) {
    for (std::uint8_t& b : pixels) b = random.Byte();
    const agg::rgba8 color(random.Byte(), random.Byte(), random.Byte(), alpha);
    ASSERT_EQ(FirstDifference(AggBlend<agg::pixfmt_bgr24>(pixels, color, covers),
                              OurBlend<agg::pixfmt_bgr24>(pixels, color, covers)),
              -1)
        << "alpha " << alpha;
    ASSERT_EQ(FirstDifference(AggBlend<agg::pixfmt_rgb24>(pixels, color, covers),
                              OurBlend<agg::pixfmt_rgb24>(pixels, color, covers)),
              -1)
        << "alpha " << alpha;
  }
}

// Spans of every length up to 41 from unaligned places, in both channel
// orders; the bytes around the span stay as they are.
TEST(BlendSolidSpanRgb8, RandomSpansInBothOrdersAsAgg) {
  SRandom random{4243};
  for (int trial = 0; trial < 2000; ++trial) {
    const unsigned length = trial % 42;
    const unsigned offset = random.Next() % 5;
    std::vector<std::uint8_t> pixels((offset + length) * 3 + 4);
    for (std::uint8_t& b : pixels) b = random.Byte();
    std::vector<std::uint8_t> covers(length);
    for (std::uint8_t& c : covers) c = random.Byte();
    const agg::rgba8 color(random.Byte(), random.Byte(), random.Byte(), random.Byte());
    for (const bool bgr : {true, false}) {
      std::vector<std::uint8_t> expected = pixels;
      agg::rendering_buffer buffer(expected.data() + offset * 3, length == 0 ? 1 : length, 1,
                                   static_cast<int>(length * 3));
      if (length > 0) {
        if (bgr) {
          agg::pixfmt_bgr24(buffer).blend_solid_hspan(0, 0, length, color, covers.data());
        } else {
          agg::pixfmt_rgb24(buffer).blend_solid_hspan(0, 0, length, color, covers.data());
        }
      }
      std::vector<std::uint8_t> actual = pixels;
      if (bgr) {
        BlendSolidSpanRgb8<agg::order_bgr>(actual.data() + offset * 3, color, covers.data(), length);
      } else {
        BlendSolidSpanRgb8<agg::order_rgb>(actual.data() + offset * 3, color, covers.data(), length);
      }
      ASSERT_EQ(actual, expected) << "trial " << trial << " length " << length << (bgr ? " bgr" : " rgb");
    }
  }
}

// The kinds of colour a blend is made for: which colours each is found for,
// and each kind's blend, chosen by hand, under every cover over every
// channel value against AGG's pixel format in both channel orders, with and
// without room for the last pixels as four: opaque black, opaque colours
// with a channel at either end or between, and the general blend for
// colours of every kind.
struct SSolidKindCase {
  const char* name;
  agg::rgba8 color;
  ESolidRgb8 kind;
};

template <class TPixFmt, ESolidRgb8 kKind>
void CheckKindBlend(const SSolidKindCase& c) {
  using Order = typename TPixFmt::order_type;
  // 256 covers over 256 pixels, each pixel's channels holding different
  // values, in rows of 7 pixels (blended as four, four and three).
  constexpr unsigned kRow = 7;
  std::vector<std::uint8_t> covers(256 * 256);
  std::vector<std::uint8_t> pixels(256 * 256 * 3);
  for (unsigned cover = 0; cover < 256; ++cover) {
    for (unsigned v = 0; v < 256; ++v) {
      const unsigned i = cover * 256 + v;
      covers[i] = static_cast<std::uint8_t>(cover);
      pixels[3 * i] = static_cast<std::uint8_t>(v);
      pixels[3 * i + 1] = static_cast<std::uint8_t>(255 - v);
      pixels[3 * i + 2] = static_cast<std::uint8_t>(v * 11);
    }
  }
  for (const bool room : {false, true}) {
    std::vector<std::uint8_t> expected = pixels;
    std::vector<std::uint8_t> actual = pixels;
    agg::rendering_buffer buffer(expected.data(), 256 * 256, 1, 256 * 256 * 3);
    TPixFmt format(buffer);
    const SSolidColourRgb8<Order> colour(c.color);
    for (unsigned at = 0; at < covers.size(); at += kRow) {
      const unsigned len = std::min<unsigned>(kRow, static_cast<unsigned>(covers.size()) - at);
      format.blend_solid_hspan(static_cast<int>(at), 0, len, c.color, covers.data() + at);
      const unsigned left = static_cast<unsigned>(covers.size()) - at;
      BlendSolidSpanRgb8<Order, kKind>(actual.data() + 3 * at, colour, covers.data() + at, len, room ? left : len);
    }
    const int at = FirstDifference(expected, actual);
    ASSERT_EQ(at, -1) << c.name << (room ? ", with room" : "") << ": cover " << at / 256 << " channel value "
                      << at % 256;
  }
}

TEST(BlendSolidSpanRgb8, EachKindOfColourAsAgg) {
  const SSolidKindCase cases[] = {
      {"opaque black", agg::rgba8(0, 0, 0, 255), ESolidRgb8::OpaqueBlack},
      {"opaque white", agg::rgba8(255, 255, 255, 255), ESolidRgb8::Opaque},
      {"opaque, red only", agg::rgba8(1, 0, 0, 255), ESolidRgb8::Opaque},
      {"opaque, blue only", agg::rgba8(0, 0, 1, 255), ESolidRgb8::Opaque},
      {"opaque, green at the top", agg::rgba8(0, 255, 0, 255), ESolidRgb8::Opaque},
      {"opaque, between", agg::rgba8(128, 37, 201, 255), ESolidRgb8::Opaque},
      {"nearly opaque black", agg::rgba8(0, 0, 0, 254), ESolidRgb8::Any},
      {"translucent black", agg::rgba8(0, 0, 0, 128), ESolidRgb8::Any},
      {"faint colour", agg::rgba8(90, 200, 15, 1), ESolidRgb8::Any},
      {"transparent black", agg::rgba8(0, 0, 0, 0), ESolidRgb8::Any},
  };
  for (const SSolidKindCase& c : cases) {
    EXPECT_EQ(SolidRgb8Kind(c.color), c.kind) << c.name;
    EXPECT_EQ(SSolidColourRgb8<agg::order_rgb>(c.color).kind, c.kind) << c.name;
    // The general blend takes every colour; each other kind, its own.
    CheckKindBlend<agg::pixfmt_bgr24, ESolidRgb8::Any>(c);
    CheckKindBlend<agg::pixfmt_rgb24, ESolidRgb8::Any>(c);
    if (c.kind != ESolidRgb8::Any) {
      CheckKindBlend<agg::pixfmt_bgr24, ESolidRgb8::Opaque>(c);
      CheckKindBlend<agg::pixfmt_rgb24, ESolidRgb8::Opaque>(c);
    }
    if (c.kind == ESolidRgb8::OpaqueBlack) {
      CheckKindBlend<agg::pixfmt_bgr24, ESolidRgb8::OpaqueBlack>(c);
      CheckKindBlend<agg::pixfmt_rgb24, ESolidRgb8::OpaqueBlack>(c);
    }
  }
}

// Spans whose last one to three pixels are blended as four where the room
// after them allows, and runs under one cover, against AGG's pixel format in
// both channel orders: every short length, every room from none past the
// span to five pixels past it, under covers and colour alphas at and between
// the ends. The pixels past the span keep their bytes; the row ends where the
// room does, so that a step past it reads outside the row (which the
// sanitizer build reports).
struct SShortSpanCase {
  const char* name;
  std::uint8_t alpha;
  // Every cover of the span, or 0 to draw them at random.
  std::uint8_t cover;
};

template <class TPixFmt>
void CheckShortSpans(const SShortSpanCase& c, bool run, SRandom& random) {
  using Order = typename TPixFmt::order_type;
  for (unsigned length = 0; length <= 13; ++length) {
    for (unsigned extra = 0; extra <= 5; ++extra) {
      const unsigned room = length + extra;
      std::vector<std::uint8_t> pixels(room * 3);
      for (std::uint8_t& b : pixels) b = random.Byte();
      std::vector<std::uint8_t> covers(length);
      for (std::uint8_t& v : covers) v = run || c.cover != 0 ? c.cover : random.Byte();
      if (run && c.cover == 0) {
        const std::uint8_t one = random.Byte();
        for (std::uint8_t& v : covers) v = one;
      }
      const agg::rgba8 color(random.Byte(), random.Byte(), random.Byte(), c.alpha);
      std::vector<std::uint8_t> expected = pixels;
      if (length > 0) {
        agg::rendering_buffer buffer(expected.data(), room, 1, static_cast<int>(room * 3));
        TPixFmt format(buffer);
        if (run) {
          format.blend_hline(0, 0, length, color, covers[0]);
        } else {
          format.blend_solid_hspan(0, 0, length, color, covers.data());
        }
      }
      std::vector<std::uint8_t> actual = pixels;
      if (run) {
        BlendSolidRunRgb8<Order>(actual.data(), SSolidColourRgb8<Order>(color), length > 0 ? covers[0] : 0, length,
                                 room);
      } else {
        BlendSolidSpanRgb8<Order>(actual.data(), SSolidColourRgb8<Order>(color), covers.data(), length, room);
      }
      ASSERT_EQ(FirstDifference(expected, actual), -1)
          << c.name << (run ? " run" : " span") << " length " << length << " room " << room;
    }
  }
}

TEST(BlendSolidSpanRgb8, ShortSpansAndRunsWithRoomAsAgg) {
  const SShortSpanCase cases[] = {
      {"opaque, full cover", 255, 255},
      {"opaque, random covers", 255, 0},
      {"opaque, cover 1", 255, 1},
      {"opaque, cover 254", 255, 254},
      {"translucent, full cover", 128, 255},
      {"translucent, random covers", 77, 0},
      {"nearly opaque, random covers", 254, 0},
      {"faint, random covers", 1, 0},
      {"transparent, full cover", 0, 255},
  };
  SRandom random{9091};
  for (const SShortSpanCase& c : cases) {
    for (const bool run : {false, true}) {
      for (int repeat = 0; repeat < 8; ++repeat) {
        CheckShortSpans<agg::pixfmt_bgr24>(c, run, random);
        CheckShortSpans<agg::pixfmt_rgb24>(c, run, random);
      }
    }
  }
}

// One span at every place across and past a row, cut by the renderer's clip
// box or by the target's edges: the pixels the renderer's blend_solid_hspan
// gives, with every pixel outside the span (in and out of the box) as it was.
TEST(BlendSolidSpanRgb8, SpansCutByTheClipBoxAsTheRenderer) {
  constexpr int kWidth = 19;
  constexpr int kHeight = 3;
  struct SBox {
    int x1, y1, x2, y2;
  };
  const SBox boxes[] = {{0, 0, kWidth - 1, kHeight - 1}, {3, 1, 11, 1}, {5, 0, 6, 2}, {0, 0, 2, 2}};
  SRandom random{313};
  for (const SBox& box : boxes) {
    for (int y = -1; y <= kHeight; ++y) {
      for (int x = -6; x <= kWidth + 1; ++x) {
        for (int len = 1; len <= 12; ++len) {
          std::vector<std::uint8_t> start(kWidth * kHeight * 3);
          for (std::uint8_t& b : start) b = random.Byte();
          std::vector<std::uint8_t> covers(len);
          for (std::uint8_t& c : covers) c = random.Byte();
          const agg::rgba8 color(random.Byte(), random.Byte(), random.Byte(), random.Byte());
          std::vector<std::uint8_t> results[2] = {start, start};
          for (int side = 0; side < 2; ++side) {
            agg::rendering_buffer buffer(results[side].data(), kWidth, kHeight, kWidth * 3);
            agg::pixfmt_bgr24 format(buffer);
            agg::renderer_base<agg::pixfmt_bgr24> renderer(format);
            renderer.clip_box(box.x1, box.y1, box.x2, box.y2);
            if (side == 0) {
              renderer.blend_solid_hspan(x, y, len, color, covers.data());
            } else {
              RenderSolidSpanRgb8(renderer, x, y, len, covers.data(), SSolidColourRgb8<agg::order_bgr>(color));
            }
          }
          ASSERT_EQ(results[1], results[0])
              << "box " << box.x1 << "," << box.y1 << " x " << x << " y " << y << " length " << len;
        }
      }
    }
  }
}

// Whole scanlines of random polygons reaching past the target, over a target
// of varied pixels, with and without a narrower clip box, from unpacked and
// packed scanlines (whose solid runs carry one cover), in opaque and
// translucent colours: the same pixels as AGG's solid scanline renderer.
// color, when not null: the colour of every trial.
template <class TPixFmt, class TScanline>
void CheckScanlines(std::uint64_t seed, const agg::rgba8* color = nullptr) {
  constexpr int kWidth = 61;
  constexpr int kHeight = 23;
  SRandom random{seed};
  for (int trial = 0; trial < 60; ++trial) {
    agg::rasterizer_scanline_aa<> rasterizer;
    AddRandomPolygon(rasterizer, random);
    std::vector<std::uint8_t> start(kWidth * kHeight * 3);
    for (std::uint8_t& b : start) b = random.Byte();
    const bool clipped = trial % 2 == 1;
    const agg::rgba8 drawn(random.Byte(), random.Byte(), random.Byte(), trial % 3 == 0 ? 255 : random.Byte());
    const agg::rgba8 colour = color != nullptr ? *color : drawn;
    std::vector<std::uint8_t> results[2];
    for (int side = 0; side < 2; ++side) {
      results[side] = start;
      agg::rendering_buffer buffer(results[side].data(), kWidth, kHeight, kWidth * 3);
      TPixFmt format(buffer);
      agg::renderer_base<TPixFmt> renderer(format);
      if (clipped) renderer.clip_box(7, 3, 48, 17);
      TScanline scanline;
      if (rasterizer.rewind_scanlines()) {
        scanline.reset(rasterizer.min_x(), rasterizer.max_x());
        while (rasterizer.sweep_scanline(scanline)) {
          if (side == 0) {
            agg::render_scanline_aa_solid(scanline, renderer, colour);
          } else {
            RenderScanlineSolidRgb8(scanline, renderer, colour);
          }
        }
      }
    }
    ASSERT_EQ(results[1], results[0]) << "trial " << trial << (clipped ? " clipped" : "");
  }
}

TEST(BlendSolidSpanRgb8, ScanlinesCutByTheClipBoxAsAgg) {
  CheckScanlines<agg::pixfmt_bgr24, agg::scanline32_u8>(1);
  CheckScanlines<agg::pixfmt_rgb24, agg::scanline_u8>(2);
  CheckScanlines<agg::pixfmt_bgr24, agg::scanline_p8>(3);
}

// The same scanlines in a colour of each kind, each blended as its kind is.
TEST(BlendSolidSpanRgb8, ScanlinesOfEachKindOfColourAsAgg) {
  const agg::rgba8 colours[] = {agg::rgba8(0, 0, 0, 255), agg::rgba8(255, 255, 255, 255), agg::rgba8(0, 0, 1, 255),
                                agg::rgba8(0, 0, 0, 254), agg::rgba8(0, 0, 0, 0)};
  std::uint64_t seed = 11;
  for (const agg::rgba8& colour : colours) {
    CheckScanlines<agg::pixfmt_bgr24, agg::scanline32_u8>(seed++, &colour);
    CheckScanlines<agg::pixfmt_rgb24, agg::scanline_u8>(seed++, &colour);
    CheckScanlines<agg::pixfmt_bgr24, agg::scanline_p8>(seed++, &colour);
  }
}

// Scanlines blended into rows read once from the renderer before the sweep,
// as a sweep of one colour reads them: top-down and bottom-up buffers, with
// and without a clip box, the same pixels as AGG's solid scanline renderer.
TEST(BlendSolidSpanRgb8, ScanlinesIntoRowsReadOnceAsAgg) {
  constexpr int kWidth = 37;
  constexpr int kHeight = 19;
  struct SRowsCase {
    bool bottomUp;
    bool clipped;
    agg::rgba8 colour;
  };
  const SRowsCase cases[] = {
      {false, false, agg::rgba8(0, 0, 0, 255)},     {true, false, agg::rgba8(0, 0, 0, 255)},
      {true, true, agg::rgba8(0, 0, 0, 255)},       {false, true, agg::rgba8(200, 10, 90, 255)},
      {true, true, agg::rgba8(200, 10, 90, 255)},   {true, false, agg::rgba8(30, 140, 250, 77)},
      {false, true, agg::rgba8(30, 140, 250, 77)},
  };
  SRandom random{41};
  for (const SRowsCase& c : cases) {
    for (int trial = 0; trial < 20; ++trial) {
      agg::rasterizer_scanline_aa<> rasterizer;
      AddRandomPolygon(rasterizer, random);
      std::vector<std::uint8_t> start(kWidth * kHeight * 3);
      for (std::uint8_t& b : start) b = random.Byte();
      std::vector<std::uint8_t> results[2];
      for (int side = 0; side < 2; ++side) {
        results[side] = start;
        const int stride = c.bottomUp ? -kWidth * 3 : kWidth * 3;
        agg::rendering_buffer buffer(results[side].data(), kWidth, kHeight, stride);
        agg::pixfmt_bgr24 format(buffer);
        agg::renderer_base<agg::pixfmt_bgr24> renderer(format);
        if (c.clipped) renderer.clip_box(5, 2, 30, 15);
        const SSolidRowsRgb8 rows(renderer);
        const SSolidColourRgb8<agg::order_bgr> colour(c.colour);
        agg::scanline32_u8 scanline;
        if (!rasterizer.rewind_scanlines()) continue;
        scanline.reset(rasterizer.min_x(), rasterizer.max_x());
        while (rasterizer.sweep_scanline(scanline)) {
          if (side == 0) {
            agg::render_scanline_aa_solid(scanline, renderer, c.colour);
          } else {
            WithSolidRgb8Kind(colour, [&](auto kind) { RenderScanlineSolidRgb8<kind()>(scanline, rows, colour); });
          }
        }
      }
      ASSERT_EQ(results[1], results[0]) << "trial " << trial << (c.bottomUp ? " bottom-up" : "")
                                        << (c.clipped ? " clipped" : "");
    }
  }
}

// How RenderSolidOnto blends a rasterizer's scanlines.
enum class ESolidWay { Agg, OursClipped, OursWithinColumns };

// The rasterizer's scanlines of drawn blended onto pixels (a width x height
// BGR target, its renderer's box set by setBox) by AGG's solid scanline
// renderer or by ours, with the column clip or without it.
template <class TScanline, class TSetBox>
void RenderSolidOnto(std::vector<std::uint8_t>& pixels, int width, int height, agg::rasterizer_scanline_aa<>& rasterizer,
                     const agg::rgba8& drawn, TSetBox setBox, ESolidWay way) {
  agg::rendering_buffer buffer(pixels.data(), width, height, width * 3);
  agg::pixfmt_bgr24 format(buffer);
  agg::renderer_base<agg::pixfmt_bgr24> renderer(format);
  setBox(renderer);
  const SSolidRowsRgb8 rows(renderer);
  const SSolidColourRgb8<agg::order_bgr> colour(drawn);
  TScanline scanline;
  ASSERT_TRUE(rasterizer.rewind_scanlines());
  scanline.reset(rasterizer.min_x(), rasterizer.max_x());
  while (rasterizer.sweep_scanline(scanline)) {
    if (way == ESolidWay::Agg) {
      agg::render_scanline_aa_solid(scanline, renderer, drawn);
    } else if (way == ESolidWay::OursWithinColumns) {
      WithSolidRgb8Kind(colour, [&](auto kind) { RenderScanlineSolidRgb8<kind(), false>(scanline, rows, colour); });
    } else {
      WithSolidRgb8Kind(colour, [&](auto kind) { RenderScanlineSolidRgb8<kind()>(scanline, rows, colour); });
    }
  }
}

// Scanlines whose spans all lie within the box's columns, blended without
// their columns clipped: polygons inside the target, under a box whose
// columns are the polygon's own (or a column or two wider), its rows cut or
// not, from unpacked and packed scanlines (whose solid runs carry one
// cover), in a colour of each kind: the same pixels as AGG's solid scanline
// renderer.
template <class TScanline>
void CheckScanlinesWithinColumns(std::uint64_t seed) {
  constexpr int kWidth = 71;
  constexpr int kHeight = 29;
  const agg::rgba8 colours[] = {agg::rgba8(0, 0, 0, 255), agg::rgba8(200, 10, 90, 255),
                                agg::rgba8(30, 140, 250, 77), agg::rgba8(0, 0, 0, 0)};
  SRandom random{seed};
  for (int trial = 0; trial < 80; ++trial) {
    agg::rasterizer_scanline_aa<> rasterizer;
    // Within the target's columns, past its rows.
    AddRandomPolygon(rasterizer, random, 3.0, 60, -5.0, 38);
    if (!rasterizer.rewind_scanlines()) continue;
    const int wider = trial % 3;
    const bool rowsCut = trial % 2 == 1;
    const agg::rgba8 drawn = colours[trial % 4];
    std::vector<std::uint8_t> start(kWidth * kHeight * 3);
    for (std::uint8_t& b : start) b = random.Byte();
    const auto setBox = [&](auto& renderer) {
      renderer.clip_box(rasterizer.min_x(), rowsCut ? 4 : 0, rasterizer.max_x() + wider, rowsCut ? 20 : kHeight - 1);
    };
    std::vector<std::uint8_t> results[2] = {start, start};
    ASSERT_NO_FATAL_FAILURE(
        RenderSolidOnto<TScanline>(results[0], kWidth, kHeight, rasterizer, drawn, setBox, ESolidWay::Agg));
    ASSERT_NO_FATAL_FAILURE(RenderSolidOnto<TScanline>(results[1], kWidth, kHeight, rasterizer, drawn, setBox,
                                                       ESolidWay::OursWithinColumns));
    ASSERT_EQ(results[1], results[0]) << "trial " << trial << " wider by " << wider << (rowsCut ? " rows cut" : "");
  }
}

TEST(BlendSolidSpanRgb8, ScanlinesWithinTheColumnsUnclippedAsAgg) {
  CheckScanlinesWithinColumns<agg::scanline32_u8>(61);
  CheckScanlinesWithinColumns<agg::scanline_u8>(62);
  CheckScanlinesWithinColumns<agg::scanline_p8>(63);
}

// Rows of many spans (combs of up to 70 teeth, more spans to a row than a
// block of a scanline's span store holds, some rows ending a block exactly),
// clipped and within the columns, from unpacked and packed scanlines: the
// same pixels as AGG's solid scanline renderer.
template <class TScanline>
void CheckManySpans() {
  constexpr int kWidth = 300;
  constexpr int kHeight = 6;
  const agg::rgba8 colours[] = {agg::rgba8(0, 0, 0, 255), agg::rgba8(30, 140, 250, 77)};
  // Teeth count (a row holds about two spans a tooth: the edge cells, and
  // a solid run between them in a packed scanline or one span a tooth in an
  // unpacked one), and whether the box cuts the comb.
  struct SComb {
    int teeth;
    bool cut;
  };
  const SComb combs[] = {{8, false}, {16, false}, {17, false}, {32, true}, {33, false}, {70, true}, {70, false}};
  for (const SComb& comb : combs) {
    for (const agg::rgba8& drawn : colours) {
      agg::rasterizer_scanline_aa<> rasterizer;
      agg::path_storage path;
      for (int t = 0; t < comb.teeth; ++t) {
        // A tooth of 2.4 pixels with a gap of 1.6, its edges off the pixel
        // grid so that each gives a cell of its own.
        const double left = 2.3 + 4.0 * t;
        path.move_to(left, 0.7);
        path.line_to(left + 2.4, 0.7);
        path.line_to(left + 2.4, 5.2);
        path.line_to(left, 5.2);
        path.close_polygon();
      }
      rasterizer.add_path(path);
      std::vector<std::uint8_t> start(kWidth * kHeight * 3);
      for (std::size_t i = 0; i < start.size(); ++i) start[i] = static_cast<std::uint8_t>(i * 37 + 11);
      for (int within = 0; within < 2; ++within) {
        if (within == 1 && comb.cut) continue;
        const auto setBox = [&](auto& renderer) {
          if (comb.cut) renderer.clip_box(61, 1, 200, 4);
        };
        std::vector<std::uint8_t> results[2] = {start, start};
        ASSERT_NO_FATAL_FAILURE(
            RenderSolidOnto<TScanline>(results[0], kWidth, kHeight, rasterizer, drawn, setBox, ESolidWay::Agg));
        ASSERT_NO_FATAL_FAILURE(RenderSolidOnto<TScanline>(
            results[1], kWidth, kHeight, rasterizer, drawn, setBox,
            within == 1 ? ESolidWay::OursWithinColumns : ESolidWay::OursClipped));
        ASSERT_EQ(results[1], results[0]) << comb.teeth << " teeth" << (comb.cut ? ", cut" : "")
                                          << (within == 1 ? ", within the columns" : "");
      }
    }
  }
}

TEST(BlendSolidSpanRgb8, RowsOfManySpansAsAgg) {
  CheckManySpans<agg::scanline32_u8>();
  CheckManySpans<agg::scanline_u8>();
  CheckManySpans<agg::scanline_p8>();
}

}  // namespace
}  // namespace SolidSpanTests
}  // namespace Korv
