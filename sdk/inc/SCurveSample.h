#pragma once

namespace Korv {

// One entry of a curve's sample table: a parameter in (0, 1] and the length
// from the curve's start to the point at that parameter, summed over chords.
struct SCurveSample {
  double t;
  double length;
};

}  // namespace Korv
