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
    CParamList list;
    double foldLength = 0;
    if (BuildVertexParams(list, &foldLength)) {
      // A straight stroke that turns back at the control point.
      table.Append(SCurveSample{list[0], foldLength * list[0]});
      table.Append(SCurveSample{1, foldLength});
    } else {
      AppendLengths(list, table);
    }
    this->length = table.IsEmpty() ? 0 : table.Back().length;
    this->cached = true;
  }

  // Fills the empty table from a subdivision in device space.
  void BuildTable(CCurveSampleTable& target) const {
    CParamList list;
    SubdivideInDeviceSpace(list);
    AppendLengths(list, target);
  }

  // Appends the parameters of the table that Measure builds, in order, to the
  // empty list. A straight stroke that turns back at the control point gives
  // the turning parameter and 1; true then, with *foldLength the stroke's
  // length.
  bool BuildVertexParams(CParamList& list, double* foldLength = nullptr) const {
    const double c = CParamCurveT<T>::Distance(this->start, control);
    const double d = CParamCurveT<T>::Distance(this->end, control);
    if (IsNonzeroLength(c) && IsNonzeroLength(d)) {
      const double k = ((static_cast<double>(this->end.x) - control.x) / d) * ((static_cast<double>(this->start.x) - control.x) / c) +
                       ((static_cast<double>(this->end.y) - control.y) / d) * ((static_cast<double>(this->start.y) - control.y) / c);
      if (k > 0.99999 && !IsNearlyEqual(k, 0.99999)) {
        const double f = c / (c + d);
        if (foldLength != nullptr) *foldLength = (c - d) * f + d;
        list.Append(f);
        list.Append(1);
        return true;
      }
    }
    SubdivideInDeviceSpace(list);
    return false;
  }

  const CCurveSampleTable& GetTable() const { return table; }
  CCurveSampleTable& GetTable() { return table; }

  Point control;
  CTransformT<double> transform;
  Point c0, c1, c2;

 private:
  static SPoint ToDouble(const Point& p) { return SPoint(p.x, p.y); }

  void SubdivideInDeviceSpace(CParamList& list) const {
    SPoint p[3] = {ToDouble(this->start), ToDouble(control), ToDouble(this->end)};
    for (SPoint& q : p) transform.TransformPoint(q.x, q.y);
    SubdivideQuadBezier(list, 0, 1, p[0], p[1], p[2], 0);
    list.Append(1);
  }

  void AppendLengths(const CParamList& list, CCurveSampleTable& target) const {
    Point prev = this->start;
    double sum = 0;
    for (std::size_t i = 0; i < list.Size(); ++i) {
      const Point q = Evaluate(list[i]);
      sum += CParamCurveT<T>::Distance(q, prev);
      target.Append(SCurveSample{list[i], sum});
      prev = q;
    }
  }

  Point Evaluate(double t) const {
    return Point(static_cast<T>((c2.x * t + c1.x) * t + c0.x), static_cast<T>((c2.y * t + c1.y) * t + c0.y));
  }

  CCurveSampleTable table;
};

}  // namespace Korv
