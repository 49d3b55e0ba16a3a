#pragma once

#include <cmath>
#include <type_traits>

#include "CParamCurveT.h"

namespace Korv {

// A straight line as a curve. Only the double form exists.
template <class T>
class CLineCurveT final : public CParamCurveT<T> {
  static_assert(std::is_same_v<T, double>, "the line curve exists in double precision only");

 public:
  using Point = typename CParamCurveT<T>::Point;

  CLineCurveT(const Point& startPoint, const Point& endPoint) : CParamCurveT<T>(startPoint, endPoint) {}

  Point GetPoint(double t) const override {
    return Point(this->start.x + (this->end.x - this->start.x) * t, this->start.y + (this->end.y - this->start.y) * t);
  }

  // The direction of the line; a line whose ends coincide answers (1, 0).
  Point GetTangent(double /*t*/) const override {
    const double dx = this->end.x - this->start.x;
    const double dy = this->end.y - this->start.y;
    const double l = std::sqrt(dx * dx + dy * dy);
    if (!(l > 0)) return Point(1, 0);
    return Point(dx / l, dy / l);
  }

  // s / length, not clamped; a line whose ends coincide answers 0.
  double GetParamAtLength(double s) override {
    if (!this->cached) Measure();
    if (!(this->length > 0)) return 0;
    return s / this->length;
  }

  // A line has no inner vertex.
  double GetNextVertexParam(double t) override { return t < 0 ? 0 : 1; }

  double GetHullLength() override {
    if (!this->cached) Measure();
    return this->length;
  }

  void Measure() override {
    const double dx = this->start.x - this->end.x;
    const double dy = this->start.y - this->end.y;
    this->length = std::sqrt(dx * dx + dy * dy);
    this->cached = true;
  }

  Point GetStartPoint() const { return this->start; }
  Point GetEndPoint() const { return this->end; }

  // The intersection of this infinite line with the infinite line through p
  // along d; for parallel lines the midpoint of this line's start and p.
  Point IntersectRay(const Point& p, const Point& d) const {
    const Point& s = this->start;
    const double ax = s.x - this->end.x;
    const double ay = s.y - this->end.y;
    const double g = d.x * ay - ax * d.y;
    if (g == 0) return Point((p.x + s.x) / 2, (s.y + p.y) / 2);
    const double u = ((s.x - p.x) * d.y - (s.y - p.y) * d.x) / g;
    return Point(s.x + ax * u, s.y + ay * u);
  }

  Point Intersect(const CLineCurveT& other) const {
    return IntersectRay(other.start, Point(other.start.x - other.end.x, other.start.y - other.end.y));
  }
};

}  // namespace Korv
