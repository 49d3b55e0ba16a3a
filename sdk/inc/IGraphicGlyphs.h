// The node that draws one run of glyphs of one font face.
#pragma once

#include "CTransformT.h"
#include "GraphicsTreeIids.h"
#include "IDataPath.h"
#include "IFillAccess.h"
#include "IGraphic.h"
#include "SPoint.h"
#include "SRect.h"
#include "com/OleAuto.h"

namespace Korv {

struct IDataFont;
struct IDataGlyph;

struct IGraphicGlyphs : public IGraphic, public IFillAccess {
  virtual UINT GetBidiLevel() = 0;
  // Above 255 is E_INVALIDARG.
  virtual HRESULT SetBidiLevel(UINT level) = 0;
  // Kept in its place; answers E_NOTIMPL.
  virtual HRESULT Reserved(void* argument) = 0;
  virtual HRESULT GetFontUri(BSTR* uri) = 0;
  virtual HRESULT SetFontUri(BSTR uri) = 0;
  virtual double GetFontRenderingEmSize() = 0;
  virtual HRESULT SetFontRenderingEmSize(double size) = 0;
  virtual HRESULT GetFont(IDataFont** font) = 0;
  virtual HRESULT SetFont(IDataFont* font) = 0;
  // E_PENDING when none is set.
  virtual HRESULT GetGlyphData(IDataGlyph** data) = 0;
  virtual HRESULT SetGlyphData(IDataGlyph* data) = 0;
  virtual SPoint GetOrigin() = 0;
  virtual HRESULT SetOriginX(double x) = 0;
  virtual HRESULT SetOriginY(double y) = 0;
  // An EStyleSimulations value, or 4 when none is set.
  virtual UINT GetStyleSimulations() = 0;
  virtual HRESULT SetStyleSimulations(UINT simulations) = 0;
  virtual BOOL IsSideways() = 0;
  virtual HRESULT SetIsSideways(BOOL sideways) = 0;
  // Has the font face build every glyph's outline, once.
  virtual HRESULT ResolveGlyphs() = 0;
  virtual HRESULT GetGlyphsBounds(const CTransformT<double>* transform, BOOL applyClip, SRect* bounds,
                                  BOOL* hasBounds) = 0;
  // The device bounds GetGlyphsBounds measured for outline (one of this run's
  // records) under transform, handed out once: S_OK with them, S_FALSE when
  // none are kept for that transform (bit for bit) or outline changed since.
  virtual HRESULT TakeGlyphBounds(IDataPath* outline, const CTransformT<double>* transform, SRect* bounds) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IGraphicGlyphs, Korv::IID_IGraphicGlyphs);
