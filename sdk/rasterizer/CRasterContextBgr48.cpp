// The raster context over Bgr48 targets.
#include <agg_pixfmt_rgb.h>

#include "CRasterContext.h"
#include "NewRasterContext.h"

namespace Korv {

template class CRasterContext<agg::pixfmt_bgr48, ERasterPixelFormat::Bgr48>;

template <>
IRasterContext* NewRasterContext<ERasterPixelFormat::Bgr48>(const SPixelFormat* format) {
  return new CRasterContext<agg::pixfmt_bgr48, ERasterPixelFormat::Bgr48>(format);
}

}  // namespace Korv
