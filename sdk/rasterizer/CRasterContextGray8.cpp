// The raster context over Gray8 targets.
#include <agg_pixfmt_gray.h>

#include "CRasterContext.h"
#include "NewRasterContext.h"

namespace Korv {

template class CRasterContext<agg::pixfmt_gray8, ERasterPixelFormat::Gray8>;

template <>
IRasterContext* NewRasterContext<ERasterPixelFormat::Gray8>(const SPixelFormat* format) {
  return new CRasterContext<agg::pixfmt_gray8, ERasterPixelFormat::Gray8>(format);
}

}  // namespace Korv
