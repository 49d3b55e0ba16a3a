// The hairline generator: centre lines only.
#include <gtest/gtest.h>

#include <cmath>

#include "CCBezCurveT.h"
#include "CElliptArcT.h"
#include "CLineCurveT.h"
#include "CQBezCurveT.h"
#include "StrokeTestHelpers.h"

using namespace Korv;
using namespace StrokeTest;

namespace {

// Checks that the hairline generator emits the centre line alone, whatever width it is given.
// Lines and curves handed to AddLine and AddCurve come back as segments read from the Rig, while
// caps and joins are accepted but add nothing. The later tests cover curves: the accuracy of a
// sampled arc, pieces without length, and a cusp. As with the outline generator, calls before
// Initialize answer E_PENDING.
TEST(HairlineSegments, LineIgnoresTheWidth) {
  for (double w : {0.0, 0.5, 100.0}) {
    Rig rig(1, true);
    CLineCurveT<double> line(SPoint(0, 0), SPoint(4, 3));
    const double t0 = 0, t1 = 1;
    ASSERT_EQ(rig.generator->AddLine(&line, &t0, &t1, &w), S_OK);
    const auto s = rig.Segments();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].type, SegmentMove);
    EXPECT_EQ(s[0].v, (std::vector<double>{0, 0}));
    EXPECT_EQ(s[1].type, SegmentLine);
    EXPECT_EQ(s[1].v, (std::vector<double>{4, 3}));
  }
}

TEST(HairlineSegments, CapsAndJoinsAppendNothing) {
  for (std::int32_t join : {0, 1, 2}) {
    Rig rig(1, false, join);
    const SPoint at(1, 1), v(1, 0), u(0, 1);
    // Codes 0 to 4 are valid and succeed without output; 5 is still refused, so the argument check
    // runs even though nothing is drawn.
    for (int cap = 0; cap <= 4; ++cap) EXPECT_EQ(rig.generator->AddCap(&cap, &at, &v), S_OK);
    const int bad = 5;
    EXPECT_EQ(rig.generator->AddCap(&bad, &at, &v), E_INVALIDARG);
    // Asking for a cut join has no visible effect either, since the join below appends nothing.
    rig.generator->LimitNextJoin();
    EXPECT_EQ(rig.generator->AddJoin(&at, &v, &u), S_OK);
    EXPECT_TRUE(rig.Segments().empty());
  }
  CComPtr<IStrokeSegmentGenerator> fresh;
  ASSERT_EQ(CreateStrokeSegmentGenerator<double>(1, &fresh), S_OK);
  const SPoint at(0, 0), v(1, 0);
  const int cap = 0;
  const double t0 = 0, t1 = 1, w = 1;
  CLineCurveT<double> line(at, v);
  EXPECT_EQ(fresh->AddCap(&cap, &at, &v), E_PENDING);
  EXPECT_EQ(fresh->AddJoin(&at, &v, &v), E_PENDING);
  EXPECT_EQ(fresh->AddLine(&line, &t0, &t1, &w), E_PENDING);
  // A line is passed as a general curve here, to show that AddCurve makes the same check.
  EXPECT_EQ(fresh->AddCurve(&line, &t0, &t1, &w), E_PENDING);
}

TEST(HairlineSegments, QuarterCircle) {
  Rig rig(1, true);
  // Runs from (10, 0) to (0, 10) on the circle of radius 10 around the origin, so a point can be
  // checked by its distance from the origin.
  CElliptArcT<double> arc(SPoint(10, 0), SPoint(10, 10), 0, false, true, SPoint(0, 10));
  const double t0 = 0, t1 = 1, w = 0.5;
  ASSERT_EQ(rig.generator->AddCurve(&arc, &t0, &t1, &w), S_OK);
  const auto s = rig.Segments();
  ASSERT_GE(s.size(), 3u);
  EXPECT_EQ(s.front().type, SegmentMove);
  EXPECT_NEAR(s.front().v[0], 10, 1e-12);
  EXPECT_NEAR(s.front().v[1], 0, 1e-12);
  EXPECT_EQ(s.back().type, SegmentClose);
  // Leaves out the opening Move and the final Close, which has no end point to test.
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    ASSERT_TRUE(s[i].type == SegmentQBez || s[i].type == SegmentLine);
    // The end point is the last pair of values. The control point of a quadratic comes before it
    // and does not lie on the circle.
    const std::size_t n = s[i].v.size();
    // Each piece ends exactly on a sampled point of the circle.
    EXPECT_NEAR(std::hypot(s[i].v[n - 2], s[i].v[n - 1]), 10, 1e-9);
  }
  // The last piece before the Close must reach the arc's end, whose y is 10.
  EXPECT_NEAR(s[s.size() - 2].v.back(), 10, 1e-12);
}

// Zero-length pieces, as dotted dash patterns hand over, draw nothing and
// succeed instead of failing the whole stroke.
TEST(HairlineSegments, ZeroLengthCurvePieceSucceeds) {
  Rig rig(1, true);
  CQBezCurveT<double> curve(SPoint(0, 0), SPoint(1, 1), SPoint(2, 0), CTransformT<double>());
  const double a = 0.4, b = 0.2, w = 0.25;
  // Start and end are the same parameter, as for a dot.
  EXPECT_EQ(rig.generator->AddCurve(&curve, &a, &a, &w), S_OK);
  // An end before the start, 0.2 after 0.4, counts as empty in the same way.
  EXPECT_EQ(rig.generator->AddCurve(&curve, &a, &b, &w), S_OK);
  EXPECT_TRUE(rig.Segments().empty());
  // A missing curve stays an error even though empty ranges succeed.
  EXPECT_EQ(rig.generator->AddCurve(nullptr, &a, &b, &w), E_POINTER);
}

TEST(HairlineSegments, FanPiecesHaveNoLength) {
  // A cubic with a cusp: the tangent reverses, so the sampler puts a fan at
  // one point and the pieces between its samples have no length.
  Rig rig(1, true);
  const CTransformT<double> identity;
  // Both derivatives vanish at t = 0.5, which puts the cusp at (5, 7.5).
  CCBezCurveT<double> cusp(SPoint(0, 0), SPoint(10, 10), SPoint(0, 10), SPoint(10, 0), identity);
  const double t0 = 0, t1 = 1, w = 0.5;
  ASSERT_EQ(rig.generator->AddCurve(&cusp, &t0, &t1, &w), S_OK);
  const auto s = rig.Segments();
  // At least a Move, one piece and the Close, so the pieces without length have not emptied the
  // whole curve.
  ASSERT_GE(s.size(), 3u);
  EXPECT_EQ(s.back().type, SegmentClose);
}

}  // namespace
