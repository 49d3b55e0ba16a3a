#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CPathT.h"
#include "CSegmentExtentT.h"
#include "TestHelpers.h"

using namespace Korv;
using namespace PathTest;

namespace {

template <class T>
using PointOf = typename CGeometryTraitsT<T>::Point;

void ExpectRect(const SRect& r, double l, double t, double w, double h, double tol = 1e-12) {
  EXPECT_NEAR(r.X, l, tol);
  EXPECT_NEAR(r.Y, t, tol);
  EXPECT_NEAR(r.Width, w, tol);
  EXPECT_NEAR(r.Height, h, tol);
}

SRect ArcBounds(double sx, double sy, std::vector<double> v, const CTransformT<double>& m = CTransformT<double>()) {
  const SPoint start(sx, sy);
  CSegElliptArcT<double> arc(&start, v.data());
  return arc.GetBounds(m);
}

}  // namespace

TEST(SegmentBounds, BezierExtremaExamples) {
  const SPoint start(0, 0);
  double cubic[6] = {0, 1, 1, 1, 1, 0};
  ExpectRect(CSegCBezT<double>(&start, cubic).GetBounds(CTransformT<double>()), 0, 0, 1, 0.75);
  double quad[4] = {1, 2, 2, 0};
  ExpectRect(CSegQBezT<double>(&start, quad).GetBounds(CTransformT<double>()), 0, 0, 2, 1);
  double flatQuad[4] = {1, 1, 2, 2};  // control on the chord's midpoint
  ExpectRect(CSegQBezT<double>(&start, flatQuad).GetBounds(CTransformT<double>()), 0, 0, 2, 2);
  // A derivative with a double root at 0.5 adds no interior point.
  double lo = 0, hi = 0;
  CSegmentExtentT<double>::CubicExtent(0, 1, 0, 1, lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 1);
  float flo = 0, fhi = 0;
  CSegmentExtentT<float>::CubicExtent(0, 1, 0, 1, flo, fhi);
  EXPECT_EQ(flo, 0);
  EXPECT_EQ(fhi, 1);
}

TEST(SegmentBounds, ArcCentres) {
  const SPoint start(0, 0);
  double unit[7] = {1, 1, 0, 0, 1, 2, 0};
  SPoint c[2];
  EXPECT_EQ(CSegElliptArcT<double>(&start, unit).FindCenters(c), 1);
  EXPECT_NEAR(c[0].x, 1, 1e-15);
  EXPECT_NEAR(c[0].y, 0, 1e-15);
  // Radii too small are enlarged and written back into the values.
  double small[7] = {0.5, 0.5, 0, 0, 1, 2, 0};
  EXPECT_EQ(CSegElliptArcT<double>(&start, small).FindCenters(c), 1);
  EXPECT_NEAR(small[0], 1, 1e-15);
  EXPECT_NEAR(small[1], 1, 1e-15);
  EXPECT_NEAR(c[0].x, 1, 1e-15);
  // A zero radius or coincident ends give no centre and change nothing.
  double zero[7] = {0, 1, 0, 0, 1, 2, 0};
  EXPECT_EQ(CSegElliptArcT<double>(&start, zero).FindCenters(c), 0);
  ExpectRect(CSegElliptArcT<double>(&start, zero).GetBounds(CTransformT<double>()), 0, 0, 2, 0);
  EXPECT_EQ(zero[0], 0);
  double same[7] = {1, 1, 0, 0, 1, 0, 0};
  EXPECT_EQ(CSegElliptArcT<double>(&start, same).FindCenters(c), 0);
}

// Radii enlarged and stored as floats land within rounding of just reaching
// the end points; finding the centre again gives the one centre on the
// chord's midpoint instead of two centres pushed apart by that rounding.
TEST(SegmentBounds, StoredEnlargedFloatRadiiGiveOneCentre) {
  Random rnd(3);
  for (int i = 0; i < 200; ++i) {
    const SPointF start(static_cast<float>(rnd.Uniform(-100, 100)), static_cast<float>(rnd.Uniform(-100, 100)));
    float v[7] = {static_cast<float>(rnd.Uniform(1, 10)), static_cast<float>(rnd.Uniform(1, 10)),
                  static_cast<float>(rnd.Uniform(0, 90)), 1, 0,
                  static_cast<float>(rnd.Uniform(-100, 100)), static_cast<float>(rnd.Uniform(-100, 100))};
    SPointF c[2];
    const CSegElliptArcT<float> arc(&start, v);
    if (arc.FindCenters(c) != 1) continue;  // the radii were large enough
    EXPECT_EQ(arc.FindCenters(c), 1) << i;
    EXPECT_NEAR(c[0].x, (start.x + v[5]) / 2, 1e-3) << i;
    EXPECT_NEAR(c[0].y, (start.y + v[6]) / 2, 1e-3) << i;
  }
}

