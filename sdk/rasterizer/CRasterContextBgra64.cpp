// The raster context over Bgra64 targets.
#include <agg_pixfmt_rgba.h>

#include "CRasterContext.h"
#include "NewRasterContext.h"

namespace Korv {

template class CRasterContext<agg::pixfmt_bgra64, ERasterPixelFormat::Bgra64>;

template <>
IRasterContext* NewRasterContext<ERasterPixelFormat::Bgra64>(const SPixelFormat* format) {
  return new CRasterContext<agg::pixfmt_bgra64, ERasterPixelFormat::Bgra64>(format);
}

}  // namespace Korv
