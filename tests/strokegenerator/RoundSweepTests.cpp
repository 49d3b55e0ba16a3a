// Fans of samples where a curve's tangent turns sharply.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AppendRoundSweep.h"

using namespace Korv;

namespace {

// The closing sample is left out of angles because it is compared exactly with to, so a case
// expects angles.size() + 1 samples.
struct SweepCase {
  const char* name;
  SPoint from;
  SPoint to;
  std::vector<double> angles;  // the stepped samples, before the last one
};

TEST(RoundSweep, SampleTable) {
  // About 3.1316, just short of pi. The target lies at about -3.1316, so the short way round is
  // 0.02 across the seam; a plain difference of the two angles would sweep almost a full circle
  // backwards.
  const double a = std::atan2(0.01, -1.0);
  // Samples step by 0.5 radians from the start angle: a quarter turn of 1.5708 gives 0, 0.5, 1.0
  // and 1.5, then the target. Near pi the sign of the target's y decides which way the fan turns.
  const SweepCase cases[] = {
      {"quarter turn", {1, 0}, {0, 1}, {0, 0.5, 1.0, 1.5}},
      {"almost pi up", {1, 0}, {-1, 0.000001}, {0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0}},
      {"almost pi down", {1, 0}, {-1, -0.000001}, {0, -0.5, -1.0, -1.5, -2.0, -2.5, -3.0}},
      {"across the seam", {-1, 0.01}, {-1, -0.01}, {a}},
      {"equal directions", {0.6, 0.8}, {0.6, 0.8}, {}},
  };
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SHairlineVertex> hair;
    AppendRoundSweep(hair, c.from, c.to, SPoint(3, 4));
    std::vector<SStrokeVertex> outline;
    AppendRoundSweep(outline, c.from, c.to, SPoint(3, 4), 2.0);
    ASSERT_EQ(hair.size(), c.angles.size() + 1);
    ASSERT_EQ(outline.size(), c.angles.size() + 1);
    for (std::size_t i = 0; i < c.angles.size(); ++i) {
      // Stepped tangents have unit length even when from does not: (-1, 0.01) is about 1.00005
      // long, yet cos(a) is expected here.
      EXPECT_NEAR(hair[i].tangent.x, std::cos(c.angles[i]), 1e-12);
      EXPECT_NEAR(hair[i].tangent.y, std::sin(c.angles[i]), 1e-12);
      EXPECT_EQ(hair[i].point.x, 3);
      EXPECT_EQ(hair[i].point.y, 4);
      EXPECT_NEAR(outline[i].tangent.x, 2 * std::cos(c.angles[i]), 1e-12);
      EXPECT_NEAR(outline[i].tangent.y, 2 * std::sin(c.angles[i]), 1e-12);
    }
    // The last sample carries the target direction itself.
    EXPECT_EQ(hair.back().tangent.x, c.to.x);
    EXPECT_EQ(hair.back().tangent.y, c.to.y);
    EXPECT_EQ(outline.back().tangent.x, 2 * c.to.x);
    EXPECT_EQ(outline.back().tangent.y, 2 * c.to.y);
  }
}

TEST(RoundSweep, OutlineVertexRibsPassThroughTheCentre) {
  std::vector<SStrokeVertex> outline;
  AppendRoundSweep(outline, SPoint(1, 0), SPoint(0, -1), SPoint(1, 1), 0.5);
  ASSERT_GE(outline.size(), 2u);
  // For the start direction (1, 0) at half width 0.5 the tangent is (0.5, 0), so left is (1, 1.5)
  // and right is (1, 0.5).
  for (const SStrokeVertex& v : outline) {
    // left = centre + n(h), right = centre - n(h), n(x, y) = (-y, x).
    EXPECT_DOUBLE_EQ(v.left.x, 1 - v.tangent.y);
    EXPECT_DOUBLE_EQ(v.left.y, 1 + v.tangent.x);
    EXPECT_DOUBLE_EQ(v.right.x, 1 + v.tangent.y);
    EXPECT_DOUBLE_EQ(v.right.y, 1 - v.tangent.x);
    EXPECT_EQ(v.centre.x, 1);
    EXPECT_EQ(v.centre.y, 1);
  }
}

TEST(RoundSweep, NonFiniteDirectionsEndAtOnce) {
  std::vector<SHairlineVertex> hair;
  // A NaN start must not keep the stepping going: one sample is expected, as for equal directions.
  AppendRoundSweep(hair, SPoint(NAN, 0), SPoint(1, 0), SPoint(0, 0));
  EXPECT_EQ(hair.size(), 1u);
}

}  // namespace
