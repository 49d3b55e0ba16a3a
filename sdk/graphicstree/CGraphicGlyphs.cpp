/*
 * Holds what describes a glyph run (font, glyph data, fill, origin and packed flags) and works out
 * the run's bounds. The font builds the outlines into the node on first need through
 * ResolveGlyphs. GetGlyphsBounds then walks the glyph records, measures each outline under its
 * placement and the caller's transform, and joins the rectangles. Each rectangle is also left with
 * its outline, so that TakeGlyphBounds can hand it out later without measuring again.
 */
#include "CGraphicGlyphs.h"

#include <cstdint>

#include "CDataPath.h"
#include "CGlyphPlacementPath.h"
#include "CGlyphRunExtents.h"
#include "SBounds.h"
#include "SGlyphIndex.h"

namespace Korv {

CGraphicGlyphs::CGraphicGlyphs(IGraphicsTreeFactory* factory)
    : CGraphicT<IGraphicGlyphs>(factory) {}

CGraphicGlyphs::~CGraphicGlyphs() { SysFreeString(m_fontUri); }

HRESULT CGraphicGlyphs::QueryInterface(REFIID riid, void** object) {
  return QueryInterfaceAfterBase(CGraphicT<IGraphicGlyphs>::QueryInterface(riid, object),
                                 static_cast<IGraphicGlyphs*>(this), riid, object, {&IID_IGraphicGlyphs});
}

HRESULT CGraphicGlyphs::GetBounds(IGraphicsTreeNavigator* /*navigator*/, const CTransformT<double>* transform,
                                  BOOL applyClip, SRect* bounds, BOOL* hasBounds) {
  return GetGlyphsBounds(transform, applyClip, bounds, hasBounds);
}

EGraphicType CGraphicGlyphs::GetType() { return EGraphicType::Glyphs; }

BOOL CGraphicGlyphs::IsTranslucent() {
  KORV_TRY {
    if (IsTranslucentBase()) return TRUE;
    return m_fill.HeldIsTranslucent() ? TRUE : FALSE;
  }
  // A BOOL result has no room for an error code, so a failure reads as not translucent, and
  // HasTranslucency passes that on with S_OK.
  KORV_CATCH_RETURN_VALUE(FALSE)
}

HRESULT CGraphicGlyphs::HasTranslucency(IGraphicsTreeNavigator* /*navigator*/, BOOL* translucent) {
  if (translucent == nullptr) return E_POINTER;
  *translucent = IsTranslucent();
  return S_OK;
}

BOOL CGraphicGlyphs::HasFill() { return m_fill.HasFill(); }
HRESULT CGraphicGlyphs::SetColor(IColorMatchedColor* color) { return m_fill.SetColor(color); }
HRESULT CGraphicGlyphs::SetFill(IDataBrush* brush) { return m_fill.SetFill(brush); }
HRESULT CGraphicGlyphs::GetFill(IDataBrush** brush) { return m_fill.GetFill(Factory(), brush); }
HRESULT CGraphicGlyphs::GetFillColor(IColorMatchedColor** color) { return m_fill.GetFillColor(color); }

UINT CGraphicGlyphs::GetBidiLevel() { return m_glyphFlags & kBidiMask; }

HRESULT CGraphicGlyphs::SetBidiLevel(UINT level) {
  // The level is or-ed into the flags without a mask, so this limit is what confines it to the low
  // eight bits.
  if (level > 255) return E_INVALIDARG;
  m_glyphFlags = static_cast<std::uint16_t>((m_glyphFlags & ~kBidiMask) | level);
  return S_OK;
}

HRESULT CGraphicGlyphs::Reserved(void* /*argument*/) { return E_NOTIMPL; }

HRESULT CGraphicGlyphs::GetFontUri(BSTR* uri) {
  if (uri == nullptr) return E_POINTER;
  *uri = nullptr;
  // An unset URI is a success with a null string. Without this test the allocation below would
  // turn it into an empty string.
  if (m_fontUri == nullptr) return S_OK;
  *uri = SysAllocStringLen(m_fontUri, SysStringLen(m_fontUri));
  return *uri != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CGraphicGlyphs::SetFontUri(BSTR uri) {
  if (uri == nullptr || SysStringLen(uri) == 0) return E_INVALIDARG;
  const UINT limit = SysStringLen(uri);
  // The copy ends at the first embedded null: a string of length 5 holding "ab", a null and "cd"
  // is stored as "ab" with length 2.
  UINT length = 0;
  while (length < limit && uri[length] != 0) ++length;
  BSTR copy = SysAllocStringLen(uri, length);
  if (copy == nullptr) return E_OUTOFMEMORY;
  // The old string is freed only once the copy exists, so running out of memory keeps the former
  // URI, and passing in the held string itself still works.
  SysFreeString(m_fontUri);
  m_fontUri = copy;
  return S_OK;
}

double CGraphicGlyphs::GetFontRenderingEmSize() { return m_emSize; }

HRESULT CGraphicGlyphs::SetFontRenderingEmSize(double size) {
  m_emSize = size;
  return S_OK;
}

HRESULT CGraphicGlyphs::GetFont(IDataFont** font) {
  if (font == nullptr) return E_POINTER;
  *font = m_font;
  if (*font != nullptr) (*font)->AddRef();
  return S_OK;
}

HRESULT CGraphicGlyphs::SetFont(IDataFont* font) {
  if (font == nullptr) return E_POINTER;
  if (font != m_font) m_font = font;
  return S_OK;
}

HRESULT CGraphicGlyphs::GetGlyphData(IDataGlyph** data) {
  if (data == nullptr) return E_POINTER;
  // Until SetGlyphData has supplied the data the answer is E_PENDING, and *data is not written.
  if (!m_glyphs) return E_PENDING;
  *data = m_glyphs;
  (*data)->AddRef();
  return S_OK;
}

HRESULT CGraphicGlyphs::SetGlyphData(IDataGlyph* data) {
  if (data == nullptr) return E_POINTER;
  if (data != m_glyphs) m_glyphs = data;
  return S_OK;
}

SPoint CGraphicGlyphs::GetOrigin() { return SPoint(m_originX, m_originY); }

HRESULT CGraphicGlyphs::SetOriginX(double x) {
  m_originX = x;
  return S_OK;
}

HRESULT CGraphicGlyphs::SetOriginY(double y) {
  m_originY = y;
  return S_OK;
}

UINT CGraphicGlyphs::GetStyleSimulations() {
  // The value is stored as one set bit out of four, not as a number: simulation 2 sets bit
  // kSimulationShift + 2, and this loop turns it back into 2. With no bit set the answer is 4.
  for (UINT value = 0; value < 4; ++value) {
    if ((m_glyphFlags & (1u << (kSimulationShift + value))) != 0) return value;
  }
  return 4;
}

HRESULT CGraphicGlyphs::SetStyleSimulations(UINT simulations) {
  m_glyphFlags = static_cast<std::uint16_t>(m_glyphFlags & ~kSimulationMask);
  // The old bit is cleared first so that at most one remains. A value of 4 or more sets none and
  // reads back as 4.
  if (simulations < 4) m_glyphFlags = static_cast<std::uint16_t>(m_glyphFlags | (1u << (kSimulationShift + simulations)));
  return S_OK;
}

BOOL CGraphicGlyphs::IsSideways() { return (m_glyphFlags & kSidewaysBit) != 0 ? TRUE : FALSE; }

HRESULT CGraphicGlyphs::SetIsSideways(BOOL sideways) {
  m_glyphFlags = static_cast<std::uint16_t>(sideways ? (m_glyphFlags | kSidewaysBit) : (m_glyphFlags & ~kSidewaysBit));
  return S_OK;
}

HRESULT CGraphicGlyphs::ResolveGlyphs() {
  // Once the outlines are built, further calls succeed without asking the font. The bit is set
  // only after BuildGlyphOutlines succeeds, so a failed build is tried again on the next call.
  if ((m_glyphFlags & kResolvedBit) != 0) return S_OK;
  if (!m_font) return E_PENDING;
  KORV_TRY {
    KORV_CHECK_HR(m_font->BuildGlyphOutlines(this));
    m_glyphFlags = static_cast<std::uint16_t>(m_glyphFlags | kResolvedBit);
  }
  KORV_CATCH_RETURN
}

HRESULT CGraphicGlyphs::GetGlyphsBounds(const CTransformT<double>* transform, BOOL applyClip, SRect* bounds,
                                        BOOL* hasBounds) {
  if (transform == nullptr || bounds == nullptr || hasBounds == nullptr) return E_POINTER;
  *hasBounds = FALSE;
  *bounds = SRect(0, 0, 0, 0);
  KORV_TRY {
    KORV_CHECK_HR(ResolveGlyphs());
    if (!m_glyphs) return E_PENDING;
    // The run's own records, in the order its iterator hands them out.
    SGlyphIndex* records = nullptr;
    std::uint64_t count = 0;
    KORV_CHECK_HR(m_glyphs->GetGlyphs(&records, &count));
    if (records == nullptr) count = 0;
    SBounds extent;
    bool any = false;
    // Glyphs share a buffer per glyph of a face: the extent of its points is
    // found once and scaled and moved to each glyph where that is exact.
    CGlyphRunExtents& measured = CGlyphRunExtents::OfThisThread();
    for (std::uint64_t i = 0; i < count; ++i) {
      SGlyphIndex* const record = &records[i];
      // Leaving here still reports no bounds, because *hasBounds was cleared at the start and is
      // raised only after the whole run has been measured.
      if (!record->outline) return E_FAIL;
      CTransformT<double> composed = record->outline->GetTransform();
      // The glyph's own placement applies first and the caller's transform second, so the
      // rectangle comes out in the caller's target space.
      composed.Multiply(*transform);
      // The record holds its outline while it is measured.
      CComPtr<IPointBuffer> hold;
      IPointBuffer* geometry = CDataPath::HeldGeometry(record->outline, hold);
      // A glyph without segments, such as a blank, adds nothing to the extent. A run made up only
      // of these reports no bounds.
      if (geometry->GetTypeCount() == 0) continue;
      any = true;
      SRect glyph;
      // False means the quick way cannot vouch for an exact result, for instance under a rotation,
      // so the buffer measures itself. Both ways give the same bits, and the choice affects only
      // speed.
      if (!measured.Bounds(geometry, composed, &glyph)) {
        KORV_CHECK_HR(geometry->GetBounds(&composed, &glyph));
      }
      // The renderer measures each glyph again under the same transforms.
      CGlyphPlacementPath::KeepBounds(record->outline, *transform, glyph);
      extent.AddRect(glyph);
    }
    *hasBounds = any ? TRUE : FALSE;
    if (applyClip && HasClip()) {
      SRect clip;
      // The clip is taken under the same transform as the glyphs, so both rectangles share one
      // space and can be intersected directly.
      KORV_CHECK_HR(GetClipBounds(transform, &clip));
      if (!extent.ClipToRect(clip)) *hasBounds = FALSE;
    }
    *bounds = SRect(extent.Left, extent.Top, extent.Right - extent.Left, extent.Bottom - extent.Top);
  }
  KORV_CATCH_RETURN
}

HRESULT CGraphicGlyphs::TakeGlyphBounds(IDataPath* outline, const CTransformT<double>* transform, SRect* bounds) {
  if (outline == nullptr || transform == nullptr || bounds == nullptr) return E_POINTER;
  // S_FALSE means no bounds are kept for this transform and the caller has to measure. It is a
  // success code, so callers must compare with S_OK rather than use SUCCEEDED. Kept bounds are
  // given out once, so a second call for the same outline finds none unless they are measured
  // again.
  return CGlyphPlacementPath::TakeBounds(outline, *transform, bounds) ? S_OK : S_FALSE;
}

}  // namespace Korv