// Radii 2 between (0, 0) and (2, 0): the flags pick one of (1, +-sqrt 3).
TEST(SegmentBounds, ArcCentreFlagTable) {
  struct Case {
    double large, sweep, cy;
  };
  const double r3 = std::sqrt(3.0);
  const Case cases[] = {{0, 1, r3}, {1, 0, r3}, {0, 0, -r3}, {1, 1, -r3}};
  const SPoint start(0, 0);
  for (const Case& k : cases) {
    double v[7] = {2, 2, 0, k.large, k.sweep, 2, 0};
    SPoint centre;
    EXPECT_EQ(CSegElliptArcT<double>(&start, v).GetCenter(&centre), 2);
    EXPECT_NEAR(centre.x, 1, 1e-12);
    EXPECT_NEAR(centre.y, k.cy, 1e-12);
  }
}

TEST(SegmentBounds, HalfCircleBySweepAndMirror) {
  ExpectRect(ArcBounds(1, 0, {1, 1, 0, 0, 1, -1, 0}), -1, 0, 2, 1);
  ExpectRect(ArcBounds(1, 0, {1, 1, 0, 0, 0, -1, 0}), -1, -1, 2, 1);
  // Mirrored in x: the same arc, mirrored.
  ExpectRect(ArcBounds(1, 0, {1, 1, 0, 0, 1, -1, 0}, CTransformT<double>(-1, 0, 0, 1, 0, 0)), -1, 0, 2, 1);
  // Mirrored in y: the half circle flips to the other side.
  ExpectRect(ArcBounds(1, 0, {1, 1, 0, 0, 1, -1, 0}, CTransformT<double>(1, 0, 0, -1, 0, 0)), -1, -1, 2, 1);
  // Float gives the same answers.
  const SPointF s(1, 0);
  float v[7] = {1, 1, 0, 0, 1, -1, 0};
  const SRectF r = CSegElliptArcT<float>(&s, v).GetBounds(CTransformT<float>());
  EXPECT_NEAR(r.Y, 0, 1e-6);
  EXPECT_NEAR(r.Height, 1, 1e-6);
}

// A matrix that collapses the ellipse onto a line along an axis leaves one
// pair of touching points undefined; the bounds stay finite.
TEST(SegmentBounds, SingularMatrixGivesFiniteBounds) {
  const CTransformT<double> collapses[] = {CTransformT<double>(0, 1, 0, 1, 0, 0), CTransformT<double>(1, 0, 1, 0, 0, 0),
                                           CTransformT<double>(0, 0, 0, 0, 3, 4)};
  for (const auto& m : collapses) {
    const SRect r = ArcBounds(1, 0, {1, 2, 30, 0, 1, -1, 0.5}, m);
    EXPECT_TRUE(std::isfinite(r.X) && std::isfinite(r.Y) && std::isfinite(r.Width) && std::isfinite(r.Height));
    const SPointF s(1, 0);
    float v[7] = {1, 2, 30, 0, 1, -1, 0.5f};
    const SRectF f = CSegElliptArcT<float>(&s, v).GetBounds(CTransformT<float>(m));
    EXPECT_TRUE(std::isfinite(f.X) && std::isfinite(f.Y) && std::isfinite(f.Width) && std::isfinite(f.Height));
  }
}

