// One sample of a hairline along a curve: the unit tangent and the point.
#pragma once

#include "SPoint.h"

namespace Korv {

struct SHairlineVertex {
  SHairlineVertex() = default;
  // w is unused: a hairline has no width. It keeps the samplers' calls alike.
  SHairlineVertex(const SPoint& c, const SPoint& u, double /*w*/ = 0) : tangent(u), point(c) {}

  SPoint tangent;
  SPoint point;
};

}  // namespace Korv
