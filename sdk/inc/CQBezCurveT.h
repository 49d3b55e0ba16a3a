#pragma once

#include <cmath>

#include "BezierSubdivision.h"
#include "CParamCurveT.h"
#include "CTransformT.h"

namespace Korv {

// The quadratic Bézier curve. Its transform only places the flattening
// vertices by the curve's size on the output device; points and tangents are
// in the curve's own coordinates.
template <class T>
class CQBezCurveT final : public CParamCurveT<T> {
 public:
  using Point = typename CParamCurveT<T>::Point;

  CQBezCurveT(const Point& startPoint, const Point& controlPoint, const Point& endPoint,
              const CTransformT<double>& matrix)
      : CParamCurveT<T>(startPoint, endPoint), control(controlPoint), transform(matrix) {
    c0 = startPoint;
    c1 = Point(T(2) * (controlPoint.x - startPoint.x), T(2) * (controlPoint.y - startPoint.y));
    c2 = Point(startPoint.x - T(2) * controlPoint.x + endPoint.x, startPoint.y - T(2) * controlPoint.y + endPoint.y);
  }

  Point GetPoint(double t) const override { return Evaluate(t); }

  Point GetTangent(double t) const override {
    const double vx = 2.0 * c2.x * t + c1.x;
    const double vy = 2.0 * c2.y * t + c1.y;
    const double l = std::sqrt(vx * vx + vy * vy);
    if (IsNonzeroLength(l)) return Point(static_cast<T>(vx / l), static_cast<T>(vy / l));
    const double cx = static_cast<double>(this->end.x) - this->start.x;
    const double cy = static_cast<double>(this->end.y) - this->start.y;
    const double cl = std::sqrt(cx * cx + cy * cy);
    if (IsNonzeroLength(cl)) return Point(static_cast<T>(cx / cl), static_cast<T>(cy / cl));
    return Point(1, 0);
  }

  double GetParamAtLength(double s) override {
    if (!this->cached) Measure();
    return this->LookupParamAtLengthWith(table, s, [this](double t) { return Evaluate(t); });
  }

  double GetNextVertexParam(double t) override {
    if (!this->cached) Measure();
    return CParamCurveT<T>::LookupNextVertexParam(table, t);
  }

  double GetHullLength() override {
    return CParamCurveT<T>::Distance(control, this->start) + CParamCurveT<T>::Distance(this->end, control);
  }

  void Measure() override {
    const double c = CParamCurveT<T>::Distance(this->start, control);
    const double d = CParamCurveT<T>::Distance(this->end, control);
    bool folded = false;
    if (IsNonzeroLength(c) && IsNonzeroLength(d)) {
      const double k = ((static_cast<double>(this->end.x) - control.x) / d) * ((static_cast<double>(this->start.x) - control.x) / c) +
                       ((static_cast<double>(this->end.y) - control.y) / d) * ((static_cast<double>(this->start.y) - control.y) / c);
      if (k > 0.99999 && !IsNearlyEqual(k, 0.99999)) {
        // A straight stroke that turns back at the control point.
        const double f = c / (c + d);
        const double l = (c - d) * f + d;
        table.Append(SCurveSample{f, l * f});
        table.Append(SCurveSample{1, l});
        folded = true;
      }
    }
    if (!folded) BuildTable(table);
    this->length = table.IsEmpty() ? 0 : table.Back().length;
    this->cached = true;
  }

  // Fills the empty table from a subdivision in device space.
  void BuildTable(CCurveSampleTable& target) const {
    SPoint p[3] = {ToDouble(this->start), ToDouble(control), ToDouble(this->end)};
    for (SPoint& q : p) transform.TransformPoint(q.x, q.y);
    CParamList list;
    SubdivideQuadBezier(list, 0, 1, p[0], p[1], p[2], 0);
    list.Append(1);
    Point prev = this->start;
    double sum = 0;
    for (std::size_t i = 0; i < list.Size(); ++i) {
      const Point q = Evaluate(list[i]);
      sum += CParamCurveT<T>::Distance(q, prev);
      target.Append(SCurveSample{list[i], sum});
      prev = q;
    }
  }

  const CCurveSampleTable& GetTable() const { return table; }
  CCurveSampleTable& GetTable() { return table; }

  Point control;
  CTransformT<double> transform;
  Point c0, c1, c2;

 private:
  static SPoint ToDouble(const Point& p) { return SPoint(p.x, p.y); }

  Point Evaluate(double t) const {
    return Point(static_cast<T>((c2.x * t + c1.x) * t + c0.x), static_cast<T>((c2.y * t + c1.y) * t + c0.y));
  }

  CCurveSampleTable table;
};

}  // namespace Korv
