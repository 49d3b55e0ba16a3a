// The raster context over Bgra32 targets.
#include <agg_pixfmt_rgba.h>

#include "CRasterContext.h"
#include "NewRasterContext.h"

namespace Korv {

template class CRasterContext<agg::pixfmt_bgra32, ERasterPixelFormat::Bgra32>;

template <>
IRasterContext* NewRasterContext<ERasterPixelFormat::Bgra32>(const SPixelFormat* format) {
  return new CRasterContext<agg::pixfmt_bgra32, ERasterPixelFormat::Bgra32>(format);
}

}  // namespace Korv
