// The area walk from per-axis cell lists against the same walk stepped cell by
// cell: the same visits (pixel, weight bit for bit, inside or outside) in the
// same order, over random sources, read boxes, tiles of any fraction (tiny
// ones included), footprints and positions off any grid, with the rows of one
// span's start kept from sample to sample as the render loops keep them, and
// the same inside visits for visitors whose outside visits change nothing.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "CAreaSampleWalkT.h"
#include "SamplerFixture.h"

namespace KorvTest {
namespace {

using Korv::CAreaSampleStateT;
using Korv::CAreaSampleWalkT;
using Korv::ETileMode;
using Korv::SPixelBounds;
using Korv::SPoint;
using Korv::SRect;

struct SVisit {
  const std::uint8_t* Pixel;
  std::uint64_t Weight;
  bool Inside;
  bool operator==(const SVisit&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SVisit& v) {
  return os << "(" << static_cast<const void*>(v.Pixel) << ", " << std::bit_cast<double>(v.Weight)
            << (v.Inside ? ", in)" : ", out)");
}

struct CVisits {
  std::vector<SVisit> List;
  bool Skip = false;
  void Inside(const std::uint8_t* p, double w) { List.push_back({p, std::bit_cast<std::uint64_t>(w), true}); }
  void Outside(const std::uint8_t* p, double w) { List.push_back({p, std::bit_cast<std::uint64_t>(w), false}); }
};

// A visitor that declares its outside visits void.
struct CSkippingVisits : CVisits {
  bool SkipsOutside() const { return true; }
};

// Any double in [lo, hi), off the eighth grid most of the time.
double Anywhere(std::mt19937& rng, double lo, double hi) {
  return std::uniform_real_distribution<double>(lo, hi)(rng);
}

template <ETileMode Tile>
void CheckMode(unsigned seed) {
  using Walk = CAreaSampleWalkT<Tile>;
  std::mt19937 rng(seed);
  for (int setup = 0; setup < 200; ++setup) {
    const std::uint32_t w = 1 + rng() % 40, h = 1 + rng() % 40;
    SSamplerSource src("gray8", w, h, rng() % 3, rng() % 4 == 0);
    SPixelBounds bounds{0, static_cast<std::int32_t>(w) - 1, 0, static_cast<std::int32_t>(h) - 1};
    if (Tile == ETileMode::None && rng() % 2) {
      bounds.MinX = static_cast<std::int32_t>(rng() % w);
      bounds.MaxX = bounds.MinX + static_cast<std::int32_t>(rng() % (w - bounds.MinX));
      bounds.MinY = static_cast<std::int32_t>(rng() % h);
      bounds.MaxY = bounds.MinY + static_cast<std::int32_t>(rng() % (h - bounds.MinY));
    }
    // Tiles from a fifth of a pixel to past the image, some on whole pixels.
    const bool whole = rng() % 4 == 0;
    const auto size = [&](std::uint32_t n) {
      const double v = rng() % 8 == 0 ? Anywhere(rng, 0.2, 1.5) : Anywhere(rng, 0.5, n + 3.0);
      return whole ? std::ceil(v) : v;
    };
    const auto origin = [&](std::uint32_t n) {
      const double v = Anywhere(rng, -3.0, n);
      return whole ? std::floor(v) : v;
    };
    const SRect tile(origin(w), origin(h), size(w), size(h));
    const std::int32_t extentX = 2 + static_cast<std::int32_t>(rng() % (rng() % 5 == 0 ? 60 : 12));
    const std::int32_t extentY = 2 + static_cast<std::int32_t>(rng() % (rng() % 5 == 0 ? 60 : 12));
    const SPoint scale(Anywhere(rng, 0.1, 6), Anywhere(rng, 0.1, 6));
    const CAreaSampleStateT<Tile> state(0, bounds, tile, rng() % 2, rng() % 2, scale, extentX, extentY,
                                        src.PixelsFor<4>());
    typename Walk::Scratch scratch;
    typename Walk::Scratch skipScratch;
    // A span: the position stepped as the render loops step it, its rows
    // level (kept from sample to sample) or sloping.
    double x = Anywhere(rng, -30.0, w + 30.0), y = Anywhere(rng, -30.0, h + 30.0);
    const double dx = rng() % 3 == 0 ? 1.0 : Anywhere(rng, -4.0, 4.0);
    const double dy = rng() % 2 == 0 ? 0.0 : Anywhere(rng, -2.0, 2.0);
    const double offX = Anywhere(rng, 0.0, 8.0), offY = Anywhere(rng, 0.0, 8.0);
    for (int i = 0; i < 40; ++i, x += dx, y += dy) {
      CVisits stepped, listed;
      CSkippingVisits skipped;
      Walk::RunStepping(state, x, y, x - offX, y - offY, stepped);
      Walk::Run(state, scratch, x, y, x - offX, y - offY, listed);
      Walk::Run(state, skipScratch, x, y, x - offX, y - offY, skipped);
      ASSERT_EQ(listed.List, stepped.List) << "setup " << setup << ", sample " << i << " at (" << x << ", " << y << ")";
      // A walk may leave out outside visits for such a visitor, never an
      // inside one, and never changes the order.
      const auto insideOf = [](const std::vector<SVisit>& list) {
        std::vector<SVisit> inside;
        for (const SVisit& v : list)
          if (v.Inside) inside.push_back(v);
        return inside;
      };
      ASSERT_EQ(insideOf(skipped.List), insideOf(stepped.List)) << "setup " << setup << ", sample " << i;
    }
  }
}

TEST(SamplingAreaWalkCells, NoneMatchesTheSteppedWalk) { CheckMode<ETileMode::None>(11); }
TEST(SamplingAreaWalkCells, TileMatchesTheSteppedWalk) { CheckMode<ETileMode::Tile>(12); }
TEST(SamplingAreaWalkCells, FlipXMatchesTheSteppedWalk) { CheckMode<ETileMode::FlipX>(13); }
TEST(SamplingAreaWalkCells, FlipYMatchesTheSteppedWalk) { CheckMode<ETileMode::FlipY>(14); }
TEST(SamplingAreaWalkCells, FlipXYMatchesTheSteppedWalk) { CheckMode<ETileMode::FlipXY>(15); }

}  // namespace
}  // namespace KorvTest
