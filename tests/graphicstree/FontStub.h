// A font object for tests that only hands glyph outlines to runs: every other
// call answers E_NOTIMPL (or nothing). Tests derive from it and give
// BuildGlyphOutlines what they need; by default the runs' records are taken as
// they are.
#pragma once

#include "CUnknownImplT.h"
#include "IDataFont.h"

namespace Korv::Testing {

class CFontStub : public CUnknownImplT<IDataFont, IID_IDataFont> {
 public:
  HRESULT GetFontData(IUnknown**) override { return E_NOTIMPL; }
  HRESULT LockData(void**, ULONGLONG*) override { return E_NOTIMPL; }
  void UnlockData() override {}
  HRESULT GetFontUri(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetFaceName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetCharForGlyph(USHORT, USHORT*) override { return E_NOTIMPL; }
  HRESULT GetGlyphForChar(USHORT, USHORT*) override { return E_NOTIMPL; }
  HRESULT SetTableEntry(EFontTable, const BYTE*) override { return E_NOTIMPL; }
  BOOL HasTable(EFontTable) override { return FALSE; }
  ULONG IsCollection() override { return 0; }
  ULONG GetFaceIndex() override { return 0; }
  ULONG IsCFF() override { return 0; }
  USHORT GetGlyphCount() override { return 0; }
  HRESULT GetTableEntry(EFontTable, BYTE*) override { return E_NOTIMPL; }
  HRESULT GetTableOffset(EFontTable, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetTableLength(EFontTable, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetGlyphDataLocation(USHORT, ULONG*, ULONG*) override { return E_NOTIMPL; }
  HRESULT ReadData(ULONG, ULONG, void*, ULONG) override { return E_NOTIMPL; }
  HRESULT ReadTable(EFontTable, void*, ULONG) override { return E_NOTIMPL; }
  HRESULT WriteData(ISequentialStream*, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT BuildGlyphOutlines(IGraphicGlyphs*) override { return S_OK; }
  HRESULT GetGlyphPositions(IGraphicGlyphs*, SPoint*, UINT) override { return E_NOTIMPL; }
  HRESULT GetAdvanceWidth(USHORT, SHORT*) override { return E_NOTIMPL; }
  HRESULT GetLeftSideBearing(USHORT, SHORT*) override { return E_NOTIMPL; }
  HRESULT GetAdvanceHeight(USHORT, SHORT*) override { return E_NOTIMPL; }
  HRESULT GetTopSideBearing(USHORT, SHORT*) override { return E_NOTIMPL; }
};

}  // namespace Korv::Testing
