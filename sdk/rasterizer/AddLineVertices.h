// A short list of line vertices handed to a scanline rasterizer without a
// vertex store around them.
#pragma once

#include "CRectangleCoverage.h"
#include "IScanlineRasterizer.h"

namespace Korv {

// Adds count vertices (a path's commands and coordinates, in order, none a
// stop command) to rasterizer as its AddLinePath adds a path holding the same
// vertices; S_FALSE, with nothing done, when rasterizer is not the SDK's
// anti-aliased kind, which alone takes them so.
HRESULT AddLineVertices(IScanlineRasterizer* rasterizer, const CRectangleCoverage::SVertex* vertices, int count);

}  // namespace Korv
