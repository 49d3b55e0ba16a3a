// One sample of a stroke outline along a curve: the half-width tangent, the
// two side points and the centre on the curve. The segment from left to right
// is the sample's rib.
#pragma once

#include "SPoint.h"

namespace Korv {

struct SStrokeVertex {
  SStrokeVertex() = default;
  // The sample at centre c with unit tangent u and half width w.
  SStrokeVertex(const SPoint& c, const SPoint& u, double w)
      : tangent(u.x * w, u.y * w), left(c.x - tangent.y, c.y + tangent.x), right(c.x + tangent.y, c.y - tangent.x),
        centre(c) {}
  SStrokeVertex(const SStrokeVertex&) = default;
  SStrokeVertex& operator=(const SStrokeVertex&) = default;
  virtual ~SStrokeVertex() = default;

  SPoint tangent;
  SPoint left;
  SPoint right;
  SPoint centre;
};

}  // namespace Korv
