// Caps and joins of the outline generator: the exact figures.
#include <gtest/gtest.h>

#include <cmath>

#include "StrokeTestHelpers.h"

using namespace Korv;
using namespace StrokeTest;

namespace {

// Checks the segments that the outline generator appends for a single cap or join at the origin,
// with unit direction vectors. Each test builds a Rig, calls AddCap or AddJoin and compares the
// segments read back with a figure worked out by hand. The figures start at the centre point and
// keep one winding, for left and right turns alike. Order matters where the one-shot limit is
// used: LimitNextJoin comes before the join it is to cut, and the flag lives on until a miter join
// reads it.
constexpr double kRootTwoLessOne = 0.41421356237309503;

// Expects one Move followed by Lines and no closing segment; an empty list of points means that
// nothing may have been appended.
void ExpectPolyline(const std::vector<Seg>& segments, const std::vector<SPoint>& points, double tolerance) {
  // ASSERT leaves only this helper, but that is enough to keep the loop from indexing past the
  // shorter list.
  ASSERT_EQ(segments.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(segments[i].type, i == 0 ? SegmentMove : SegmentLine) << i;
    ASSERT_EQ(segments[i].v.size(), 2u);
    EXPECT_NEAR(segments[i].v[0], points[i].x, tolerance) << i;
    EXPECT_NEAR(segments[i].v[1], points[i].y, tolerance) << i;
  }
}

// The first side point is v turned by a quarter, (-v.y, v.x): (0, 1) for v = (1, 0) and (0, -1)
// for v = (-1, 0). Reversing v therefore turns the whole figure and keeps its winding.
TEST(CapsJoins, CapTable) {
  struct Case {
    const char* name;
    int cap;
    SPoint v;
    std::vector<SPoint> figure;
  };
  const Case cases[] = {
      {"flat", 0, {1, 0}, {}},
      {"none", 4, {1, 0}, {}},
      {"square", 2, {1, 0}, {{0, 0}, {0, 1}, {1, 1}, {1, -1}, {0, -1}}},
      {"triangle", 3, {1, 0}, {{0, 0}, {0, 1}, {1, 0}, {0, -1}}},
      {"square at a start", 2, {-1, 0}, {{0, 0}, {0, -1}, {-1, -1}, {-1, 1}, {0, 1}}},
      {"triangle at a start", 3, {-1, 0}, {{0, 0}, {0, -1}, {-1, 0}, {0, 1}}},
  };
  for (bool isDouble : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Rig rig(0, isDouble);
      const SPoint at(0, 0);
      ASSERT_EQ(rig.generator->AddCap(&c.cap, &at, &c.v), S_OK);
      // The tight tolerance also holds for floats, because the figures consist of 0, 1 and -1,
      // which a float stores exactly.
      ExpectPolyline(rig.Segments(), c.figure, 1e-15);
    }
  }
}

// The half circle is two cubic quarters, from (0, 1) over (1, 0) to (0, -1).
TEST(CapsJoins, RoundCap) {
  Rig rig(0, true);
  const int cap = 1;
  const SPoint at(0, 0), v(1, 0);
  ASSERT_EQ(rig.generator->AddCap(&cap, &at, &v), S_OK);
  const auto s = rig.Segments();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].type, SegmentMove);
  EXPECT_EQ(s[1].type, SegmentLine);
  EXPECT_NEAR(s[1].v[0], 0, 1e-15);
  EXPECT_NEAR(s[1].v[1], 1, 1e-15);
  // The usual control distance for a quarter circle, 4/3 of (root 2 less 1), cut to seven digits;
  // hence the tolerance of 1e-7 below.
  const double k = 0.5522847;
  const std::vector<double> first = {k, 1, 1, k, 1, 0}, second = {1, -k, k, -1, 0, -1};
  ASSERT_EQ(s[2].type, SegmentCBez);
  ASSERT_EQ(s[3].type, SegmentCBez);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(s[2].v[i], first[i], 1e-7) << i;
    EXPECT_NEAR(s[3].v[i], second[i], 1e-7) << i;
  }
}

TEST(CapsJoins, CapCodes) {
  Rig rig(0, true);
  const SPoint at(0, 0), v(1, 0);
  const int bad[] = {5, -1};
  for (int cap : bad) EXPECT_EQ(rig.generator->AddCap(&cap, &at, &v), E_INVALIDARG);
  // A refused cap must not leave a part of its figure behind.
  EXPECT_TRUE(rig.Segments().empty());
  // Without Initialize there is no buffer to write to, so even valid caps and joins answer
  // E_PENDING.
  CComPtr<IStrokeSegmentGenerator> fresh;
  ASSERT_EQ(CreateStrokeSegmentGenerator<float>(0, &fresh), S_OK);
  const int cap = 1;
  EXPECT_EQ(fresh->AddCap(&cap, &at, &v), E_PENDING);
  EXPECT_EQ(fresh->AddJoin(&at, &v, &v), E_PENDING);
}

