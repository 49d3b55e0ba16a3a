// The one maker of every graphics-tree object: navigators, nodes, data objects,
// brushes, gradient stops, colour-matched colours and bitmaps, point buffers.
// Each operation hands out a new object whose single reference is the caller's.
#pragma once

#include <cstdint>

#include "GraphicsTreeIids.h"
#include "IBitmapConverter.h"
#include "IColorCache.h"
#include "IColorMatchedBitmap.h"
#include "IColorMatchedColor.h"
#include "IDataBrushImage.h"
#include "IDataBrushLinearGradient.h"
#include "IDataBrushRadialGradient.h"
#include "IDataBrushSolid.h"
#include "IDataBrushVisual.h"
#include "IDataFont.h"
#include "IDataFontContainer.h"
#include "IDataGlyph.h"
#include "IDataGradientStop.h"
#include "IDataGradientStops.h"
#include "IDataPath.h"
#include "IDataStroke.h"
#include "IGraphic.h"
#include "IGraphicCanvas.h"
#include "IGraphicGlyphs.h"
#include "IGraphicPath.h"
#include "IGraphicRoot.h"
#include "IGraphicsTreeNavigator.h"
#include "ILockStream.h"
#include "IPointBuffer.h"
#include "atl/IidOf.h"
#include "com/OleAuto.h"
#include "com/Unknown.h"

namespace Korv {

// A null out-pointer is E_POINTER and nothing is made.
struct IGraphicsTreeFactory : public IUnknown {
  // A navigator over root (null is E_POINTER, tested first).
  virtual HRESULT CreateNavigator(IGraphic* root, IGraphicsTreeNavigator** navigator) = 0;
  virtual HRESULT CreateRoot(IGraphicRoot** root) = 0;
  virtual HRESULT CreateCanvas(IGraphicCanvas** canvas) = 0;
  virtual HRESULT CreatePath(IGraphicPath** path) = 0;
  virtual HRESULT CreateGlyphs(IGraphicGlyphs** glyphs) = 0;
  // A data path holding geometry (null is E_POINTER).
  virtual HRESULT CreateDataPath(IPointBuffer* geometry, IDataPath** path) = 0;
  virtual HRESULT CreateStroke(IDataStroke** stroke) = 0;
  virtual HRESULT CreateFontContainer(IDataFontContainer** container, BSTR fontUri, ILockStream* fontData,
                                      std::int32_t fontNumber) = 0;
  virtual HRESULT CreateFont(IDataFont** font, BSTR fontUri, ILockStream* fontData, const WCHAR* faceName,
                             std::int32_t faceIndex) = 0;
  virtual HRESULT CreateGlyphData(IDataGlyph** glyphs) = 0;
  virtual HRESULT CreateSolidBrush(IDataBrushSolid** brush) = 0;
  virtual HRESULT CreateImageBrush(IDataBrushImage** brush) = 0;
  virtual HRESULT CreateVisualBrush(IDataBrushVisual** brush) = 0;
  virtual HRESULT CreateLinearGradientBrush(IDataBrushLinearGradient** brush) = 0;
  virtual HRESULT CreateRadialGradientBrush(IDataBrushRadialGradient** brush) = 0;
  // An empty buffer of precision 0 (float) or 1 (double).
  virtual HRESULT CreatePointBuffer(EPointPrecision precision, IPointBuffer** buffer) = 0;
  // Checks in order: cache (E_POINTER), URI of at least one character
  // (E_INVALIDARG), profile (E_POINTER), out (E_POINTER).
  virtual HRESULT CreateColorMatchedColor(IColorCache* cache, BSTR defaultProfileUri, ILockStream* defaultProfile,
                                          IBitmapConverter* converter, IColorMatchedColor** color) = 0;
  virtual HRESULT CreateColorMatchedBitmap(IColorCache* cache, BSTR defaultProfileUri, ILockStream* defaultProfile,
                                           IBitmapConverter* converter, IColorMatchedBitmap** bitmap) = 0;
  virtual HRESULT CreateGradientStops(IDataGradientStops** stops) = 0;
  virtual HRESULT CreateGradientStop(IDataGradientStop** stop) = 0;
};

// A new factory with one reference; E_POINTER for a null out-pointer.
HRESULT CreateGraphicsTreeFactory(IGraphicsTreeFactory** factory);

}  // namespace Korv

ATL_DECLARE_IID(Korv::IGraphicsTreeFactory, Korv::IID_IGraphicsTreeFactory);
