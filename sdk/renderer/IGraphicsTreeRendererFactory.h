// Makes renderers and bitmaps for the renderer's own parts (group
// sub-renderers, memory targets, visual brushes) without naming their classes.
#pragma once

#include "IBitmap.h"
#include "IGraphicsTreeRenderer.h"
#include "SBitmapSize.h"
#include "SPixelFormat.h"
#include "com/Unknown.h"

namespace Korv {

// {D95CDAE7-EDC5-4DCF-98D2-5397C812CBE9}
inline constexpr IID IID_IGraphicsTreeRendererFactory = {
    0xD95CDAE7, 0xEDC5, 0x4DCF, {0x98, 0xD2, 0x53, 0x97, 0xC8, 0x12, 0xCB, 0xE9}};

struct IGraphicsTreeRendererFactory : public IUnknown {
  virtual HRESULT CreateRenderer(IGraphicsTreeRenderer** out) = 0;
  // resolution: x and y in dots per inch.
  virtual HRESULT CreateBitmap(const SPixelFormat* format, SBitmapSize size, const double resolution[2],
                               IBitmap** out) = 0;
  virtual ~IGraphicsTreeRendererFactory() = default;
};

// A new factory with one reference; E_POINTER for a null out-pointer.
HRESULT CreateGraphicsTreeRendererFactory(IGraphicsTreeRendererFactory** out);

}  // namespace Korv
