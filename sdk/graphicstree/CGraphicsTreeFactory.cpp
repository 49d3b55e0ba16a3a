/*
 * Builds the objects of a graphics tree and hands each back through an out pointer with an
 * HRESULT. Most methods are a single CreateObject call that names the class to make and the
 * interface to return, then forwards the constructor arguments. Classes given "this" can call back
 * into the same factory, while the navigator, fonts, glyph data, gradient stop lists and
 * colour-matched objects are made without it. The factory has no state that one call leaves for
 * another, so the methods need no set order. Arguments are tested here only for the navigator, the
 * data paths and the colour-matched objects.
 */
#include "CGraphicsTreeFactory.h"

#include "CColorMatchedBitmap.h"
#include "CColorMatchedColor.h"
#include "CDataBrushImage.h"
#include "CDataBrushLinearGradient.h"
#include "CDataBrushRadialGradient.h"
#include "CDataBrushSolid.h"
#include "CDataBrushVisual.h"
#include "CDataGradientStop.h"
#include "CDataGradientStops.h"
#include "CDataFont.h"
#include "CDataFontContainer.h"
#include "CDataGlyph.h"
#include "CDataPath.h"
#include "CDataStroke.h"
#include "CGraphicCanvas.h"
#include "CGraphicGlyphs.h"
#include "CGraphicPath.h"
#include "CGraphicRoot.h"
#include "CGraphicsTreeNavigator.h"
#include "CPointBuffer.h"
#include "CreateObject.h"

