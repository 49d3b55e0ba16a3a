// The raster context over GrayAlpha16 targets.
#include "pixfmt_graya16.h"

#include "CRasterContext.h"
#include "NewRasterContext.h"

namespace Korv {

// Instantiates the whole context template in this one source file; the factory below has to name
// the same two arguments to use it.
template class CRasterContext<Korv::pixfmt_graya16, ERasterPixelFormat::GrayAlpha16>;

template <>
IRasterContext* NewRasterContext<ERasterPixelFormat::GrayAlpha16>(const SPixelFormat* format) {
  return new CRasterContext<Korv::pixfmt_graya16, ERasterPixelFormat::GrayAlpha16>(format);
}

}  // namespace Korv
