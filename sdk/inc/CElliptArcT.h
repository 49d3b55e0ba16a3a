#pragma once

#include <cmath>

#include "CParamCurveT.h"
#include "CSegElliptArcT.h"

namespace Korv {

// The elliptical arc as a curve: the endpoint form of a stored arc converted to
// a centre, radii and an angle range on the unit circle. It carries no
// transform: its vertices follow a tolerance relative to its own size.
template <class T>
class CElliptArcT final : public CParamCurveT<T> {
 public:
  using Point = typename CParamCurveT<T>::Point;
  static constexpr double kTwoPi = 6.283185307179586;

  CElliptArcT(const Point& startPoint, const Point& radii, T rotationDegrees, bool largeArc, bool sweepFlag,
              const Point& endPoint)
      : CParamCurveT<T>(startPoint, endPoint), rx(radii.x), ry(radii.y), rotation(rotationDegrees), sweep(sweepFlag) {
    if (rx == 0 || ry == 0) KORV_THROW(E_INVALIDARG);
    const T angle = rotation * CGeometryTraitsT<T>::Pi / T(180);
    m_cos = std::cos(angle);
    m_sin = std::sin(angle);

    T values[7] = {rx, ry, rotation, largeArc ? T(1) : T(0), sweepFlag ? T(1) : T(0), endPoint.x, endPoint.y};
    const CSegElliptArcT<T> segment(&this->start, values);
    valid = segment.GetCenter(&center) != 0;
    if (!valid) return;

    // The end points relative to the centre, in the frame of the unit circle.
    const T u0x = startPoint.x - center.x, u0y = startPoint.y - center.y;
    const T u1x = endPoint.x - center.x, u1y = endPoint.y - center.y;
    startAngle = std::atan2((-u0x * m_sin + u0y * m_cos) / ry, (u0x * m_cos + u0y * m_sin) / rx);
    endAngle = std::atan2((-u1x * m_sin + u1y * m_cos) / ry, (u1x * m_cos + u1y * m_sin) / rx);
    if (startAngle > endAngle && !IsNearlyEqual(endAngle, startAngle)) endAngle += kTwoPi;
    if (!sweep) endAngle -= kTwoPi;

    // Radii too small to reach the end points were enlarged for the centre
    // only; scale them so that the ellipse passes through the start.
    const double q = CParamCurveT<T>::Distance(center, startPoint);
    const double u = CParamCurveT<T>::Distance(center, Evaluate(0));
    if (q > u && !IsNearlyEqual(q, u)) {
      rx = static_cast<T>(rx * (q / u));
      ry = static_cast<T>(ry * (q / u));
    }
  }

  Point GetPoint(double t) const override {
    KORV_CHECK(valid, E_UNEXPECTED);
    return Evaluate(t);
  }

  Point GetTangent(double t) const override {
    KORV_CHECK(valid, E_UNEXPECTED);
    const double theta = (endAngle - startAngle) * t + startAngle;
    const double s = std::sin(theta), c = std::cos(theta);
    double vx = sweep ? -rx * s : rx * s;
    double vy = sweep ? ry * c : -ry * c;
    const double x = vx * m_cos - vy * m_sin;
    const double y = vx * m_sin + vy * m_cos;
    const double l = std::sqrt(x * x + y * y);
    return Point(static_cast<T>(x / l), static_cast<T>(y / l));
  }

  double GetParamAtLength(double s) override {
    KORV_CHECK(valid, E_UNEXPECTED);
    if (!this->cached) Measure();
    return this->LookupParamAtLengthWith(table, s, [this](double t) { return Evaluate(t); });
  }

  double GetNextVertexParam(double t) override {
    KORV_CHECK(valid, E_UNEXPECTED);
    if (!this->cached) Measure();
    return CParamCurveT<T>::LookupNextVertexParam(table, t);
  }

  double GetHullLength() override {
    return CParamCurveT<T>::Distance(this->end, this->start) + static_cast<double>(rx) + static_cast<double>(ry);
  }

  void Measure() override {
    KORV_CHECK(valid, E_UNEXPECTED);
    this->BuildSteppedTableWith(table, [this](double t) { return Evaluate(t); });
    this->length = table.IsEmpty() ? 0 : table.Back().length;
    this->cached = true;
  }

  // Runs the stepper of Measure without filling the table: emit(v, total,
  // point at v) receives each entry that Measure would append.
  template <class TEmit>
  void StepVertices(TEmit emit) {
    KORV_CHECK(valid, E_UNEXPECTED);
    this->StepVerticesWith([this](double t) { return Evaluate(t); }, emit);
  }

  const CCurveSampleTable& GetTable() const { return table; }
  CCurveSampleTable& GetTable() { return table; }

  Point center;
  T rx, ry;
  T rotation;
  bool sweep;
  double startAngle = 0;
  double endAngle = 0;
  bool valid = false;

 private:
  Point Evaluate(double t) const {
    const double theta = (endAngle - startAngle) * t + startAngle;
    const double px = rx * std::cos(theta);
    const double py = ry * std::sin(theta);
    return Point(static_cast<T>(px * m_cos - py * m_sin + center.x), static_cast<T>(px * m_sin + py * m_cos + center.y));
  }

  CCurveSampleTable table;
  T m_cos = 1, m_sin = 0;
};

}  // namespace Korv
