// The raster context over GrayAlpha8 targets.
#include "pixfmt_graya8.h"

#include "CRasterContext.h"
#include "NewRasterContext.h"

namespace Korv {

template class CRasterContext<Korv::pixfmt_graya8, ERasterPixelFormat::GrayAlpha8>;

// The GrayAlpha8 case of NewContext in CRasterizerObj.cpp calls this specialization, which turns a
// format known at run time into a compile-time pixel type.
template <>
IRasterContext* NewRasterContext<ERasterPixelFormat::GrayAlpha8>(const SPixelFormat* format) {
  return new CRasterContext<Korv::pixfmt_graya8, ERasterPixelFormat::GrayAlpha8>(format);
}

}  // namespace Korv
