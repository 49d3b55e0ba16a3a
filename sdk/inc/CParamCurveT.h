// The base of the parametric curves: a point moves from the segment's start
// (parameter 0) to its end (parameter 1). Parameters, lengths and tolerances
// are doubles in both precisions; points are of the precision's point type.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

#include "CCurveSampleTable.h"
#include "CException.h"
#include "CGeometryTraitsT.h"
#include "IsNearlyEqual.h"

namespace Korv {

template <class T>
class CParamCurveT {
 public:
  using Point = typename CGeometryTraitsT<T>::Point;

  static constexpr std::size_t kTableLimit = 32000;

  virtual ~CParamCurveT() = default;
  virtual Point GetPoint(double t) const = 0;
  virtual Point GetTangent(double t) const = 0;
  virtual double GetParamAtLength(double s) = 0;
  virtual double GetNextVertexParam(double t) = 0;
  virtual double GetHullLength() = 0;
  virtual void Measure() = 0;

  // The first table parameter clearly after t; 1 when none is left. The
  // table's hint only shortens the search, it never changes the answer.
  static double LookupNextVertexParam(CCurveSampleTable& table, double t) {
    std::size_t index = 0;
    return FindNextVertex([&table](std::size_t i) { return table[i].t; }, table.Size(), table.hint, t, &index);
  }

  // The lookup over any sorted parameters: paramAt(i) for i below size.
  // *index receives the index of the entry answered, or size when the answer
  // is 1 without an entry.
  template <class TParamAt>
  static double FindNextVertex(TParamAt paramAt, std::size_t size, std::size_t& hint, double t, std::size_t* index) {
    *index = size;
    if (t < 0 && std::fabs(t) > DBL_EPSILON) return 0;
    if (ReachesOne(t)) return 1;
    if (size == 0) return 1;
    std::size_t i = 0;
    if (hint < size) {
      const double atHint = paramAt(hint);
      // The walk asks again with the parameter it was given: that entry is
      // not clearly after t, so the search goes on from the next one.
      if (atHint == t) {
        i = hint + 1;
      } else if (!IsClearlyLess(t, atHint)) {
        i = hint;
      }
    }
    for (; i < size; ++i) {
      if (IsClearlyLess(t, paramAt(i))) break;
    }
    hint = i < size ? i : size - 1;
    *index = i;
    return i < size ? paramAt(i) : 1;
  }

  // Fills an empty table by stepping along the parameter with an adaptive
  // step, until the chord deviation exceeds hull length x tolerance.
  void BuildSteppedTable(CCurveSampleTable& table) {
    BuildSteppedTableWith(table, [this](double t) { return GetPoint(t); });
  }

  // x > 1 or IsNearlyEqual(x, 1). Below 1 - 2^-50 the relative difference to 1
  // is above 4 epsilon, so the comparison is needed only near 1.
  static bool ReachesOne(double x) { return x > 1 || (x >= 1 - 0x1p-50 && IsNearlyEqual(x, 1)); }

  static double Distance(const Point& a, const Point& b) {
    const double dx = static_cast<double>(a.x) - static_cast<double>(b.x);
    const double dy = static_cast<double>(a.y) - static_cast<double>(b.y);
    return std::sqrt(dx * dx + dy * dy);
  }

  bool cached = false;
  double length = 0;
  Point start;
  Point end;
  double tolerance = 1e-6;

 protected:
  CParamCurveT(const Point& startPoint, const Point& endPoint) : start(startPoint), end(endPoint) {}
  CParamCurveT(const CParamCurveT&) = default;

  // A chord length in the curve's precision.
  static double ChordLength(const Point& a, const Point& b) {
    const T dx = a.x - b.x;
    const T dy = a.y - b.y;
    return static_cast<double>(std::sqrt(dx * dx + dy * dy));
  }

  // The parameter at arc length s: the table brackets s, bisection with one
  // chord from the bracket's lower end refines it. A dashed stroke asks once
  // per dash end, so neither part may cost in proportion to the curve: the
  // bracket is found by halving the table, and the bisection stops once it
  // can no longer move (far from the origin, or on a curve too long for the
  // parameter's precision, the relative tolerance is never met).
  template <class TGetPoint>
  double LookupParamAtLengthWith(const CCurveSampleTable& table, double s, TGetPoint getPoint) const {
    const std::size_t size = table.Size();
    if (size == 0) return 0;
    double tLo = 0, lLo = 0, tHi = 0;
    if (IsAtMost(s, table[0].length)) {
      tHi = table[0].t;
    } else {
      const std::size_t i = FindLengthAtLeast(table, s);
      if (i == size) return 1;
      tLo = table[i - 1].t;
      lLo = table[i - 1].length;
      tHi = table[i].t;
    }
    if (s <= 0 || std::fabs(s) <= DBL_EPSILON) return 0;
    double tm = tLo;
    Point lowPoint = getPoint(tLo);
    for (int step = 0; step < 1000; ++step) {
      tm = (tLo + tHi) / 2;
      const Point mid = getPoint(tm);
      const double l = lLo + ChordLength(mid, lowPoint);
      const double lastLo = tLo, lastHi = tHi, lastLength = lLo;
      if (IsClearlyLess(l, s)) {
        tLo = tm;
        lLo = l;
        lowPoint = mid;
      } else {
        tHi = tm;
      }
      if (std::fabs(l - s) / s <= tolerance) break;
      // A step that changed nothing is repeated by every later one.
      if (tLo == lastLo && tHi == lastHi && lLo == lastLength) break;
    }
    return tm;
  }

