// One face of a font part: the font buffer's operations, and the outlines and
// positions of a glyph run set in it.
#pragma once

#include "EFontTable.h"
#include "GraphicsTreeIids.h"
#include "SPoint.h"
#include "atl/IidOf.h"
#include "com/OleAuto.h"
#include "com/Streams.h"
#include "com/Unknown.h"

namespace Korv {

struct IGraphicGlyphs;

struct IDataFont : public IUnknown {
  virtual HRESULT GetFontData(IUnknown** data) = 0;
  virtual HRESULT LockData(void** data, ULONGLONG* size) = 0;
  virtual void UnlockData() = 0;
  virtual HRESULT GetFontUri(BSTR* uri) = 0;
  virtual HRESULT GetFaceName(BSTR* name) = 0;
  virtual HRESULT GetCharForGlyph(USHORT glyph, USHORT* character) = 0;
  virtual HRESULT GetGlyphForChar(USHORT character, USHORT* glyph) = 0;
  virtual HRESULT SetTableEntry(EFontTable id, const BYTE* entry) = 0;
  virtual BOOL HasTable(EFontTable id) = 0;
  virtual ULONG IsCollection() = 0;
  virtual ULONG GetFaceIndex() = 0;
  virtual ULONG IsCFF() = 0;
  virtual USHORT GetGlyphCount() = 0;
  virtual HRESULT GetTableEntry(EFontTable id, BYTE* entry) = 0;
  virtual HRESULT GetTableOffset(EFontTable id, ULONG* offset) = 0;
  virtual HRESULT GetTableLength(EFontTable id, ULONG* length) = 0;
  virtual HRESULT GetGlyphDataLocation(USHORT glyph, ULONG* offset, ULONG* length) = 0;
  virtual HRESULT ReadData(ULONG offset, ULONG count, void* buffer, ULONG bufferSize) = 0;
  virtual HRESULT ReadTable(EFontTable id, void* buffer, ULONG bufferSize) = 0;
  virtual HRESULT WriteData(ISequentialStream* target, ULONG offset, ULONG size, ULONG fillCount) = 0;
  // Gives each glyph record of run its outline data path.
  virtual HRESULT BuildGlyphOutlines(IGraphicGlyphs* run) = 0;
  // Writes the placement of the first count glyphs of run.
  virtual HRESULT GetGlyphPositions(IGraphicGlyphs* run, SPoint* positions, UINT count) = 0;
  virtual HRESULT GetAdvanceWidth(USHORT glyph, SHORT* advance) = 0;
  virtual HRESULT GetLeftSideBearing(USHORT glyph, SHORT* bearing) = 0;
  virtual HRESULT GetAdvanceHeight(USHORT glyph, SHORT* advance) = 0;
  virtual HRESULT GetTopSideBearing(USHORT glyph, SHORT* bearing) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IDataFont, Korv::IID_IDataFont);
