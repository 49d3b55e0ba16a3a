// The font object over one face of a font file or collection held by a
// lockable stream. The table directory is parsed once at construction, the
// metrics tables are read after it and the face's family name is rewritten in
// the font data to the face name the caller gives (so the glyph layer finds
// this face by that name); the slots change afterwards only through
// SetTableEntry. Glyph outlines come from the embedded glyph accessor, which
// caches them; placement turns them into page units with the run's
// simulations.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CGlyphAccessor.h"
#include "CGlyphOutlineRec.h"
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

  // The sum modulo 2^32 of the big-endian words of length bytes from start,
  // the last word padded with the bytes that follow (0 past the end of the
  // data). Throws STRSAFE_E_INSUFFICIENT_BUFFER unless start + length lies
  // within size.
  static ULONG ComputeTableChecksum(const BYTE* data, ULONGLONG size, ULONGLONG start, ULONGLONG length);

 private:
  using TableRecord = std::array<BYTE, kFontTableRecordSize>;

  // The offsets the metrics readers start from (0 for a missing table).
  struct STableOffsets {
    ULONG head = 0, maxp = 0, hhea = 0, hmtx = 0, vhea = 0, vmtx = 0, os2 = 0, loca = 0, glyf = 0;
  };

  // The locked font data during the parse; every read is tested against size.
  struct SFontBytes {
    BYTE* data = nullptr;
    ULONGLONG size = 0;
  };

  // Where the chosen format-4 subtable's arrays lie in the font data.
  struct SCharMap {
    ULONGLONG endCodes = 0, startCodes = 0, idDeltas = 0, idRangeOffsets = 0;
    ULONG segmentCount = 0;
    bool symbol = false;
  };

  static bool IsSlot(EFontTable id) { return id >= 0 && id < kFontTableCount; }

  void ParseTableDirectory();
  // The name-table step: reads the family name and, when a face name was
  // given, writes it over the family name in the font data (cut or padded
  // with "0" to the family name's length) and stores the name table's new
  // checksum in its directory record. record points into the font data.
  void RenameFace(const SFontBytes& bytes, BYTE* record);
  // The head, maxp, horizontal and vertical metrics, OS/2 and glyph-box
  // readers, in that order.
  void ReadMetrics(const SFontBytes& bytes, const STableOffsets& offsets);
  void ReadHead(const SFontBytes& bytes, ULONG offset);
  void ReadMaxp(const SFontBytes& bytes, ULONG offset);
  // hhea/hmtx (horizontal: version test and ascender/descender) or vhea/vmtx.
  void ReadLongMetrics(const SFontBytes& bytes, ULONG header, ULONG metrics, bool horizontal,
                       std::vector<USHORT>& advances, std::vector<SHORT>& bearings);
  void ReadOs2(const SFontBytes& bytes, ULONG offset);
  void ReadGlyphBoxes(const SFontBytes& bytes, ULONG loca, ULONG glyf);
  void BindGlyphAccessor();

  // Steps common to both directions of the character map; throws the map's
  // failures.
  SCharMap LocateCharMap(const SFontBytes& bytes) const;
  // The glyph of code c in segment i, or -1 when the segment does not hold c.
  static LONG GlyphInSegment(const SFontBytes& bytes, const SCharMap& map, ULONG segment, ULONG c);
  // The glyph-to-code table, built on first use with its result, in one step
  // per segment and one per code however the segments overlap.
  void BuildCharTable();
  // The glyph of a glyph record, and its character when given by character
  // (0 for a glyph given by index). The character map's failures are returned.
  HRESULT ResolveGlyph(const SGlyphIndex* glyph, USHORT* index, USHORT* character);
  // The glyph's box, a zero record for a glyph without one.
  SGlyphRecordValues BoxOf(USHORT glyph) const;
  // The glyph's advance height in ems, 0 without one.
  float VerticalAdvance(USHORT glyph) const;
  void StoreFlags(bool rightToLeft, bool sideways, bool bold, bool italic);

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
  // Advance widths and heights as read (16-bit, handed out as SHORT).
  std::vector<USHORT> m_advanceWidths;
  std::vector<SHORT> m_leftSideBearings;
  std::vector<SGlyphRecordValues> m_glyphBoxes;
  // For each glyph box, whether its glyph data (offset and length) lies
  // within the font data; GetGlyphDataLocation refuses the others.
  std::vector<bool> m_glyphDataInside;
  std::vector<USHORT> m_advanceHeights;
  std::vector<SHORT> m_topSideBearings;
  // The reverse character map: for each glyph the lowest code of the last
  // segment that maps to it, when m_charKnown says one does. A code held by
  // several segments counts only in the last of them.
  bool m_charTableBuilt = false;
  HRESULT m_charTableResult = S_OK;
  std::vector<USHORT> m_charForGlyph;
  std::vector<bool> m_charKnown;
  // The forward character map's answers so far, by code in pages of 256 made
  // when a code of the page is first answered: the glyph plus one, 0 for a
  // code not looked up yet or whose lookup failed (a failure is not kept, the
  // next call reads the map again).
  using GlyphPage = std::array<std::uint32_t, 256>;
  std::array<std::unique_ptr<GlyphPage>, 256> m_glyphForChar;
  CGlyphAccessor m_accessor;
};

}  // namespace Korv
