// The render loops of one RGBA output, typed over the output trait: spans and
// covers, the span buffer's growth, the span set-up (snap, offsets,
// footprints), pixel positions, the class table of the twelve layouts, the
// failures, tile mode None's narrowing one past the source rectangle,
// degenerate tiles and the four renderer kinds. A test program includes this
// once and instantiates the suite `RgbaSamplerLoop` for its output, the
// output's name in the instantiation's (INSTANTIATE_TYPED_TEST_SUITE_P(
// Rgba8Loop, ...)). COutputProbeT<Out> (RgbaSamplerOutput.h) must be
// specialised.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "RgbaSamplerOutput.h"
#include "SamplerLoopSuite.h"

// This program runs the loop suite's helpers, not its gray cases.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SamplerLoop);

namespace KorvTest {
namespace {

template <class Out>
class RgbaSamplerLoop : public ::testing::Test {};
TYPED_TEST_SUITE_P(RgbaSamplerLoop);

// A 16 x 16 RGB source: pixel (x, y) is (10 x + y, 2 y, 255 - x).
template <class Out>
struct SRgbRamp : SLoopRigT<Out> {
  explicit SRgbRamp(int mode = 0, SRect tile = SRect(0, 0, 16, 16),
                    const agg::trans_affine& inverse = agg::trans_affine())
      : SLoopRigT<Out>("rgb8", 16, 16, mode, tile, SRasterRect{0, 0, 16, 16}, inverse) {
    for (std::uint32_t y = 0; y < 16; ++y)
      for (std::uint32_t x = 0; x < 16; ++x) this->Source.Image.SetPixel(x, y, {10.0 * x + y, 2.0 * y, 255.0 - x});
  }
};

TYPED_TEST_P(RgbaSamplerLoop, SpansCoversAndPixelCentres) {
  using Out = TypeParam;
  using Probe = COutputProbeT<Out>;
  SRgbRamp<Out> rig;
  // A negative length: five pixels sampled, no covers, the first cover byte.
  const auto ren = Render(rig, Line(3, {{1, 4}, {7, -5}}));
  ASSERT_EQ(ren.Blends.size(), 2u);
  EXPECT_EQ(ren.Blends[0].Len, 4);
  EXPECT_EQ(ren.Blends[0].Covers, kCovers);
  EXPECT_EQ(ren.Blends[1].X, 7);
  ExpectNoCovers(ren.Blends[1], 5);
  // Identity transform, whole tile: every centre samples its own pixel.
  for (int k = 0; k < 5; ++k) {
    const unsigned x = 7 + k;
    EXPECT_EQ(ColourAt<Out>(ren.Blends[1], k), Probe::Colour8(10 * x + 3, 6, 255 - x, 255)) << k;
  }
  // One strategy per span; the last stays held.
  EXPECT_NE(ren.Blends[0].Strategy, nullptr);
  EXPECT_EQ(rig.Sampler.Strategy, ren.Blends[1].Strategy);
}

TYPED_TEST_P(RgbaSamplerLoop, SpanBufferGrowth) {
  using Out = TypeParam;
  SRgbRamp<Out> rig(1);
  EXPECT_EQ(rig.Buffer.max_span_len(), 0u);
  Render(rig, Line(0, {{0, 1}}));
  EXPECT_EQ(rig.Buffer.max_span_len(), 256u);
  // The growth failure frees nothing twice (the sanitizer build would report it).
  CheckSpanBufferGrowth(rig, 100);
}

TYPED_TEST_P(RgbaSamplerLoop, TileRectangleSnap) {
  using Out = TypeParam;
  struct SCase {
    double x, width;
    bool area;
    double keptX;
  };
  // Whole rectangles become the source rectangle (x 2, 12 wide).
  const SCase cases[] = {
      {10.25, 16, true, 10.25},
      {10 + std::ldexp(1.0, -30), 16, false, 2},
      {-0.5, 16, true, -0.5},
      {2.9999999999, 16, true, 3 - std::ldexp(1.0, -24)},
      {10, 16, false, 2},
  };
  for (const SCase& c : cases) {
    SLoopRigT<Out> rig("rgb8", 64, 32, 1, SRect(c.x, 0, c.width, 32), SRasterRect{2, 0, 12, 16});
    Render(rig, Line(0, {{0, 2}}));
    using Rgb8 = Korv::SampleLayout::Rgb8;
    const bool holds = c.area ? Holds<Out, ETileMode::Tile, Rgb8, ESampleMethod::Area>(rig)
                              : Holds<Out, ETileMode::Tile, Rgb8, ESampleMethod::Filter>(rig);
    EXPECT_TRUE(holds) << c.x;
    EXPECT_EQ(rig.Sampler.TileRect.X, c.keptX) << c.x;
    EXPECT_EQ(rig.Sampler.TileRect.Width, c.area ? c.width : 12) << c.x;
  }
}

TYPED_TEST_P(RgbaSamplerLoop, OffsetsFootprintsAndFlags) {
  using Out = TypeParam;
  struct SCase {
    std::int32_t scale256, footprint256;
    double offset;
    std::int32_t footprint;
    std::uint8_t flag;
  };
  const SCase cases[] = {{256, 100, 0.5, 2, 1}, {512, 257, 2.0, 3, 0}, {300, 256, 300 / 256.0, 2, 1},
                         {1024, 1024, 4.0, 8, 0}};
  for (const SCase& c : cases) {
    SRgbRamp<Out> rig;
    rig.Generator.ScaleX256 = c.scale256;
    rig.Generator.Rx = c.scale256;
    rig.Generator.ScaleY256 = c.footprint256;
    const Korv::STileSpanSetup setup = Korv::PrepareSpan<Out>(rig.Generator);
    EXPECT_EQ(setup.FilterScale, 512);
    EXPECT_EQ(setup.OffsetX, c.offset) << c.scale256;
    EXPECT_EQ(rig.Sampler.FootprintY, c.footprint) << c.footprint256;
    EXPECT_EQ(rig.Sampler.SmallScaleY, c.flag) << c.footprint256;
  }
}

// Pixel k samples at the span start plus k repeated additions of the step,
// bit for bit: the held strategy, called at those positions, gives the span.
TYPED_TEST_P(RgbaSamplerLoop, PositionsByRepeatedAddition) {
  using Out = TypeParam;
  const agg::trans_affine inverse =
      agg::trans_affine_rotation(0.3) * agg::trans_affine_scaling(1.0 / 3.0, 0.7) * agg::trans_affine_translation(2.1, 1.3);
  SRgbRamp<Out> rig(3, SRect(0.5, 0.25, 11.5, 9.75), inverse);
  const int n = 37;
  const auto ren = Render(rig, Line(5, {{-4, n}}));
  double x = -4 + 0.5, y = 5 + 0.5, x1 = x + n, y1 = y;
  inverse.transform(&x, &y);
  inverse.transform(&x1, &y1);
  const double dx = (x1 - x) / n, dy = (y1 - y) / n;
  const Korv::STileSpanSetup setup = Korv::PrepareSpan<Out>(rig.Generator);
  Korv::CreateStrategy<Out>(rig.Sampler, rig.Generator, setup);
  ASSERT_NE(rig.Sampler.Strategy, nullptr);
  for (int k = 0; k < n; ++k) {
    std::uint8_t out[Out::ColorSize];
    rig.Sampler.Strategy->Sample(setup.FilterScale, setup.Weights, x, x - setup.OffsetX, y, y - setup.OffsetY,
                                 rig.Generator.RxInv, rig.Generator.RyInv, out);
    EXPECT_EQ(ColourAt<Out>(ren.Blends[0], k), COutputProbeT<Out>::Values(out)) << k;
    x += dx;
    y += dy;
  }
}

// Area spans across rows and renders of one record (CheckAreaSpansAcrossRows).
TYPED_TEST_P(RgbaSamplerLoop, AreaSpansKeepNothingStaleFromRowToRow) { CheckAreaSpansAcrossRows<TypeParam>(); }

// Area spans of a magnified x, whose pixels visit the same source pixels
// (one column, or two at a column edge) with their own weights, two at a
// time: over sources with alpha (some rows 0, which lend no colour, and
// partial alphas) and without, in tile modes None and Tile, over spans that
// start at moving x and an odd number of pixels long, every pixel is the
// single sample at its position, in both renders of one record. Pixels of
// one column without alpha take the colour of the first at that column when
// its means lie clear of whole numbers; the halves case (rows alternating
// 100 and 101, weighed 2 : 2) puts every mean on 100.5, where the rounding
// of each pixel's own weights decides it.
TYPED_TEST_P(RgbaSamplerLoop, AreaPixelPairsMatchSingleSamples) {
  using Out = TypeParam;
  struct SCase {
    const char* Name;
    const char* Format;
    std::uint32_t Width, Height;
    int Mode;
    SRect Tile;
    agg::trans_affine Inverse;
    bool Halves = false;
  };
  const SCase cases[] = {
      {"one column, rgb8", "rgb8", 1, 40, 0, SRect(0, 0, 0.75, 39.75),
       agg::trans_affine_scaling(0.75 / 29, 39.75 / 12) * agg::trans_affine_translation(-0.3, 0)},
      {"one column, rgb8, flipped y", "rgb8", 1, 40, 3, SRect(0, 0, 0.75, 39.75),
       agg::trans_affine_scaling(0.75 / 27, 39.75 / 11)},
      {"one column, rgb8, halves", "rgb8", 1, 40, 0, SRect(0, 0, 0.75, 39.75),
       agg::trans_affine_scaling(0.75 / 29, 2.5), true},
      {"one column, rgba8", "rgba8", 1, 40, 0, SRect(0, 0, 0.75, 39.75),
       agg::trans_affine_scaling(0.75 / 29, 39.75 / 12)},
      {"one column, bgra8, tiled", "bgra8", 1, 40, 1, SRect(0, 0, 0.75, 39.75),
       agg::trans_affine_scaling(0.75 / 29, 39.75 / 12) * agg::trans_affine_translation(-0.3, 0)},
      {"three columns, rgba16", "rgba16", 3, 40, 0, SRect(0, 0, 2.5, 39.75),
       agg::trans_affine_scaling(2.5 / 23, 39.75 / 9) * agg::trans_affine_translation(0.0625, 0)},
      {"three columns, rgb8, tiled", "rgb8", 3, 40, 1, SRect(0, 0, 2.75, 39.5),
       agg::trans_affine_scaling(2.75 / 31, 39.5 / 7) * agg::trans_affine_translation(-1.25, 0.5)},
  };
  for (const SCase& c : cases) {
    SLoopRigT<Out> rig(c.Format, c.Width, c.Height, c.Mode, c.Tile,
                       SRasterRect{0, 0, static_cast<int>(c.Width), static_cast<int>(c.Height)}, c.Inverse);
    const double scale = std::strstr(c.Format, "16") != nullptr ? 257.0 : 1.0;
    for (std::uint32_t y = 0; y < c.Height; ++y)
      for (std::uint32_t x = 0; x < c.Width; ++x) {
        const double alpha = y % 7 == 3 ? 0.0 : y % 5 == 1 ? 90.0 : 255.0;
        if (c.Halves) {
          const double v = (100.0 + y % 2) * scale;
          rig.Source.Image.SetPixel(x, y, {v, v, v, 255.0 * scale});
          continue;
        }
        rig.Source.Image.SetPixel(x, y, {std::fmod(37.0 * x + 11.0 * y, 256.0) * scale, (3.0 * y + 50.0 * x) * scale,
                                         std::fmod(250.0 - 5.0 * y, 256.0) * scale, alpha * scale});
      }
    for (int render = 0; render < 2; ++render) {
      for (int r = 0; r < 12; ++r) {
        const CTestScanline sl = Line(r, {{r % 3 - 1, 23 + 2 * (r % 2)}});
        const auto ren = Render(rig, sl);
        ExpectSpansMatchSingleSamples(rig, ren, std::string(c.Name) + (render == 0 ? "" : ", second render"));
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// Area spans of a strip one row high stretched down, whose rows differ but
// for the height of their one visible row: pixels keep their colour from row
// to row only where their means lie clear of whole numbers. Over 48 rows
// (the first and last cut by the strip's edges), spans that start at moving
// x, and two renders of one record, every pixel is the single sample at its
// position: a ramp without alpha (most means clear), one in a mirrored tile,
// one with alpha (never kept), and the halves cases, whose columns alternate
// 100 and 101 under footprints four columns wide, so that every mean is 101
// exactly and each row's own height decides it, once with heights too small
// to count as clear.
TYPED_TEST_P(RgbaSamplerLoop, AreaStripRowsOfOtherHeightsMatchSingleSamples) {
  using Out = TypeParam;
  struct SCase {
    const char* Name;
    const char* Format;
    int Mode;
    agg::trans_affine Inverse;
    bool Halves = false;
  };
  const SCase cases[] = {
      {"ramp, rgb8", "rgb8", 0, agg::trans_affine_scaling(39.75 / 12, 0.75 / 37)},
      {"ramp, bgr8, flipped x", "bgr8", 2,
       agg::trans_affine_scaling(39.75 / 12, 0.75 / 37) * agg::trans_affine_translation(-0.3, 0)},
      {"ramp, rgba8", "rgba8", 0, agg::trans_affine_scaling(39.75 / 12, 0.75 / 37)},
      {"halves, rgb8", "rgb8", 0, agg::trans_affine_scaling(2.25, 0.75 / 37), true},
      {"halves, rgb8, shifted", "rgb8", 0,
       agg::trans_affine_scaling(2.25, 0.75 / 41) * agg::trans_affine_translation(0.125, 0), true},
      {"halves, rgb8, tiny heights", "rgb8", 0, agg::trans_affine_scaling(2.25, 0x1p-520), true},
  };
  for (const SCase& c : cases) {
    SLoopRigT<Out> rig(c.Format, 40, 1, c.Mode, SRect(0, 0, 39.75, 0.75), SRasterRect{0, 0, 40, 1}, c.Inverse);
    for (std::uint32_t x = 0; x < 40; ++x) {
      if (c.Halves) {
        const double v = 100.0 + x % 2;
        rig.Source.Image.SetPixel(x, 0, {v, v, v, 255.0});
      } else {
        rig.Source.Image.SetPixel(x, 0, {std::fmod(37.0 * x, 256.0), 3.0 * x + 1, 250.0 - 5.0 * x,
                                         x % 3 == 0 ? 90.0 : 255.0});
      }
    }
    for (int render = 0; render < 2; ++render) {
      for (int r = -2; r < 46; ++r) {
        const int x0 = (r / 16) % 2 - 1;
        const CTestScanline sl = Line(r, {{x0, 17}});
        const auto ren = Render(rig, sl);
        ExpectSpansMatchSingleSamples(rig, ren, std::string(c.Name) + (render == 0 ? "" : ", second render"));
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// ---- The class table ----

template <class Out, ETileMode Tile, std::size_t I, ESampleMethod Res>
bool HoldsLayout(const Korv::CSamplerStrategy* s, unsigned max) {
  using Src = std::tuple_element_t<I, typename Out::Sources>;
  const auto* held = dynamic_cast<const CSamplerStrategyT<Out, Tile, Src, Res>*>(s);
  return held != nullptr && held->SourceMax == max;
}

template <class Out, ETileMode Tile, ESampleMethod Res, std::size_t... I>
bool HoldsIndex(const Korv::CSamplerStrategy* s, std::size_t index, unsigned max, std::index_sequence<I...>) {
  return ((I == index && HoldsLayout<Out, Tile, I, Res>(s, max)) || ...);
}

template <class Out, ESampleMethod Res>
bool HoldsClass(const Korv::CSamplerStrategy* s, int mode, std::size_t index, unsigned max) {
  constexpr auto kAll = std::make_index_sequence<12>();
  switch (mode) {
    case 0: return HoldsIndex<Out, ETileMode::None, Res>(s, index, max, kAll);
    case 1: return HoldsIndex<Out, ETileMode::Tile, Res>(s, index, max, kAll);
    case 2: return HoldsIndex<Out, ETileMode::FlipX, Res>(s, index, max, kAll);
    case 3: return HoldsIndex<Out, ETileMode::FlipY, Res>(s, index, max, kAll);
    default: return HoldsIndex<Out, ETileMode::FlipXY, Res>(s, index, max, kAll);
  }
}

TYPED_TEST_P(RgbaSamplerLoop, ClassTable) {
  using Out = TypeParam;
  using M = Korv::EColorModel;
  using T = Korv::EChannelType;
  using A = Korv::EAlphaMode;
  struct SRow {
    M model;
    T type;
    std::size_t none, other;  // layouts: Bgr8 0, Bgra8 1, ... GrayA16 11
  };
  const SRow rows[] = {
      {M::RGB, T::UInt8, 4, 5},       {M::RGB, T::UInt16, 6, 7},       {M::BGR, T::UInt8, 0, 1},
      {M::BGR, T::UInt16, 2, 3},      {M::Gray, T::UInt8, 8, 9},       {M::Gray, T::UInt16, 10, 11},
      {M::AlphaOnly, T::UInt8, 8, 8}, {M::AlphaOnly, T::UInt16, 10, 10},
  };
  const A others[] = {A::Straight, A::Premultiplied, A::Unset};
  int otherIndex = 0;
  for (const SRow& row : rows)
    for (bool withAlpha : {false, true})
      for (int mode = 0; mode <= 4; ++mode)
        for (bool area : {false, true}) {
          // A 4-channel 16-bit image serves every layout's reads.
          SLoopRigT<Out> rig("rgba16", 4, 4, mode, area ? SRect(0, 0, 3.5, 4) : SRect(0, 0, 4, 4),
                             SRasterRect{0, 0, 4, 4});
          rig.Sampler.SourceFormat.ColorModel = row.model;
          rig.Sampler.SourceFormat.DataType = row.type;
          rig.Sampler.SourceFormat.AlphaMode = withAlpha ? others[otherIndex++ % 3] : A::None;
          Render(rig, Line(0, {{0, 2}}));
          const std::size_t index = withAlpha ? row.other : row.none;
          const unsigned max = row.type == T::UInt8 ? 255 : 65535;
          const bool holds = area ? HoldsClass<Out, ESampleMethod::Area>(rig.Sampler.Strategy, mode, index, max)
                                  : HoldsClass<Out, ESampleMethod::Filter>(rig.Sampler.Strategy, mode, index, max);
          EXPECT_TRUE(holds) << "model " << static_cast<int>(row.model) << ", type " << static_cast<int>(row.type)
                             << (withAlpha ? ", alpha" : ", no alpha") << ", mode " << mode
                             << (area ? ", area" : ", filter");
        }
}

TYPED_TEST_P(RgbaSamplerLoop, FailuresInPrecedence) {
  using Out = TypeParam;
  using SCase = SChoiceFailure;
  using M = Korv::EColorModel;
  using T = Korv::EChannelType;
  const SCase cases[] = {
      {5, M::CMYK, T::Float, E_INVALIDARG, 1417},       {-1, M::RGB, T::UInt8, E_INVALIDARG, 1417},
      {0, M::CMYK, T::UInt8, E_NOTIMPL, 1470},          {1, M::NChannel, T::UInt16, E_NOTIMPL, 1470},
      {1, static_cast<M>(6), T::UInt8, E_INVALIDARG, 1473}, {2, static_cast<M>(-1), T::Float, E_INVALIDARG, 1473},
      {0, M::RGB, T::Float, E_NOTIMPL, 1559},           {3, M::RGB, T::Unset, E_INVALIDARG, 1562},
      {2, M::BGR, T::Half, E_NOTIMPL, 1649},            {0, M::BGR, T::Unset, E_INVALIDARG, 1652},
      {3, M::AlphaOnly, T::Fixed7_24, E_NOTIMPL, 1705}, {4, M::AlphaOnly, static_cast<T>(-3), E_INVALIDARG, 1708},
      {1, M::Gray, T::Half, E_NOTIMPL, 1799},           {4, M::Gray, T::Unset, E_INVALIDARG, 1802},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.line);
    SRgbRamp<Out> rig(1);
    Render(rig, Line(0, {{0, 2}}));
    ASSERT_NE(rig.Sampler.Strategy, nullptr);
    rig.Generator.TileMode = c.mode;
    rig.Sampler.SourceFormat.ColorModel = c.model;
    rig.Sampler.SourceFormat.DataType = c.type;
    CRecordingRenderer<Out::ColorSize> ren;
    ExpectChoiceFailure(
        [&] {
          Korv::RenderTileScanline<Out, ETileRendererKind::Plain>(Line(0, {{0, 2}}), ren, rig.Buffer, rig.Generator);
        },
        c.hr, c.line);
    EXPECT_EQ(rig.Sampler.Strategy, nullptr);
    EXPECT_TRUE(ren.Blends.empty());
  }
}

TYPED_TEST_P(RgbaSamplerLoop, NoneNarrowsOnePastTheSourceRectangle) {
  using Out = TypeParam;
  struct SCase {
    int mode;
    SRasterRect source;
    std::int32_t minX, maxX, minY, maxY;
  };
  const SCase cases[] = {
      {0, {10, 20, 30, 40}, 10, 40, 20, 60},
      {0, {-5, -5, 200, 200}, 0, 99, 0, 79},
      {1, {10, 20, 30, 40}, 0, 99, 0, 79},
      {4, {-5, -5, 200, 200}, 0, 99, 0, 79},
      {0, {90, 70, 20, 20}, 90, 99, 70, 79},
      {0, {5, 6, INT_MAX, INT_MAX}, 5, 99, 6, 79},
      {0, {INT_MAX, INT_MIN, INT_MAX, INT_MAX}, INT_MAX, 99, 0, -1},
  };
  for (const SCase& c : cases) {
    SLoopRigT<Out> rig("gray8", 100, 80, c.mode, SRect(0, 0, 50.5, 50), c.source);
    rig.Source.Image.Fill({60});
    const auto ren = Render(rig, Line(40, {{38, 3}}));
    SCOPED_TRACE(::testing::Message() << "source x " << c.source.x);
    ExpectReadRange(rig.Sampler, c.minX, c.maxX, c.minY, c.maxY);
    // Pixel (39, 40) samples the area from (38.5, 40) over 1 x 1.
    const bool readable = 38 >= c.minX && 39 <= c.maxX && 40 >= c.minY && 40 <= c.maxY;
    EXPECT_EQ(ColourAt<Out>(ren.Blends[0], 1), COutputProbeT<Out>::Sample8(readable ? 60 : 0, readable ? 255 : 0))
        << c.mode << ", " << c.source.x;
  }
}

TYPED_TEST_P(RgbaSamplerLoop, DegenerateTilesGiveTransparentSpans) {
  using Out = TypeParam;
  const double nan = std::nan("");
  const SRect tiles[] = {SRect(0, 0, 0, 4),  SRect(0, 0, 4, -2),  SRect(0, 0, -0.5, 4), SRect(0, 0, nan, 4),
                         SRect(0, nan, 4, 4), SRect(0, 0, 1e300, 4), SRect(3e9, 0, 4, 4)};
  CheckDegenerateTiles<Out>("bgra8", {50, 60, 70, 255}, tiles);
}

TYPED_TEST_P(RgbaSamplerLoop, FourKindsGiveEqualSpans) {
  using Out = TypeParam;
  CheckFourKindsAgree<Out, SRgbRamp>();
}

REGISTER_TYPED_TEST_SUITE_P(RgbaSamplerLoop, SpansCoversAndPixelCentres, SpanBufferGrowth, TileRectangleSnap,
                            OffsetsFootprintsAndFlags, PositionsByRepeatedAddition, ClassTable, FailuresInPrecedence,
                            NoneNarrowsOnePastTheSourceRectangle, DegenerateTilesGiveTransparentSpans,
                            FourKindsGiveEqualSpans, AreaSpansKeepNothingStaleFromRowToRow,
                            AreaPixelPairsMatchSingleSamples, AreaStripRowsOfOtherHeightsMatchSingleSamples);

}  // namespace
}  // namespace KorvTest
