/*
 * Checks how curves are cut into chords: which parameters Measure writes to the table, what length
 * the chords add up to, and how LookupNextVertexParam walks the result. Besides hand-computed
 * cases there are random curves, for which CheckDense samples the curve along each chord. The last
 * tests go below the curve classes and compare the bounded cubic judgement with the full one, and
 * the batched parameters with the single formula.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "CCBezCurveT.h"
#include "CElliptArcT.h"
#include "CQBezCurveT.h"
#include "TestHelpers.h"

using namespace Korv;
using namespace PathTest;

namespace {

const CTransformT<double> kIdentity;

std::vector<double> Params(const CCurveSampleTable& table) {
  std::vector<double> t;
  for (std::size_t i = 0; i < table.Size(); ++i) t.push_back(table[i].t);
  return t;
}

}  // namespace

TEST(Flatten, StraightBeziers) {
  CQBezCurveT<double> chord(SPoint(0, 0), SPoint(4, 2), SPoint(10, 5), kIdentity);
  chord.Measure();
  ASSERT_EQ(chord.GetTable().Size(), 1u);
  EXPECT_EQ(chord.GetTable()[0].t, 1);
  EXPECT_DOUBLE_EQ(chord.length, std::hypot(10, 5));

  CCBezCurveT<double> ordered(SPoint(0, 0), SPoint(1, 0), SPoint(3, 0), SPoint(4, 0), kIdentity);
  ordered.Measure();
  EXPECT_EQ(Params(ordered.GetTable()), std::vector<double>{1});
  EXPECT_EQ(ordered.length, 4);

  // Unlike in the ordered case above, the two inner points coincide, and the curve gets a vertex
  // at the middle although it runs straight on: two entries, of length 2 and 4, instead of one.
  CCBezCurveT<float> pause(SPointF(0, 0), SPointF(2, 0), SPointF(2, 0), SPointF(4, 0), kIdentity);
  pause.Measure();
  ASSERT_EQ(pause.GetTable().Size(), 2u);
  EXPECT_EQ(pause.GetTable()[0].t, 0.5);
  EXPECT_NEAR(pause.GetTable()[0].length, 2, 1e-6);
  EXPECT_NEAR(pause.GetTable()[1].length, 4, 1e-6);

  // Out and back: the turning point (7.5, 0) is a vertex.
  CCBezCurveT<double> back(SPoint(0, 0), SPoint(10, 0), SPoint(10, 0), SPoint(0, 0), kIdentity);
  back.Measure();
  bool found = false;
  for (double t : Params(back.GetTable())) {
    if (t == 0.5) {
      found = true;
      EXPECT_EQ(back.GetPoint(t).x, 7.5);
    }
  }
  EXPECT_TRUE(found);
}

// Flatness is measured in device units.
TEST(Flatten, FlatQuadraticUnderScale) {
  CQBezCurveT<double> q(SPoint(0, 0), SPoint(5, 0.4), SPoint(10, 0), kIdentity);
  q.Measure();
  ASSERT_EQ(q.GetTable().Size(), 2u);
  // A flat piece puts its vertex inside itself, not at its end: the whole curve gives 0.5, the
  // point (5, 0.2), and the end follows as 1. Under the scale of 10 four quarters give about
  // 0.125, 0.375, 0.625 and 0.875.
  EXPECT_EQ(q.GetTable()[0].t, 0.5);
  EXPECT_DOUBLE_EQ(q.GetTable()[0].length, std::hypot(5, 0.2));
  EXPECT_EQ(q.GetTable()[1].t, 1);
  EXPECT_DOUBLE_EQ(q.GetTable()[1].length, 2 * std::hypot(5, 0.2));

  CQBezCurveT<double> scaled(SPoint(0, 0), SPoint(5, 0.4), SPoint(10, 0), CTransformT<double>(10, 0, 0, 10, 0, 0));
  scaled.Measure();
  const auto t = Params(scaled.GetTable());
  ASSERT_EQ(t.size(), 5u);
  const double near[4] = {0.125, 0.375, 0.625, 0.875};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(t[i], near[i], 0.01);
  EXPECT_EQ(t[4], 1);
}

TEST(Flatten, LookupWhateverTheHint) {
  CCurveSampleTable table;
  EXPECT_EQ(CParamCurveT<double>::LookupNextVertexParam(table, 0.3), 1);
  for (double t : {0.1, 0.25, 0.5, 0.8, 1.0}) table.Append(SCurveSample{t, t});
  for (std::size_t hint : {std::size_t(0), std::size_t(3), std::size_t(4), std::size_t(99)}) {
    // A lookup may move the hint, so it is set again before the next one. Hint 4 is the last entry
    // and 99 lies past the end; neither may change an answer.
    table.hint = hint;
    EXPECT_EQ(CParamCurveT<double>::LookupNextVertexParam(table, -0.5), 0);
    table.hint = hint;
    EXPECT_EQ(CParamCurveT<double>::LookupNextVertexParam(table, 1), 1);
    table.hint = hint;
    EXPECT_EQ(CParamCurveT<double>::LookupNextVertexParam(table, 7), 1);
    table.hint = hint;
    EXPECT_EQ(CParamCurveT<double>::LookupNextVertexParam(table, 0.25), 0.5);
    table.hint = hint;
    EXPECT_EQ(CParamCurveT<double>::LookupNextVertexParam(table, 0.3), 0.5);
    table.hint = hint;
    EXPECT_EQ(CParamCurveT<double>::LookupNextVertexParam(table, 0), 0.1);
    // The walk enumerates the table in order.
    table.hint = hint;
    std::vector<double> walk;
    double t = 0;
    do {
      t = CParamCurveT<double>::LookupNextVertexParam(table, t);
      walk.push_back(t);
    } while (t != 1);
    EXPECT_EQ(walk, (std::vector<double>{0.1, 0.25, 0.5, 0.8, 1.0}));
  }
}

TEST(Flatten, HalfCircleSteps) {
  for (double scale : {1.0, 100.0}) {
    for (bool sweep : {true, false}) {
      CElliptArcT<double> a(SPoint(0, 0), SPoint(scale, scale), 0, false, sweep, SPoint(2 * scale, 0));
      a.Measure();
      const auto t = Params(a.GetTable());
      ASSERT_EQ(t.size(), 100u);
      for (int i = 0; i < 100; ++i) EXPECT_NEAR(t[i], (i + 1) * 0.01, 1e-12);
      EXPECT_EQ(t.back(), 1);
      // One step turns by pi / 100 and its chord is 2 * r * sin(pi / 200), so 100 of them give
      // about 3.14146 * r, a little under pi * r. The step count is the same at both scales.
      EXPECT_NEAR(a.length, scale * 100 * 2 * std::sin(M_PI / 200), 1e-9 * scale);
    }
  }
  CElliptArcT<float> f(SPointF(0, 0), SPointF(1, 1), 0, false, true, SPointF(2, 0));
  f.Measure();
  EXPECT_EQ(f.GetTable().Size(), 100u);
}

TEST(Flatten, HugeRadiusShortArcIsOneChord) {
  // The arc rises only 1 / (8 * 1e6) = 1.25e-7 above its chord of 1, so a single chord is close
  // enough.
  CElliptArcT<double> a(SPoint(0, 0), SPoint(1e6, 1e6), 0, false, true, SPoint(1, 0));
  a.Measure();
  ASSERT_EQ(a.GetTable().Size(), 1u);
  EXPECT_EQ(a.GetTable()[0].t, 1);
  EXPECT_NEAR(a.length, 1, 1e-9);
}

namespace {

// A curve that wiggles so finely that the stepper never finds a flat span.
class COscillatingCurve : public CParamCurveT<double> {
 public:
  COscillatingCurve() : CParamCurveT<double>(SPoint(0, 0), SPoint(1, 0)) {}
  SPoint GetPoint(double t) const override { return SPoint(t, 0.01 * std::sin(t * 4e6)); }
  SPoint GetTangent(double) const override { return SPoint(1, 0); }
  double GetParamAtLength(double) override { return 0; }
  double GetNextVertexParam(double t) override { return LookupNextVertexParam(table, t); }
  double GetHullLength() override { return 1; }
  void Measure() override {
    // When this throws, length and cached keep their old values, so a failed measurement does not
    // pass for a finished one. The table keeps what was appended before the throw.
    BuildSteppedTable(table);
    length = table.Back().length;
    cached = true;
  }
  CCurveSampleTable table;
};

}  // namespace

TEST(Flatten, SteppedTableLimit) {
  COscillatingCurve c;
  EXPECT_EQ(Catch([&] { c.Measure(); }), E_FAIL);
  EXPECT_FALSE(c.cached);
  // Entries 0 to 32000 come from the stepping; one more at t = 1 closes the table and repeats the
  // length reached, so the table still ends at 1 although Measure fails.
  ASSERT_EQ(c.table.Size(), 32002u);
  EXPECT_EQ(c.table.Back().t, 1);
  EXPECT_EQ(c.table.Back().length, c.table[32000].length);
}

// Points that are not finite, or whose products overflow, are never split:
// the curve measures at once into one entry.
TEST(Flatten, NonFiniteCurvesAreNotSplit) {
  const SPoint cases[][3] = {
      {SPoint(0, 0), SPoint(NAN, 5), SPoint(10, 0)},
      {SPoint(-1e300, 1e300), SPoint(1e300, -1e300), SPoint(1e300, 1e300)},
      {SPoint(0, 0), SPoint(INFINITY, 0), SPoint(10, 10)},
  };
  for (const auto& p : cases) {
    CQBezCurveT<double> q(p[0], p[1], p[2], kIdentity);
    q.Measure();
    EXPECT_EQ(Params(q.GetTable()), std::vector<double>{1});
    CCBezCurveT<double> c(p[0], p[1], p[1], p[2], kIdentity);
    c.Measure();
    ASSERT_GE(c.GetTable().Size(), 1u);
    EXPECT_EQ(c.GetTable().Back().t, 1);
    EXPECT_LE(c.GetTable().Size(), 3u);
  }
}

namespace {

double DistanceToSegment(const SPoint& p, const SPoint& a, const SPoint& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  // Projects p onto the line through a and b, then clamps to the segment. For a segment of no
  // length k is 0 and the distance is taken to a, which avoids dividing by zero.
  double k = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
  k = std::max(0.0, std::min(1.0, k));
  return std::hypot(p.x - a.x - k * dx, p.y - a.y - k * dy);
}

SPoint Map(const CTransformT<double>& m, double x, double y) {
  return SPoint(x * m.m11 + y * m.m21 + m.dx, x * m.m12 + y * m.m22 + m.dy);
}

// Parameters strictly increase to exactly 1, and no point of a chord lies
// farther than the limit from the curve between the chord's ends.
template <class TCurve>
void CheckDense(TCurve& curve, const CTransformT<double>& m, double limit) {
  curve.Measure();
  const CCurveSampleTable& table = curve.GetTable();
  ASSERT_GE(table.Size(), 1u);
  ASSERT_EQ(table.Back().t, 1);
  double prev = 0;
  auto device = [&](double t) {
    const auto p = curve.GetPoint(t);
    return Map(m, p.x, p.y);
  };
  for (std::size_t i = 0; i < table.Size(); ++i) {
    ASSERT_GT(table[i].t, prev) << i;
    const SPoint a = device(prev), b = device(table[i].t);
    SPoint piece[33];
    // Samples the curve between the chord's ends as 32 short segments. Seven inner points of the
    // chord, at eighths, are then measured against the nearest segment, so the distance runs from
    // chord to curve and not the other way round.
    for (int k = 0; k <= 32; ++k) piece[k] = device(prev + (table[i].t - prev) * k / 32);
    for (int j = 1; j < 8; ++j) {
      const SPoint c(a.x + (b.x - a.x) * j / 8, a.y + (b.y - a.y) * j / 8);
      double nearest = 1e300;
      for (int k = 0; k < 32; ++k) nearest = std::min(nearest, DistanceToSegment(c, piece[k], piece[k + 1]));
      ASSERT_LE(nearest, limit) << i;
    }
    prev = table[i].t;
  }
}

double Turning(const SPoint* p, int n) {
  double total = 0, sign = 0;
  for (int i = 1; i + 1 < n; ++i) {
    const double ax = p[i].x - p[i - 1].x, ay = p[i].y - p[i - 1].y, bx = p[i + 1].x - p[i].x, by = p[i + 1].y - p[i].y;
    // The signed angle between consecutive legs, from their cross and dot products. Points (0, 0),
    // (1, 0), (1, 1), (0, 1) turn by 90 degrees twice and total 180, over the 120 at which the
    // caller skips a curve. A zero angle leaves sign alone, so a straight leg cannot hide a change
    // of direction.
    const double angle = std::atan2(ax * by - ay * bx, ax * bx + ay * by);
    if (sign * angle < 0) return 1e9;  // turns both ways: not convex
    if (angle != 0) sign = angle;
    total += std::fabs(angle);
  }
  return total;
}

}  // namespace

TEST(Flatten, DenseSamplingOfRandomBeziers) {
  Random rnd(2024);
  int checked = 0;
  for (int i = 0; checked < 10000; ++i) {
    const double scale = rnd.Uniform(0.2, 5), angle = rnd.Uniform(0, 2 * M_PI);
    const CTransformT<double> m(scale * std::cos(angle), scale * std::sin(angle), -scale * std::sin(angle),
                                scale * std::cos(angle), rnd.Uniform(-50, 50), rnd.Uniform(-50, 50));
    SPoint p[4];
    for (SPoint& q : p) q = SPoint(rnd.Uniform(-40, 40), rnd.Uniform(-40, 40));
    SCOPED_TRACE(i);
    SPoint d[4];
    for (int k = 0; k < 4; ++k) d[k] = Map(m, p[k].x, p[k].y);
    // Curves whose control polygon turns too far come close to doubling
    // back; the flatness test can miss their tips.
    if (Turning(d, i % 2 == 0 ? 3 : 4) >= 120 * M_PI / 180) continue;
    if (i % 2 == 0) {
      CQBezCurveT<double> q(p[0], p[1], p[2], m);
      CheckDense(q, m, 0.5 + 1e-9);
      CQBezCurveT<float> f(SPointF(p[0].x, p[0].y), SPointF(p[1].x, p[1].y), SPointF(p[2].x, p[2].y), m);
      CheckDense(f, m, 0.5 + 1e-3);
    } else {
      CCBezCurveT<double> c(p[0], p[1], p[2], p[3], m);
      CheckDense(c, m, 0.5 + 1e-9);
      CCBezCurveT<float> f(SPointF(p[0].x, p[0].y), SPointF(p[1].x, p[1].y), SPointF(p[2].x, p[2].y),
                           SPointF(p[3].x, p[3].y), m);
      CheckDense(f, m, 0.5 + 1e-3);
    }
    // An ASSERT in CheckDense leaves only that function, so the loop has to ask about the failure
    // itself or it would go on to the remaining curves.
    if (HasFatalFailure()) return;
    ++checked;
  }
}

TEST(Flatten, RandomArcChordsStayClose) {
  Random rnd(31);
  for (int i = 0; i < 300; ++i) {
    CElliptArcT<double> a(SPoint(rnd.Uniform(-100, 100), rnd.Uniform(-100, 100)),
                          SPoint(rnd.Uniform(1, 120), rnd.Uniform(1, 120)), rnd.Uniform(-180, 180), rnd.Coin(),
                          rnd.Coin(), SPoint(rnd.Uniform(-100, 100), rnd.Uniform(-100, 100)));
    SCOPED_TRACE(i);
    // The arc's steps follow its own size, so the limit is a share of its hull length and not the
    // 0.5 device units used for Beziers.
    CheckDense(a, kIdentity, 1e-3 * a.GetHullLength());
    if (HasFatalFailure()) return;
  }
}

// Within the bounded domain (finite points, control polygon under 2e7 units each
// way) the judgement leaves out its overflow and large-curve tests; it must
// decide every piece as the full judgement does, near the flatness threshold,
// near the domain's edges and for collinear and coincident points.
TEST(Flatten, BoundedJudgementMatchesFullJudgement) {
  using namespace BezierDetail;
  Random rnd(20261216);
  CParamList boundedList, fullList;
  std::size_t flatCount = 0, splitCount = 0;
  for (int i = 0; i < 20000; ++i) {
    // Drawing the exponent makes small and large magnitudes equally likely. Around a centre of
    // 1e30 neighbouring doubles are about 1.4e14 apart, far more than the span, so all four points
    // round to the same one.
    const double centre = std::pow(10.0, rnd.Uniform(-6, 75)) * (rnd.Coin() ? 1 : -1);
    const double span = std::pow(10.0, rnd.Uniform(-12, std::log10(0.99e7)));
    SPoint p[4];
    for (SPoint& q : p) q = SPoint(centre + rnd.Uniform(0, span), centre + rnd.Uniform(0, span));
    if (i % 5 == 0) p[2] = p[1];                                             // coincident controls
    // Runs after the line above, so where i is a multiple of 35 the third point keeps the old
    // second point and the two controls no longer coincide.
    if (i % 7 == 0) p[1] = SPoint((p[0].x + p[3].x) / 2, (p[0].y + p[3].y) / 2);  // on the chord
    CCubicLeafBatch bounded(boundedList), full(fullList);
    const bool a = JudgeCubicPiece<true>(bounded, 0, 1, p[0], p[1], p[2], p[3]);
    const bool b = JudgeCubicPiece<false>(full, 0, 1, p[0], p[1], p[2], p[3]);
    ASSERT_EQ(a, b) << i;
    // A result of true means split. A flat piece waits in the batch until Flush writes its
    // parameter, and clearing the lists before that removes what the previous piece left in them.
    boundedList.Clear();
    fullList.Clear();
    bounded.Flush();
    full.Flush();
    ASSERT_EQ(boundedList.Size(), fullList.Size()) << i;
    if (boundedList.Size() == 1) {
      EXPECT_EQ(boundedList[0], fullList[0]) << i;
    }
    (a ? splitCount : flatCount) += 1;
  }
  // Agreement would prove little if nearly all pieces fell on one side, so both outcomes must have
  // come up often.
  EXPECT_GT(flatCount, 1000u);
  EXPECT_GT(splitCount, 1000u);
}

// The batch turns flat pieces into parameters two at a time; each must equal
// the one-at-a-time formula to the last bit, whichever fraction the piece uses
// and however degenerate its legs are.
TEST(Flatten, BatchedPieceParamsMatchOneAtATime) {
  using namespace BezierDetail;
  Random rnd(7);
  const double legs[] = {0, 1e-40, DBL_EPSILON * DBL_EPSILON, 0.25, 3, 1e12, 1e300, INFINITY, NAN};
  const double fractions[] = {2, 3, 23};
  CParamList list;
  CCubicLeafBatch batch(list);
  std::vector<double> expected;
  for (int i = 0; i < 501; ++i) {  // odd, so the single path runs too; over the batch's capacity, so it flushes
    // A multiple of 1 / 64, so both ends of the piece are exact doubles: 37 gives 0.578125 and
    // 0.59375.
    const double t0 = std::ldexp(std::floor(rnd.Uniform(0, 64)), -6);
    auto leg = [&] { return rnd.Coin() ? legs[static_cast<int>(rnd.Uniform(0, 9))] : rnd.Uniform(0, 100); };
    const SCubicLeaf leaf{t0, t0 + 0x1p-6, leg(), leg(), leg(), fractions[static_cast<int>(rnd.Uniform(0, 3))]};
    expected.push_back(CubicLeafParam(leaf));
    batch.Add(leaf.t0, leaf.t1, leaf.a2, leaf.b2, leaf.c2, leaf.which);
  }
  // Writes the pieces still waiting in the batch; without it the list would come up short of the
  // expected count.
  batch.Flush();
  ASSERT_EQ(list.Size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // An expected NaN cannot be compared with ==, so it is checked by kind; infinite and finite
    // values must match exactly.
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(list[i])) << i;
    } else {
      EXPECT_EQ(list[i], expected[i]) << i;
    }
  }
}
