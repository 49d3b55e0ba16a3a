// The sampler record of image paints and the span interpolator.
#include <gtest/gtest.h>

#include <agg_trans_affine.h>

#include <climits>
#include <cmath>

#include "CLinearSpanInterpolator.h"
#include "CTilePixelSamplerT.h"
#include "TestImage.h"

namespace KorvTest {
namespace {

using Korv::CLinearSpanInterpolator;
using Korv::CTilePixelSamplerT;
using Korv::CTilePixelsT;

// Counts its own destructions through a pointer to the test's integer, which therefore has to
// outlive the strategy. Sampling does nothing.
class CCountingStrategy final : public Korv::CSamplerStrategy {
 public:
  explicit CCountingStrategy(int* deleted) : m_deleted(deleted) {}
  ~CCountingStrategy() override { ++*m_deleted; }
  void Sample(std::int32_t, const std::int16_t*, double, double, double, double, std::int32_t, std::int32_t,
              std::uint8_t*) override {}

 private:
  int* m_deleted;
};

TEST(TileSamplerRecord, ConstructionValues) {
  std::uint8_t source[4] = {};
  agg::rendering_buffer sourceBuffer(source, 2, 2, 2);
  CTilePixelsT<4> pixels;
  // The source format and buffer are set before the sampler is built, because it takes both over
  // from the tile pixels in its constructor.
  pixels.SourceFormat = Format("Graya8 premul");
  pixels.SourceBuffer = &sourceBuffer;
  CTilePixelSamplerT<4> sampler(&pixels);
  EXPECT_EQ(sampler.TilePixels, &pixels);
  EXPECT_EQ(sampler.SourceBuffer, &sourceBuffer);
  EXPECT_TRUE(sampler.SourceFormat == Format("Graya8 premul"));
  EXPECT_EQ(sampler.TileRect.X, 0);
  EXPECT_EQ(sampler.TileRect.Y, 0);
  EXPECT_EQ(sampler.TileRect.Width, 0);
  EXPECT_EQ(sampler.TileRect.Height, 0);
  // The bounds start inverted, with the minimum at the largest int and the maximum at the
  // smallest, which denotes an empty range.
  EXPECT_EQ(sampler.XMin, 2147483647);
  EXPECT_EQ(sampler.XMax, INT_MIN);
  EXPECT_EQ(sampler.YMin, 2147483647);
  EXPECT_EQ(sampler.YMax, INT_MIN);
  EXPECT_EQ(sampler.TileMode, 0);
  EXPECT_EQ(sampler.EdgeExtend, 0);
  EXPECT_EQ(sampler.SmallScaleX, 0);
  EXPECT_EQ(sampler.SmallScaleY, 0);
  EXPECT_EQ(sampler.Scale.x, 0);
  EXPECT_EQ(sampler.Scale.y, 0);
  EXPECT_EQ(sampler.FootprintX, 0);
  EXPECT_EQ(sampler.FootprintY, 0);
  EXPECT_EQ(sampler.Strategy, nullptr);
}

// The constructor itself reports the null pointer, so no sampler without tile pixels comes into
// being.
TEST(TileSamplerRecord, NullTilePixelsIsAPointerError) {
  EXPECT_EQ(CaughtHr([] { CTilePixelSamplerT<2> sampler(nullptr); }), E_POINTER);
}

TEST(TileSamplerRecord, StrategiesAreDeletedExactlyOnce) {
  CTilePixelsT<8> pixels;
  int deleted = 0;
  {
    CTilePixelSamplerT<8> sampler(&pixels);
    // The sampler takes ownership of the raw pointer, so the test never deletes it.
    sampler.Strategy = new CCountingStrategy(&deleted);
    sampler.ReleaseStrategy();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(sampler.Strategy, nullptr);
    // Releasing again must do nothing. This works because the first release set the pointer to
    // null.
    sampler.ReleaseStrategy();
    EXPECT_EQ(deleted, 1);
    // This one is left for the sampler's destructor at the end of the block, which brings the
    // count to 2.
    sampler.Strategy = new CCountingStrategy(&deleted);
  }
  EXPECT_EQ(deleted, 2);
}

TEST(SpanInterpolator, IdentityAndScale) {
  const agg::trans_affine identity;
  CLinearSpanInterpolator interpolator(&identity);
  // Begin maps the start point through the transform and sets the step for one pixel to the right.
  // The values here are exact in binary, so plain equality is enough.
  interpolator.Begin(0.5, 0.5, 4);
  EXPECT_EQ(interpolator.X, 0.5);
  EXPECT_EQ(interpolator.DX, 1.0);
  EXPECT_EQ(interpolator.Y, 0.5);
  EXPECT_EQ(interpolator.DY, 0.0);
  // The paint scales by 2, so its inverse halves.
  agg::trans_affine paint = agg::trans_affine_scaling(2.0);
  const agg::trans_affine inverse = ~paint;
  // The interpolator holds only a pointer, so the matrix must stay alive. Begin has to run again
  // for the start and step to follow the new matrix: 0.5 becomes 0.25 and the step 0.5.
  interpolator.InverseTransform = &inverse;
  interpolator.Begin(0.5, 0.5, 4);
  EXPECT_EQ(interpolator.X, 0.25);
  EXPECT_EQ(interpolator.DX, 0.5);
  EXPECT_EQ(interpolator.Y, 0.25);
  EXPECT_EQ(interpolator.DY, 0.0);
}

// Under an affine transform, one pixel to the right is the same step everywhere, so repeated
// addition must agree with transforming each point. The translation moves only the start, not the
// step.
TEST(SpanInterpolator, SteppingFollowsRotatedAndShearedTransforms) {
  agg::trans_affine m = agg::trans_affine_rotation(0.7);
  m *= agg::trans_affine_skewing(0.3, -0.2);
  m *= agg::trans_affine_scaling(1.7, 0.6);
  m *= agg::trans_affine_translation(-13.25, 41.5);
  CLinearSpanInterpolator interpolator(&m);
  const double x0 = -7.5, y0 = 12.5;
  interpolator.Begin(x0, y0, 2000);
  double x = interpolator.X, y = interpolator.Y;
  for (int i = 0; i < 2000; ++i) {
    // The transform overwrites its arguments, so the point is rebuilt on each pass.
    double px = x0 + i, py = y0;
    m.transform(&px, &py);
    // Two thousand additions gather rounding error, hence a tolerance instead of equality. ASSERT
    // stops at the first pixel that drifts too far.
    ASSERT_NEAR(x, px, 1e-9) << i;
    ASSERT_NEAR(y, py, 1e-9) << i;
    x += interpolator.DX;
    y += interpolator.DY;
  }
}

}  // namespace
}  // namespace KorvTest
