// The node that draws one glyph run: a font face, an em size, an origin, the
// glyph records and the fill. Its glyph outlines are built by the face once,
// and its bounds are the union of those outlines.
#pragma once

#include <cstdint>

#include "CFillAccess.h"
#include "CGraphicT.h"
#include "CLiveCountT.h"
#include "IDataFont.h"
#include "IDataGlyph.h"
#include "IGraphicGlyphs.h"

namespace Korv {

class CGraphicGlyphs final : public CGraphicT<IGraphicGlyphs> {
 public:
  explicit CGraphicGlyphs(IGraphicsTreeFactory* factory);
  ~CGraphicGlyphs() override;

  HRESULT QueryInterface(REFIID riid, void** object) override;

  // IGraphic
  HRESULT GetBounds(IGraphicsTreeNavigator* navigator, const CTransformT<double>* transform, BOOL applyClip,
                    SRect* bounds, BOOL* hasBounds) override;
  EGraphicType GetType() override;
  BOOL IsTranslucent() override;
  HRESULT HasTranslucency(IGraphicsTreeNavigator* navigator, BOOL* translucent) override;

  // IFillAccess
  BOOL HasFill() override;
  HRESULT SetColor(IColorMatchedColor* color) override;
  HRESULT SetFill(IDataBrush* brush) override;
  HRESULT GetFill(IDataBrush** brush) override;
  HRESULT GetFillColor(IColorMatchedColor** color) override;

  // IGraphicGlyphs
  UINT GetBidiLevel() override;
  HRESULT SetBidiLevel(UINT level) override;
  HRESULT Reserved(void* argument) override;
  HRESULT GetFontUri(BSTR* uri) override;
  HRESULT SetFontUri(BSTR uri) override;
  double GetFontRenderingEmSize() override;
  HRESULT SetFontRenderingEmSize(double size) override;
  HRESULT GetFont(IDataFont** font) override;
  HRESULT SetFont(IDataFont* font) override;
  HRESULT GetGlyphData(IDataGlyph** data) override;
  HRESULT SetGlyphData(IDataGlyph* data) override;
  SPoint GetOrigin() override;
  HRESULT SetOriginX(double x) override;
  HRESULT SetOriginY(double y) override;
  UINT GetStyleSimulations() override;
  HRESULT SetStyleSimulations(UINT simulations) override;
  BOOL IsSideways() override;
  HRESULT SetIsSideways(BOOL sideways) override;
  HRESULT ResolveGlyphs() override;
  HRESULT GetGlyphsBounds(const CTransformT<double>* transform, BOOL applyClip, SRect* bounds,
                          BOOL* hasBounds) override;
  HRESULT TakeGlyphBounds(IDataPath* outline, const CTransformT<double>* transform, SRect* bounds) override;

  // The fill as held, for readers that must not make a brush from a colour.
  const CFillAccess& Fill() const { return m_fill; }

 private:
  static constexpr std::uint16_t kBidiMask = 0x00FF;
  static constexpr unsigned kSimulationShift = 9;
  static constexpr std::uint16_t kSimulationMask = 0x1E00;
  static constexpr std::uint16_t kSidewaysBit = 0x2000;
  static constexpr std::uint16_t kResolvedBit = 0x4000;

  std::uint16_t m_glyphFlags = 0x0200;
  double m_emSize = 96.0;
  double m_originX = 0.0;
  double m_originY = 0.0;
  BSTR m_fontUri = nullptr;
  CComPtr<IDataFont> m_font;
  CComPtr<IDataGlyph> m_glyphs;
  CFillAccess m_fill;
  [[no_unique_address]] CLiveCountT<CGraphicGlyphs> m_live;
};

}  // namespace Korv
