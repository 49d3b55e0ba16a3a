/*
 * Checks the bounding box of a stroked path as a sink computes it while the path feeds it
 * segments. A test fills a path builder, gives the sink a transform and optionally a miter join,
 * and compares the box from GetBounds. Without a miter join the box is just the union of the
 * segments; with one, the join tips widen it, while open ends stay unwidened. The table runs in
 * double and float, the other tests in double alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CPathT.h"
#include "CStrokeBoundsSinkT.h"
#include "TestHelpers.h"

using namespace Korv;
using namespace PathTest;

namespace {

// One row: the path, the stroke settings, the transform and the expected box. Thickness and limit
// have no effect when mitered is false, because the sink is then not told of them.
struct Case {
  const char* name;
  std::vector<Seg> path;
  bool mitered;
  double thickness, miterLimit;
  CTransformT<double> m;
  double left, top, right, bottom;
};

// A diagonal's right-angle tip lies half the thickness times the square root of 2 from the join:
// for thickness 2 at (10, 10), the bottom is 10 + kR2.
const double kR2 = std::sqrt(2.0);
const double kS3 = std::sin(3 * M_PI / 180), kC3 = std::cos(3 * M_PI / 180);

// Runs a row in the precision T. The expected values are doubles, so float gets the wider
// tolerance of 1e-4 instead of 1e-9.
template <class T>
void CheckCase(const Case& c) {
  CPathBuilderT<T> store;
  Fill(store, c.path);
  CStrokeBoundsSinkT<T> sink{CTransformT<T>(c.m)};
  if (c.mitered) sink.SetMiterJoin(c.thickness, c.miterLimit);
  const auto b = CPathT<T>(store).GetBounds(sink);
  const double tol = sizeof(T) == 4 ? 1e-4 : 1e-9;
  EXPECT_NEAR(b.Left, c.left, tol);
  EXPECT_NEAR(b.Top, c.top, tol);
  EXPECT_NEAR(b.Right, c.right, tol);
  EXPECT_NEAR(b.Bottom, c.bottom, tol);
}

}  // namespace

TEST(StrokeBounds, JoinTable) {
  const CTransformT<double> id;
  const std::vector<Seg> corner = {{0, {0, 0}}, {2, {10, 0}}, {2, {10, 10}}};
  const std::vector<Seg> diagonal = {{0, {0, 0}}, {2, {10, 10}}, {2, {20, 0}}};
  const std::vector<Seg> reverse = {{0, {0, 0}}, {2, {10, 0}}, {2, {0, 0}}};
  const Case cases[] = {
      {"bevel or round: union of segments", corner, false, 2, 10, id, 0, 0, 10, 10},
      {"tip (11, -1)", corner, true, 2, 10, id, 0, -1, 11, 10},
      {"tip below the limit", diagonal, true, 2, 10, id, 0, 0, 20, 10 + kR2},
      {"cut miter", diagonal, true, 2, 1, id, 0, 0, 20, 11},
      {"reversal", reverse, true, 2, 10, id, 0, -1, 20, 1},
      {"collinear", {{0, {0, 0}}, {2, {5, 0}}, {2, {10, 0}}}, true, 2, 10, id, 0, 0, 10, 0},
      {"unstroked neighbour", {{0, {0, 0}}, {2, {10, 0}}, {0x82, {10, 10}}}, true, 2, 10, id, 0, 0, 10, 10},
      {"zero-length line", {{0, {0, 0}}, {2, {10, 0}}, {2, {10, 0}}, {2, {10, 10}}}, true, 2, 10, id, 0, 0, 10, 10},
      {"closed triangle", {{0, {0, 0}}, {2, {10, 0}}, {2, {10, 10}}, {1, {}}}, true, 2, 10, id, -1 - kR2, -1, 11,
       11 + kR2},
      {"closed triangle, explicit last line", {{0, {0, 0}}, {2, {10, 0}}, {2, {10, 10}}, {2, {0, 0}}, {1, {}}}, true, 2,
       10, id, -1 - kR2, -1, 11, 11 + kR2},
      {"first segment unstroked: no closing join", {{0, {0, 0}}, {0x82, {10, 0}}, {2, {10, 10}}, {1, {}}}, true, 2, 10,
       id, 0, 0, 11, 11 + kR2},
      // The segment's path-space box (its end (0, 0) and the join's extent
      // [10, 20] x [-1, 1]) is transformed corner by corner: the corners (0, 1)
      // and (0, -1) set the left and top, though no stroke reaches them.
      {"rotated reversal", reverse, true, 2, 10, CTransformT<double>(kC3, kS3, -kS3, kC3, 0, 0), -kS3, -kC3,
       20 * kC3 + kS3, 20 * kS3 + kC3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckCase<double>(c);
    CheckCase<float>(c);
  }
}

TEST(StrokeBounds, EmptyPathLeavesBoundsEmpty) {
  CPathBuilderT<double> store;
  CStrokeBoundsSinkT<double> sink{CTransformT<double>()};
  sink.SetMiterJoin(2, 10);
  const SBounds b = CPathT<double>(store).GetBounds(sink);
  // Left above Right marks a box that nothing was added to; setting a miter join must not widen it
  // by itself.
  EXPECT_GT(b.Left, b.Right);
}

TEST(StrokeBounds, ArcTangentsJoinAtTheirEnds) {
  // The lower half circle arrives at (-1, 0) heading along +y; the line then
  // turns towards +x: the tip of that right-angle join is (-2, 1) for hw 1.
  CPathBuilderT<double> store;
  Fill(store, {{0, {1, 0}}, {8, {1, 1, 0, 0, 0, -1, 0}}, {2, {5, 0}}});
  CStrokeBoundsSinkT<double> sink{CTransformT<double>()};
  sink.SetMiterJoin(2, 10);
  const SBounds b = CPathT<double>(store).GetBounds(sink);
  // Left -2 and bottom 1 come from the join tip, top -1 from the arc's extreme at (0, -1), and
  // right 5 from the line's open end, which gets no extra half thickness.
  EXPECT_NEAR(b.Left, -2, 1e-9);
  EXPECT_NEAR(b.Top, -1, 1e-9);
  EXPECT_NEAR(b.Right, 5, 1e-9);
  EXPECT_NEAR(b.Bottom, 1, 1e-9);
}