namespace Korv {

namespace {

// The checks shared by the colour-matched colour and bitmap, in their order.
HRESULT CheckColorMatchedArguments(IColorCache* cache, BSTR defaultProfileUri, ILockStream* defaultProfile,
                                   const void* out) {
  // The first failing test decides the code: a null cache with an empty URI gives E_POINTER, but a
  // valid cache with an empty URI gives E_INVALIDARG even when out is null too.
  if (cache == nullptr) return E_POINTER;
  // A null BSTR stands for an empty string, so both get the same code, unlike the null pointers
  // around it. SysStringLen reads the length stored in front of the characters, so the argument
  // must be a real BSTR and not a plain wide literal.
  if (defaultProfileUri == nullptr || SysStringLen(defaultProfileUri) == 0) return E_INVALIDARG;
  if (defaultProfile == nullptr) return E_POINTER;
  // Taken as const void* so that callers with different interface types can share the test; it is
  // compared with null and never written.
  if (out == nullptr) return E_POINTER;
  return S_OK;
}


}  // namespace

HRESULT CreateGraphicsTreeFactory(IGraphicsTreeFactory** factory) {
  return CreateObject<CGraphicsTreeFactory, IGraphicsTreeFactory>(factory);
}

HRESULT CGraphicsTreeFactory::CreateNavigator(IGraphic* root, IGraphicsTreeNavigator** navigator) {
  // Answers a null root with a return code before the navigator's constructor, which would throw
  // for it, is reached.
  if (root == nullptr) return E_POINTER;
  return CreateObject<CGraphicsTreeNavigator, IGraphicsTreeNavigator>(navigator, root);
}

HRESULT CGraphicsTreeFactory::CreateRoot(IGraphicRoot** root) {
  return CreateObject<CGraphicRoot, IGraphicRoot>(root, this);
}

HRESULT CGraphicsTreeFactory::CreateCanvas(IGraphicCanvas** canvas) {
  return CreateObject<CGraphicCanvas, IGraphicCanvas>(canvas, this);
}

HRESULT CGraphicsTreeFactory::CreatePath(IGraphicPath** path) {
  return CreateObject<CGraphicPath, IGraphicPath>(path, this);
}

HRESULT CGraphicsTreeFactory::CreateGlyphs(IGraphicGlyphs** glyphs) {
  return CreateObject<CGraphicGlyphs, IGraphicGlyphs>(glyphs, this);
}

// Works in two steps, creation and then SetGeometry, so the new object stays in a local smart
// pointer until both succeed. If the second step fails, that pointer releases the object and *path
// keeps its old value; Detach passes the one reference to the caller.
HRESULT CGraphicsTreeFactory::CreateDataPath(IPointBuffer* geometry, IDataPath** path) {
  if (geometry == nullptr || path == nullptr) return E_POINTER;
  KORV_TRY {
    CComPtr<IDataPath> made;
    const HRESULT hr = CreateObject<CDataPath, IDataPath>(&made, this);
    KORV_CHECK_HR(hr);
    KORV_CHECK_HR(made->SetGeometry(geometry));
    *path = made.Detach();
  }
  KORV_CATCH_RETURN
}

// Creates the object as CDataPath rather than IDataPath because TakeGeometry is called on the
// class itself. The geometry is moved only after creation has succeeded, so an earlier failure
// leaves the caller's pointer still holding its reference.
HRESULT CGraphicsTreeFactory::CreateDataPath(CComPtr<IPointBuffer>&& geometry, IDataPath** path) {
  if (geometry == nullptr || path == nullptr) return E_POINTER;
  KORV_TRY {
    CComPtr<CDataPath> made;
    const HRESULT hr = CreateObject<CDataPath, CDataPath>(&made, this);
    KORV_CHECK_HR(hr);
    made->TakeGeometry(std::move(geometry));
    *path = made.Detach();
  }
  KORV_CATCH_RETURN
}

HRESULT CGraphicsTreeFactory::CreateStroke(IDataStroke** stroke) {
  return CreateObject<CDataStroke, IDataStroke>(stroke, this);
}

HRESULT CGraphicsTreeFactory::CreateFontContainer(IDataFontContainer** container, BSTR fontUri,
                                                  ILockStream* fontData, std::int32_t fontNumber) {
  return CreateObject<CDataFontContainer, IDataFontContainer>(container, this, fontUri, fontData, fontNumber);
}

HRESULT CGraphicsTreeFactory::CreateFont(IDataFont** font, BSTR fontUri, ILockStream* fontData,
                                         const WCHAR* faceName, std::int32_t faceIndex) {
  return CreateObject<CDataFont, IDataFont>(font, fontUri, fontData, faceName, faceIndex);
}

HRESULT CGraphicsTreeFactory::CreateGlyphData(IDataGlyph** glyphs) {
  return CreateObject<CDataGlyph, IDataGlyph>(glyphs);
}

HRESULT CGraphicsTreeFactory::CreateSolidBrush(IDataBrushSolid** brush) {
  return CreateObject<CDataBrushSolid, IDataBrushSolid>(brush, this);
}

HRESULT CGraphicsTreeFactory::CreateImageBrush(IDataBrushImage** brush) {
  return CreateObject<CDataBrushImage, IDataBrushImage>(brush, this);
}

HRESULT CGraphicsTreeFactory::CreateVisualBrush(IDataBrushVisual** brush) {
  return CreateObject<CDataBrushVisual, IDataBrushVisual>(brush, this);
}

HRESULT CGraphicsTreeFactory::CreateLinearGradientBrush(IDataBrushLinearGradient** brush) {
  return CreateObject<CDataBrushLinearGradient, IDataBrushLinearGradient>(brush, this);
}

HRESULT CGraphicsTreeFactory::CreateRadialGradientBrush(IDataBrushRadialGradient** brush) {
  return CreateObject<CDataBrushRadialGradient, IDataBrushRadialGradient>(brush, this);
}

HRESULT CGraphicsTreeFactory::CreatePointBuffer(EPointPrecision precision, IPointBuffer** buffer) {
  // The Korv:: prefix is needed: inside the class the plain name finds this method first and hides
  // the namespace function. The enumerator's number is passed on as it is, so the values of
  // EPointPrecision must stay in step with what that function accepts.
  return Korv::CreatePointBuffer(static_cast<std::int32_t>(precision), buffer);
}

HRESULT CGraphicsTreeFactory::CreateColorMatchedColor(IColorCache* cache, BSTR defaultProfileUri,
                                                      ILockStream* defaultProfile, IBitmapConverter* converter,
                                                      IColorMatchedColor** color) {
  const HRESULT checks = CheckColorMatchedArguments(cache, defaultProfileUri, defaultProfile, color);
  // Returns before anything is created, so *color is left as it was.
  if (FAILED(checks)) return checks;
  return CreateObject<CColorMatchedColor, IColorMatchedColor>(color, cache, defaultProfileUri, defaultProfile,
                                                              converter);
}

HRESULT CGraphicsTreeFactory::CreateColorMatchedBitmap(IColorCache* cache, BSTR defaultProfileUri,
                                                       ILockStream* defaultProfile, IBitmapConverter* converter,
                                                       IColorMatchedBitmap** bitmap) {
  // Uses the same checks as CreateColorMatchedColor, so the same bad arguments give the same code
  // from both methods.
  const HRESULT checks = CheckColorMatchedArguments(cache, defaultProfileUri, defaultProfile, bitmap);
  if (FAILED(checks)) return checks;
  return CreateObject<CColorMatchedBitmap, IColorMatchedBitmap>(bitmap, cache, defaultProfileUri, defaultProfile,
                                                                converter);
}

HRESULT CGraphicsTreeFactory::CreateGradientStops(IDataGradientStops** stops) {
  return CreateObject<CDataGradientStops, IDataGradientStops>(stops);
}

HRESULT CGraphicsTreeFactory::CreateGradientStop(IDataGradientStop** stop) {
  return CreateObject<CDataGradientStop, IDataGradientStop>(stop, this);
}

}  // namespace Korv
