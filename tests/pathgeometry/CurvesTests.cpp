/*
 * Checks lines, quadratic and cubic Bezier curves and elliptic arcs against closed-form values,
 * numerical integration and a slower reference search. Measure fills a curve's table of parameter
 * and length pairs, and GetParamAtLength turns a length back into a parameter, so tests that read
 * a table call Measure first. The lookup tests copy such a table into CLookupProbe and compare its
 * answer with StraightParamAtLength over the same point function. The probe also counts
 * evaluations, which bounds the cost of one lookup.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "CCBezCurveT.h"
#include "CElliptArcT.h"
#include "CLineCurveT.h"
#include "CQBezCurveT.h"
#include "TestHelpers.h"

using namespace Korv;
using namespace PathTest;

TEST(Curves, FoldedQuadraticMeasuresToTwoEntries) {
  CQBezCurveT<double> q(SPoint(0, 0), SPoint(100, 0), SPoint(60, 0), CTransformT<double>());
  q.Measure();
  // The derivative vanishes at t = 100 / 140, about 0.714, where x is 100 * 100 / 140 = 71.43.
  // Going back to 60 adds 40 * 40 / 140 = 11.43, so l is 82.86. The first entry is expected to
  // hold the share l * f, about 59.18, of that total.
  const double f = 100.0 / 140, l = (100.0 * 100 + 40 * 40) / 140;
  ASSERT_EQ(q.GetTable().Size(), 2u);
  EXPECT_DOUBLE_EQ(q.GetTable()[0].t, f);
  EXPECT_DOUBLE_EQ(q.GetTable()[0].length, l * f);
  EXPECT_DOUBLE_EQ(q.GetTable()[1].t, 1);
  EXPECT_DOUBLE_EQ(q.length, l);
  // Control between the ends: not folded, and no inner vertex.
  CQBezCurveT<float> straight(SPointF(0, 0), SPointF(3, 0), SPointF(10, 0), CTransformT<double>());
  straight.Measure();
  ASSERT_EQ(straight.GetTable().Size(), 1u);
  EXPECT_DOUBLE_EQ(straight.length, 10);
}

TEST(Curves, TangentFallbacks) {
  // The first two points coincide, so the derivative at 0 is zero and the direction has to come
  // from the next distinct point: (3, 4) / 5 = (0.6, 0.8).
  CCBezCurveT<double> c(SPoint(0, 0), SPoint(0, 0), SPoint(3, 4), SPoint(10, 0), CTransformT<double>());
  EXPECT_NEAR(c.GetTangent(0).x, 0.6, 1e-15);
  EXPECT_NEAR(c.GetTangent(0).y, 0.8, 1e-15);
  CCBezCurveT<float> still(SPointF(2, 2), SPointF(2, 2), SPointF(2, 2), SPointF(2, 2), CTransformT<double>());
  EXPECT_EQ(still.GetTangent(0.3).x, 1);
  EXPECT_EQ(still.GetTangent(0.3).y, 0);
  CQBezCurveT<double> point(SPoint(1, 1), SPoint(1, 1), SPoint(1, 1), CTransformT<double>());
  EXPECT_EQ(point.GetTangent(0.5).x, 1);
  CQBezCurveT<double> q(SPoint(0, 0), SPoint(1, 1), SPoint(2, 0), CTransformT<double>());
  EXPECT_NEAR(q.GetTangent(0.5).x, 1, 1e-15);
}

TEST(Curves, LineCurve) {
  CLineCurveT<double> y0(SPoint(0, 0), SPoint(1, 0));
  CLineCurveT<double> x5(SPoint(5, -1), SPoint(5, 1));
  EXPECT_EQ(y0.Intersect(x5).x, 5);
  EXPECT_EQ(y0.Intersect(x5).y, 0);
  CLineCurveT<double> parallel(SPoint(0, 2), SPoint(3, 2));
  // Parallel lines have no crossing; the expected (0, 1) is halfway between the start points (0,
  // 0) and (0, 2).
  EXPECT_EQ(y0.Intersect(parallel).x, 0);
  EXPECT_EQ(y0.Intersect(parallel).y, 1);
  EXPECT_EQ(y0.GetNextVertexParam(-0.5), 0);
  EXPECT_EQ(y0.GetNextVertexParam(0), 1);
  EXPECT_EQ(y0.GetNextVertexParam(2), 1);
  CLineCurveT<double> l(SPoint(0, 0), SPoint(3, 4));
  EXPECT_EQ(l.GetParamAtLength(2.5), 0.5);
  EXPECT_EQ(l.GetParamAtLength(10), 2);  // not clamped
  EXPECT_EQ(l.GetPoint(2).x, 6);
  // A line whose ends coincide: tangent (1, 0), parameter 0 at any length.
  CLineCurveT<double> dot(SPoint(2, 2), SPoint(2, 2));
  EXPECT_EQ(dot.GetTangent(0.5).x, 1);
  EXPECT_EQ(dot.GetTangent(0.5).y, 0);
  EXPECT_EQ(dot.GetParamAtLength(1), 0);
  EXPECT_EQ(dot.GetHullLength(), 0);
}

TEST(Curves, ParamAtLengthEdges) {
  CCBezCurveT<double> c(SPoint(0, 0), SPoint(0, 10), SPoint(10, 10), SPoint(10, 0), CTransformT<double>());
  EXPECT_EQ(c.GetParamAtLength(0), 0);
  EXPECT_EQ(c.GetParamAtLength(-3), 0);
  EXPECT_EQ(c.GetParamAtLength(c.length * 2), 1);
  // A symmetric curve; inside a table bracket the length is one chord.
  EXPECT_NEAR(c.GetParamAtLength(c.length / 2), 0.5, 1e-3);
}

TEST(Curves, HalfCircleBySweep) {
  for (bool sweep : {true, false}) {
    // The centre is (1, 0) and the start sits at angle pi. With sweep the angle grows to 2 * pi
    // through 3 * pi / 2, where y is -1; without it the angle falls to 0 through pi / 2, where y
    // is 1.
    CElliptArcT<double> a(SPoint(0, 0), SPoint(1, 1), 0, false, sweep, SPoint(2, 0));
    ASSERT_TRUE(a.valid);
    EXPECT_NEAR(a.center.x, 1, 1e-15);
    EXPECT_NEAR(a.startAngle, M_PI, 1e-15);
    EXPECT_NEAR(a.endAngle, sweep ? 2 * M_PI : 0, 1e-15);
    EXPECT_NEAR(a.GetPoint(0.5).x, 1, 1e-15);
    EXPECT_NEAR(a.GetPoint(0.5).y, sweep ? -1 : 1, 1e-15);
    EXPECT_NEAR(a.GetTangent(0).x, 0, 1e-15);
    EXPECT_NEAR(a.GetTangent(0).y, sweep ? -1 : 1, 1e-15);
    a.Measure();
    EXPECT_NEAR(a.GetParamAtLength(a.length / 2), 0.5, 1e-6);
  }
}

TEST(Curves, ArcRadiiAndFailures) {
  // A circle of radius 1 cannot span a chord of 4, so both radii are enlarged until it just fits:
  // 4 / 2 = 2, with the centre at (2, 0).
  CElliptArcT<double> small(SPoint(0, 0), SPoint(1, 1), 0, false, true, SPoint(4, 0));
  EXPECT_NEAR(small.rx, 2, 1e-15);
  EXPECT_NEAR(small.ry, 2, 1e-15);
  EXPECT_NEAR(small.GetPoint(0).x, 0, 1e-15);
  EXPECT_NEAR(small.GetPoint(1).x, 4, 1e-15);
  EXPECT_NEAR(small.GetPoint(1).y, 0, 1e-15);

  // An arc whose ends coincide is built without an error but marked invalid. GetHullLength still
  // answers, here 1 + 2 = 3 from the radii, while the other four calls fail with E_UNEXPECTED. A
  // zero radius, tested last, is refused by the constructor itself.
  CElliptArcT<float> same(SPointF(3, 3), SPointF(1, 2), 0, false, true, SPointF(3, 3));
  EXPECT_FALSE(same.valid);
  EXPECT_EQ(same.GetHullLength(), 3);
  EXPECT_EQ(Catch([&] { same.GetPoint(0.5); }), E_UNEXPECTED);
  EXPECT_EQ(Catch([&] { same.GetTangent(0.5); }), E_UNEXPECTED);
  EXPECT_EQ(Catch([&] { same.GetNextVertexParam(0); }), E_UNEXPECTED);
  EXPECT_EQ(Catch([&] { same.GetParamAtLength(1); }), E_UNEXPECTED);
  EXPECT_EQ(Catch([&] { CElliptArcT<double>(SPoint(0, 0), SPoint(0, 1), 0, false, true, SPoint(1, 0)); }),
            E_INVALIDARG);
  EXPECT_EQ(Catch([&] { CElliptArcT<float>(SPointF(0, 0), SPointF(1, 0), 0, false, true, SPointF(1, 0)); }),
            E_INVALIDARG);
}

TEST(Curves, RotatedHalfEllipse) {
  for (bool sweep : {true, false}) {
    // The turn by 90 degrees puts the radius of 2 along y, so the chord of 4 is a full axis and
    // the centre is (0, 2). The radius of 1 then gives a middle x of 1 or -1, and flipping sweep
    // mirrors it.
    CElliptArcT<double> a(SPoint(0, 0), SPoint(2, 1), 90, false, sweep, SPoint(0, 4));
    const SPoint mid = a.GetPoint(0.5);
    EXPECT_NEAR(std::fabs(mid.x), 1, 1e-12);
    EXPECT_NEAR(mid.y, 2, 1e-12);
    CElliptArcT<double> other(SPoint(0, 0), SPoint(2, 1), 90, false, !sweep, SPoint(0, 4));
    EXPECT_NEAR(other.GetPoint(0.5).x, -mid.x, 1e-12);
  }
}

namespace {

template <class T>
void CheckRandomArcsOnEllipse(double tolerance) {
  using Point = typename CGeometryTraitsT<T>::Point;
  Random rnd(99);
  for (int i = 0; i < 300; ++i) {
    const Point s(static_cast<T>(rnd.Uniform(-100, 100)), static_cast<T>(rnd.Uniform(-100, 100)));
    const Point e(static_cast<T>(rnd.Uniform(-100, 100)), static_cast<T>(rnd.Uniform(-100, 100)));
    const Point r(static_cast<T>(rnd.Uniform(1, 150)), static_cast<T>(rnd.Uniform(1, 150)));
    const T rot = static_cast<T>(rnd.Uniform(-180, 180));
    CElliptArcT<T> a(s, r, rot, rnd.Coin(), rnd.Coin(), e);
    ASSERT_TRUE(a.valid);
    const double phi = static_cast<double>(rot) * M_PI / 180;
    for (int k = 0; k <= 20; ++k) {
      const Point p = a.GetPoint(k / 20.0);
      const double dx = static_cast<double>(p.x) - a.center.x, dy = static_cast<double>(p.y) - a.center.y;
      // Turns the offset from the centre back by phi and divides by the radii the arc ended up
      // with, not by r, since the constructor may have enlarged them. On the ellipse u * u + v * v
      // is 1.
      const double u = (dx * std::cos(phi) + dy * std::sin(phi)) / a.rx;
      const double v = (-dx * std::sin(phi) + dy * std::cos(phi)) / a.ry;
      // The distance from the ellipse, relative to the size of the coordinates.
      const double off = std::fabs(std::sqrt(u * u + v * v) - 1) * std::min<double>(a.rx, a.ry);
      EXPECT_LE(off, tolerance * (std::fabs(a.center.x) + std::fabs(a.center.y) + a.rx + a.ry)) << i << " " << k;
    }
    EXPECT_NEAR(a.GetPoint(0).x, s.x, tolerance * (std::fabs(s.x) + a.rx + a.ry));
    EXPECT_NEAR(a.GetPoint(1).y, e.y, tolerance * (std::fabs(e.y) + a.rx + a.ry));
  }
}

}  // namespace

TEST(Curves, RandomArcPointsLieOnTheEllipse) {
  CheckRandomArcsOnEllipse<double>(1e-9);
  CheckRandomArcsOnEllipse<float>(1e-5);
}

// Half the measured length lands within 1e-3 of the parameter where the exact
// arc length (integrated numerically) reaches half the total.
TEST(Curves, ParamAtHalfLengthMatchesIntegratedArcLength) {
  Random rnd(7);
  for (int i = 0; i < 50; ++i) {
    const SPoint s(rnd.Uniform(-50, 50), rnd.Uniform(-50, 50)), e(rnd.Uniform(-50, 50), rnd.Uniform(-50, 50));
    CElliptArcT<double> a(s, SPoint(rnd.Uniform(5, 60), rnd.Uniform(5, 60)), rnd.Uniform(0, 180), rnd.Coin(), rnd.Coin(),
                          e);
    const double dtheta = a.endAngle - a.startAngle;
    auto speed = [&](double t) {
      // The parameter is linear in the angle, so the speed is the angle span times the length of
      // the ellipse's derivative. The rotation is left out because turning an ellipse does not
      // change lengths.
      const double th = a.startAngle + dtheta * t;
      return std::fabs(dtheta) * std::hypot(a.rx * std::sin(th), a.ry * std::cos(th));
    };
    const int n = 20000;
    std::vector<double> cumulative(n + 1, 0);
    for (int k = 0; k < n; ++k)
      cumulative[k + 1] = cumulative[k] + (speed(double(k) / n) + 4 * speed((k + 0.5) / n) + speed(double(k + 1) / n)) / (6.0 * n);
    const double half = cumulative[n] / 2;
    int k = 0;
    while (cumulative[k + 1] < half) ++k;
    // Interpolates within cell k, which the loop leaves as the one where the running length
    // reaches half of the total.
    const double exact = (k + (half - cumulative[k]) / (cumulative[k + 1] - cumulative[k])) / n;
    a.Measure();
    EXPECT_NEAR(a.GetParamAtLength(a.length / 2), exact, 1e-3) << i;
  }
}

namespace {

// The length lookup of a curve over a given table and point function, which
// counts the points it evaluates.
class CLookupProbe final : public CParamCurveT<double> {
 public:
  // Copies the samples, so a lookup that moves the hint does so in the probe's own table. The base
  // gets two dummy end points, as the points come from pointAt; cached is set because the table is
  // already complete and Measure does nothing.
  CLookupProbe(const CCurveSampleTable& samples, std::function<SPoint(double)> pointAt)
      : CParamCurveT<double>(SPoint(0, 0), SPoint(0, 0)), point(std::move(pointAt)) {
    for (std::size_t i = 0; i < samples.Size(); ++i) table.Append(samples[i]);
    cached = true;
  }
  SPoint GetPoint(double t) const override { return point(t); }
  SPoint GetTangent(double) const override { return SPoint(1, 0); }
  double GetParamAtLength(double s) override {
    return LookupParamAtLengthWith(table, s, [this](double t) {
      ++evaluations;
      return point(t);
    });
  }
  double GetNextVertexParam(double t) override { return LookupNextVertexParam(table, t); }
  double GetHullLength() override { return 0; }
  void Measure() override {}

  CCurveSampleTable table;
  std::function<SPoint(double)> point;
  int evaluations = 0;
};

// The lookup as it was first written: the bracket searched entry by entry, the
// bisection run until the tolerance or its 1000th step.
double StraightParamAtLength(const CCurveSampleTable& table, double s, const std::function<SPoint(double)>& point) {
  const std::size_t size = table.Size();
  if (size == 0) return 0;
  double tLo = 0, lLo = 0, tHi = 0;
  if (IsAtMost(s, table[0].length)) {
    tHi = table[0].t;
  } else {
    std::size_t i = 1;
    while (i < size && !IsAtMost(s, table[i].length)) ++i;
    if (i == size) return 1;
    tLo = table[i - 1].t;
    lLo = table[i - 1].length;
    tHi = table[i].t;
  }
  // Standing after the search, this is reached only when some entry brackets s; otherwise even a
  // length of 0 has already returned 1. It also keeps zero out of the division by s below.
  if (s <= 0 || std::fabs(s) <= DBL_EPSILON) return 0;
  double tm = tLo;
  SPoint low = point(tLo);
  for (int step = 0; step < 1000; ++step) {
    tm = (tLo + tHi) / 2;
    const SPoint mid = point(tm);
    // The length up to tm is the length at the low end plus one chord from there. When the low end
    // moves it takes that sum with it, so the path gains chords as the bracket shrinks. With
    // entries (0.2, 2) and (0.3, 3) on x = 10 * t, s = 2.5 tries 0.25, gets 2 + 0.5 and stops.
    const double l = lLo + std::sqrt((mid.x - low.x) * (mid.x - low.x) + (mid.y - low.y) * (mid.y - low.y));
    if (IsClearlyLess(l, s)) {
      tLo = tm;
      lLo = l;
      low = mid;
    } else {
      tHi = tm;
    }
    if (std::fabs(l - s) / s <= 1e-6) break;
  }
  return tm;
}

// Exact equality, since the two searches must agree to the last bit; NaN needs its own case
// because it never equals itself.
bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Lengths to look up on a curve of this length: inside, at and beyond the
// entries, and the odd ones.
std::vector<double> LengthsFor(const CCurveSampleTable& table, Random& rnd) {
  std::vector<double> s = {0, -1, 1e-300, NAN, INFINITY, -INFINITY};
  // The stride keeps long tables to about seven entries: 100 entries step by 15 and give 0, 15 and
  // so on up to 90, while a table of fewer than seven is used in full.
  for (std::size_t i = 0; i < table.Size(); i += 1 + table.Size() / 7) {
    const double l = table[i].length;
    s.insert(s.end(), {l, std::nextafter(l, 0.0), l * (1 + 1e-16), l * 0.999});
  }
  const double total = table.IsEmpty() ? 1 : table.Back().length;
  for (int k = 0; k < 12; ++k) s.push_back(rnd.Uniform(-0.1, 1.2) * total);
  return s;
}

}  // namespace

// The bracket found by halving the table and the bisection that stops once it
// can no longer move give the parameter that the entry-by-entry search and
// the full bisection gave, to the last bit, on curves of every kind and on
// tables whose lengths went infinite or NaN.
TEST(Curves, ParamAtLengthMatchesTheStraightSearch) {
  Random rnd(4401);
  // The lengths come from the same generator as the curves, so drawing more of them changes the
  // curves that follow. The id tells failures apart: arcs from 0, cubics from 100, quadratics from
  // 200, far arcs 300, hand-made tables 400.
  auto check = [&](const CCurveSampleTable& table, const std::function<SPoint(double)>& point, int id) {
    for (double s : LengthsFor(table, rnd)) {
      CLookupProbe probe(table, point);
      EXPECT_TRUE(Same(probe.GetParamAtLength(s), StraightParamAtLength(table, s, point))) << id << " s " << s;
    }
  };
  for (int i = 0; i < 60; ++i) {
    auto u = [&] { return SPoint(rnd.Uniform(-100, 100), rnd.Uniform(-100, 100)); };
    const CTransformT<double> scale(3, 0, 0, 3, 0, 0);
    // Held by shared_ptr because the point functions below capture the pointer by value and are
    // copied into the probe; the curve lives as long as they do.
    auto arc = std::make_shared<CElliptArcT<double>>(u(), SPoint(rnd.Uniform(1, 80), rnd.Uniform(1, 80)),
                                                     rnd.Uniform(-180, 180), rnd.Coin(), rnd.Coin(), u());
    auto cubic = std::make_shared<CCBezCurveT<double>>(u(), u(), u(), u(), scale);
    auto quad = std::make_shared<CQBezCurveT<double>>(u(), u(), u(), scale);
    arc->Measure();
    cubic->Measure();
    quad->Measure();
    check(arc->GetTable(), [arc](double t) { return arc->GetPoint(t); }, i);
    check(cubic->GetTable(), [cubic](double t) { return cubic->GetPoint(t); }, 100 + i);
    check(quad->GetTable(), [quad](double t) { return quad->GetPoint(t); }, 200 + i);
  }
  // Far arcs, whose bisection never meets the tolerance.
  const double far[][7] = {{1.0606601717798214e38, 7.0710678118654757e37, -45, 0, 1, -1e38, -1e38},
                           {5e37, 5e37, 0, 1, 0, -1e38, 10},
                           {3e15, 2e15, 10, 0, 1, 5e15, -4e15}};
  for (const auto& v : far) {
    // A row holds the two radii, the rotation, two flags as 0 or 1, then the end point. Around
    // 1e38 neighbouring doubles are about 1.9e22 apart, so a length such as 1 cannot be resolved
    // there.
    auto arc = std::make_shared<CElliptArcT<double>>(SPoint(10, 10), SPoint(v[0], v[1]), v[2], v[3] > 0, v[4] > 0,
                                                     SPoint(v[5], v[6]));
    arc->Measure();
    check(arc->GetTable(), [arc](double t) { return arc->GetPoint(t); }, 300);
  }
  // Tables whose sums went infinite, then NaN.
  auto line = [](double t) { return SPoint(t * 10, 0); };
  const std::vector<std::vector<SCurveSample>> odd = {
      {{0.25, 2.5}, {0.5, INFINITY}, {0.75, INFINITY}, {1, NAN}},
      {{0.25, 2.5}, {0.5, 5}, {0.75, NAN}, {1, NAN}},
      {{0.5, NAN}, {1, NAN}},
      {{0.1, 1}, {0.2, 2}, {0.3, 3}, {0.4, 4}, {0.5, 5}, {0.6, 6}, {0.7, 7}, {0.8, 8}, {0.9, 9}, {1, 10}},
  };
  for (const auto& entries : odd) {
    CCurveSampleTable table;
    for (const SCurveSample& e : entries) table.Append(e);
    check(table, line, 400);
  }
}

// A dashed stroke asks once per dash end, so each look-up must stay cheap: on
// arcs far from the origin the tolerance is never met, and the bisection used
// to run all its 1000 steps, each evaluating the arc.
TEST(Curves, ParamAtLengthOnAFarArcEvaluatesFewPoints) {
  auto arc = std::make_shared<CElliptArcT<double>>(SPoint(10, 10), SPoint(1.0606601717798214e38, 7.0710678118654757e37),
                                                   -45, false, true, SPoint(-1e38, -1e38));
  arc->Measure();
  ASSERT_TRUE(std::isfinite(arc->length));
  for (double s : {1.0, 2.5, 3e6, 1e30, arc->length / 3}) {
    CLookupProbe probe(arc->GetTable(), [arc](double t) { return arc->GetPoint(t); });
    probe.GetParamAtLength(s);
    // Halving a bracket in [0, 1] reaches neighbouring doubles after some 50 steps unless it
    // closes in on 0, so 200 leaves ample room and still fails a search that runs on to 1000.
    EXPECT_LE(probe.evaluations, 200) << s;
  }
}