  // The first entry from 1 on whose length reaches s (s < length or nearly
  // equal); the size when there is none. The lengths are sums of chords and
  // never decrease, except that a sum gone NaN stays NaN to the end: the
  // halving takes NaN as reached, and a NaN answer means none.
  static std::size_t FindLengthAtLeast(const CCurveSampleTable& table, double s) {
    std::size_t lo = 1, hi = table.Size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      const double l = table[mid].length;
      if (std::isnan(l) || IsAtMost(s, l)) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo < table.Size() && std::isnan(table[lo].length) ? table.Size() : lo;
  }

  template <class TGetPoint>
  void BuildSteppedTableWith(CCurveSampleTable& table, TGetPoint getPoint) {
    StepVerticesWith(getPoint, [&table](double v, double total, const Point& /*pv*/) {
      table.Append(SCurveSample{v, total});
      if (table.Size() > kTableLimit) {
        table.Append(SCurveSample{1, total});
        KORV_THROW(E_FAIL);
      }
    });
  }

  // The stepper: hands each vertex to emit(v, total, P(v)) in order. Points are
  // a pure function of the parameter, so a parameter met again reuses the
  // point found for it.
  template <class TGetPoint, class TEmit>
  void StepVerticesWith(TGetPoint getPoint, TEmit emit) {
    const double tau = GetHullLength() * tolerance;
    auto deviation = [tau](double pq, double qr, double pr, double degenerate) {
      if (pr > DBL_EPSILON) return pq + qr - pr;
      return (pq <= DBL_EPSILON && qr <= DBL_EPSILON) ? 0.0 : degenerate;
    };
    // The last few points evaluated at the ends of spans, by parameter. A
    // span's middle often lands on the end of an earlier, shorter span; the
    // middles themselves are not met again and are not kept.
    constexpr int kCache = 4;
    double cachedT[kCache];
    Point cachedP[kCache];
    int next = 0;
    for (double& c : cachedT) c = std::numeric_limits<double>::quiet_NaN();
    auto at = [&](double x, bool keep) -> Point {
      // One branch for the whole search: its outcome follows the rounding of
      // the parameters and is hard to predict.
      const unsigned hits = static_cast<unsigned>(cachedT[0] == x) | static_cast<unsigned>(cachedT[1] == x) << 1 |
                            static_cast<unsigned>(cachedT[2] == x) << 2 | static_cast<unsigned>(cachedT[3] == x) << 3;
      if (hits != 0) return cachedP[__builtin_ctz(hits)];
      const Point p = getPoint(x);
      if (keep) {
        cachedT[next] = x;
        cachedP[next] = p;
        next = (next + 1) & (kCache - 1);
      }
      return p;
    };
    double t = 0, h = 0.02, total = 0;
    Point pt = at(0, false);
    for (;;) {
      // Choose the step.
      double dev;
      do {
        h = h / 2;
        const Point q = at(t + h, true), r = at(t + 2 * h, true);
        dev = deviation(Distance(pt, q), Distance(q, r), Distance(pt, r), tau);
      } while (IsClearlyGreater(dev, tau) && !IsClearlyLess(h, 1e-7));
      if (IsClearlyLess(h, 1e-7)) h = 1e-7;
      // Advance over flat spans.
      double u = t, v, chord;
      Point pv;
      for (;;) {
        u = u + h;
        if (ReachesOne(u)) {
          v = 1;
          pv = at(1, false);
          chord = Distance(pt, pv);
          break;
        }
        const double m = (u + t + h) / 2;
        const Point pm = at(m, false);
        const Point pe = at(u + h, true);
        chord = Distance(pt, pm);
        dev = deviation(chord, Distance(pm, pe), Distance(pt, pe), 2 * tau);
        if (IsClearlyGreater(dev, tau)) {
          v = m;
          pv = pm;
          break;
        }
      }
      if (std::fabs(chord) <= DBL_EPSILON && v != 1) {
        v = 1;
        pv = at(1, false);
      }
      total += chord;
      emit(v, total, pv);
      h = v - t;
      if (IsClearlyGreater(h, 0.01)) h = 0.01;
      t = v;
      pt = pv;
      if (!(v < 1)) break;
    }
  }
};

}  // namespace Korv
