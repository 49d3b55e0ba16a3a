// The raster context over Alpha8 targets.
#include "pixfmt_alpha8.h"

#include "CRasterContext.h"
#include "NewRasterContext.h"

namespace Korv {

template class CRasterContext<Korv::pixfmt_alpha8, ERasterPixelFormat::Alpha8>;

template <>
IRasterContext* NewRasterContext<ERasterPixelFormat::Alpha8>(const SPixelFormat* format) {
  return new CRasterContext<Korv::pixfmt_alpha8, ERasterPixelFormat::Alpha8>(format);
}

}  // namespace Korv
