/*
 * Evaluates a cubic Bézier curve from polynomial coefficients worked out once in the constructor,
 * and answers length queries from a table of samples. The table is built on the first query that
 * needs it: the control points are mapped to device space and subdivided there for parameters,
 * then the curve is evaluated at those parameters in its own coordinates and the chords are
 * summed. Cubics that fold back along a line get extra samples at their turning points. The
 * coefficients and the table do not follow later changes to the public control points or
 * transform.
 */
#pragma once

#include <cmath>

#include "BezierSubdivision.h"
#include "CParamCurveT.h"
#include "CTransformT.h"

namespace Korv {

// The cubic Bézier curve. Its transform only places the flattening vertices by
// the curve's size on the output device; points and tangents are in the
// curve's own coordinates.
template <class T>
class CCBezCurveT final : public CParamCurveT<T> {
 public:
  using Point = typename CParamCurveT<T>::Point;
  // Tolerance for comparing points, which are stored in T; parameters, being doubles, are compared
  // against DBL_EPSILON.
  static constexpr double kCoordinateEpsilon = CGeometryTraitsT<T>::Epsilon;

  CCBezCurveT(const Point& startPoint, const Point& control1Point, const Point& control2Point, const Point& endPoint,
              const CTransformT<double>& matrix)
      : CParamCurveT<T>(startPoint, endPoint), control1(control1Point), control2(control2Point), transform(matrix) {
    const Point& s = startPoint;
    const Point& a = control1Point;
    const Point& b = control2Point;
    const Point& e = endPoint;
    // The curve is c0 + c1 t + c2 t² + c3 t³. Evenly spaced points 0, 1, 2, 3 give c1 = 3 and c2 =
    // c3 = 0, which is plain linear motion.
    c0 = s;
    c1 = Point(T(3) * (a.x - s.x), T(3) * (a.y - s.y));
    c2 = Point(T(3) * (s.x - T(2) * a.x + b.x), T(3) * (s.y - T(2) * a.y + b.y));
    c3 = Point(e.x - s.x + T(3) * (a.x - b.x), e.y - s.y + T(3) * (a.y - b.y));
  }

  Point GetPoint(double t) const override { return Evaluate(t); }

  // Normalises the derivative of the polynomial. Where that vanishes, as at the start when
  // control1 equals the start point, Fallback picks a direction, so the result is a unit vector
  // even there.
  Point GetTangent(double t) const override {
    const double vx = (3.0 * c3.x * t + 2.0 * c2.x) * t + c1.x;
    const double vy = (3.0 * c3.y * t + 2.0 * c2.y) * t + c1.y;
    const double l = std::sqrt(vx * vx + vy * vy);
    if (IsNonzeroLength(l)) return Point(static_cast<T>(vx / l), static_cast<T>(vy / l));
    return Fallback(t);
  }

  double GetParamAtLength(double s) override {
    if (!this->cached) Measure();
    return this->LookupParamAtLengthWith(table, s, [this](double t) { return Evaluate(t); });
  }

  double GetNextVertexParam(double t) override {
    if (!this->cached) Measure();
    return CParamCurveT<T>::LookupNextVertexParam(table, t);
  }

  // Length of the control polygon, which is an upper bound for the curve's length and needs no
  // table.
  double GetHullLength() override {
    return CParamCurveT<T>::Distance(control1, this->start) + CParamCurveT<T>::Distance(control2, control1) +
           CParamCurveT<T>::Distance(this->end, control2);
  }

  // The table must be empty here because BuildTable appends; the callers in this class ensure it
  // by testing cached first.
  void Measure() override {
    BuildTable(table);
    this->length = table.IsEmpty() ? 0 : table.Back().length;
    this->cached = true;
  }

  // Fills the empty table from a subdivision in device space.
  void BuildTable(CCurveSampleTable& target) const {
    CParamList list;
    BuildVertexParams(list);
    Point prev = this->start;
    double sum = 0;
    for (std::size_t i = 0; i < list.Size(); ++i) {
      const Point q = Evaluate(list[i]);
      // Chords are measured between untransformed points, so the transform affects how many
      // samples there are but not the unit of length.
      sum += CParamCurveT<T>::Distance(q, prev);
      target.Append(SCurveSample{list[i], sum});
      prev = q;
    }
  }

