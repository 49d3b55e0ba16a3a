// The rectangle a scanline rasterizer covers directly, read row by row by the
// caller instead of through the rasterizer's scanlines.
#pragma once

#include "CRectangleCoverage.h"
#include "IScanlineRasterizer.h"

namespace Korv {

// The kept rectangle of rasterizer when it is the SDK's anti-aliased kind and
// RewindScanlines has just made one ready to sweep: its rows from MinY() to
// LastRow() (RowSpan) are what SweepScanline would hand out, and the sweep is
// left ended. Null, with nothing changed, for anything else.
const CRectangleCoverage* TakeSweptRectangle(IScanlineRasterizer* rasterizer);

}  // namespace Korv
