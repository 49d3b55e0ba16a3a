// The gray 8-bit render loops: the typed loop suite over Gray8, and tile mode
// None's narrowing to the source rectangle's last column and row.
#include <gtest/gtest.h>

#include <climits>

#include "Gray8SamplerStrategies.h"
#include "SamplerLoopSuite.h"

namespace KorvTest {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(Gray8Loop, SamplerLoop, Korv::Gray8);

TEST(Gray8Loop, NoneNarrowsToTheSourceRectangle) {
  struct SCase {
    int mode;
    SRasterRect source;
    std::int32_t minX, maxX, minY, maxY;
  };
  const SCase cases[] = {
      {0, {10, 10, 20, 20}, 10, 29, 10, 29},
      {1, {10, 10, 20, 20}, 0, 99, 0, 99},
      {0, {90, 90, 20, 20}, 90, 99, 90, 99},
      {0, {5, 6, INT_MAX, INT_MAX}, 5, 99, 6, 99},
      {0, {INT_MAX, INT_MIN, INT_MAX, INT_MAX}, INT_MAX, 99, 0, -2},
  };
  for (const SCase& c : cases) {
    SLoopRig rig("gray8", 100, 100, c.mode, SRect(0, 0, 50.5, 50), c.source);
    rig.Source.Image.Fill({60});
    const auto ren = Render(rig, Line(40, {{38, 3}}));
    ExpectReadRange(rig.Sampler, c.minX, c.maxX, c.minY, c.maxY);
    // Pixel (39, 40) samples the area from (38.5, 40) over 1 x 1.
    const bool readable = 38 >= c.minX && 39 <= c.maxX && 40 >= c.minY && 40 <= c.maxY;
    EXPECT_EQ(ren.Blends[0].Colors[2], readable ? 60 : 0) << c.mode << ", " << c.source.x;
    EXPECT_EQ(ren.Blends[0].Colors[3], readable ? 255 : 0);
  }
}

}  // namespace
}  // namespace KorvTest