  // Appends the table's parameters, in order, to the empty list.
  void BuildVertexParams(CParamList& list) const {
    SPoint p[4] = {ToDouble(this->start), ToDouble(control1), ToDouble(control2), ToDouble(this->end)};
    for (SPoint& q : p) transform.TransformPoint(q.x, q.y);
    SubdivideCubicBezier(list, 0, 1, p[0], p[1], p[2], p[3], 0);
    // Ends the list at the curve's end, so the last sample carries the whole length. Insert relies
    // on this entry as its upper neighbour.
    list.Append(1);
    InsertTurningParams(list);
  }

  // For a cubic whose points lie on one line, inserts the parameters where it
  // stops or turns back into the sorted list.
  void InsertTurningParams(CParamList& list) const {
    const Point& s = this->start;
    const double w1x = static_cast<double>(control1.x - s.x), w1y = static_cast<double>(control1.y - s.y);
    const double w2x = static_cast<double>(control2.x - s.x), w2y = static_cast<double>(control2.y - s.y);
    const double w3x = static_cast<double>(this->end.x - s.x), w3y = static_cast<double>(this->end.y - s.y);
    auto zero = [](double x, double y) { return x * x + y * y <= DBL_EPSILON; };
    auto cross = [](double ux, double uy, double wx, double wy) { return wy * ux - uy * wx; };
    auto small = [](double c) { return IsClearlyLess(std::fabs(c), 1e-15); };
    const bool z1 = zero(w1x, w1y), z2 = zero(w2x, w2y), z3 = zero(w3x, w3y);
    bool straight;
    // A zero vector has a zero cross product with anything and would prove nothing, so each branch
    // compares only the vectors that have length. If start and both controls coincide, the curve
    // runs straight to its end without turning and needs no extra samples.
    if (z1) {
      straight = z2 ? false : (z3 ? true : small(cross(w2x, w2y, w3x, w3y)));
    } else if (z2) {
      straight = z3 ? true : small(cross(w1x, w1y, w3x, w3y));
    } else if (z3) {
      straight = small(cross(w1x, w1y, w2x, w2y));
    } else {
      straight = small(cross(w1x, w1y, w2x, w2y)) && small(cross(w1x, w1y, w3x, w3y));
    }
    if (!straight) return;

    double candidates[3];
    int count = 0;
    // On any line that is not vertical, x changes whenever the point moves, so the x derivative
    // alone finds the turns; only a vertical line needs y.
    const bool vertical = IsNearlyEqual(s.x, control1.x, kCoordinateEpsilon) &&
                          IsNearlyEqual(s.x, control2.x, kCoordinateEpsilon) &&
                          IsNearlyEqual(s.x, this->end.x, kCoordinateEpsilon);
    const double f = 3.0 * (vertical ? c3.y : c3.x);
    const double d = 2.0 * (vertical ? c2.y : c2.x);
    const double e = vertical ? c1.y : c1.x;
    // Solves f t² + d t + e = 0, the derivative along the line. Points 0, 2, -1, 1 on the x axis
    // give f = 30, d = -30, e = 6 and g = 180, so the curve turns at about 0.72 and 0.28.
    if (std::fabs(f) > DBL_EPSILON) {
      const double g = d * d - 4.0 * f * e;
      if (g > 0) {
        const double r = std::sqrt(g);
        candidates[count++] = (r - d) / (2 * f);
        candidates[count++] = (-d - r) / (2 * f);
      } else {
        candidates[count++] = -d / (2 * f);  // the double root, or the slowest point
      }
    }
    const double ex = static_cast<double>(this->end.x) - control2.x, ey = static_cast<double>(this->end.y) - control2.y;
    if (!(z1 && zero(ex, ey))) {
      const double m1x = (static_cast<double>(s.x) + control1.x) / 2, m1y = (static_cast<double>(s.y) + control1.y) / 2;
      const double m2x = (static_cast<double>(control2.x) + this->end.x) / 2,
                   m2y = (static_cast<double>(control2.y) + this->end.y) / 2;
      // The derivative at 0.5 is proportional to the difference of these midpoints, so equal
      // midpoints mean a stop there. Points 0, 1, 1, 0 have f = 0 and get no candidate above, but
      // both midpoints are 0.5.
      if (IsNearlyEqual(m1x, m2x, kCoordinateEpsilon) && IsNearlyEqual(m1y, m2y, kCoordinateEpsilon))
        candidates[count++] = 0.5;
    }
    for (int i = 0; i < count; ++i) Insert(list, candidates[i]);
  }

