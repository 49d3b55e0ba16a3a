// The gray 16-bit render loops: the typed loop suite over Gray16, and the
// loop's and the choice's worked numbers in 16-bit output: spans, the span
// buffer, the span set-up, a strategy per span, spans through a real renderer,
// failures part-way through a scanline, the state a failed choice leaves, the
// tile rectangle's snap, the narrowing of tile mode None and the layouts.
#include <gtest/gtest.h>

#include <agg_rendering_buffer.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "CTileRendererT.h"
#include "Gray16SamplerStrategies.h"
#include "SamplerLoopSuite.h"
#include "TestImage.h"

namespace KorvTest {
namespace {

using Korv::Gray16;

INSTANTIATE_TYPED_TEST_SUITE_P(Gray16Loop, SamplerLoop, Korv::Gray16);

using Rig16 = SLoopRigT<Gray16>;
using Probe16 = COutputProbeT<Gray16>;

TEST(Gray16Loop, NegativeLengthSamplesEveryPixelUnderOneCover) {
  SRamp<Gray16> rig;
  const auto ren = Render(rig, Line(2, {{4, -5}}));
  ASSERT_EQ(ren.Blends.size(), 1u);
  const auto& b = ren.Blends[0];
  ExpectNoCovers(b, 5);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(ColourAt<Gray16>(b, k), Probe16::Sample8(10 * (4 + k) + 2, 255)) << k;
}

TEST(Gray16Loop, SpanBufferCapacities) {
  SRamp<Gray16> rig(1);
  struct SStep {
    int len;
    std::uint32_t capacity;
    bool sameBuffer;
  };
  const SStep steps[] = {{1, 256, false}, {257, 512, false}, {300, 512, true}, {512, 512, true}, {-200, 512, true}};
  const void* previous = nullptr;
  for (const SStep& s : steps) {
    Render(rig, Line(0, {{0, s.len}}));
    EXPECT_EQ(rig.Buffer.max_span_len(), s.capacity) << s.len;
    if (s.sameBuffer) {
      EXPECT_EQ(static_cast<const void*>(rig.Buffer.span()), previous) << s.len;
    }
    previous = rig.Buffer.span();
  }
}

TEST(Gray16Loop, SpanSetUpTable) {
  // The filter offset follows Rx: 0.5 up to 256, then (Rx x 2 >> 1) / 256.
  struct SOffset {
    std::int32_t rx;
    double offset;
  };
  for (const SOffset& c : {SOffset{256, 0.5}, SOffset{300, 1.171875}, SOffset{257, 257 / 256.0}}) {
    SRamp<Gray16> rig;
    rig.Generator.Rx = c.rx;
    rig.Generator.Ry = c.rx;
    const Korv::STileSpanSetup setup = Korv::PrepareSpan<Gray16>(rig.Generator);
    EXPECT_EQ(setup.OffsetX, c.offset) << c.rx;
    EXPECT_EQ(setup.OffsetY, c.offset) << c.rx;
    EXPECT_EQ(setup.FilterScale, 512);
  }
  // No minifying up to 256; the extents (2 x scale + 255) >> 8, at least 2.
  struct SExtent {
    std::int32_t scale256, extent;
    std::uint8_t small;
  };
  // Scales past the limit 200 (51200 / 256) give 400, in 64 bits: no product
  // of a 32-bit scale and the diameter overflows.
  const SExtent extents[] = {{100, 2, 1},     {256, 2, 1},           {257, 3, 0},       {512, 4, 0},
                             {1000, 8, 0},    {51200, 400, 0},       {51201, 400, 0},   {1 << 30, 400, 0},
                             {INT_MAX, 400, 0}};
  for (const SExtent& c : extents) {
    SRamp<Gray16> rig;
    rig.Generator.ScaleX256 = c.scale256;
    rig.Generator.ScaleY256 = c.scale256;
    Korv::PrepareSpan<Gray16>(rig.Generator);
    EXPECT_EQ(rig.Sampler.FootprintX, c.extent) << c.scale256;
    EXPECT_EQ(rig.Sampler.FootprintY, c.extent) << c.scale256;
    EXPECT_EQ(rig.Sampler.SmallScaleX, c.small) << c.scale256;
    EXPECT_EQ(rig.Sampler.SmallScaleY, c.small) << c.scale256;
  }
}

// The second of two identical spans is sampled by a strategy of its own: the
// first span's strategy, spoilt after its span, is not used again.
struct CSpoilingRenderer : CRecordingRenderer<4> {
  using Filter = Korv::CSamplerStrategyT<Gray16, ETileMode::None, Korv::Opaque8, ESampleMethod::Filter>;
  template <class TColor>
  void blend_color_hspan(int x, int y, int len, const TColor* colors, const std::uint8_t* covers, std::uint8_t cover) {
    CRecordingRenderer<4>::blend_color_hspan(x, y, len, colors, covers, cover);
    auto* strategy = dynamic_cast<Filter*>(Sampler->Strategy);
    ASSERT_NE(strategy, nullptr);
    strategy->State.CanSample = false;
  }
};

TEST(Gray16Loop, EverySpanBuildsItsStrategy) {
  SRamp<Gray16> rig;
  CSpoilingRenderer ren;
  ren.Sampler = &rig.Sampler;
  Korv::RenderTileScanline<Gray16, ETileRendererKind::Plain>(Line(5, {{3, 4}, {3, 4}}), ren, rig.Buffer,
                                                             rig.Generator);
  ASSERT_EQ(ren.Blends.size(), 2u);
  EXPECT_EQ(ren.Blends[0].Colors, ren.Blends[1].Colors);
  EXPECT_EQ(ColourAt<Gray16>(ren.Blends[1], 0), Probe16::Sample8(35, 255));
}

// Spans through the real plain renderer over a 6 x 4 Gray16 target: a span
// inside is blended with the sampled words; one on a row outside the target
// is still sampled (the interpolator walks it and its strategy is built), and
// then dropped.
TEST(Gray16Loop, RendererClipsOnlyAfterSampling) {
  SRamp<Gray16> rig;
  CTestImage target("gray16", 6, 4);
  target.Fill({1000});
  agg::rendering_buffer rows(target.Bytes(), 6, 4, static_cast<int>(target.Stride()));
  Korv::CTilePixelsT<4>& pixels = *rig.Source.PixelsFor<4>();
  pixels.TargetFormat = target.PixelFormat();
  pixels.TargetBuffer = &rows;
  pixels.TargetPixelSize = 2;
  pixels.SelectBlendHandlerGray16();
  ASSERT_NE(pixels.BlendHandler, nullptr);
  Korv::CTileRendererT<4, ETileRendererKind::Plain> ren(pixels);
  static const std::uint8_t full[8] = {255, 255, 255, 255, 255, 255, 255, 255};
  CTestScanline inside;
  inside.Y = 2;
  inside.Spans.push_back({-2, 5, full});
  Korv::RenderTileScanline<Gray16, ETileRendererKind::Plain>(inside, ren, rig.Buffer, rig.Generator);
  // The blend handler's single-precision arithmetic may land one below.
  for (std::uint32_t x = 0; x < 6; ++x) EXPECT_NEAR(target.Get(x, 2, 0), x < 3 ? (10.0 * x + 2) * 257 : 1000, 1) << x;
  const std::vector<std::uint8_t> before = target.Snapshot();
  CTestScanline outside;
  outside.Y = 9;
  outside.Spans.push_back({1, 7, full});
  rig.Sampler.ReleaseStrategy();
  Korv::RenderTileScanline<Gray16, ETileRendererKind::Plain>(outside, ren, rig.Buffer, rig.Generator);
  EXPECT_NE(rig.Sampler.Strategy, nullptr);
  EXPECT_EQ(rig.Interpolator.X, 8.5);
  EXPECT_EQ(target.Snapshot(), before);
}

// A choice that fails on the second span of a scanline: the first span is
// blended, the second is not, and the sampler holds no strategy.
struct CSabotagingRenderer : CRecordingRenderer<4> {
  Korv::CTilePixelSamplerT<4>* Target = nullptr;
  template <class TColor>
  void blend_color_hspan(int x, int y, int len, const TColor* colors, const std::uint8_t* covers, std::uint8_t cover) {
    CRecordingRenderer<4>::blend_color_hspan(x, y, len, colors, covers, cover);
    Target->SourceFormat.ColorModel = Korv::EColorModel::CMYK;
  }
};

TEST(Gray16Loop, FailureOnTheSecondSpanKeepsTheFirst) {
  SRamp<Gray16> rig;
  CSabotagingRenderer ren;
  ren.Sampler = &rig.Sampler;
  ren.Target = &rig.Sampler;
  try {
    Korv::RenderTileScanline<Gray16, ETileRendererKind::Plain>(Line(1, {{0, 3}, {5, 3}}), ren, rig.Buffer,
                                                               rig.Generator);
    ADD_FAILURE() << "no exception";
  } catch (const Korv::CException& e) {
    EXPECT_EQ(e.hr, E_NOTIMPL);
    EXPECT_EQ(e.line, 1470);
  }
  ASSERT_EQ(ren.Blends.size(), 1u);
  EXPECT_EQ(ren.Blends[0].X, 0);
  EXPECT_EQ(rig.Sampler.Strategy, nullptr);
}

// What a failed choice leaves: the refreshed fields written, tile mode None's
// box already narrowed when a check after the tile mode fails, no strategy.
TEST(Gray16Loop, FailedChoiceLeavesTheRefreshedFields) {
  // The failure, then the read range it leaves.
  struct SCase : SChoiceFailure {
    std::int32_t minX, maxX, minY, maxY;
  };
  using M = Korv::EColorModel;
  using T = Korv::EChannelType;
  const SCase cases[] = {
      {5, M::Gray, T::UInt8, E_INVALIDARG, 1417, 0, 99, 0, 49},
      {0, M::CMYK, T::UInt8, E_NOTIMPL, 1470, 10, 30, 5, 15},
      {0, static_cast<M>(7), T::UInt8, E_INVALIDARG, 1473, 10, 30, 5, 15},
      {0, M::Gray, T::Half, E_NOTIMPL, 1799, 10, 30, 5, 15},
      {0, M::AlphaOnly, static_cast<T>(9), E_INVALIDARG, 1708, 10, 30, 5, 15},
      {1, M::RGB, T::Fixed2_13, E_NOTIMPL, 1559, 0, 99, 0, 49},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.line);
    Rig16 rig("gray8", 100, 50, 0, SRect(0.5, 0.25, 20.5, 10), SRasterRect{10, 5, 20, 10});
    Render(rig, Line(0, {{0, 2}}));
    ASSERT_NE(rig.Sampler.Strategy, nullptr);
    rig.Generator.TileMode = c.mode;
    rig.Generator.TileRect = SRect(1 + std::ldexp(1.0, -30), 2.5, 8, 9);
    rig.Sampler.SourceFormat.ColorModel = c.model;
    rig.Sampler.SourceFormat.DataType = c.type;
    ExpectChoiceFailure([&] { Render(rig, Line(0, {{0, 2}})); }, c.hr, c.line);
    EXPECT_EQ(rig.Sampler.Strategy, nullptr);
    EXPECT_EQ(rig.Sampler.TileMode, c.mode);
    EXPECT_EQ(rig.Sampler.TileRect.X, 1.0);
    EXPECT_EQ(rig.Sampler.TileRect.Y, 2.5);
    ExpectReadRange(rig.Sampler, c.minX, c.maxX, c.minY, c.maxY);
  }
}

template <ETileMode Tile, class Src, ESampleMethod Res>
bool Holds16(const Rig16& rig) {
  return Holds<Gray16, Tile, Src, Res>(rig);
}

TEST(Gray16Loop, TileRectangleSnaps) {
  const double tiny = std::ldexp(1.0, -30);
  struct SCase {
    SRect tile;
    bool area;
    double x;  // TileRect.X after the snap (the source rectangle's x when whole)
  };
  const SCase cases[] = {
      {SRect(0.5, 0, 16, 16), true, 0.5},
      {SRect(2, 2, 4, 4), false, 0},
      {SRect(3 + tiny, 0, 4, 4), false, 0},
      {SRect(3 + std::ldexp(1.0, -24), 0, 4, 4), true, 3 + std::ldexp(1.0, -24)},
      {SRect(-3 + tiny, 0, 4, 4), true, -2.9999999403953552},
      {SRect(-3 - tiny, 0, 4, 4), false, 0},
      {SRect(-0.25, 0, 4, 4), true, -0.25},
      {SRect(1e-9, 0, 4.5, 4), true, 0},
      {SRect(-1e-9, 0, 4.5, 4), true, 0},
  };
  for (const SCase& c : cases) {
    Rig16 rig("gray8", 16, 16, 1, c.tile, SRasterRect{0, 0, 8, 8});
    Render(rig, Line(0, {{0, 2}}));
    const bool holds = c.area ? Holds16<ETileMode::Tile, Korv::Opaque8, ESampleMethod::Area>(rig)
                              : Holds16<ETileMode::Tile, Korv::Opaque8, ESampleMethod::Filter>(rig);
    EXPECT_TRUE(holds) << c.tile.X;
    EXPECT_EQ(rig.Sampler.TileRect.X, c.x) << c.tile.X;
    if (!c.area) {
      EXPECT_EQ(rig.Sampler.TileRect.Width, 8) << c.tile.X;
      EXPECT_EQ(rig.Sampler.TileRect.Height, 8) << c.tile.X;
    }
  }
}

// Tile mode None reads the source rectangle's columns x .. x + width (and
// rows likewise) that the raster holds; the sums are taken in 64 bits.
TEST(Gray16Loop, NoneNarrowsToTheSourceRectangle) {
  struct SCase {
    int mode;
    SRasterRect source;
    std::int32_t minX, maxX, minY, maxY;
  };
  const SCase cases[] = {
      {0, {10, 5, 20, 10}, 10, 30, 5, 15},
      {0, {90, 40, 20, 20}, 90, 99, 40, 49},
      {0, {-5, -5, 10, 10}, 0, 5, 0, 5},
      {1, {10, 5, 20, 10}, 0, 99, 0, 49},
      {2, {-5, -5, 10, 10}, 0, 99, 0, 49},
      {4, {90, 40, 20, 20}, 0, 99, 0, 49},
      {0, {5, 6, INT_MAX, INT_MAX}, 5, 99, 6, 49},
      {0, {INT_MAX, INT_MIN, INT_MAX, INT_MAX}, INT_MAX, 99, 0, -1},
      {0, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 0, -1, 0, -1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", source " << c.source.x << ", " << c.source.y);
    Rig16 rig("gray8", 100, 50, c.mode, SRect(0, 0, 50.5, 50), c.source);
    rig.Source.Image.Fill({60});
    const auto ren = Render(rig, Line(10, {{29, 3}}));
    ExpectReadRange(rig.Sampler, c.minX, c.maxX, c.minY, c.maxY);
    // Pixel (30, 10) averages column 30 of row 10 (the one past the source
    // rectangle {10, 5, 20, 10}).
    const bool readable = 30 >= c.minX && 30 <= c.maxX && 10 >= c.minY && 10 <= c.maxY;
    EXPECT_EQ(ColourAt<Gray16>(ren.Blends[0], 1), readable ? Probe16::Sample8(60, 255) : Probe16::Sample(0, 0));
  }
}

TEST(Gray16Loop, LayoutsOfTheChoice) {
  struct SCase {
    const char* format;
    Korv::EAlphaMode alpha;
    bool (*holds)(const Rig16&);
  };
  using A = Korv::EAlphaMode;
  const SCase cases[] = {
      {"graya8", A::Unset, Holds16<ETileMode::None, Korv::GrayA8, ESampleMethod::Filter>},
      {"gray8", A::None, Holds16<ETileMode::None, Korv::Opaque8, ESampleMethod::Filter>},
      {"alpha16", A::None, Holds16<ETileMode::None, Korv::Opaque16, ESampleMethod::Filter>},
      {"alpha16", A::Straight, Holds16<ETileMode::None, Korv::Opaque16, ESampleMethod::Filter>},
      {"rgba8", A::Straight, Holds16<ETileMode::None, Korv::ColorA8, ESampleMethod::Filter>},
      {"bgra8", A::Premultiplied, Holds16<ETileMode::None, Korv::ColorA8, ESampleMethod::Filter>},
      {"rgba16", A::Unset, Holds16<ETileMode::None, Korv::ColorA16, ESampleMethod::Filter>},
      {"bgr16", A::None, Holds16<ETileMode::None, Korv::Opaque16, ESampleMethod::Filter>},
      {"graya16", A::Premultiplied, Holds16<ETileMode::None, Korv::GrayA16, ESampleMethod::Filter>},
  };
  for (const SCase& c : cases) {
    Rig16 rig(c.format, 4, 4, 0, SRect(0, 0, 4, 4), SRasterRect{0, 0, 4, 4});
    rig.Sampler.SourceFormat.AlphaMode = c.alpha;
    Render(rig, Line(0, {{0, 2}}));
    EXPECT_TRUE(c.holds(rig)) << c.format << ", alpha mode " << static_cast<int>(c.alpha);
  }
}

}  // namespace
}  // namespace KorvTest
