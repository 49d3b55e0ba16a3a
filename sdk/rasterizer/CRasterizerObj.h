// The rasterizer's entry point: a stateless factory of contexts, images,
// paths, paints and scanline rasterizers.
#pragma once

#include "CUnknownImplT.h"
#include "IRasterizer.h"

namespace Korv {

class CRasterizerObj final : public CUnknownImplT<IRasterizer, IID_IRasterizer> {
 public:
  HRESULT CreateRasterContext(const SPixelFormat* targetFormat, IRasterContext** out) override;
  HRESULT CreateRasterImage(const SPixelFormat* format, IRasterImage** out) override;
  HRESULT CreateRasterPath(IRasterPath** out) override;
  HRESULT CreateSolidPaint(IRasterPaintSolid** out) override;
  HRESULT CreateImagePaint(const SPixelFormat* imageFormat, IRasterPaintImage** out) override;
  HRESULT CreateLinearGradientPaint(IRasterPaintLinear** out) override;
  HRESULT CreateRadialGradientPaint(IRasterPaintRadial** out) override;
  HRESULT CreateScanlineRasterizer(EScanlineRasterizerKind kind, IScanlineRasterizer** out) override;
};

}  // namespace Korv
