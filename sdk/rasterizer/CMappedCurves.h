// The curve approximations AppendMappedLines works with, kept by the caller
// so that their point buffers serve every call rather than being allocated
// per path. They are the subdividing approximations themselves rather than
// the curve3 and curve4 wrappers, which hand every call on to them by
// default: the same points, without the method test on each vertex.
#pragma once

#include <agg_curves.h>

namespace Korv {

struct CMappedCurves {
  agg::curve3_div quadratic;
  agg::curve4_div cubic;
};

}  // namespace Korv
