// Hostile inputs to the render loops and strategies of one RGBA output, typed
// over the output trait, beside the shared hostile suite: the widest layouts
// (four 16-bit channels) and the three-channel ones inside inaccessible
// memory, reduction windows at every edge, degenerate tiles, far and
// non-finite positions, the None fast walk whose tile bottom cuts its first
// row, and empty narrowed extents. A test program includes this once and
// instantiates the suite `RgbaSamplerHostile` for its output
// (INSTANTIATE_TYPED_TEST_SUITE_P(Rgba8Hostile, ...)).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "RgbaSamplerOutput.h"
#include "RgbaSamplerReference.h"
#include "RgbaSamplerSuite.h"
#include "SamplerHostileSuite.h"

// This program runs the RGBA strategy suite's helpers here, not its cases.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RgbaSamplerStrategies);

namespace KorvTest {
namespace {

template <class Out>
class RgbaSamplerHostile : public ::testing::Test {};
TYPED_TEST_SUITE_P(RgbaSamplerHostile);

TYPED_TEST_P(RgbaSamplerHostile, WideLayoutsStayInsideTheRaster) {
  using Out = TypeParam;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double far = std::ldexp(1.0, 40);
  const agg::trans_affine transforms[] = {
      agg::trans_affine_scaling(19.0, 19.0),  // steps of 13
      agg::trans_affine_scaling(200.0, 1.0),  // steps of 1
      agg::trans_affine_scaling(1.0, 200.0) * agg::trans_affine_translation(0.37, -0.25),
      agg::trans_affine_scaling(1e6, 1e-4),
      agg::trans_affine_translation(far, -far),
      agg::trans_affine_translation(-far - 0.5, far),
      agg::trans_affine(nan, 0, 0, 1, nan, 0),
      agg::trans_affine_rotation(0.4) * agg::trans_affine_scaling(0.45),
  };
  // Above, left of and larger than the source; 0, -2, NaN and 1e300 wide.
  const SRect tiles[] = {SRect(0, -30, 13, 11),    SRect(-40.5, 0, 13.25, 11), SRect(-6, -5, 30, 25),
                         SRect(2.5, 1.25, 45, 33), SRect(0, 0, 0, 11),         SRect(0, 0, 13, -2),
                         SRect(0, 0, nan, 11),     SRect(0, 0, 1e300, 11)};
  const SRasterRect sources[] = {{0, 0, 13, 11}, {-3, 4, 5, 30}, {13, 11, 4, 4}};
  const char* formats[] = {"rgba16", "bgr8", "graya16"};
  int run = 0;
  for (const char* format : formats)
    for (bool atEnd : {false, true}) {
      SHostileRigT<Out> rig(format, 13, 11, atEnd, atEnd);
      for (int mode = 0; mode <= 4; ++mode)
        for (const SRect& tile : tiles)
          for (const agg::trans_affine& m : transforms) {
            SCOPED_TRACE(::testing::Message() << format << " mode " << mode << " tile " << tile.X << ", " << tile.Y
                                              << ", " << tile.Width << ", " << tile.Height);
            // Windows along every edge: the rows above and below, the columns
            // left and right.
            const int y = run % 2 == 0 ? -3 : 9;
            rig.Render(mode, tile, sources[run++ % 3], m, -3, y, 19, 4);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
          }
    }
}

// Strong reductions straight into every strategy at the four edges of a
// guarded 4-channel 16-bit image: rows of 40 (step 13) and 512 (step 1) taps.
template <class Out, ETileMode Tile, Korv::ESampleMethod Res>
void SampleEdgeWindows(SHostileRigT<Out>& rig) {
  using Src = Korv::SampleLayout::Bgra16;
  const SRect tile = Res == Korv::ESampleMethod::Area ? SRect(0, 0, 13.5, 11.5) : SRect(0, 0, 13, 11);
  struct SWindow {
    std::int32_t step, extent;
  };
  // Area walks visit every cell of their footprint, so the widest window is
  // the filter's alone.
  const bool area = Res == Korv::ESampleMethod::Area;
  const SWindow windows[] = {{13, 38}, {1, area ? 60 : 400}};
  std::uint8_t out[Out::ColorSize];
  for (const SWindow& w : windows) {
    Korv::CSamplerStrategyT<Out, Tile, Src, Res> s(0, Korv::SPixelBounds{0, 12, 0, 10}, tile, 0, 0,
                                                   Korv::SPoint(w.extent / 2.0, w.extent / 2.0), w.extent, w.extent,
                                                   &rig.Pixels);
    // Along each edge, and the corners.
    const double edges[] = {-w.extent + 0.25, -1.5, 0, 5.75, 12 - w.extent / 2.0, 11.5, 12.75};
    for (double a : edges)
      for (double b : {-w.extent + 0.25, 5.75, 12.75}) {
        s.Sample(512, rig.Table.weight_array(), a + 1, a, b + 1, b, w.step, w.step, out);
        s.Sample(512, rig.Table.weight_array(), b + 1, b, a + 1, a, w.step, 256, out);
      }
  }
}

TYPED_TEST_P(RgbaSamplerHostile, ReductionWindowsAtEveryEdge) {
  using Out = TypeParam;
  using R = Korv::ESampleMethod;
  for (bool atEnd : {false, true}) {
    SHostileRigT<Out> rig("bgra16", 13, 11, atEnd, !atEnd);
    SampleEdgeWindows<Out, ETileMode::None, R::Filter>(rig);
    SampleEdgeWindows<Out, ETileMode::None, R::Area>(rig);
    SampleEdgeWindows<Out, ETileMode::Tile, R::Filter>(rig);
    SampleEdgeWindows<Out, ETileMode::Tile, R::Area>(rig);
    SampleEdgeWindows<Out, ETileMode::FlipX, R::Filter>(rig);
    SampleEdgeWindows<Out, ETileMode::FlipX, R::Area>(rig);
    SampleEdgeWindows<Out, ETileMode::FlipY, R::Filter>(rig);
    SampleEdgeWindows<Out, ETileMode::FlipY, R::Area>(rig);
    SampleEdgeWindows<Out, ETileMode::FlipXY, R::Filter>(rig);
    SampleEdgeWindows<Out, ETileMode::FlipXY, R::Area>(rig);
  }
}

// The None fast walk whose tile bottom lies inside its first row, over
// extents that start below it or end above it: every sample equals the
// reference (no row of negative height, no read outside the extents).
TYPED_TEST_P(RgbaSamplerHostile, NoneFastWalkCutAtTheTileBottom) {
  using Out = TypeParam;
  constexpr int kLayout = 5;  // Rgba8
  using Src = Korv::SampleLayout::Rgba8;
  SSamplerSource src("rgba8", 12, 14);
  std::mt19937 rng(4242);
  for (std::uint32_t y = 0; y < 14; ++y)
    for (std::uint32_t x = 0; x < 12; ++x)
      src.Image.SetPixel(x, y, {double(rng() % 256), double(rng() % 256), double(rng() % 256), double(rng() % 256)});
  const Korv::SPixelBounds boxes[] = {{0, 11, 0, 13}, {0, 11, 6, 13}, {1, 10, 0, 4}, {2, 9, 11, 13}};
  for (const Korv::SPixelBounds& box : boxes)
    for (double bottom : {4.3, 6.75, 10.125, 11.5}) {
      SSetup s;
      s.Bounds = box;
      s.Tile = SRect(0, 0, 11.5, bottom);
      s.ExtentX = 8;
      s.ExtentY = 4;
      auto strategy = Make<Out, ETileMode::None, Src, ESampleMethod::Area>(src, s);
      const CRefSampler ref(RefOf(src, ETileMode::None, false, s));
      for (double top = bottom - 0.875; top < bottom; top += 0.125) {
        const SPosition p{4.5, 1.0, top + 1.5, top};
        std::uint8_t want[Out::ColorSize];
        RefFinishRgba<typename Out::OutElement>(ref, ref.Visits(p.X, p.OriginX, p.Y, p.OriginY, 512, Weights(), 256, 256),
                                                kRgbaLayouts[kLayout], false, false, want);
        EXPECT_EQ(SampleValues<Out>(strategy, p), COutputProbeT<Out>::Values(want))
            << "bottom " << bottom << ", top " << top << ", box rows " << box.MinY << ".." << box.MaxY;
      }
    }
}

// Narrowed extents that hold nothing: no visit reads a pixel, every sample is
// transparent.
TYPED_TEST_P(RgbaSamplerHostile, EmptyExtentsReadNothing) {
  using Out = TypeParam;
  SSamplerSource src("bgra8", 6, 5);
  src.Image.Fill({9, 9, 9, 255});
  const Korv::SPixelBounds boxes[] = {{6, 5, 0, 4}, {0, 5, 5, 4}, {INT32_MAX, 5, 0, 4}, {0, 5, 0, -2}};
  for (const Korv::SPixelBounds& box : boxes) {
    SSetup s;
    s.Bounds = box;
    s.Tile = SRect(0, 0, 6.5, 5.5);
    s.ExtentX = 3;
    s.ExtentY = 3;
    auto area = Make<Out, ETileMode::None, Korv::SampleLayout::Bgra8, ESampleMethod::Area>(src, s);
    s.Tile = SRect(0, 0, 6, 5);
    auto filter = Make<Out, ETileMode::None, Korv::SampleLayout::Bgra8, ESampleMethod::Filter>(src, s);
    for (double v : {-1.0, 0.0, 2.5, 4.75}) {
      const SPosition p{v + 1, v, v + 1, v};
      for (const SRefVisit& visit : OurVisits<Out, ETileMode::None, Korv::SampleLayout::Bgra8, ESampleMethod::Area>(area, src, p))
        EXPECT_FALSE(visit.Inside);
      for (const SRefVisit& visit :
           OurVisits<Out, ETileMode::None, Korv::SampleLayout::Bgra8, ESampleMethod::Filter>(filter, src, p))
        EXPECT_FALSE(visit.Inside);
      EXPECT_EQ(SampleValues<Out>(area, p), COutputProbeT<Out>::Sample(0, 0));
      EXPECT_EQ(SampleValues<Out>(filter, p), COutputProbeT<Out>::Sample(0, 0));
    }
  }
  // Through the loop: a source rectangle beside the image.
  SLoopRigT<Out> rig("bgra8", 6, 5, 0, SRect(0, 0, 6, 5), SRasterRect{7, 0, 3, 3});
  rig.Source.Image.Fill({9, 9, 9, 255});
  CRecordingRenderer<Out::ColorSize> ren;
  CTestScanline sl;
  sl.Y = 1;
  static const std::uint8_t covers[8] = {255};
  sl.Spans.push_back({-2, 8, covers});
  Korv::RenderTileScanline<Out, Korv::ETileRendererKind::Plain>(sl, ren, rig.Buffer, rig.Generator);
  for (std::uint8_t b : ren.Blends[0].Colors) EXPECT_EQ(b, 0);
}

REGISTER_TYPED_TEST_SUITE_P(RgbaSamplerHostile, WideLayoutsStayInsideTheRaster, ReductionWindowsAtEveryEdge,
                            NoneFastWalkCutAtTheTileBottom, EmptyExtentsReadNothing);

}  // namespace
}  // namespace KorvTest
