// The gray 8-bit strategies: the typed strategy suite over Gray8, and the
// axis rules' tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "CTileAxisT.h"
#include "Gray8SamplerStrategies.h"
#include "SamplerStrategySuite.h"

namespace KorvTest {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(Gray8Sampler, SamplerStrategies, Korv::Gray8);

TEST(Gray8Sampler, AxisRuleTables) {
  using Wrap = Korv::CTileAxisT<Korv::EAxisRule::Wrap>;
  using Mirror = Korv::CTileAxisT<Korv::EAxisRule::Mirror>;
  // Map takes this flag in both its whole and its fractional form, but these tables check only the
  // mapped position.
  bool odd = false;
  const int wrap4[] = {3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1};
  for (int v = -5; v <= 5; ++v) EXPECT_EQ(Wrap::Map(std::int64_t{v}, 0, 4, odd), wrap4[v + 5]) << v;
  // A mirrored tile repeats its edge pixel at the seam: in an odd tile the pixel is 3 - (v mod 4),
  // so -1 gives 0 and 4 gives 3.
  const int mirror4[] = {3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0, 0};
  for (int v = -5; v <= 8; ++v) EXPECT_EQ(Mirror::Map(std::int64_t{v}, 0, 4, odd), mirror4[v + 5]) << v;
  const int mirror3[] = {2, 2, 1, 0, 0, 1, 2, 2, 1, 0, 0};
  for (int v = -4; v <= 6; ++v) EXPECT_EQ(Mirror::Map(std::int64_t{v}, 0, 3, odd), mirror3[v + 4]) << v;
  const int wrap3[] = {2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0};
  for (int v = -4; v <= 6; ++v) EXPECT_EQ(Wrap::Map(std::int64_t{v}, 0, 3, odd), wrap3[v + 4]) << v;

  struct SCase {
    // In an odd tile the mirror is 9 - offset, held at 0: 12.5 has offset 2.5 and gives 6.5, while
    // 19.5 has offset 9.5 and gives 0, not -0.5.
    double v, wrapped, mirrored;
  };
  // Tile {0, 10}: the wrap, and the mirror (which is also the fold).
  const SCase cases[] = {{-0.25, 9.75, 0.0},  {-10.5, 9.5, 9.5}, {10, 0, 9},       {25, 5, 5},     {12.5, 2.5, 6.5},
                         {19.5, 9.5, 0},      {-0.5, 9.5, 0},    {-10, 0, 9},      {9.5, 9.5, 9.5}, {10.4, 0.4, 8.6},
                         {20, 0, 0},          {25.25, 5.25, 5.25}};
  for (const SCase& c : cases) {
    double mapped = 0;
    ASSERT_TRUE(Wrap::Map(c.v, 0.0, 10.0, mapped, odd));
    // The tolerance is for inputs such as 10.4, which binary fractions cannot hold exactly.
    EXPECT_NEAR(mapped, c.wrapped, 1e-12) << c.v;
    ASSERT_TRUE(Mirror::Map(c.v, 0.0, 10.0, mapped, odd));
    EXPECT_NEAR(mapped, c.mirrored, 1e-12) << c.v;
  }
  double mapped = 0;
  // Map reports a position it cannot place by returning false: here one 1e15 tiles away, and a
  // NaN.
  EXPECT_FALSE(Wrap::Map(1e15, 0.0, 1.0, mapped, odd));
  EXPECT_FALSE(Wrap::Map(std::nan(""), 0.0, 1.0, mapped, odd));
}

}  // namespace
}  // namespace KorvTest
