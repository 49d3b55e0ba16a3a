// Segments of float coordinates, as a raster path takes them, appended to a
// vertex store already mapped for drawing.
#pragma once

#include <agg_path_storage.h>
#include <agg_trans_affine.h>

#include <cstdint>
#include <vector>

#include "CMappedCurves.h"
#include "CRectangleCoverage.h"
#include "IScanlineRasterizer.h"
#include "com/Unknown.h"

namespace Korv {

// Empties out and appends the vertices a new raster path would hold for count
// segments (types and values as AppendSegmentsF reads them), every drawing
// vertex mapped by first (when not null), then by second (when not null) and
// clamped to [-limit, limit]: what a raster context draws of such a path
// transformed by first under the path transform second. False, with out left
// in no useful state, when a raster path would refuse the segments or one is
// of a kind this does not take (smooth cubics, arcs, and horizontal and
// vertical lines unless axisLines). curves (not null) tells whether a
// quadratic or cubic curve was appended: whether out then holds a curve
// command.
bool AppendMappedSegments(agg::path_storage& out, const float* values, std::uint64_t valueCount, const BYTE* types,
                          std::int32_t count, const agg::trans_affine* first, const agg::trans_affine* second,
                          double limit, bool axisLines, bool* curves);

// Empties out and appends, as a list of the vertices a store would hand out
// (0, 0 for the end of a closed figure), what the raster flattener (a
// CRasterCurveSource over a fresh rewind) hands out over what
// AppendMappedSegments appends for the same arguments: every curve replaced
// by the lines of its approximation from the vertex before it. With arcs,
// arcs are taken too: each is what a raster path stores for it (the curves of
// its approximation from the stored vertex before it), mapped and flattened
// the same way. Out then holds no curve command. False as
// AppendMappedSegments answers false, but for an arc taken; with arcs, false
// too for an arc whose stored vertices are not lines and whole curves or, with
// axisLines, whose last stored vertex a float does not hold.
bool AppendMappedLines(std::vector<CRectangleCoverage::SVertex>& out, CMappedCurves& flattener, const float* values,
                       std::uint64_t valueCount, const BYTE* types, std::int32_t count,
                       const agg::trans_affine* first, const agg::trans_affine* second, double limit,
                       bool axisLines, bool arcs = false);

// Resets rasterizer and adds to it what AddLineVertices adds of the list
// AppendMappedLines (arcs not taken) makes for the same arguments, without
// making the list: the vertices go to the rasterizer as they are mapped and
// flattened. S_FALSE, with nothing done, when rasterizer is not the SDK's
// anti-aliased kind, when the segments may give fewer than
// CRectangleCoverage::kMaxVertices vertices (a list short enough to be a
// rectangle, which the rasterizer reads whole first) or when
// AppendMappedLines would answer false.
HRESULT AddMappedLines(IScanlineRasterizer* rasterizer, CMappedCurves& flattener, const float* values,
                       std::uint64_t valueCount, const BYTE* types, std::int32_t count,
                       const agg::trans_affine* first, const agg::trans_affine* second, double limit,
                       bool axisLines);

// The vertices AppendMappedSegments appends for the same arguments, as the
// vertex store hands them out (0, 0 for the end of a closed figure), written
// to out when the segments are moves, lines (horizontal and vertical ones
// too when axisLines) and closes only, at most max of them, giving at most max
// vertices; their count then, else -1 with out in no useful state.
int MapLineSegments(CRectangleCoverage::SVertex* out, int max, const float* values, std::uint64_t valueCount,
                    const BYTE* types, std::int32_t count, const agg::trans_affine* first,
                    const agg::trans_affine* second, double limit, bool axisLines);

}  // namespace Korv
