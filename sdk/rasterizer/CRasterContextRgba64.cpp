// The raster context over Rgba64 targets.
#include <agg_pixfmt_rgba.h>

#include "CRasterContext.h"
#include "NewRasterContext.h"

namespace Korv {

template class CRasterContext<agg::pixfmt_rgba64, ERasterPixelFormat::Rgba64>;

template <>
IRasterContext* NewRasterContext<ERasterPixelFormat::Rgba64>(const SPixelFormat* format) {
  return new CRasterContext<agg::pixfmt_rgba64, ERasterPixelFormat::Rgba64>(format);
}

}  // namespace Korv
