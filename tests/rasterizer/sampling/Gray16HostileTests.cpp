// Hostile inputs to the gray 16-bit render loops and strategies: the typed
// hostile suite over Gray16, and tiles that reach above the image, whose
// wrapped or mirrored rows lie above row 0. The image starts on the first
// accessible page, so a read above row 0 faults; the samples must equal the
// reference sampler's, which counts such rows as outside.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Gray16SamplerStrategies.h"
#include "ImageFilterTaps.h"
#include "SamplerHostileSuite.h"
#include "SamplerReference.h"

namespace KorvTest {
namespace {

using Korv::ESampleMethod;
using Korv::Gray16;

INSTANTIATE_TYPED_TEST_SUITE_P(Gray16Hostile, SamplerHostile, Korv::Gray16);

struct SAbove {
  Korv::SRect Tile;
  double StartX, StartY;
};

// Samples every start of `starts` (and its neighbours a quarter pixel down and
// right) with an area or filter strategy of 3 x 3 pixels over `tile`; answers
// how many of the samples met a pixel outside the image.
template <Korv::ETileMode Tile, ESampleMethod Res>
int SampleAboveTheImage(SHostileRigT<Gray16>& rig, const std::vector<SAbove>& starts) {
  const Korv::SPixelBounds box{0, static_cast<std::int32_t>(rig.Rows.width()) - 1, 0,
                               static_cast<std::int32_t>(rig.Rows.height()) - 1};
  int outside = 0;
  for (const SAbove& a : starts)
    for (double d : {0.0, 0.25, 0.5}) {
      SCOPED_TRACE(::testing::Message() << "start " << a.StartX + d << ", " << a.StartY + d);
      Korv::CSamplerStrategyT<Gray16, Tile, Korv::Opaque8, Res> s(0, box, a.Tile, 0, 0, Korv::SPoint(3, 3), 4, 4,
                                                                  &rig.Pixels);
      std::uint8_t out[4];
      const double x = a.StartX + d, y = a.StartY + d;
      s.Sample(512, rig.Table.weight_array(), x + 1.5, x, y + 1.5, y, 171, 171, out);
      SRefSetup r;
      r.Mode = Tile;
      r.Filter = Res == ESampleMethod::Filter;
      r.MinX = box.MinX;
      r.MaxX = box.MaxX;
      r.MinY = box.MinY;
      r.MaxY = box.MaxY;
      r.Tile = a.Tile;
      r.ScaleX = r.ScaleY = 3;
      r.ExtentX = r.ExtentY = 4;
      r.Row0 = rig.Rows.row_ptr(0);
      r.Stride = rig.Rows.stride();
      r.PixelSize = 1;
      r.Width = rig.Rows.width();
      r.Height = rig.Rows.height();
      const CRefSampler ref(r);
      const std::vector<SRefVisit> visits =
          ref.Visits(x + 1.5, x, y + 1.5, y, 512, rig.Table.weight_array(), 171, 171);
      bool outsideRow = false;
      for (const SRefVisit& v : visits) outsideRow = outsideRow || !v.Inside;
      if (outsideRow) ++outside;
      std::uint8_t expected[4];
      RefFinish<Gray16, std::uint8_t>(ref, visits, -1, false, expected);
      EXPECT_EQ(COutputProbeT<Gray16>::Values(out), COutputProbeT<Gray16>::Values(expected));
      if (::testing::Test::HasFatalFailure()) return outside;
    }
  return outside;
}

// FlipY over the tile (-5, -5, 20, 5.5) from (10.2, 0.2): the test accepts
// rows 0 to 4, and the second strip mirrors to row -1. Tile over a tile from
// row -3 to 2: a footprint across its bottom edge wraps to rows above 0.
TEST(Gray16Hostile, TilesAboveTheImageReadNothingAboveRowZero) {
  SHostileRigT<Gray16> rig("gray8", 20, 101, false, false);
  const std::vector<SAbove> flipY = {{Korv::SRect(-5, -5, 20, 5.5), 10.2, 0.2}, {Korv::SRect(-5, -5, 20, 5.5), 3, -0.4}};
  EXPECT_GT((SampleAboveTheImage<Korv::ETileMode::FlipY, ESampleMethod::Area>(rig, flipY)), 0);
  EXPECT_GT((SampleAboveTheImage<Korv::ETileMode::FlipXY, ESampleMethod::Area>(rig, flipY)), 0);
  const std::vector<SAbove> flipYWhole = {{Korv::SRect(-5, -5, 20, 5), 10.2, 0.2}, {Korv::SRect(-5, -5, 20, 5), 3, -0.4}};
  EXPECT_GT((SampleAboveTheImage<Korv::ETileMode::FlipY, ESampleMethod::Filter>(rig, flipYWhole)), 0);
  EXPECT_GT((SampleAboveTheImage<Korv::ETileMode::FlipXY, ESampleMethod::Filter>(rig, flipYWhole)), 0);
  const std::vector<SAbove> tiled = {{Korv::SRect(0, -3, 13, 5.25), 4.5, 0.5},
                                     {Korv::SRect(0, -3, 13, 5.25), 6, 1.25},
                                     {Korv::SRect(0, -3, 13, 5.25), 2, -2}};
  EXPECT_GT((SampleAboveTheImage<Korv::ETileMode::Tile, ESampleMethod::Area>(rig, tiled)), 0);
  EXPECT_GT((SampleAboveTheImage<Korv::ETileMode::FlipX, ESampleMethod::Area>(rig, tiled)), 0);
  const std::vector<SAbove> tiledWhole = {{Korv::SRect(0, -3, 13, 5), 4.5, 0.5}, {Korv::SRect(0, -3, 13, 5), 6, 1.25}};
  EXPECT_GT((SampleAboveTheImage<Korv::ETileMode::Tile, ESampleMethod::Filter>(rig, tiledWhole)), 0);
  EXPECT_GT((SampleAboveTheImage<Korv::ETileMode::FlipX, ESampleMethod::Filter>(rig, tiledWhole)), 0);
  // The render loop over the same tiles, many rows.
  for (int mode = 1; mode <= 4; ++mode) {
    rig.Render(mode, Korv::SRect(-5, -5, 20, 5.5), Korv::SRasterRect{0, 0, 20, 101},
               agg::trans_affine_scaling(3.0), -4, -4, 30, 12);
    rig.Render(mode, Korv::SRect(0, -3, 13, 5), Korv::SRasterRect{0, 0, 20, 101}, agg::trans_affine_scaling(2.5), -4,
               -4, 30, 12);
  }
}

}  // namespace
}  // namespace KorvTest