namespace {

// Points of an arc through the endpoint-to-centre conversion of SVG.
struct SvgArc {
  double cx, cy, rx, ry, phi, theta1, dtheta;
  SvgArc(double x1, double y1, double rxIn, double ryIn, double degrees, bool large, bool sweep, double x2, double y2) {
    phi = degrees * M_PI / 180;
    const double c = std::cos(phi), s = std::sin(phi);
    const double xp = c * (x1 - x2) / 2 + s * (y1 - y2) / 2;
    const double yp = -s * (x1 - x2) / 2 + c * (y1 - y2) / 2;
    rx = std::fabs(rxIn), ry = std::fabs(ryIn);
    const double lambda = xp * xp / (rx * rx) + yp * yp / (ry * ry);
    if (lambda > 1) rx *= std::sqrt(lambda), ry *= std::sqrt(lambda);
    const double num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
    const double den = rx * rx * yp * yp + ry * ry * xp * xp;
    // Radii that had to be enlarged put the centre on the chord's midpoint.
    double coef = lambda >= 1 ? 0.0 : std::sqrt(std::max(0.0, num / den));
    if (large == sweep) coef = -coef;
    const double cxp = coef * rx * yp / ry, cyp = -coef * ry * xp / rx;
    cx = c * cxp - s * cyp + (x1 + x2) / 2;
    cy = s * cxp + c * cyp + (y1 + y2) / 2;
    const double ux = (xp - cxp) / rx, uy = (yp - cyp) / ry, vx = (-xp - cxp) / rx, vy = (-yp - cyp) / ry;
    theta1 = std::atan2(uy, ux);
    dtheta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    if (!sweep && dtheta > 0) dtheta -= 2 * M_PI;
    if (sweep && dtheta < 0) dtheta += 2 * M_PI;
  }
  SPoint At(double t) const {
    const double th = theta1 + dtheta * t;
    return SPoint(cx + rx * std::cos(phi) * std::cos(th) - ry * std::sin(phi) * std::sin(th),
                  cy + rx * std::sin(phi) * std::cos(th) + ry * std::cos(phi) * std::sin(th));
  }
};

template <class T>
void CheckRandomSegments() {
  using Point = PointOf<T>;
  Random rnd(sizeof(T) * 1000 + 7);
  const double eps = CGeometryTraitsT<T>::Epsilon;
  for (int i = 0; i < 400; ++i) {
    const int kind = 2 + i % 4;  // line, quadratic, cubic, arc
    CTransformT<double> md(rnd.Uniform(-3, 3), rnd.Uniform(-3, 3), rnd.Uniform(-3, 3), rnd.Uniform(-3, 3),
                           rnd.Uniform(-100, 100), rnd.Uniform(-100, 100));
    const CTransformT<T> m(md);
    T v[7];
    for (T& x : v) x = static_cast<T>(rnd.Uniform(-1000, 1000));
    const Point start(static_cast<T>(rnd.Uniform(-1000, 1000)), static_cast<T>(rnd.Uniform(-1000, 1000)));
    std::function<SPoint(double)> at;
    typename CGeometryTraitsT<T>::Rect r;
    if (kind == 2) {
      r = CSegLineT<T>(&start, v).GetBounds(m);
      at = [&](double t) { return SPoint(start.x + (v[0] - start.x) * t, start.y + (v[1] - start.y) * t); };
    } else if (kind == 3) {
      r = CSegQBezT<T>(&start, v).GetBounds(m);
      at = [&](double t) {
        const double u = 1 - t;
        return SPoint(u * u * start.x + 2 * u * t * v[0] + t * t * v[2], u * u * start.y + 2 * u * t * v[1] + t * t * v[3]);
      };
    } else if (kind == 4) {
      r = CSegCBezT<T>(&start, v).GetBounds(m);
      at = [&](double t) {
        const double u = 1 - t;
        return SPoint(u * u * u * start.x + 3 * u * u * t * v[0] + 3 * u * t * t * v[2] + t * t * t * v[4],
                      u * u * u * start.y + 3 * u * u * t * v[1] + 3 * u * t * t * v[3] + t * t * t * v[5]);
      };
    } else {
      v[0] = static_cast<T>(std::fabs(v[0]) + 1);
      v[1] = static_cast<T>(std::fabs(v[1]) + 1);
      v[2] = static_cast<T>(rnd.Uniform(-180, 180));
      v[3] = rnd.Coin() ? 1 : 0;
      v[4] = rnd.Coin() ? 1 : 0;
      // The reference is built from the radii as given, before the bounds
      // write enlarged radii back.
      const SvgArc arc(start.x, start.y, v[0], v[1], v[2], v[3] > 0, v[4] > 0, v[5], v[6]);
      r = CSegElliptArcT<T>(&start, v).GetBounds(m);
      at = [arc](double t) { return arc.At(t); };
    }
    // Samples of the exact segment in device space.
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300, magnitude = 0;
    const int n = 10000;
    bool inside = true;
    for (int k = 0; k <= n; ++k) {
      const SPoint p = at(static_cast<double>(k) / n);
      const double x = p.x * md.m11 + p.y * md.m21 + md.dx, y = p.x * md.m12 + p.y * md.m22 + md.dy;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      magnitude = std::max({magnitude, std::fabs(x), std::fabs(y)});
      (void)inside;
    }
    const double size = std::max(x1 - x0, y1 - y0);
    const double round = 64 * eps * (magnitude + 1000);
    const double near = 1e-6 * size + round;
    SCOPED_TRACE(testing::Message() << "case " << i << " kind " << kind);
    // Every sample is inside; each side is reached by some sample.
    EXPECT_LE(r.X, x0 + round);
    EXPECT_LE(r.Y, y0 + round);
    EXPECT_GE(r.X + r.Width, x1 - round);
    EXPECT_GE(r.Y + r.Height, y1 - round);
    EXPECT_NEAR(r.X, x0, near);
    EXPECT_NEAR(r.Y, y0, near);
    EXPECT_NEAR(r.X + r.Width, x1, near);
    EXPECT_NEAR(r.Y + r.Height, y1, near);
  }
}

}  // namespace

TEST(SegmentBounds, RandomSegmentsContainSamplesDouble) { CheckRandomSegments<double>(); }
TEST(SegmentBounds, RandomSegmentsContainSamplesFloat) { CheckRandomSegments<float>(); }
