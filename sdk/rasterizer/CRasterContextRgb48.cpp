// The raster context over Rgb48 targets.
#include <agg_pixfmt_rgb.h>

#include "CRasterContext.h"
#include "NewRasterContext.h"

namespace Korv {

template class CRasterContext<agg::pixfmt_rgb48, ERasterPixelFormat::Rgb48>;

template <>
IRasterContext* NewRasterContext<ERasterPixelFormat::Rgb48>(const SPixelFormat* format) {
  return new CRasterContext<agg::pixfmt_rgb48, ERasterPixelFormat::Rgb48>(format);
}

}  // namespace Korv
