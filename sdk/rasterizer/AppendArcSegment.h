// An elliptic arc segment appended to an AGG vertex store, as a raster path
// stores it: its radii, its rotation in degrees, its two flags and its end
// point, from the store's last vertex.
#pragma once

#include <agg_path_storage.h>

namespace Korv {

// values: rx, ry, the rotation in degrees, the large-arc flag, the sweep flag
// (any value but zero is true, a NaN false), then the end point x, y.
void AppendArcSegment(agg::path_storage& vertices, const double* values);

}  // namespace Korv
