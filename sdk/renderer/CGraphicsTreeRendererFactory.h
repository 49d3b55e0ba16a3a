// Makes renderers and bitmaps for the renderer's own parts.
#pragma once

#include "CUnknownImplT.h"
#include "IGraphicsTreeRendererFactory.h"

namespace Korv {

class CGraphicsTreeRendererFactory final
    : public CUnknownImplT<IGraphicsTreeRendererFactory, IID_IGraphicsTreeRendererFactory> {
 public:
  CGraphicsTreeRendererFactory() = default;

  HRESULT CreateRenderer(IGraphicsTreeRenderer** out) override;
  HRESULT CreateBitmap(const SPixelFormat* format, SBitmapSize size, const double resolution[2],
                       IBitmap** out) override;
};

}  // namespace Korv
