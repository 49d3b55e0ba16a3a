// The point buffers' combination by coverage and their area comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "CPointBufferT.h"
#include "CoverageTestSupport.h"
#include "FakePointBuffer.h"

using namespace Korv;
using namespace CoverageTest;

namespace {

// Modes 0 to 2 pick their own method and every other value falls through to CombineBoth, so an
// invalid mode cannot be tested through here; the Codes test calls Combine directly for that.
HRESULT CallMode(IPointBuffer* a, int mode, IPointBuffer* b, IPointBuffer** out) {
  switch (mode) {
    case 0: return a->CombineThisOnly(b, out);
    case 1: return a->CombineOtherOnly(b, out);
    case 2: return a->CombineNeither(b, out);
    default: return a->CombineBoth(b, out);
  }
}

// The figures are read before the result is released, so callers hold no reference to it. A failed
// call is recorded as a test failure and, with no result, yields an empty list.
std::vector<Figure> Combine(IPointBuffer* a, IPointBuffer* b, int mode) {
  IPointBuffer* out = nullptr;
  EXPECT_EQ(CallMode(a, mode, b, &out), S_OK) << mode;
  // EXPECT_EQ does not leave the function, so a null result has to be caught before it is used.
  if (out == nullptr) return {};
  EXPECT_EQ(out->GetPrecision(), a->GetPrecision());
  std::vector<Figure> figures = FiguresOf(out);
  out->Release();
  return figures;
}

// A set ignores start vertex, direction and repeats, so tests that need an exact vertex count
// check the figure's size as well.
std::set<Pt> Corners(const std::vector<Figure>& figures) {
  std::set<Pt> out;
  for (const Figure& f : figures) out.insert(f.begin(), f.end());
  return out;
}

// The modulo also compares the last vertex with the first. Scaling by 65536, a power of two, is
// exact in a double here, so a coordinate passes only as a multiple of 1/65536: 0.5 gives 32768,
// while 0.1 gives 6553.6 and fails.
void ExpectClean(const std::vector<Figure>& figures) {
  for (const Figure& f : figures) {
    for (std::size_t i = 0; i < f.size(); ++i) {
      EXPECT_NE(f[i], f[(i + 1) % f.size()]) << "equal consecutive vertices";
      EXPECT_EQ(f[i].first * 65536, std::round(f[i].first * 65536));
      EXPECT_EQ(f[i].second * 65536, std::round(f[i].second * 65536));
    }
  }
}

}  // namespace

TEST(PointBufferCombine, OverlappingSquares) {
  for (int precision : {0, 1}) {
    Buffer a(precision, Rect(0, 0, 10, 10)), b(precision, Rect(5, 5, 15, 15));
    const std::vector<Figure> both = Combine(a.get(), b.get(), 3);
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(Corners(both), (std::set<Pt>{{5, 5}, {10, 5}, {10, 10}, {5, 10}}));
    const std::vector<Figure> thisOnly = Combine(a.get(), b.get(), 0);
    ASSERT_EQ(thisOnly.size(), 1u);
    EXPECT_EQ(thisOnly[0].size(), 6u);
    // 100 less the 5 by 5 overlap leaves 75. The sign depends on the direction the figure runs,
    // hence fabs.
    EXPECT_NEAR(std::fabs(SignedArea(thisOnly)), 75, 1e-9);
    EXPECT_EQ(Corners(thisOnly), (std::set<Pt>{{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}}));
    const std::vector<Figure> otherOnly = Combine(a.get(), b.get(), 1);
    ASSERT_EQ(otherOnly.size(), 1u);
    EXPECT_EQ(otherOnly[0].size(), 6u);
    EXPECT_EQ(Corners(otherOnly), (std::set<Pt>{{15, 15}, {5, 15}, {5, 10}, {10, 10}, {10, 5}, {15, 5}}));
    const std::vector<Figure> neither = Combine(a.get(), b.get(), 2);
    ASSERT_EQ(neither.size(), 1u);
    // 100 + 100 - 25 = 175. Without fabs this also pins the direction of the cycle.
    EXPECT_NEAR(SignedArea(neither), 175, 1e-9);  // the cycle around the union
    for (const auto& f : {both, thisOnly, otherOnly, neither}) ExpectClean(f);
  }
  // Disjoint: nothing covered by both, and no error.
  Buffer a(1, Rect(0, 0, 1, 1)), b(1, Rect(3, 3, 4, 4));
  EXPECT_TRUE(Combine(a.get(), b.get(), 3).empty());
  // Off-grid corners come back on the grid; arcs as lines.
  Buffer c(1, Rect(0.1, 0.1, 2.1, 2.1));
  Buffer round(1, {{0, {0, 1}}, {8, {1, 1, 0, 0, 1, 2, 1}}, {8, {1, 1, 0, 0, 1, 0, 1}}, {1, {}}});
  const std::vector<Figure> both = Combine(c.get(), round.get(), 3);
  ASSERT_FALSE(both.empty());
  ExpectClean(both);
  // The two half circles make a circle of radius 1 about (1, 1); a count above 8 shows that they
  // came back as runs of short lines.
  EXPECT_GT(both[0].size(), 8u);
}

