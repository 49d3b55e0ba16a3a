// The font object over one face of a font file or collection held by a
// lockable stream. The table directory is parsed once at construction; the
// slots change afterwards only through SetTableEntry.
//
// Not yet built here: the readers of the metrics tables and the renaming of the
// face (the name record is kept as read), and the glyph accessor; the
// operations that need them answer E_PENDING.
#pragma once

#include <array>
#include <string>

#include "CUnknownImplT.h"
#include "IFontBuffer.h"
#include "atl/CComPtr.h"

namespace Korv {

class CFontBuffer : public CUnknownImplT<IFontBuffer, IID_IFontBuffer> {
 public:
  // Throws E_POINTER for null fontData; the directory parser's failures
  // (E_FAIL for data that is not a readable face) are thrown.
  CFontBuffer(ILockStream* fontData, const WCHAR* faceName, ULONG faceIndex);
  ~CFontBuffer() override;

  HRESULT GetFontData(IUnknown** data) override;
  HRESULT LockData(void** data, ULONGLONG* size) override;
  void UnlockData() override;
  HRESULT GetFaceName(BSTR* name) override;
  HRESULT GetCharForGlyph(USHORT glyph, USHORT* character) override;
  HRESULT GetGlyphForChar(USHORT character, USHORT* glyph) override;
  HRESULT SetTableEntry(EFontTable id, const BYTE* entry) override;
  BOOL HasTable(EFontTable id) override;
  ULONG IsCollection() override;
  ULONG GetFontCount() override;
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
  HRESULT GetAdvanceWidth(USHORT glyph, SHORT* advance) override;
  HRESULT GetLeftSideBearing(USHORT glyph, SHORT* bearing) override;
  HRESULT GetAdvanceHeight(USHORT glyph, SHORT* advance) override;
  HRESULT GetTopSideBearing(USHORT glyph, SHORT* bearing) override;
  HRESULT GetGlyphOutline(bool rightToLeft, bool sideways, bool bold, bool italic, double emSize,
                          const SGlyphIndex* glyph, const float origin[2], CTransformT<double>* transform,
                          IPointBuffer** outline, float nextOrigin[2]) override;
  HRESULT GetGlyphPlacement(bool rightToLeft, bool sideways, bool bold, bool italic, double emSize,
                            const SGlyphIndex* glyph, const float origin[2], float nextOrigin[2],
                            double position[2]) override;

 private:
  using TableRecord = std::array<BYTE, kFontTableRecordSize>;

  // The offsets the metrics readers start from (0 for a missing table).
  struct STableOffsets {
    ULONG head = 0, maxp = 0, hhea = 0, hmtx = 0, vhea = 0, vmtx = 0, os2 = 0, loca = 0, glyf = 0;
  };

  static bool IsSlot(EFontTable id) { return id >= 0 && id < kFontTableCount; }

  void ParseTableDirectory();
  // The name table's record; the family name is read and the face renamed by
  // the metrics stage, not built yet.
  void ReadNameTable(EFontTable id, const BYTE* record);
  // The head, maxp, metrics, OS/2 and glyph-box readers, not built yet: the
  // counts and metrics stay 0.
  void ReadMetrics(const STableOffsets& offsets);
  // Binds the glyph accessor to the data, face and name; not built yet.
  void BindGlyphAccessor();

  ULONG m_isCollection = 0;
  ULONG m_fontCount = 0;
  ULONG m_isCFF = 0;
  ULONG m_faceIndex = 0;
  std::u16string m_familyName;
  std::u16string m_faceName;
  USHORT m_unitsPerEm = 0;
  ULONG m_cmapOffset = 0;
  SHORT m_indexToLocFormat = 0;
  SHORT m_ascender = 0;
  SHORT m_descender = 0;
  USHORT m_glyphCount = 0;
  std::array<TableRecord, kFontTableCount> m_tables{};
  CComPtr<ILockStream> m_fontData;
};

}  // namespace Korv
