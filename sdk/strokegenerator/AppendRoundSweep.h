// Fans of samples at one point where a curve's tangent turns sharply: the
// tangent turns from one direction to another the short way, in steps of half
// a radian, and the last sample carries the target direction itself.
#pragma once

#include <vector>

#include "SHairlineVertex.h"
#include "SPoint.h"
#include "SStrokeVertex.h"

namespace Korv {

// Outline samples of half width w around centre.
void AppendRoundSweep(std::vector<SStrokeVertex>& vertices, const SPoint& from, const SPoint& to, const SPoint& centre,
                      double w);
// Hairline samples at centre.
void AppendRoundSweep(std::vector<SHairlineVertex>& vertices, const SPoint& from, const SPoint& to,
                      const SPoint& centre);

}  // namespace Korv
