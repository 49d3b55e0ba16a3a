// The raster context over Rgba32 targets.
#include <agg_pixfmt_rgba.h>

#include "CRasterContext.h"
#include "NewRasterContext.h"

namespace Korv {

template class CRasterContext<agg::pixfmt_rgba32, ERasterPixelFormat::Rgba32>;

template <>
IRasterContext* NewRasterContext<ERasterPixelFormat::Rgba32>(const SPixelFormat* format) {
  return new CRasterContext<agg::pixfmt_rgba32, ERasterPixelFormat::Rgba32>(format);
}

}  // namespace Korv
