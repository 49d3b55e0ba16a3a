// The area sums of 8-bit pixels with alpha from the walk's cell lists (whose
// visible cells go through the sums' lanes) against the same walk stepped
// cell by cell into the plain sums: every sum bit for bit, over sources where
// a third of the pixels are transparent (alpha 0) and the rest of any alpha,
// with edges extended (every cell visited) or not (the lanes).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

#include "CAreaSampleWalkT.h"
#include "CColorSumsT.h"
#include "CSampleSourceT.h"
#include "SamplerFixture.h"

namespace KorvTest {
namespace {

using Korv::CAreaSampleStateT;
using Korv::CAreaSampleWalkT;
using Korv::ETileMode;
using Korv::SPixelBounds;
using Korv::SPoint;
using Korv::SRect;
using Sums = Korv::CColorSumsT<Korv::ColorA8, double>;

std::uint64_t SumBits(double v) { return std::bit_cast<std::uint64_t>(v); }

double AnywhereIn(std::mt19937& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

template <ETileMode Tile>
void CheckSums(unsigned seed, const char* format) {
  static_assert(Sums::SLanes::kTaken, "the lanes are what is checked");
  using Walk = CAreaSampleWalkT<Tile>;
  std::mt19937 rng(seed);
  for (int setup = 0; setup < 150; ++setup) {
    const std::uint32_t w = 1 + rng() % 30, h = 1 + rng() % 30;
    SSamplerSource src(format, w, h, rng() % 3, rng() % 4 == 0);
    for (std::uint32_t y = 0; y < h; ++y) {
      std::uint8_t* row = src.Image.Bytes() + static_cast<std::size_t>(y) * src.Image.Stride();
      for (std::uint32_t x = 0; x < w; ++x) {
        for (int c = 0; c < 3; ++c) row[4 * x + c] = static_cast<std::uint8_t>(1 + rng() % 255);
        row[4 * x + 3] = rng() % 3 == 0 ? 0 : static_cast<std::uint8_t>(rng() % 4 == 0 ? 255 : 1 + rng() % 255);
      }
    }
    const SPixelBounds bounds{0, static_cast<std::int32_t>(w) - 1, 0, static_cast<std::int32_t>(h) - 1};
    const SRect tile(AnywhereIn(rng, -3.0, w), AnywhereIn(rng, -3.0, h), AnywhereIn(rng, 0.5, w + 3.0),
                     AnywhereIn(rng, 0.5, h + 3.0));
    const std::int32_t extentX = 2 + static_cast<std::int32_t>(rng() % 40);
    const std::int32_t extentY = 2 + static_cast<std::int32_t>(rng() % 40);
    const SPoint scale(AnywhereIn(rng, 0.1, 6), AnywhereIn(rng, 0.1, 6));
    const CAreaSampleStateT<Tile> state(0, bounds, tile, rng() % 2, rng() % 2, scale, extentX, extentY,
                                        src.PixelsFor<4>());
    typename Walk::Scratch scratch;
    double x = AnywhereIn(rng, -10.0, w + 10.0), y = AnywhereIn(rng, -10.0, h + 10.0);
    const double dx = AnywhereIn(rng, -3.0, 3.0), dy = rng() % 2 == 0 ? 0.0 : AnywhereIn(rng, -2.0, 2.0);
    for (int i = 0; i < 30; ++i, x += dx, y += dy) {
      for (const bool extend : {false, true}) {
        Sums listed, stepped;
        listed.EdgeExtend = extend;
        stepped.EdgeExtend = extend;
        Walk::Run(state, scratch, x, y, x - 0.5, y - 0.5, listed);
        Walk::RunStepping(state, x, y, x - 0.5, y - 0.5, stepped);
        const auto where = [&] {
          return testing::Message() << format << " setup " << setup << ", sample " << i << ", extend " << extend;
        };
        for (int c = 0; c < 3; ++c) ASSERT_EQ(SumBits(listed.Color[c]), SumBits(stepped.Color[c])) << where() << ", colour " << c;
        ASSERT_EQ(SumBits(listed.ColorWeight), SumBits(stepped.ColorWeight)) << where();
        ASSERT_EQ(SumBits(listed.Alpha), SumBits(stepped.Alpha)) << where();
        ASSERT_EQ(SumBits(listed.Total), SumBits(stepped.Total)) << where();
      }
    }
  }
}

TEST(SamplingAreaWalkSums, NoneLanesMatchThePlainSums) { CheckSums<ETileMode::None>(21, "bgra8"); }
TEST(SamplingAreaWalkSums, FlipYLanesMatchThePlainSums) { CheckSums<ETileMode::FlipY>(22, "rgba8"); }

}  // namespace
}  // namespace KorvTest
