/*
 * Spreads samples at one centre between two directions by stepping between their atan2 angles;
 * both overloads share Sweep, the hairline one passing a width of 0.
 */
#include "AppendRoundSweep.h"

#include <cmath>

#include "IsNearlyEqual.h"

namespace Korv {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kStep = 0.5;

template <class TVertex>
void Sweep(std::vector<TVertex>& vertices, const SPoint& from, const SPoint& to, const SPoint& centre, double w) {
  const double a = std::atan2(from.y, from.x);
  double b = std::atan2(to.y, to.x);
  const double c = b - a;
  // Takes the short way round: a = 3 and b = -3 differ by -6, so b becomes about 3.28 and the
  // sweep adds one sample at 3 before the target. A difference of about half a turn is left as it
  // is.
  if (c > kPi && !IsNearlyEqual(c, kPi)) {
    b -= kTwoPi;
  } else if (c < -kPi && !IsNearlyEqual(c, -kPi)) {
    b += kTwoPi;
  }
  // The angles are a +- k steps; at most seven of them, as |b - a| <= pi.
  if (a > b && !IsNearlyEqual(a, b)) {
    for (int k = 0;; ++k) {
      const double phi = a - k * kStep;
      if (!(phi > b)) break;
      vertices.emplace_back(centre, SPoint(std::cos(phi), std::sin(phi)), w);
    }
  } else {
    for (int k = 0;; ++k) {
      const double phi = a + k * kStep;
      // Written as a negation so that a NaN angle ends the loop at once.
      if (!(phi < b)) break;
      vertices.emplace_back(centre, SPoint(std::cos(phi), std::sin(phi)), w);
    }
  }
  vertices.emplace_back(centre, to, w);
}

}  // namespace

void AppendRoundSweep(std::vector<SStrokeVertex>& vertices, const SPoint& from, const SPoint& to, const SPoint& centre,
                      double w) {
  Sweep(vertices, from, to, centre, w);
}

void AppendRoundSweep(std::vector<SHairlineVertex>& vertices, const SPoint& from, const SPoint& to,
                      const SPoint& centre) {
  Sweep(vertices, from, to, centre, 0);
}

}  // namespace Korv
