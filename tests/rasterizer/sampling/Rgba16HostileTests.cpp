// Hostile inputs to the RGBA 16-bit render loops and strategies, the source
// inside inaccessible memory: tile mode None with a source rectangle right of
// or below the image, the longest reduction windows (steps 1 and 13) at every
// edge of the raster, and a filter tile 0 pixels wide.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "Rgba16SamplerOutput.h"
#include "Rgba16SamplerStrategies.h"
#include "RgbaHostileSuite.h"

namespace KorvTest {
namespace {

using Korv::Rgba16;

// The shared hostile suite and the RGBA one: tiles above, left of and larger
// than the source, degenerate tiles, far and non-finite positions, reduction
// windows at every edge, the None fast walk cut at the tile's bottom and empty
// narrowed extents.
INSTANTIATE_TYPED_TEST_SUITE_P(Rgba16Hostile, SamplerHostile, Korv::Rgba16);
INSTANTIATE_TYPED_TEST_SUITE_P(Rgba16Hostile, RgbaSamplerHostile, Korv::Rgba16);

using SRig = SHostileRigT<Rgba16>;

bool AllZero(const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes)
    if (b != 0) return false;
  return true;
}

// The narrowed box is empty: x from 200 on a 100-wide image, or y from 300.
// Nothing is read and every pixel is transparent, in both methods.
TEST(Rgba16Hostile, NoneWithTheSourceRectangleOutsideTheImage) {
  const SRasterRect sources[] = {{200, 0, 50, 50}, {0, 300, 50, 50}};
  const SRect tiles[] = {SRect(0, 0, 100, 100), SRect(0.5, 0, 99.5, 100)};
  const agg::trans_affine transforms[] = {agg::trans_affine(), agg::trans_affine_translation(200.3, 0),
                                          agg::trans_affine_translation(0, 300.7),
                                          agg::trans_affine_scaling(4.0) * agg::trans_affine_translation(190, 290)};
  for (bool atEnd : {false, true}) {
    SRig rig("rgba16", 100, 100, atEnd, !atEnd);
    for (const SRasterRect& source : sources)
      for (const SRect& tile : tiles)
        for (const agg::trans_affine& m : transforms) {
          SCOPED_TRACE(::testing::Message() << "source " << source.x << ", " << source.y << "; tile x " << tile.X);
          rig.Render(0, tile, source, m, -20, -20, 140, 5);
          ASSERT_FALSE(HasFatalFailure());
          EXPECT_TRUE(AllZero(rig.Colors));
          EXPECT_EQ(rig.Colors.size(), 5u * 140 * 8);
          rig.Render(0, tile, source, m, 190, 290, 40, 3);
          EXPECT_TRUE(AllZero(rig.Colors));
        }
  }
}

// Direct calls with the loops' longest windows: step 1 (512 taps, extent 342)
// and step 13 (40 taps, extent 38) on each axis, ending at, beyond and just
// inside every edge of the raster. An opaque source counts every pixel as
// opaque: alpha is 65535 where anything is counted, else 0.
template <Korv::ETileMode Tile, ESampleMethod Res>
void LongWindowsAtTheEdges(SRig& rig, std::int32_t width, std::int32_t height, const SRect& tile) {
  struct SStep {
    std::int32_t step, extent;
  };
  // Step 1 on one axis at a time (512 x 512 taps would take long under the
  // sanitizer, and add no read the single axis does not).
  const SStep one{1, 342}, thirteen{13, 38}, unit{256, 2};
  const std::pair<SStep, SStep> pairs[] = {{one, unit}, {unit, one}, {thirteen, thirteen}, {one, thirteen},
                                           {thirteen, unit}};
  for (const auto& [sx, sy] : pairs) {
      Korv::CSamplerStrategyT<Rgba16, Tile, Layout::Rgb16, Res> s(0, Korv::SPixelBounds{0, width - 1, 0, height - 1},
                                                                  tile, 0, 0, Korv::SPoint(sx.extent / 2.0, sy.extent / 2.0),
                                                                  sx.extent, sy.extent, &rig.Pixels);
      const double xs[] = {-0.75, 0, 0.4, width - sx.extent - 1.0, width - sx.extent - 0.5, width - sx.extent + 0.0,
                           width - 1.25, width - 0.0, static_cast<double>(width + 3)};
      const double ys[] = {-0.75, 0, 0.4, height - sy.extent - 1.0, height - sy.extent - 0.5, height - 1.25,
                           height - 0.0};
      for (double ox : xs)
        for (double oy : ys) {
          std::uint16_t out[4] = {1, 1, 1, 1};
          s.Sample(512, rig.Table.weight_array(), ox + sx.extent / 2.0, ox, oy + sy.extent / 2.0, oy, sx.step, sy.step,
                   reinterpret_cast<std::uint8_t*>(out));
          ASSERT_TRUE(out[3] == 0 || out[3] == 65535) << ox << ", " << oy << ": alpha " << out[3];
        }
    }
}

template <Korv::ETileMode Tile>
void LongWindowsOfMode(SRig& rig, std::int32_t width, std::int32_t height) {
  // The tile equal to the source, inside it, and larger than it.
  const SRect whole[] = {SRect(0, 0, width, height), SRect(3, 2, width - 7, height - 5),
                         SRect(-4, -3, width + 9, height + 8)};
  const SRect fractional[] = {SRect(0, 0, width - 0.5, height - 0.25), SRect(2.5, 1.75, width - 7.25, height - 5.5),
                              SRect(-4.5, -3.25, width + 9.75, height + 8.5)};
  for (const SRect& t : whole) LongWindowsAtTheEdges<Tile, ESampleMethod::Filter>(rig, width, height, t);
  for (const SRect& t : fractional) LongWindowsAtTheEdges<Tile, ESampleMethod::Area>(rig, width, height, t);
}

TEST(Rgba16Hostile, LongestWindowsAtEveryEdge) {
  for (bool atEnd : {false, true}) {
    SCOPED_TRACE(atEnd ? "image at the end of its pages" : "image at the start of its pages, bottom-up");
    SRig rig("rgb16", 45, 37, atEnd, !atEnd);
    LongWindowsOfMode<Korv::ETileMode::None>(rig, 45, 37);
    LongWindowsOfMode<Korv::ETileMode::Tile>(rig, 45, 37);
    LongWindowsOfMode<Korv::ETileMode::FlipX>(rig, 45, 37);
    LongWindowsOfMode<Korv::ETileMode::FlipY>(rig, 45, 37);
    LongWindowsOfMode<Korv::ETileMode::FlipXY>(rig, 45, 37);
  }
}

// The same windows from the render loops: reductions by 171 (step 1) and 19
// (step 13) on either axis, over spans that run past every edge.
TEST(Rgba16Hostile, LongestWindowsFromTheLoops) {
  const agg::trans_affine transforms[] = {agg::trans_affine_scaling(171.0, 1.0), agg::trans_affine_scaling(1.0, 171.0),
                                          agg::trans_affine_scaling(19.0, 1.0), agg::trans_affine_scaling(1.0, 19.0),
                                          agg::trans_affine_scaling(19.0, 1.0) * agg::trans_affine_translation(-0.3, 0.6)};
  SRig rig("bgra16", 45, 37, true, false);
  for (int mode = 0; mode <= 4; ++mode)
    for (const agg::trans_affine& m : transforms) {
      SCOPED_TRACE(mode);
      rig.Render(mode, SRect(0, 0, 45, 37), SRasterRect{0, 0, 45, 37}, m, -3, -3, 50, 45);
      ASSERT_FALSE(HasFatalFailure());
      rig.Render(mode, SRect(0.5, 0, 44.5, 37), SRasterRect{0, 0, 45, 37}, m, -3, -3, 50, 45);
      ASSERT_FALSE(HasFatalFailure());
    }
}

// A whole tile becomes the paint's source rectangle; one 0 wide (from markup)
// gives transparent spans in the tiled modes, with no division and no read.
// Tile mode None reads the one column up to X + 0.
TEST(Rgba16Hostile, FilterTileZeroWide) {
  SRig rig("rgba16", 13, 11, true, true);
  for (int mode = 1; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    rig.Render(mode, SRect(0, 0, 13, 11), SRasterRect{4, 2, 0, 7}, agg::trans_affine_scaling(0.7), -5, -5, 30, 20);
    EXPECT_TRUE(AllZero(rig.Colors));
    rig.Render(mode, SRect(0, 0, 13, 11), SRasterRect{4, 2, 6, 0}, agg::trans_affine_scaling(2.5), -5, -5, 30, 20);
    EXPECT_TRUE(AllZero(rig.Colors));
  }
  rig.Render(0, SRect(0, 0, 13, 11), SRasterRect{4, 2, 0, 0}, agg::trans_affine(), -5, -5, 30, 20);
  // Directly: a tile whose whole part is 0 wide or 0 high.
  const SRect tiles[] = {SRect(0, 0, 0.75, 5), SRect(0, 0, 5, 0.5), SRect(3, 3, 0, 0)};
  for (const SRect& t : tiles) {
    Korv::CSamplerStrategyT<Rgba16, Korv::ETileMode::FlipXY, Layout::Rgba16, ESampleMethod::Filter> s(
        0, Korv::SPixelBounds{0, 12, 0, 10}, t, 0, 0, Korv::SPoint(1, 1), 2, 2, &rig.Pixels);
    std::uint16_t out[4] = {1, 1, 1, 1};
    s.Sample(512, rig.Table.weight_array(), 3, 2.5, 3, 2.5, 256, 256, reinterpret_cast<std::uint8_t*>(out));
    EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0) << t.Width << " x " << t.Height;
  }
}

}  // namespace
}  // namespace KorvTest
