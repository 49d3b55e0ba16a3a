/*
 * Makes the factory object and forwards its methods to the library's own creators of renderers and
 * bitmaps.
 */
#include "CGraphicsTreeRendererFactory.h"

#include "CException.h"
#include "CreateObject.h"

namespace Korv {

HRESULT CreateGraphicsTreeRendererFactory(IGraphicsTreeRendererFactory** out) {
  return CreateObject<CGraphicsTreeRendererFactory>(out);
}

HRESULT CGraphicsTreeRendererFactory::CreateRenderer(IGraphicsTreeRenderer** out) {
  return CreateGraphicsTreeRenderer(out);
}

// Null arguments are refused before they are read. The free CreateBitmap is called by its full
// name because this member would hide it.
HRESULT CGraphicsTreeRendererFactory::CreateBitmap(const SPixelFormat* format, SBitmapSize size,
                                                    const double resolution[2], IBitmap** out) {
  KORV_TRY {
    KORV_CHECK_POINTER(format);
    KORV_CHECK_POINTER(resolution);
    KORV_CHECK_POINTER(out);
    KORV_CHECK_HR(::Korv::CreateBitmap(*format, size, SResolution{resolution[0], resolution[1]}, out));
  }
  KORV_CATCH_RETURN
}

}  // namespace Korv
