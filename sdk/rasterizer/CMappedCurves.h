// The curve approximations AppendMappedLines works with, kept by the caller
// so that their point buffers serve every call rather than being allocated
// per path. They are the subdividing approximations themselves rather than
// the curve3 and curve4 wrappers, which hand every call on to them by
// default: the same points, without the method test on each vertex. The arc
// store is where an arc segment is first stored alone, from the vertex before
// it, as a raster path would store it, for its curves to be flattened.
#pragma once

#include <agg_curves.h>
#include <agg_path_storage.h>

namespace Korv {

struct CMappedCurves {
  agg::curve3_div quadratic;
  agg::curve4_div cubic;
  agg::path_storage arc;
};

}  // namespace Korv