TEST(PointBufferCombine, Codes) {
  Buffer f(0, Rect(0, 0, 1, 1)), d(1, Rect(0, 0, 1, 1));
  for (int mode = 0; mode < 4; ++mode) {
    // A marker that is never dereferenced: if it is still there after the refused call, the out
    // parameter was not written.
    IPointBuffer* out = reinterpret_cast<IPointBuffer*>(0x1);
    EXPECT_EQ(CallMode(f.get(), mode, d.get(), &out), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)) << mode;
    EXPECT_EQ(out, reinterpret_cast<IPointBuffer*>(0x1));
    EXPECT_EQ(CallMode(d.get(), mode, nullptr, &out), E_POINTER);
    EXPECT_EQ(CallMode(d.get(), mode, d.get(), nullptr), E_POINTER);
  }
  CPointBufferT<double> part;
  IPointBuffer* out = nullptr;
  // 4 is the first value past the modes 0 to 3.
  EXPECT_EQ(part.Combine(4, d.get(), &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  // A buffer whose precision says float but that hands out nothing.
  FakePointBuffer failing(PointPrecisionDouble, {}, {}, E_ACCESSDENIED);
  // The fake reports the same precision as d, so the call gets past the mismatch refusal tested
  // above and must pass on the fake's own error.
  EXPECT_EQ(d->CombineBoth(&failing, &out), E_ACCESSDENIED);
}

TEST(PointBufferCombine, RandomStarPairsSplitTheirAreas) {
  std::mt19937 rng(3106);
  std::uniform_real_distribution<double> unit(0, 1);
  // Each vertex stays in the first 0.8 of its sector, so the angles rise strictly and neighbours
  // are at most 1.8 sectors apart: 129.6 degrees for the smallest n, 5. The polygon therefore
  // never crosses itself, and fabs(SignedArea) is the area it covers.
  auto star = [&](double cx, double cy) {
    std::vector<Pt> points;
    const int n = 5 + static_cast<int>(unit(rng) * 10);
    for (int i = 0; i < n; ++i) {
      const double angle = 6.283185307179586 * (i + 0.8 * unit(rng)) / n;
      const double r = (i % 2 ? 2 : 5) * (0.6 + 0.4 * unit(rng));
      points.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle)});
    }
    return points;
  };
  for (int i = 0; i < 100; ++i) {
    const std::vector<Pt> pa = star(unit(rng) * 4, unit(rng) * 4), pb = star(unit(rng) * 4, unit(rng) * 4);
    Buffer a(1, Polygon(pa)), b(1, Polygon(pb));
    const double areaA = std::fabs(SignedArea(pa)), areaB = std::fabs(SignedArea(pb));
    const double thisOnly = std::fabs(SignedArea(Combine(a.get(), b.get(), 0)));
    const double otherOnly = std::fabs(SignedArea(Combine(a.get(), b.get(), 1)));
    const double both = std::fabs(SignedArea(Combine(a.get(), b.get(), 3)));
    // Vertices move when they are rounded to the grid, so the areas cannot match exactly. The
    // bound is 128 * 2 / 65536, about 0.0039.
    const double tolerance = (4 * 5 * 2 * 3.2) * 2 / 65536;  // generous perimeter bound x 2 grid units
    // What a covers alone and what both cover must add up to a, whatever the shapes.
    EXPECT_NEAR(thisOnly + both, areaA, tolerance) << i;
    EXPECT_NEAR(otherOnly + both, areaB, tolerance) << i;
  }
}

TEST(PointBufferCombine, IsAreaEqual) {
  Buffer square(1, Polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}}));
  Buffer rotated(1, Polygon({{4, 4}, {0, 4}, {0, 0}, {4, 0}}));
  // Also 16 in size but one unit to the right, so comparing the area's number alone would wrongly
  // call it equal.
  Buffer shifted(1, Polygon({{1, 0}, {5, 0}, {5, 4}, {1, 4}}));
  Buffer asFloat(0, Polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}}));
  Buffer tenth(1, Polygon({{0.1, 0}, {4, 0}, {4, 4}, {0.1, 4}}));
  Buffer tenthFloat(0, Polygon({{0.1, 0}, {4, 0}, {4, 4}, {0.1, 4}}));
  EXPECT_TRUE(square->IsAreaEqual(rotated.get()));
  EXPECT_FALSE(square->IsAreaEqual(shifted.get()));
  // Mixed precisions are accepted here in both directions, while the Combine methods refuse them.
  EXPECT_TRUE(square->IsAreaEqual(asFloat.get()));
  EXPECT_TRUE(asFloat->IsAreaEqual(square.get()));
  // 0.1 as a float and as a double differ by about 1.5e-9, and both round to 6554 grid units.
  EXPECT_TRUE(tenth->IsAreaEqual(tenthFloat.get()));  // decided on the grid
  EXPECT_TRUE(square->IsAreaEqual(square.get()));
  EXPECT_FALSE(square->IsAreaEqual(nullptr));
  FakePointBuffer noData(PointPrecisionEmpty, {0, 0}, {0});
  EXPECT_FALSE(square->IsAreaEqual(&noData));
  // Two overlapping squares in one path count by the even-odd rule.
  Buffer overlapping(1, Join(Rect(0, 0, 10, 10), Rect(5, 5, 15, 15)));
  Buffer evenOddShape(1, Join(Polygon({{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}}),
                              Polygon({{10, 5}, {15, 5}, {15, 15}, {5, 15}, {5, 10}, {10, 10}})));
  // Even-odd drops the 5 by 5 overlap, leaving two L shapes of 75 each that touch at (10, 5) and
  // (5, 10).
  EXPECT_TRUE(overlapping->IsAreaEqual(evenOddShape.get()));
  EXPECT_FALSE(overlapping->IsAreaEqual(square.get()));
}
