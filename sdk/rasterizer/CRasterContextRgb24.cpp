// The raster context over Rgb24 targets.
#include <agg_pixfmt_rgb.h>

#include "CRasterContext.h"
#include "NewRasterContext.h"

namespace Korv {

template class CRasterContext<agg::pixfmt_rgb24, ERasterPixelFormat::Rgb24>;

template <>
IRasterContext* NewRasterContext<ERasterPixelFormat::Rgb24>(const SPixelFormat* format) {
  return new CRasterContext<agg::pixfmt_rgb24, ERasterPixelFormat::Rgb24>(format);
}

}  // namespace Korv
