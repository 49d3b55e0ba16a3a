// Colour spans blended four pixels at a time into 8-bit RGBA and BGRA pixels
// against AGG's own blender and scanline renderer, byte for byte: every
// channel value under every colour value and blend alpha, every colour alpha
// under every cover, random spans in both channel orders, and whole
// scanlines cut by the renderer's clip box.
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "BlendColorSpanRgba8.h"
#include "BlendSpanChecks.h"

namespace Korv {
namespace {

// AGG's span blend over a copy of the pixels, as one row.
template <class TPixFmt>
std::vector<std::uint8_t> AggBlend(std::vector<std::uint8_t> pixels, const std::vector<agg::rgba8>& colors,
                                   const std::vector<std::uint8_t>& covers) {
  const auto width = static_cast<unsigned>(colors.size());
  agg::rendering_buffer buffer(pixels.data(), width, 1, static_cast<int>(width * 4));
  TPixFmt format(buffer);
  format.blend_color_hspan(0, 0, width, colors.data(), covers.data(), 0);
  return pixels;
}

template <class TPixFmt>
std::vector<std::uint8_t> OurBlend(std::vector<std::uint8_t> pixels, const std::vector<agg::rgba8>& colors,
                                   const std::vector<std::uint8_t>& covers) {
  BlendColorSpanRgba8<typename TPixFmt::order_type>(pixels.data(), colors.data(), covers.data(),
                                                    static_cast<unsigned>(colors.size()));
  return pixels;
}

// Pixels of 4 bytes.
constexpr auto FirstDifference = BlendSpanChecks::FirstDifference<4>;
using BlendSpanChecks::AddRandomPolygon;
using BlendSpanChecks::SRandom;

// For each blend alpha, every pair of pixel channel value and colour value:
// the lerp of the colour channels and the prelerp of the alpha channel.
TEST(BlendColorSpanRgba8, EveryValueUnderEveryAlphaAsAgg) {
  std::vector<std::uint8_t> pixels(65536 * 4);
  std::vector<agg::rgba8> colors(65536);
  const std::vector<std::uint8_t> covers(65536, 255);
  for (unsigned alpha = 0; alpha < 256; ++alpha) {
    for (unsigned i = 0; i < 65536; ++i) {
      const auto p = static_cast<std::uint8_t>(i & 255);
      const auto q = static_cast<std::uint8_t>(i >> 8);
      for (int k = 0; k < 4; ++k) pixels[4 * i + k] = p;
      colors[i] = agg::rgba8(q, q, q, alpha);
    }
    const int at = FirstDifference(AggBlend<agg::pixfmt_bgra32>(pixels, colors, covers),
                                   OurBlend<agg::pixfmt_bgra32>(pixels, colors, covers));
    ASSERT_EQ(at, -1) << "alpha " << alpha << " pixel value " << (at & 255) << " colour value " << (at >> 8);
  }
}

// Every colour alpha under every cover, over varied pixels and colours.
TEST(BlendColorSpanRgba8, EveryColourAlphaUnderEveryCoverAsAgg) {
  std::vector<std::uint8_t> pixels(65536 * 4);
  std::vector<agg::rgba8> colors(65536);
  std::vector<std::uint8_t> covers(65536);
  SRandom random{99};
  for (unsigned i = 0; i < 65536; ++i) {
    for (int k = 0; k < 4; ++k) pixels[4 * i + k] = random.Byte();
    colors[i] = agg::rgba8(random.Byte(), random.Byte(), random.Byte(), i & 255);
    covers[i] = static_cast<std::uint8_t>(i >> 8);
  }
  EXPECT_EQ(FirstDifference(AggBlend<agg::pixfmt_bgra32>(pixels, colors, covers),
                            OurBlend<agg::pixfmt_bgra32>(pixels, colors, covers)),
            -1);
  EXPECT_EQ(FirstDifference(AggBlend<agg::pixfmt_rgba32>(pixels, colors, covers),
                            OurBlend<agg::pixfmt_rgba32>(pixels, colors, covers)),
            -1);
}

// Spans of every length up to 41 from unaligned places, in both channel
// orders, with distinct values in every channel.
TEST(BlendColorSpanRgba8, RandomSpansInBothOrdersAsAgg) {
  SRandom random{4242};
  for (int trial = 0; trial < 2000; ++trial) {
    const unsigned length = trial % 42;
    const unsigned offset = random.Next() % 5;
    std::vector<std::uint8_t> pixels((offset + length) * 4 + 3);
    for (std::uint8_t& b : pixels) b = random.Byte();
    std::vector<agg::rgba8> colors(length);
    std::vector<std::uint8_t> covers(length);
    for (unsigned i = 0; i < length; ++i) {
      colors[i] = agg::rgba8(random.Byte(), random.Byte(), random.Byte(), random.Byte());
      covers[i] = random.Byte();
    }
    // The reference blends the same bytes from the same place.
    for (const bool bgra : {true, false}) {
      std::vector<std::uint8_t> expected = pixels;
      agg::rendering_buffer buffer(expected.data() + offset * 4, length == 0 ? 1 : length, 1,
                                   static_cast<int>(length * 4));
      if (length > 0) {
        if (bgra) {
          agg::pixfmt_bgra32(buffer).blend_color_hspan(0, 0, length, colors.data(), covers.data(), 0);
        } else {
          agg::pixfmt_rgba32(buffer).blend_color_hspan(0, 0, length, colors.data(), covers.data(), 0);
        }
      }
      std::vector<std::uint8_t> actual = pixels;
      if (bgra) {
        BlendColorSpanRgba8<agg::order_bgra>(actual.data() + offset * 4, colors.data(), covers.data(), length);
      } else {
        BlendColorSpanRgba8<agg::order_rgba>(actual.data() + offset * 4, colors.data(), covers.data(), length);
      }
      ASSERT_EQ(actual, expected) << "trial " << trial << " length " << length << (bgra ? " bgra" : " rgba");
    }
  }
}

// Colours of a span that depend on where each pixel lies, as a gradient's do.
struct SPatternSpans {
  void prepare() {}
  void generate(agg::rgba8* span, int x, int y, unsigned len) {
    for (unsigned i = 0; i < len; ++i) {
      const auto h = static_cast<std::uint32_t>((x + static_cast<int>(i)) * 2654435761u ^ y * 40503u);
      span[i] = agg::rgba8(h & 255, (h >> 8) & 255, (h >> 16) & 255, (h >> 24) < 64 ? 255 : (h >> 24) & 255);
    }
    ++calls;
  }
  int calls = 0;
};

// Whole scanlines of random polygons reaching past the target, over a
// target of varied pixels, with and without a narrower clip box, from
// unpacked and packed scanlines (whose solid runs carry one cover): the
// same pixels as AGG's scanline renderer, and the generator asked the same.
template <class TPixFmt, class TScanline>
void CheckScanlines(std::uint64_t seed) {
  constexpr int kWidth = 61;
  constexpr int kHeight = 23;
  SRandom random{seed};
  for (int trial = 0; trial < 40; ++trial) {
    agg::rasterizer_scanline_aa<> rasterizer;
    AddRandomPolygon(rasterizer, random);
    std::vector<std::uint8_t> start(kWidth * kHeight * 4);
    for (std::uint8_t& b : start) b = random.Byte();
    const bool clipped = trial % 2 == 1;
    std::vector<std::uint8_t> results[2];
    int calls[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
      results[side] = start;
      agg::rendering_buffer buffer(results[side].data(), kWidth, kHeight, kWidth * 4);
      TPixFmt format(buffer);
      agg::renderer_base<TPixFmt> renderer(format);
      if (clipped) renderer.clip_box(7, 3, 48, 17);
      agg::span_allocator<agg::rgba8> allocator;
      SPatternSpans generator;
      TScanline scanline;
      if (rasterizer.rewind_scanlines()) {
        scanline.reset(rasterizer.min_x(), rasterizer.max_x());
        while (rasterizer.sweep_scanline(scanline)) {
          if (side == 0) {
            agg::render_scanline_aa(scanline, renderer, allocator, generator);
          } else {
            RenderScanlineRgba8(scanline, renderer, allocator, generator);
          }
        }
      }
      calls[side] = generator.calls;
    }
    ASSERT_EQ(results[1], results[0]) << "trial " << trial << (clipped ? " clipped" : "");
    EXPECT_EQ(calls[1], calls[0]);
  }
}

TEST(BlendColorSpanRgba8, ScanlinesCutByTheClipBoxAsAgg) {
  CheckScanlines<agg::pixfmt_bgra32, agg::scanline32_u8>(1);
  CheckScanlines<agg::pixfmt_rgba32, agg::scanline_u8>(2);
  CheckScanlines<agg::pixfmt_bgra32, agg::scanline_p8>(3);
}

}  // namespace
}  // namespace Korv
