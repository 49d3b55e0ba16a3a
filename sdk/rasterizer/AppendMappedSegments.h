// Segments of float coordinates, as a raster path takes them, appended to a
// vertex store already mapped for drawing.
#pragma once

#include <agg_path_storage.h>
#include <agg_trans_affine.h>

#include <cstdint>

#include "com/Unknown.h"

namespace Korv {

// Empties out and appends the vertices a new raster path would hold for count
// segments (types and values as AppendSegmentsF reads them), every drawing
// vertex mapped by first (when not null), then by second (when not null) and
// clamped to [-limit, limit]: what a raster context draws of such a path
// transformed by first under the path transform second. False, with out left
// in no useful state, when a raster path would refuse the segments or one is
// of a kind this does not take (horizontal and vertical lines, smooth cubics,
// arcs). curves (not null) tells whether a quadratic or cubic curve was
// appended: whether out then holds a curve command.
bool AppendMappedSegments(agg::path_storage& out, const float* values, std::uint64_t valueCount, const BYTE* types,
                          std::int32_t count, const agg::trans_affine* first, const agg::trans_affine* second,
                          double limit, bool* curves);

}  // namespace Korv
