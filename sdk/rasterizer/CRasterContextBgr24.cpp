// The raster context over Bgr24 targets.
#include <agg_pixfmt_rgb.h>

#include "CRasterContext.h"
#include "NewRasterContext.h"

namespace Korv {

template class CRasterContext<agg::pixfmt_bgr24, ERasterPixelFormat::Bgr24>;

template <>
IRasterContext* NewRasterContext<ERasterPixelFormat::Bgr24>(const SPixelFormat* format) {
  return new CRasterContext<agg::pixfmt_bgr24, ERasterPixelFormat::Bgr24>(format);
}

}  // namespace Korv
