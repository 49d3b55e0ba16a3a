// The maker of every graphics-tree object. It keeps nothing but its reference
// count; objects made with it hold a reference to it and use it to make further
// objects.
#pragma once

#include <typeinfo>

#include "CLiveCountT.h"
#include "CUnknownImplT.h"
#include "IGraphicsTreeFactory.h"
#include "atl/CComPtr.h"

namespace Korv {

class CGraphicsTreeFactory final : public CUnknownImplT<IGraphicsTreeFactory, IID_IGraphicsTreeFactory> {
 public:
  CGraphicsTreeFactory() = default;

  HRESULT CreateNavigator(IGraphic* root, IGraphicsTreeNavigator** navigator) override;
  HRESULT CreateRoot(IGraphicRoot** root) override;
  HRESULT CreateCanvas(IGraphicCanvas** canvas) override;
  HRESULT CreatePath(IGraphicPath** path) override;
  HRESULT CreateGlyphs(IGraphicGlyphs** glyphs) override;
  HRESULT CreateDataPath(IPointBuffer* geometry, IDataPath** path) override;
  HRESULT CreateStroke(IDataStroke** stroke) override;
  HRESULT CreateFontContainer(IDataFontContainer** container, BSTR fontUri, ILockStream* fontData,
                              std::int32_t fontNumber) override;
  HRESULT CreateFont(IDataFont** font, BSTR fontUri, ILockStream* fontData, const WCHAR* faceName,
                     std::int32_t faceIndex) override;
  HRESULT CreateGlyphData(IDataGlyph** glyphs) override;
  HRESULT CreateSolidBrush(IDataBrushSolid** brush) override;
  HRESULT CreateImageBrush(IDataBrushImage** brush) override;
  HRESULT CreateVisualBrush(IDataBrushVisual** brush) override;
  HRESULT CreateLinearGradientBrush(IDataBrushLinearGradient** brush) override;
  HRESULT CreateRadialGradientBrush(IDataBrushRadialGradient** brush) override;
  HRESULT CreatePointBuffer(EPointPrecision precision, IPointBuffer** buffer) override;
  HRESULT CreateColorMatchedColor(IColorCache* cache, BSTR defaultProfileUri, ILockStream* defaultProfile,
                                  IBitmapConverter* converter, IColorMatchedColor** color) override;
  HRESULT CreateColorMatchedBitmap(IColorCache* cache, BSTR defaultProfileUri, ILockStream* defaultProfile,
                                   IBitmapConverter* converter, IColorMatchedBitmap** bitmap) override;
  HRESULT CreateGradientStops(IDataGradientStops** stops) override;
  HRESULT CreateGradientStop(IDataGradientStop** stop) override;

  // CreateDataPath for a geometry the caller gives up: the new data path
  // takes over its reference (an empty pointer is E_POINTER).
  HRESULT CreateDataPath(CComPtr<IPointBuffer>&& geometry, IDataPath** path);
  // The SDK's own factory behind its interface, or null for any other object
  // (null included). A type test, not a cast: the class is final.
  static CGraphicsTreeFactory* Own(IGraphicsTreeFactory* object) {
    return object != nullptr && typeid(*object) == typeid(CGraphicsTreeFactory)
               ? static_cast<CGraphicsTreeFactory*>(object)
               : nullptr;
  }

 private:
  [[no_unique_address]] CLiveCountT<CGraphicsTreeFactory> m_live;
};

}  // namespace Korv
