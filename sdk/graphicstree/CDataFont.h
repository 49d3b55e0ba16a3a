// One face of a font part: the font buffer's operations passed straight on,
// and the two that turn a glyph run into geometry (an outline data path per
// glyph record) and into glyph positions.
#pragma once

#include "CLiveCountT.h"
#include "CUnknownImplT.h"
#include "IDataFont.h"
#include "IFontBuffer.h"
#include "ILockStream.h"
#include "atl/CComPtr.h"

namespace Korv {

class CDataFont final : public CUnknownImplT<IDataFont, IID_IDataFont> {
 public:
  // Throws E_INVALIDARG for an empty URI and the font buffer's failure.
  CDataFont(BSTR fontUri, ILockStream* fontData, const WCHAR* faceName, std::int32_t faceIndex);
  ~CDataFont() override;

  HRESULT GetFontData(IUnknown** data) override;
  HRESULT LockData(void** data, ULONGLONG* size) override;
  void UnlockData() override;
  HRESULT GetFontUri(BSTR* uri) override;
  HRESULT GetFaceName(BSTR* name) override;
  HRESULT GetCharForGlyph(USHORT glyph, USHORT* character) override;
  HRESULT GetGlyphForChar(USHORT character, USHORT* glyph) override;
  HRESULT SetTableEntry(EFontTable id, const BYTE* entry) override;
  BOOL HasTable(EFontTable id) override;
  ULONG IsCollection() override;
  ULONG GetFaceIndex() override;
  ULONG IsCFF() override;
  USHORT GetGlyphCount() override;
  HRESULT GetTableEntry(EFontTable id, BYTE* entry) override;
  HRESULT GetTableOffset(EFontTable id, ULONG* offset) override;
  HRESULT GetTableLength(EFontTable id, ULONG* length) override;
  HRESULT GetGlyphDataLocation(USHORT glyph, ULONG* offset, ULONG* length) override;
  HRESULT ReadData(ULONG offset, ULONG count, void* buffer, ULONG bufferSize) override;
  HRESULT ReadTable(EFontTable id, void* buffer, ULONG bufferSize) override;
  HRESULT WriteData(ISequentialStream* target, ULONG offset, ULONG size, ULONG fillCount) override;
  HRESULT BuildGlyphOutlines(IGraphicGlyphs* run) override;
  HRESULT GetGlyphPositions(IGraphicGlyphs* run, SPoint* positions, UINT count) override;
  HRESULT GetAdvanceWidth(USHORT glyph, SHORT* advance) override;
  HRESULT GetLeftSideBearing(USHORT glyph, SHORT* bearing) override;
  HRESULT GetAdvanceHeight(USHORT glyph, SHORT* advance) override;
  HRESULT GetTopSideBearing(USHORT glyph, SHORT* bearing) override;

 private:
  BSTR m_fontUri = nullptr;
  CComPtr<IFontBuffer> m_buffer;
  [[no_unique_address]] CLiveCountT<CDataFont> m_live;
};

}  // namespace Korv
