// The RGBA 16-bit render loops: 8-byte colours per span, the snap of the tile
// rectangle, the choice of the 120 classes, tile mode None's narrowing one
// past the source rectangle, the per-span values, covers, the failure table
// and the span buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <typeinfo>
#include <vector>

#include "Rgba16SamplerOutput.h"
#include "Rgba16SamplerStrategies.h"
#include "RgbaLoopSuite.h"

namespace KorvTest {
namespace {

using Korv::Rgba16;
namespace Layout = Korv::SampleLayout;

// The typed RGBA loop suite: spans and covers, the span buffer, the span
// set-up, positions by repeated addition, the class table, the failure table,
// narrowing, degenerate tiles and the four renderer kinds, over Rgba16.
INSTANTIATE_TYPED_TEST_SUITE_P(Rgba16Loop, RgbaSamplerLoop, Korv::Rgba16);

using SRig = SLoopRigT<Rgba16>;

// A span of length -7 samples 7 colours and hands no covers with its one cover
// value; a span of length 7 hands its covers and the first one.
TEST(Rgba16Loop, CoversOfPositiveAndNegativeLengths) {
  SRgbRamp<Rgba16> rig;
  const auto negative = Render(rig, Line(2, {{4, -7}}));
  ASSERT_EQ(negative.Blends.size(), 1u);
  ExpectNoCovers(negative.Blends[0], 7);
  for (unsigned k = 0; k < 7; ++k)
    EXPECT_EQ(ColourAt<Rgba16>(negative.Blends[0], static_cast<int>(k)),
              (std::vector<unsigned>{(10 * (4 + k) + 2) * 257, 4 * 257, (255 - 4 - k) * 257, 65535}))
        << k;
  const auto positive = Render(rig, Line(2, {{4, 7}}));
  EXPECT_EQ(positive.Blends[0].Covers, kCovers);
  EXPECT_EQ(positive.Blends[0].Cover, 200);
  EXPECT_EQ(positive.Blends[0].Len, 7);
}
// 10 + 2^-25 snaps to 10 and is whole; 0.1 snaps to 1677721 / 2^24 and is
// fractional; -0.5 is fractional; -1 is whole. A whole rectangle becomes the
// source rectangle and takes the filter table.
TEST(Rgba16Loop, TileRectangleSnap) {
  struct SCase {
    double x;
    bool area;
    double keptX;
  };
  const SCase cases[] = {{10 + std::ldexp(1.0, -25), false, 2},
                         {0.1, true, 1677721.0 / 16777216.0},
                         {-0.5, true, -0.5},
                         {-1, false, 2}};
  for (const SCase& c : cases) {
    SRig rig("rgb16", 64, 64, 1, SRect(c.x, 0, 64, 64), SRasterRect{2, 3, 32, 30});
    Render(rig, Line(0, {{0, 2}}));
    ASSERT_NE(rig.Sampler.Strategy, nullptr);
    const auto& held = typeid(*rig.Sampler.Strategy);
    if (c.area)
      EXPECT_EQ(held, typeid(CSamplerStrategyT<Rgba16, ETileMode::Tile, Layout::Rgb16, ESampleMethod::Area>)) << c.x;
    else
      EXPECT_EQ(held, typeid(CSamplerStrategyT<Rgba16, ETileMode::Tile, Layout::Rgb16, ESampleMethod::Filter>)) << c.x;
    EXPECT_EQ(rig.Sampler.TileRect.X, c.keptX) << c.x;
  }
  // (0, 0, 64, 64) is whole: the source rectangle (0, 0, 32, 32) with the
  // filter table; (0.5, 0, 64, 64) stays as it is and takes the area average.
  SRig whole("bgra8", 64, 64, 1, SRect(0, 0, 64, 64), SRasterRect{0, 0, 32, 32});
  Render(whole, Line(0, {{0, 2}}));
  EXPECT_EQ(typeid(*whole.Sampler.Strategy),
            typeid(CSamplerStrategyT<Rgba16, ETileMode::Tile, Layout::Bgra8, ESampleMethod::Filter>));
  EXPECT_EQ(whole.Sampler.TileRect.Width, 32);
  EXPECT_EQ(whole.Sampler.TileRect.Height, 32);
  SRig half("bgra8", 64, 64, 1, SRect(0.5, 0, 64, 64), SRasterRect{0, 0, 32, 32});
  Render(half, Line(0, {{0, 2}}));
  EXPECT_EQ(typeid(*half.Sampler.Strategy),
            typeid(CSamplerStrategyT<Rgba16, ETileMode::Tile, Layout::Bgra8, ESampleMethod::Area>));
  EXPECT_EQ(half.Sampler.TileRect.X, 0.5);
  EXPECT_EQ(half.Sampler.TileRect.Width, 64);
}

// Tile mode None reads the source rectangle up to X + Width and Y + Height,
// one past its last column and row, and never past the image.
TEST(Rgba16Loop, NoneNarrowsOnePastTheSourceRectangle) {
  struct SCase {
    int mode;
    SRasterRect source;
    std::int32_t minX, maxX, minY, maxY;
  };
  const SCase cases[] = {
      {0, {10, 20, 30, 40}, 10, 40, 20, 60},   {1, {10, 20, 30, 40}, 0, 99, 0, 99},
      {4, {10, 20, 30, 40}, 0, 99, 0, 99},     {0, {-5, -5, 200, 200}, 0, 99, 0, 99},
      {0, {90, 80, 20, 20}, 90, 99, 80, 99},   {0, {5, 6, INT_MAX, INT_MAX}, 5, 99, 6, 99},
      {0, {200, 0, 50, 50}, 200, 99, 0, 50},
  };
  for (const SCase& c : cases) {
    SRig rig("rgb8", 100, 100, c.mode, SRect(0, 0, 50.5, 70.5), c.source);
    rig.Source.Image.Fill({60, 70, 80});
    const auto ren = Render(rig, Line(40, {{39, 2}}));
    ExpectReadRange(rig.Sampler, c.minX, c.maxX, c.minY, c.maxY);
    // Pixel 40 of row 40 samples the area from (40, 40) over 1 x 1.
    const bool readable = 40 >= c.minX && 40 <= c.maxX && 40 >= c.minY && 40 <= c.maxY;
    const std::vector<unsigned> want =
        readable ? std::vector<unsigned>{60 * 257, 70 * 257, 80 * 257, 65535} : std::vector<unsigned>{0, 0, 0, 0};
    EXPECT_EQ(ColourAt<Rgba16>(ren.Blends[0], 1), want) << c.mode << ", " << c.source.x;
  }
}

// The offsets and extents of a span from the generator's scales, with the
// bilinear table (diameter 2).
TEST(Rgba16Loop, SpanValuesFromTheScales) {
  SRgbRamp<Rgba16> rig;
  struct SCase {
    std::int32_t limited, scale256;
    double offset;
    std::int32_t extent;
    std::uint8_t small;
  };
  // Footprint scales past the limit 200 (51200 / 256) give 400, in 64 bits.
  const SCase cases[] = {{256, 100, 0.5, 2, 1},     {257, 256, 1.00390625, 2, 1}, {1024, 1000, 4.0, 8, 0},
                         {51200, 51200, 200.0, 400, 0}, {51200, INT_MAX, 200.0, 400, 0}};
  for (const SCase& c : cases) {
    rig.Generator.Rx = c.limited;
    rig.Generator.Ry = c.limited;
    rig.Generator.ScaleX256 = c.scale256;
    rig.Generator.ScaleY256 = c.scale256;
    const Korv::STileSpanSetup setup = Korv::PrepareSpan<Rgba16>(rig.Generator);
    EXPECT_EQ(setup.FilterScale, 512);
    EXPECT_EQ(setup.OffsetX, c.offset) << c.limited;
    EXPECT_EQ(setup.OffsetY, c.offset) << c.limited;
    EXPECT_EQ(rig.Sampler.FootprintX, c.extent) << c.scale256;
    EXPECT_EQ(rig.Sampler.FootprintY, c.extent) << c.scale256;
    EXPECT_EQ(rig.Sampler.SmallScaleX, c.small) << c.scale256;
    EXPECT_EQ(rig.Sampler.SmallScaleY, c.small) << c.scale256;
  }
}

}  // namespace
}  // namespace KorvTest
