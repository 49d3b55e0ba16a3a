// The rasterizer's entry point: makes contexts, images, paths, paints and
// scanline rasterizers, each handed out with one reference.
#pragma once

#include "EScanlineRasterizerKind.h"
#include "IRasterContext.h"
#include "IRasterImage.h"
#include "IRasterPaintImage.h"
#include "IRasterPaintLinear.h"
#include "IRasterPaintRadial.h"
#include "IRasterPaintSolid.h"
#include "IRasterPath.h"
#include "IScanlineRasterizer.h"
#include "SPixelFormat.h"
#include "com/Unknown.h"

namespace Korv {

// {F5EC77B0-94C4-4689-B011-C671748E704F}
inline constexpr IID IID_IRasterizer = {0xF5EC77B0, 0x94C4, 0x4689, {0xB0, 0x11, 0xC6, 0x71, 0x74, 0x8E, 0x70, 0x4F}};

struct IRasterizer : public IUnknown {
  virtual HRESULT CreateRasterContext(const SPixelFormat* targetFormat, IRasterContext** out) = 0;
  virtual HRESULT CreateRasterImage(const SPixelFormat* format, IRasterImage** out) = 0;
  virtual HRESULT CreateRasterPath(IRasterPath** out) = 0;
  virtual HRESULT CreateSolidPaint(IRasterPaintSolid** out) = 0;
  virtual HRESULT CreateImagePaint(const SPixelFormat* imageFormat, IRasterPaintImage** out) = 0;
  virtual HRESULT CreateLinearGradientPaint(IRasterPaintLinear** out) = 0;
  virtual HRESULT CreateRadialGradientPaint(IRasterPaintRadial** out) = 0;
  virtual HRESULT CreateScanlineRasterizer(EScanlineRasterizerKind kind, IScanlineRasterizer** out) = 0;
  virtual ~IRasterizer() = default;
};

// Makes a rasterizer with one reference; *out is left as it was on failure.
HRESULT CreateRasterizer(IRasterizer** out);

// Empties a raster path made by a rasterizer's CreateRasterPath so that it reads
// as a new one, keeping its storage: E_POINTER for null, E_NOINTERFACE for a
// raster path of another kind (left as it was).
HRESULT ResetRasterPath(IRasterPath* path);

// Whether the caller's reference on path (not null) is the only one held. A
// raster path a rasterizer made answers from its count; one of another kind
// is asked through an AddRef and a Release, and answers yes when that AddRef
// gives 2.
bool IsOnlyRasterPathHolder(IRasterPath* path);

}  // namespace Korv
