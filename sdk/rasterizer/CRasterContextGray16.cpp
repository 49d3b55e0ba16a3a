// The raster context over Gray16 targets.
#include <agg_pixfmt_gray.h>

#include "CRasterContext.h"
#include "NewRasterContext.h"

namespace Korv {

template class CRasterContext<agg::pixfmt_gray16, ERasterPixelFormat::Gray16>;

template <>
IRasterContext* NewRasterContext<ERasterPixelFormat::Gray16>(const SPixelFormat* format) {
  return new CRasterContext<agg::pixfmt_gray16, ERasterPixelFormat::Gray16>(format);
}

}  // namespace Korv
