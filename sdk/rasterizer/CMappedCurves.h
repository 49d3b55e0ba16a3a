// The curve approximations AppendMappedLines works with, kept by the caller
// so that their point buffers serve every call rather than being allocated
// per path.
#pragma once

#include <agg_curves.h>

namespace Korv {

struct CMappedCurves {
  agg::curve3 quadratic;
  agg::curve4 cubic;
};

}  // namespace Korv