  const CCurveSampleTable& GetTable() const { return table; }
  CCurveSampleTable& GetTable() { return table; }

  Point control1, control2;
  CTransformT<double> transform;
  Point c0, c1, c2, c3;

 private:
  static SPoint ToDouble(const Point& p) { return SPoint(p.x, p.y); }

  // Keeps the list sorted and free of near duplicates: u must lie clearly between two neighbours
  // or before the first entry, otherwise it is dropped. Values at or beyond 0 and 1 are refused,
  // and so is NaN, which fails the comparisons.
  static void Insert(CParamList& list, double u) {
    if (!(u > 0 && std::fabs(u) > DBL_EPSILON && u < 1 && !IsNearlyEqual(u, 1))) return;
    if (list.IsEmpty()) {
      list.Append(u);
      return;
    }
    if (IsClearlyLess(u, list[0])) {
      list.Insert(0, u);
      return;
    }
    for (std::size_t j = 0; j + 1 < list.Size(); ++j) {
      if (IsClearlyLess(list[j], u) && IsClearlyLess(u, list[j + 1])) {
        list.Insert(j + 1, u);
        return;
      }
    }
  }

  Point Evaluate(double t) const {
    return Point(static_cast<T>(((c3.x * t + c2.x) * t + c1.x) * t + c0.x),
                 static_cast<T>(((c3.y * t + c2.y) * t + c1.y) * t + c0.y));
  }

  // Any t other than about 0 is treated as the end of the curve. With a control point on its
  // endpoint, the other control gives the limiting direction: start and control1 at (0, 0) and
  // control2 at (0, 2) yield (0, 1) at t = 0. Otherwise the chord is tried first, then the control
  // leg at that end. (1, 0) is the last resort when the candidates have no length.
  Point Fallback(double t) const {
    const Point& s = this->start;
    auto same = [](const Point& a, const Point& b) {
      return IsNearlyEqual(a.x, b.x, kCoordinateEpsilon) && IsNearlyEqual(a.y, b.y, kCoordinateEpsilon);
    };
    auto unit = [](double x, double y, Point* out) {
      const double l = std::sqrt(x * x + y * y);
      if (!IsNonzeroLength(l)) return false;
      *out = Point(static_cast<T>(x / l), static_cast<T>(y / l));
      return true;
    };
    const bool nonzeroT = std::fabs(t) > DBL_EPSILON;
    const double chordX = static_cast<double>(this->end.x) - s.x, chordY = static_cast<double>(this->end.y) - s.y;
    Point out;
    if (same(s, control1) || same(control2, this->end)) {
      double x, y;
      if (same(s, control1)) {
        x = nonzeroT ? static_cast<double>(this->end.x) - control2.x : static_cast<double>(control2.x) - s.x;
        y = nonzeroT ? static_cast<double>(this->end.y) - control2.y : static_cast<double>(control2.y) - s.y;
      } else {
        x = nonzeroT ? static_cast<double>(this->end.x) - control1.x : static_cast<double>(control1.x) - s.x;
        y = nonzeroT ? static_cast<double>(this->end.y) - control1.y : static_cast<double>(control1.y) - s.y;
      }
      if (unit(x, y, &out) || unit(chordX, chordY, &out)) return out;
      return Point(1, 0);
    }
    if (unit(chordX, chordY, &out)) return out;
    const double x = nonzeroT ? static_cast<double>(this->end.x) - control2.x : static_cast<double>(control1.x) - s.x;
    const double y = nonzeroT ? static_cast<double>(this->end.y) - control2.y : static_cast<double>(control1.y) - s.y;
    if (unit(x, y, &out)) return out;
    return Point(1, 0);
  }

  CCurveSampleTable table;
};

}  // namespace Korv
