// Subdivision of Bézier control polygons in device space: each piece
// flat within half a device unit contributes one parameter to the list.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "CCubicLeafBatch.h"
#include "DeviceTolerance.h"
#include "IsNearlyEqual.h"
#include "SPoint.h"

namespace Korv {

namespace BezierDetail {

inline constexpr int kMaxLevel = 24;
inline constexpr double kFlatness = kDeviceTolerance * kDeviceTolerance;
inline constexpr double kCollinear = 1e-30;
inline constexpr double kLargeCurve = 1e8;
inline constexpr double kAngleLimit = 0.01;

inline SPoint Mid(const SPoint& a, const SPoint& b) { return SPoint((a.x + b.x) / 2, (a.y + b.y) / 2); }
inline double Dist(const SPoint& a, const SPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }
inline double Dist2(const SPoint& a, const SPoint& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}
// h clearly greater than the collinearity limit; values from twice the limit
// up are so without a relative comparison.
inline bool IsSignificant(double h) { return h >= 2 * kCollinear || IsClearlyGreater(h, kCollinear); }
inline double Clamp1(double c) { return c < -1 ? -1 : (c > 1 ? 1 : c); }
inline bool StrictlyInside01(double k) { return k > 0 && std::fabs(k) > DBL_EPSILON && k < 1 && !IsNearlyEqual(k, 1); }

}  // namespace BezierDetail

inline void SubdivideQuadBezier(CParamList& list, double t0, double t1, const SPoint& p1, const SPoint& p2,
                                const SPoint& p3, int level) {
  using namespace BezierDetail;
  const SPoint p12 = Mid(p1, p2), p23 = Mid(p2, p3), p123 = Mid(p12, p23);
  const double dx = p3.x - p1.x, dy = p3.y - p1.y;
  const double d = dy * (p3.x - p2.x) - (p3.y - p2.y) * dx;
  const double chord2 = dx * dx + dy * dy;
  // Terms that are not finite (NaN, infinity, or overflowing products) can
  // never be judged flat: such a piece is not split at all.
  if (!std::isfinite(d * d) || !std::isfinite(chord2)) return;
  const double a = std::sqrt(Dist2(p1, p2)), b = std::sqrt(Dist2(p2, p3)), m = std::sqrt(Dist2(p12, p23));
  const double l = a + b, lp = a / 2 + m + b / 2;
  const double estB = IsNonzeroLength(l) ? t0 + (t1 - t0) * b / l : t0;
  const double estA = IsNonzeroLength(lp) ? t0 + (t1 - t0) * ((m + b) / 2) / lp : t0;
  bool flat;
  if (IsAtMost(std::fabs(d), kCollinear)) {
    double q;
    if (std::fabs(chord2) <= DBL_EPSILON) {
      q = Dist2(p2, p1);
    } else {
      const double k = ((p2.x - p1.x) * dx + (p2.y - p1.y) * dy) / chord2;
      if (k < 0 || std::fabs(k) <= DBL_EPSILON) {
        q = Dist2(p2, p1);
      } else if (k > 1 || IsNearlyEqual(k, 1)) {
        q = Dist2(p3, p2);
      } else {
        return;  // the control point lies between the ends: straight
      }
    }
    if (IsClearlyLess(q, kFlatness)) {
      list.Append(estB);
      return;
    }
    flat = false;
  } else if (!IsNonzeroLength(a) || !IsNonzeroLength(b) || IsAtMost(l, kLargeCurve)) {
    flat = IsAtMost(d * d, kFlatness * chord2);
  } else {
    const double c = Clamp1(((p3.x - p2.x) * (p2.x - p1.x) + (p3.y - p2.y) * (p2.y - p1.y)) / (a * b));
    const double angle = std::acos(c);
    if (!std::isfinite(angle)) return;
    flat = IsClearlyLess(angle, kAngleLimit);
  }
  if (flat) {
    list.Append(estA);
    return;
  }
  const double tm = (t0 + t1) / 2;
  if (level + 1 <= kMaxLevel) {
    SubdivideQuadBezier(list, t0, tm, p1, p12, p123, level + 1);
    SubdivideQuadBezier(list, tm, t1, p123, p23, p3, level + 1);
  }
}

namespace BezierDetail {

// Judges one piece of a subdivision: a flat piece goes into the batch, a
// straight or unmeasurable one is dropped, and true means the piece must be
// split. kBounded says the caller has found every point finite and the whole
// control polygon within 2e7 units each way, so that no term can overflow and
// no leg can reach 1e8: those tests are then known to fail and are left out.
template <bool kBounded>
inline bool JudgeCubicPiece(CCubicLeafBatch& batch, double t0, double t1, const SPoint& p1, const SPoint& p2,
                            const SPoint& p3, const SPoint& p4) {
  const double dx = p4.x - p1.x, dy = p4.y - p1.y;
  const double h2 = std::fabs((p4.x - p2.x) * dy - dx * (p4.y - p2.y));
  const double h3 = std::fabs((p4.x - p3.x) * dy - dx * (p4.y - p3.y));
  const double chord2 = dx * dx + dy * dy;
  const double q = 0.25 * chord2;
  // A sum that is finite has finite terms; one that is not is checked term by term.
  if constexpr (!kBounded) {
    if (!std::isfinite(h2 + h3 + chord2) && (!std::isfinite(h2) || !std::isfinite(h3) || !std::isfinite(chord2)))
      return false;
  }
  const bool sig2 = IsSignificant(h2);
  const bool sig3 = IsSignificant(h3);
  bool flat;
  double which = 23;  // the parameter appended for a flat piece: E2, E3 or E23
  if (!sig2 && !sig3) {
    double q2, q3;
    if (std::fabs(chord2) <= DBL_EPSILON) {
      q2 = Dist2(p2, p1);
      q3 = Dist2(p4, p3);
    } else {
      const double k2 = ((p2.x - p1.x) * dx + (p2.y - p1.y) * dy) / chord2;
      const double k3 = ((p3.x - p1.x) * dx + (p3.y - p1.y) * dy) / chord2;
      if (StrictlyInside01(k2) && StrictlyInside01(k3)) return false;  // straight
      auto distance = [&](const SPoint& p, double k) {
        if (k < 0 || std::fabs(k) <= DBL_EPSILON) return Dist2(p, p1);
        if (k > 1 || IsNearlyEqual(k, 1)) return Dist2(p, p4);
        return Dist2(p, SPoint(p1.x + k * dx, p1.y + k * dy));
      };
      q2 = distance(p2, k2);
      q3 = distance(p3, k3);
    }
    if (!std::isfinite(q2) || !std::isfinite(q3)) return false;
    if (IsClearlyGreater(q2, q3)) {
      which = 2;
      flat = IsClearlyLess(q2, kFlatness);
    } else {
      which = 3;
      flat = IsClearlyLess(q3, kFlatness);
    }
  } else if (!sig2) {
    flat = IsAtMost(h3 * h3, q);
  } else if (!sig3) {
    flat = IsAtMost(h2 * h2, q);
  } else {
    // The legs' square roots are taken only where they are needed: while every
    // squared leg stays below 1e15 the polygon is shorter than 1e8 and cannot
    // be large.
    bool large = false;
    double a = 0, b = 0, c = 0;
    double a2 = 0, b2 = 0, c2 = 0;
    if constexpr (!kBounded) a2 = Dist2(p1, p2), b2 = Dist2(p2, p3), c2 = Dist2(p3, p4);
    if (!kBounded && !(a2 < 1e15 && b2 < 1e15 && c2 < 1e15)) {
      a = std::sqrt(a2), b = std::sqrt(b2), c = std::sqrt(c2);
      large = IsNonzeroLength(a) && IsNonzeroLength(b) && IsNonzeroLength(c) && IsClearlyGreater(a + b + c, kLargeCurve);
    }
    if (large) {
      const double cos1 = Clamp1(((p3.x - p2.x) * (p2.x - p1.x) + (p3.y - p2.y) * (p2.y - p1.y)) / (a * b));
      const double cos2 = Clamp1(((p4.x - p3.x) * (p3.x - p2.x) + (p4.y - p3.y) * (p3.y - p2.y)) / (b * c));
      const double angle1 = std::acos(cos1), angle2 = std::acos(cos2);
      if (!std::isfinite(angle1) || !std::isfinite(angle2)) return false;
      flat = IsClearlyLess(angle1, kAngleLimit) && IsClearlyLess(angle2, kAngleLimit);
    } else {
      const double s = (h2 + h3) * (h2 + h3);
      if (!kBounded && !std::isfinite(s)) return false;
      flat = IsAtMost(s, q);
    }
  }
  // The legs of the control polygon place the piece's parameter.
  if (flat) batch.Add(t0, t1, Dist2(p1, p2), Dist2(p2, p3), Dist2(p3, p4), which);
  return !flat;
}

// Splits pieces at their middle until each is flat or straight, depth first, so
// that the batch receives the flat pieces in the order of the parameter.
inline void CollectCubicLeaves(CCubicLeafBatch& batch, double t0, double t1, const SPoint& p1, const SPoint& p2,
                               const SPoint& p3, const SPoint& p4, int level) {
  struct SPiece {
    SPoint p1, p2, p3, p4;
    double t0, t1;
    int level;
  };
  SPiece pending[kMaxLevel + 1];  // right halves still to judge, at most one per level
  int count = 0;
  SPiece piece{p1, p2, p3, p4, t0, t1, level};
  // Pieces lie within the control polygon's hull, and the midpoints of the
  // split round within it, so what holds for the whole curve holds for each.
  auto modest = [](const SPoint& p) { return std::fabs(p.x) <= 1e75 && std::fabs(p.y) <= 1e75; };  // NaN is not
  const double left = std::min(std::min(p1.x, p2.x), std::min(p3.x, p4.x));
  const double right = std::max(std::max(p1.x, p2.x), std::max(p3.x, p4.x));
  const double top = std::min(std::min(p1.y, p2.y), std::min(p3.y, p4.y));
  const double bottom = std::max(std::max(p1.y, p2.y), std::max(p3.y, p4.y));
  const bool bounded = modest(p1) && modest(p2) && modest(p3) && modest(p4) && right - left < 2e7 && bottom - top < 2e7;
  for (;;) {
    const bool split = bounded ? JudgeCubicPiece<true>(batch, piece.t0, piece.t1, piece.p1, piece.p2, piece.p3, piece.p4)
                               : JudgeCubicPiece<false>(batch, piece.t0, piece.t1, piece.p1, piece.p2, piece.p3, piece.p4);
    if (split && piece.level + 1 <= kMaxLevel) {
      const SPoint p12 = Mid(piece.p1, piece.p2), p23 = Mid(piece.p2, piece.p3), p34 = Mid(piece.p3, piece.p4);
      const SPoint p123 = Mid(p12, p23), p234 = Mid(p23, p34), p1234 = Mid(p123, p234);
      const double tm = (piece.t0 + piece.t1) / 2;
      // Member by member: building whole records here made the compiler store
      // halves of a point and reload them as one, which stalls.
      SPiece& right = pending[count++];
      right.p1 = p1234;
      right.p2 = p234;
      right.p3 = p34;
      right.p4 = piece.p4;
      right.t0 = tm;
      right.t1 = piece.t1;
      right.level = piece.level + 1;
      piece.p2 = p12;
      piece.p3 = p123;
      piece.p4 = p1234;
      piece.t1 = tm;
      piece.level += 1;
      continue;
    }
    if (count == 0) return;
    piece = pending[--count];
  }
}

}  // namespace BezierDetail

inline void SubdivideCubicBezier(CParamList& list, double t0, double t1, const SPoint& p1, const SPoint& p2,
                                 const SPoint& p3, const SPoint& p4, int level) {
  BezierDetail::CCubicLeafBatch batch(list);
  // Levels count from 0; the pending pieces have room for one per level.
  BezierDetail::CollectCubicLeaves(batch, t0, t1, p1, p2, p3, p4, std::max(level, 0));
  batch.Flush();
}

}  // namespace Korv
