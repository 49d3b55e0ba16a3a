#pragma once

#include <cmath>
#include <limits>

#include "CParamCurveT.h"
#include "CSegElliptArcT.h"
#include "CTransformT.h"
#include "DeviceTolerance.h"

namespace Korv {

// The elliptical arc as a curve: the endpoint form of a stored arc converted to
// a centre, radii and an angle range on the unit circle. It carries no
// transform: its table follows a tolerance relative to its own size. A user
// that flattens it for a device adds vertices for the device's scale
// (StepDeviceVertices).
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

  // The matrix A = [p q; r w] (on column vectors) that carries the unit
  // circle onto the arc's ellipse on the device.
  struct SDeviceFrame {
    double p, q, r, w;
  };

  // The vertices of the stepper, with vertices added between two of them
  // where their chord would stray more than the device tolerance from the arc
  // under the device matrix (the span is halved until each chord keeps
  // within it): emit(v, point at v) in order. An arc whose stepper chords keep
  // within the tolerance keeps exactly the stepper's vertices. More stepper
  // vertices than the table holds fail as Measure does.
  template <class TEmit>
  void StepDeviceVertices(const CTransformT<double>& device, TEmit emit) {
    KORV_CHECK(valid, E_UNEXPECTED);
    // A = device x rotation x diag(rx, ry): the columns of rotation x
    // diag(rx, ry), mapped as the device maps points.
    const double c = m_cos, s = m_sin, a = rx, b = ry;
    const SDeviceFrame frame{(a * c) * device.m11 + (a * s) * device.m21, (-b * s) * device.m11 + (b * c) * device.m21,
                             (a * c) * device.m12 + (a * s) * device.m22, (-b * s) * device.m12 + (b * c) * device.m22};
    double previous = 0;
    std::size_t steps = 0;
    this->StepVerticesWith([this](double t) { return Evaluate(t); },
                           [&](double v, double /*total*/, const Point& p) {
                             if (++steps > CParamCurveT<T>::kTableLimit) KORV_THROW(E_FAIL);
                             SplitForDevice(frame, previous, v, emit);
                             emit(v, p);
                             previous = v;
                           });
  }

  // A bound, in device units, on how far the arc between the parameters
  // t0 < t1 strays from its chord under the frame's matrix A. On the unit
  // circle a point of the span lies n (cos(u - m) - cos(d / 2)) from the foot
  // of its perpendicular on the chord, d the span's angle, m its middle and n
  // the radius at m; A carries the foot onto the device chord, so the image
  // point lies within |A n| (1 - cos(d / 2)) = 2 |A n| sin^2(d / 4) of it.
  // A span of more than half a turn is never within the tolerance; NaN
  // anywhere gives NaN, which no test of the tolerance fails.
  double DeviceChordBound(const SDeviceFrame& frame, double t0, double t1) const {
    const double turn = std::fabs(endAngle - startAngle) * (t1 - t0);
    if (turn > CGeometryTraitsT<double>::Pi) return std::numeric_limits<double>::infinity();
    const double middle = (endAngle - startAngle) * ((t0 + t1) / 2) + startAngle;
    const double nx = std::cos(middle), ny = std::sin(middle);
    const double half = std::sin(turn / 4);
    return 2 * std::hypot(frame.p * nx + frame.q * ny, frame.r * nx + frame.w * ny) * half * half;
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

  // Emits the vertices inside (t0, t1) that keep each chord within the device
  // tolerance, halving the span. No piece is split below a parameter span of
  // 2^-15, so an arc of hostile size costs at most 2^15 added vertices (past
  // a device radius of about 1e8 its chords then stray further).
  template <class TEmit>
  void SplitForDevice(const SDeviceFrame& frame, double t0, double t1, TEmit& emit) {
    if (!(t1 - t0 >= 0x1p-14) || !(DeviceChordBound(frame, t0, t1) > kDeviceTolerance)) return;
    const double middle = (t0 + t1) / 2;
    SplitForDevice(frame, t0, middle, emit);
    emit(middle, Evaluate(middle));
    SplitForDevice(frame, middle, t1, emit);
  }

  CCurveSampleTable table;
  T m_cos = 1, m_sin = 0;
};

}  // namespace Korv