// In a left turn the outer side is the other one, so the figure starts at the outgoing edge and
// ends at the incoming one, which keeps the winding of a right turn. At a reversal the miter
// extends as far as the limit: x is 10 for limit 10 and 3 for limit 3.
TEST(CapsJoins, JoinTable) {
  struct Case {
    const char* name;
    int join;
    double limit;
    bool limited;
    SPoint in, out;
    std::vector<SPoint> figure;
  };
  // The cut miter loses its tip along the line x + y = root 2, at distance 1 from the centre. It
  // meets the edge y = 1 at x = 0.41421, which is r.
  const double r = kRootTwoLessOne;
  const Case cases[] = {
      {"miter", 0, 10, false, {1, 0}, {0, -1}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
      {"miter one-shot", 0, 10, true, {1, 0}, {0, -1}, {{0, 0}, {0, 1}, {r, 1}, {1, r}, {1, 0}}},
      {"miter limit 1", 0, 1, false, {1, 0}, {0, -1}, {{0, 0}, {0, 1}, {r, 1}, {1, r}, {1, 0}}},
      {"miter left turn", 0, 10, false, {1, 0}, {0, 1}, {{0, 0}, {1, 0}, {1, -1}, {0, -1}}},
      {"bevel", 1, 10, false, {1, 0}, {0, -1}, {{0, 0}, {0, 1}, {1, 0}}},
      {"bevel left turn", 1, 10, false, {1, 0}, {0, 1}, {{0, 0}, {1, 0}, {0, -1}}},
      {"miter straight", 0, 10, false, {1, 0}, {1, 0}, {}},
      {"bevel straight", 1, 10, false, {1, 0}, {1, 0}, {}},
      {"round straight", 2, 10, false, {1, 0}, {1, 0}, {}},
      {"miter reversal", 0, 10, false, {1, 0}, {-1, 0}, {{0, 0}, {0, 1}, {10, 1}, {10, -1}, {0, -1}}},
      {"miter reversal limit 3", 0, 3, false, {1, 0}, {-1, 0}, {{0, 0}, {0, 1}, {3, 1}, {3, -1}, {0, -1}}},
      {"bevel reversal", 1, 10, false, {1, 0}, {-1, 0}, {}},
      // A reversal whose cross product is a rounding residue above 0 keeps the
      // order of the exact reversal, so the figure still winds the common way.
      {"miter near reversal", 0, 2, false, {1, 0}, {-1, 1e-13}, {{0, 0}, {0, 1}, {2, 1}, {2, -1}, {0, -1}}},
  };
  for (bool isDouble : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Rig rig(0, isDouble, c.join, c.limit);
      // Has to precede AddJoin, as it acts on the join that follows.
      if (c.limited) rig.generator->LimitNextJoin();
      const SPoint at(0, 0);
      ASSERT_EQ(rig.generator->AddJoin(&at, &c.in, &c.out), S_OK);
      // Floats need the wider tolerance because r has no exact float value.
      ExpectPolyline(rig.Segments(), c.figure, isDouble ? 1e-12 : 1e-7);
    }
  }
}

// The outer side is one elliptical arc with unit radii. The cases differ only in where the line
// leads and where the arc ends; a left turn swaps the roles of the two edges, as in the polygon
// joins.
TEST(CapsJoins, RoundJoins) {
  struct Case {
    const char* name;
    SPoint in, out, lineTo, arcTo;
  };
  const Case cases[] = {
      {"right turn", {1, 0}, {0, -1}, {0, 1}, {1, 0}},
      {"left turn", {1, 0}, {0, 1}, {1, 0}, {0, -1}},
      {"reversal", {1, 0}, {-1, 0}, {0, 1}, {0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(0, true, 2);
    const SPoint at(0, 0);
    ASSERT_EQ(rig.generator->AddJoin(&at, &c.in, &c.out), S_OK);
    const auto s = rig.Segments();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].type, SegmentMove);
    EXPECT_EQ(s[1].type, SegmentLine);
    EXPECT_NEAR(s[1].v[0], c.lineTo.x, 1e-15);
    EXPECT_NEAR(s[1].v[1], c.lineTo.y, 1e-15);
    EXPECT_EQ(s[2].type, SegmentElliptArc);
    ASSERT_EQ(s[2].v.size(), 7u);
    // The first five values are the same for each turn, and the last two are the end point of the
    // arc.
    EXPECT_EQ(s[2].v[0], 1);
    EXPECT_EQ(s[2].v[1], 1);
    EXPECT_EQ(s[2].v[2], 0);
    EXPECT_EQ(s[2].v[3], 0);
    EXPECT_EQ(s[2].v[4], 0);
    EXPECT_NEAR(s[2].v[5], c.arcTo.x, 1e-15);
    EXPECT_NEAR(s[2].v[6], c.arcTo.y, 1e-15);
  }
}

TEST(CapsJoins, OnlyMiterJoinsReadTheOneShotLimit) {
  Rig rig(0, true, 1, 10);
  const SPoint at(0, 0), in(1, 0), out(0, -1);
  rig.generator->LimitNextJoin();
  ASSERT_EQ(rig.generator->AddJoin(&at, &in, &out), S_OK);  // bevel: flag kept
  std::int32_t miter = 0;
  double limit = 10;
  // Initializing again on the same buffer changes the join from bevel to miter and appends after
  // the bevel's segments.
  ASSERT_EQ(rig.generator->Initialize(rig.buffer, &miter, &limit), S_OK);  // the flag keeps its value
  ASSERT_EQ(rig.generator->AddJoin(&at, &in, &out), S_OK);
  const auto s = rig.Segments();
  // The count tells whether the flag survived: a cut miter has 5 points, a full one 4, so a lost
  // flag would give 7 instead of 8.
  ASSERT_EQ(s.size(), 3u + 5u);  // bevel, then the cut miter
}

}  // namespace
