/*
 * Reads one face of an OpenType font out of a lockable stream and answers questions about its
 * tables, metrics, characters and glyph outlines. Construction does the parsing in a fixed order:
 * the table directory fills the record slots, the metrics are read from the offsets found there,
 * and the glyph accessor is bound last with the results. A requested face name is written over the
 * family name inside the font data itself. Character lookups read the character map later, on
 * demand, and keep their answers. Outline and placement calls combine the stored metrics with the
 * accessor, whose style flags they set first.
 */
#include "CFontBuffer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <new>

#include "CException.h"
#include "CLockHandler.h"
#include "COpenTypeFontTags.h"
#include "CPointBuffer.h"
#include "CreateObject.h"
#include "SGlyphIndex.h"
#include "com/Unicode.h"

namespace Korv {

namespace {

// A write that moved fewer bytes than asked.
constexpr std::uint32_t kErrorPartialCopy = 299u;

constexpr ULONGLONG kOffsetTableSize = 12;
// ReadOs2 reads the words at 68 and 70, so a table of this length holds both. The directory parser
// passes over a shorter one.
constexpr ULONG kMinimumOs2Length = 78;

ULONG ReadBigEndian32(const BYTE* p) {
  // Each byte is widened before its shift: a byte of 0x80 or more, promoted to int and shifted by
  // 24, would not fit a signed int.
  return (ULONG{p[0]} << 24) | (ULONG{p[1]} << 16) | (ULONG{p[2]} << 8) | ULONG{p[3]};
}

USHORT ReadBigEndian16(const BYTE* p) { return static_cast<USHORT>((p[0] << 8) | p[1]); }

void WriteBigEndian32(BYTE* p, ULONG v) {
  p[0] = static_cast<BYTE>(v >> 24);
  p[1] = static_cast<BYTE>(v >> 16);
  p[2] = static_cast<BYTE>(v >> 8);
  p[3] = static_cast<BYTE>(v);
}

// Throws STRSAFE_E_INSUFFICIENT_BUFFER unless count bytes from offset lie
// within size bytes of data.
void Need(ULONGLONG size, ULONGLONG offset, ULONGLONG count) {
  // The offset is tested first so that the subtraction cannot wrap, and no sum is formed that
  // could overflow. With size 100, offset 96 and count 8, the test 8 <= 4 fails. A count of 0
  // passes even at offset 100.
  KORV_CHECK(offset <= size && count <= size - offset, STRSAFE_E_INSUFFICIENT_BUFFER);
}

// A big-endian word of a table at a tested position.
USHORT ReadChecked16(const BYTE* data, ULONGLONG size, ULONGLONG at) {
  Need(size, at, 2);
  return ReadBigEndian16(data + at);
}

// The slot the directory parser gives a tag, or -1 for a tag it ignores. The
// slots of "OTTO", "ttcf", "OS2 ", "JSTF", "bsln" and "gdir" are left to
// callers of SetTableEntry.
LONG DirectorySlot(const BYTE* tag) {
  const LONG id = COpenTypeFontTags::IndexOf(tag);
  switch (id) {
    case FontTable_OTTO:
    case FontTable_ttcf:
    case FontTable_OS2Alt:
    case FontTable_JSTF:
    case FontTable_bsln:
    case FontTable_gdir:
      return -1;
    default:
      return id;
  }
}

// The character codes 0 to 0xFFFF not yet taken: a bit per code, a bit per
// 64 codes that has any of them and a bit per 4096 codes that has any, so the
// next free code is found in a few steps however many are taken.
class CFreeCodes {
 public:
  // Every code starts free, so all three levels start with all their bits set: 1024 words of 64
  // codes, 16 words of 64 blocks and 16 group bits.
  CFreeCodes() {
    m_codes.fill(kAll);
    m_blocks.fill(kAll);
  }

  // The first free code from c on, 0x10000 when there is none.
  ULONG First(ULONG c) const {
    // Callers step with First(c + 1), which reaches 0x10000 after the last code. Block 1024 would
    // lie outside the array.
    if (c >= 0x10000) return 0x10000;
    const ULONG block = c >> 6;
    // The mask drops the codes below c. For c = 70 the block is 1 and the shift 6, so codes 64 to
    // 69 are ignored.
    const std::uint64_t here = m_codes[block] & (kAll << (c & 63));
    if (here != 0) return (block << 6) + Lowest(here);
    // A later block of the same group of 64, else the first of a later group.
    const ULONG group = block >> 6;
    // The last block of a group has no later block in it. It is a case of its own because the
    // shift would be by 64, which is undefined for a 64-bit value.
    std::uint64_t blocks = (block & 63) == 63 ? 0 : m_blocks[group] & (kAll << ((block & 63) + 1));
    ULONG in = group;
    if (blocks == 0) {
      const std::uint32_t groups = group == 15 ? 0 : m_groups & (0xFFFFu << (group + 1));
      if (groups == 0) return 0x10000;
      in = static_cast<ULONG>(std::countr_zero(groups));
      blocks = m_blocks[in];
    }
    // A set summary bit guarantees a word that is not 0 one level down, so both bit searches find
    // something. Group 1 with lowest block bit 2 gives block 66, whose codes start at 4224.
    const ULONG next = (in << 6) + Lowest(blocks);
    return (next << 6) + Lowest(m_codes[next]);
  }

  // Clears upwards only when a word becomes empty, which keeps a summary bit set exactly while
  // something below it is free. First depends on that. Taking a code twice changes nothing.
  void Take(ULONG c) {
    const ULONG block = c >> 6;
    m_codes[block] &= ~(std::uint64_t{1} << (c & 63));
    if (m_codes[block] != 0) return;
    const ULONG group = block >> 6;
    m_blocks[group] &= ~(std::uint64_t{1} << (block & 63));
    if (m_blocks[group] == 0) m_groups &= ~(1u << group);
  }

 private:
  static constexpr std::uint64_t kAll = ~std::uint64_t{0};
  static ULONG Lowest(std::uint64_t bits) { return static_cast<ULONG>(std::countr_zero(bits)); }

  std::array<std::uint64_t, 1024> m_codes;
  std::array<std::uint64_t, 16> m_blocks;
  std::uint32_t m_groups = 0xFFFFu;
};

// The glyph of code c in a segment with the given delta, through the
// segment's glyph-array word for c when there is one (a word of 0 staying
// glyph 0).
ULONG CodeToGlyph(ULONG c, ULONG delta, const BYTE* glyphWord) {
  // The sum is kept to 16 bits, so a large delta acts as a negative one: delta 0xFFE3 with code
  // 0x41 gives 0x10024, cut to glyph 0x24, which is 65 - 29 = 36.
  if (glyphWord == nullptr) return (delta + c) & 0xFFFFu;
  const ULONG g = ReadBigEndian16(glyphWord);
  return g == 0 ? 0 : (g + delta) & 0xFFFFu;
}

// Writes all of size bytes, or throws.
void WriteAll(ISequentialStream* target, const void* data, ULONG size) {
  ULONG written = 0;
  KORV_CHECK_HR(target->Write(data, size, &written));
  // A success code alone does not show that the stream took everything, so the count is compared
  // as well.
  KORV_CHECK(written == size, HRESULT_FROM_WIN32(kErrorPartialCopy));
}

}  // namespace

// The order of the body matters. The face name must be stored before parsing, because RenameFace
// writes it into the font data, and the accessor is bound last because it needs the units per em
// and the family name that parsing finds. A null faceName leaves the font's own name in place.
CFontBuffer::CFontBuffer(ILockStream* fontData, const WCHAR* faceName, ULONG faceIndex)
    : m_faceIndex(faceIndex), m_fontData(fontData) {
  KORV_CHECK_POINTER(fontData);
  if (faceName != nullptr) m_faceName.assign(faceName, WideLength(faceName));
  ParseTableDirectory();
  BindGlyphAccessor();
}

CFontBuffer::~CFontBuffer() = default;

// Finds the face's offset table, walks its records into the slots, and collects the offsets that
// the metric readers need. The tables are read only after the walk, since the records may come in
// any order while the readers depend on one another.
void CFontBuffer::ParseTableDirectory() {
  CLockHandler<ILockStream> lock(m_fontData);
  BYTE* data = nullptr;
  const ULONGLONG size = lock.GetContent(&data);
  KORV_CHECK(data != nullptr, E_FAIL);
  // Twelve bytes cover the signature and, in a collection, the face count at bytes 8 to 11, so
  // both are read below without a further test.
  KORV_CHECK(size >= kOffsetTableSize, E_FAIL);
  const SFontBytes bytes{data, size};

  // The face's offset table: at the start, or where the collection's offset
  // entry for the face points.
  ULONGLONG faceOffset = 0;
  if (std::memcmp(data, "ttcf", 4) == 0) {
    const ULONG count = ReadBigEndian32(data + 8);
    KORV_CHECK(m_faceIndex < count, E_FAIL);
    // The face offsets follow a 12-byte header, four bytes each: face 2 has its entry at bytes 20
    // to 23. The 64-bit arithmetic keeps a large index from wrapping past the size test.
    const ULONGLONG entry = 12 + 4 * ULONGLONG{m_faceIndex};
    KORV_CHECK(entry + 4 <= size, E_FAIL);
    faceOffset = ReadBigEndian32(data + entry);
    m_isCollection = 1;
    m_fontCount = count;
  } else {
    m_fontCount = 1;
  }
  KORV_CHECK(faceOffset + kOffsetTableSize <= size, E_FAIL);
  const BYTE* face = data + faceOffset;

  // This looks at the start of the data, not of the face. A collection starts with "ttcf", so its
  // faces take the other branch and need version 0x00010000. ReadMaxp relies on the flag being set
  // by then.
  if (std::memcmp(data, "OTTO", 4) == 0) {
    m_isCFF = 1;
  } else {
    KORV_CHECK(ReadBigEndian32(face) == 0x00010000u, E_FAIL);
  }

  STableOffsets offsets;
  const ULONG numTables = ReadBigEndian16(face + 4);
  for (ULONG i = 0; i < numTables; ++i) {
    const ULONGLONG recordOffset = faceOffset + kOffsetTableSize + ULONGLONG{kFontTableRecordSize} * i;
    KORV_CHECK(recordOffset + kFontTableRecordSize <= size, E_FAIL);
    BYTE* record = data + recordOffset;
    const LONG slot = DirectorySlot(record);
    if (slot < 0) continue;
    const EFontTable id = static_cast<EFontTable>(slot);
    const ULONG tableOffset = ReadBigEndian32(record + 8);
    switch (id) {
      case FontTable_OS2:
        // A short table is passed over entirely: its slot is not filled and its offset not noted,
        // so the ascender and descender from hhea stand.
        if (ReadBigEndian32(record + 12) < kMinimumOs2Length) continue;
        KORV_CHECK_HR(SetTableEntry(id, record));
        offsets.os2 = tableOffset;
        continue;
      case FontTable_name:
        // RenameFace fills the slot itself, because it must do so before it changes the checksum
        // in the record. The continue keeps the common SetTableEntry below from storing the
        // changed record.
        RenameFace(bytes, record);
        continue;
      case FontTable_head: offsets.head = tableOffset; break;
      case FontTable_maxp: offsets.maxp = tableOffset; break;
      case FontTable_hhea: offsets.hhea = tableOffset; break;
      case FontTable_hmtx: offsets.hmtx = tableOffset; break;
      case FontTable_vhea: offsets.vhea = tableOffset; break;
      case FontTable_vmtx: offsets.vmtx = tableOffset; break;
      case FontTable_loca: offsets.loca = tableOffset; break;
      case FontTable_glyf: offsets.glyf = tableOffset; break;
      // Kept in a member, unlike the other offsets, because the character map is read on demand
      // long after the directory walk.
      case FontTable_cmap: m_cmapOffset = tableOffset; break;
      default: break;
    }
    KORV_CHECK_HR(SetTableEntry(id, record));
  }

  ReadMetrics(bytes, offsets);
}

// Reads the font's family name and, when a face name was asked for, overwrites the name's bytes in
// the font data and renews the table checksum. The new name is fitted to the old length, so no
// offset or length in the font has to change. The caller must hold the data locked, since the
// writes go straight into it.
void CFontBuffer::RenameFace(const SFontBytes& bytes, BYTE* record) {
  KORV_CHECK(bytes.data != nullptr && record != nullptr, E_POINTER);
  const ULONGLONG table = ReadBigEndian32(record + 8);
  const BYTE* data = bytes.data;
  Need(bytes.size, table, 6);
  // The slot keeps the record as read, checksum included.
  KORV_CHECK_HR(SetTableEntry(FontTable_name, record));

  const ULONG count = ReadBigEndian16(data + table + 2);
  const ULONG stringOffset = ReadBigEndian16(data + table + 4);
  ULONGLONG found = 0;
  // The first record with platform 3, encoding 0 or 1 and name id 1 wins, whatever its language. A
  // position of 0 can stand for none, as records start at least 6 bytes into the data.
  for (ULONG i = 0; i < count && found == 0; ++i) {
    const ULONGLONG at = table + 6 + 12ull * i;
    Need(bytes.size, at, 12);
    const ULONG platform = ReadBigEndian16(data + at);
    const ULONG encoding = ReadBigEndian16(data + at + 2);
    const ULONG nameId = ReadBigEndian16(data + at + 6);
    if (platform == 3 && (encoding == 1 || encoding == 0) && nameId == 1) found = at;
  }
  KORV_CHECK(found != 0, E_FAIL);

  // The record gives a length in bytes, and the string has two bytes per character, so 10 bytes
  // are 5 characters. An odd last byte is left out.
  const ULONG characters = ReadBigEndian16(data + found + 8) / 2;
  const ULONGLONG string = table + stringOffset + ReadBigEndian16(data + found + 10);
  Need(bytes.size, string, 2ull * characters);
  m_familyName.clear();
  m_familyName.reserve(characters);
  for (ULONG j = 0; j < characters; ++j) m_familyName.push_back(ReadBigEndian16(data + string + 2 * j));

  // Without a requested name the data stays untouched. With one, m_familyName still holds the name
  // as it was before the overwrite, because it was copied above.
  if (m_faceName.empty()) return;
  // The face name takes the family name's length: cut, or padded with "0".
  if (m_faceName.size() > characters) m_faceName.resize(characters);
  while (m_faceName.size() < characters) m_faceName.push_back(u'0');
  if (characters == 0) return;
  BYTE* target = bytes.data + string;
  for (ULONG j = 0; j < characters; ++j) {
    target[2 * j] = static_cast<BYTE>(m_faceName[j] >> 8);
    target[2 * j + 1] = static_cast<BYTE>(m_faceName[j]);
  }
  // The sum must be taken after the string has changed. It covers the whole name table by the
  // record's length and goes into the directory record in the font data.
  const ULONG sum = ComputeTableChecksum(data, bytes.size, table, ReadBigEndian32(record + 12));
  WriteBigEndian32(record + 4, sum);
}

ULONG CFontBuffer::ComputeTableChecksum(const BYTE* data, ULONGLONG size, ULONGLONG start, ULONGLONG length) {
  KORV_CHECK(data != nullptr, E_POINTER);
  Need(size, start, length);
  ULONG sum = 0;
  // The length is rounded up to whole words: 5 bytes make (5 + 3) / 4 = 2 words, so the three
  // bytes after the table are summed too when the data has them.
  const ULONGLONG words = (length + 3) / 4;
  for (ULONGLONG w = 0; w < words; ++w) {
    const ULONGLONG at = start + 4 * w;
    ULONG word = 0;
    // The last word's bytes past the end of the data count as 0.
    for (ULONGLONG k = 0; k < 4; ++k) word = (word << 8) | (at + k < size ? ULONG{data[at + k]} : 0u);
    // The sum wraps modulo 2^32, as an OpenType table checksum does.
    sum += word;
  }
  return sum;
}

// The order carries dependencies. The glyph count from maxp sizes the metric arrays and the glyph
// boxes, the location format from head tells how loca is read, and the boxes take their advances
// from the horizontal metrics. OS/2 comes after hhea so that its ascender and descender replace
// those of hhea.
void CFontBuffer::ReadMetrics(const SFontBytes& bytes, const STableOffsets& offsets) {
  ReadHead(bytes, offsets.head);
  ReadMaxp(bytes, offsets.maxp);
  ReadLongMetrics(bytes, offsets.hhea, offsets.hmtx, true, m_advanceWidths, m_leftSideBearings);
  ReadLongMetrics(bytes, offsets.vhea, offsets.vmtx, false, m_advanceHeights, m_topSideBearings);
  ReadOs2(bytes, offsets.os2);
  ReadGlyphBoxes(bytes, offsets.loca, offsets.glyf);
}

void CFontBuffer::ReadHead(const SFontBytes& bytes, ULONG offset) {
  Need(bytes.size, offset, 54);
  // An offset of 0 means that the directory had no such table, here and in the readers below. The
  // members then keep the values they had.
  if (offset == 0) return;
  m_unitsPerEm = ReadBigEndian16(bytes.data + offset + 18);
  m_indexToLocFormat = static_cast<SHORT>(ReadBigEndian16(bytes.data + offset + 50));
}

void CFontBuffer::ReadMaxp(const SFontBytes& bytes, ULONG offset) {
  Need(bytes.size, offset, 6);
  if (offset == 0) return;
  const ULONG version = ReadBigEndian32(bytes.data + offset);
  // An OpenType maxp has version 0.5 with CFF outlines and 1.0 with TrueType outlines, so a table
  // that does not suit the signature found earlier fails the whole load.
  KORV_CHECK(version == (m_isCFF != 0 ? 0x00005000u : 0x00010000u), E_FAIL);
  m_glyphCount = ReadBigEndian16(bytes.data + offset + 4);
}

// Serves both directions, since vhea and vmtx are laid out like hhea and hmtx. Only the horizontal
// pass sets the ascender and descender. If either table is absent the arrays stay empty, and the
// metric getters then refuse every glyph of that direction.
void CFontBuffer::ReadLongMetrics(const SFontBytes& bytes, ULONG header, ULONG metrics, bool horizontal,
                                  std::vector<USHORT>& advances, std::vector<SHORT>& bearings) {
  KORV_CHECK(bytes.data != nullptr, E_POINTER);
  Need(bytes.size, header, 36);
  // Only the position can be tested here. The length needed depends on the record count, which is
  // read from the header further down.
  Need(bytes.size, metrics, 0);
  if (header == 0 || metrics == 0) return;
  const BYTE* data = bytes.data;
  if (horizontal) {
    KORV_CHECK(ReadBigEndian32(data + header) == 0x00010000u, E_FAIL);
    m_ascender = static_cast<SHORT>(ReadBigEndian16(data + header + 4));
    m_descender = static_cast<SHORT>(ReadBigEndian16(data + header + 6));
  }
  const ULONG longCount = ReadBigEndian16(data + header + 34);
  Need(bytes.size, metrics, 4ull * longCount);
  // Either count may be the larger. Records beyond the glyph count are still stored, so these
  // arrays can be longer than m_glyphCount.
  const ULONG total = std::max<ULONG>(longCount, m_glyphCount);
  advances.reserve(total);
  bearings.reserve(total);
  for (ULONG i = 0; i < longCount; ++i) {
    advances.push_back(ReadBigEndian16(data + metrics + 4 * i));
    bearings.push_back(static_cast<SHORT>(ReadBigEndian16(data + metrics + 4 * i + 2)));
  }
  // Later glyphs repeat the last advance (none without a long record) and
  // read their bearings from the array after the records.
  const USHORT lastAdvance = longCount != 0 ? advances.back() : USHORT{0};
  // With 3 records and 5 glyphs the lone bearings start 12 bytes into the table and need 4 bytes:
  // glyph 3 reads at 12 and glyph 4 at 14.
  const ULONGLONG shortBearings = ULONGLONG{metrics} + 4ull * longCount;
  if (m_glyphCount > longCount) Need(bytes.size, shortBearings, 2ull * (m_glyphCount - longCount));
  for (ULONG j = longCount; j < m_glyphCount; ++j) {
    advances.push_back(lastAdvance);
    bearings.push_back(static_cast<SHORT>(ReadBigEndian16(data + shortBearings + 2ull * (j - longCount))));
  }
}

void CFontBuffer::ReadOs2(const SFontBytes& bytes, ULONG offset) {
  KORV_CHECK(bytes.data != nullptr, E_POINTER);
  Need(bytes.size, offset, kMinimumOs2Length);
  if (offset == 0) return;
  // Replaces the values ReadLongMetrics took from hhea, which is why this reader must run after
  // it.
  m_ascender = static_cast<SHORT>(ReadBigEndian16(bytes.data + offset + 68));
  m_descender = static_cast<SHORT>(ReadBigEndian16(bytes.data + offset + 70));
}

// Takes each glyph's place from two neighbouring loca entries and its box from the header at the
// start of its glyf data. Without both tables m_glyphBoxes stays empty, so BoxOf gives default
// values and GetGlyphDataLocation refuses every glyph.
void CFontBuffer::ReadGlyphBoxes(const SFontBytes& bytes, ULONG loca, ULONG glyf) {
  KORV_CHECK(bytes.data != nullptr, E_FAIL);
  Need(bytes.size, loca, 0);
  Need(bytes.size, glyf, 10);
  if (loca == 0 || glyf == 0) return;
  // The width of the loca entries comes from head, so without that table the entries could not be
  // told apart as 2 or 4 bytes wide.
  KORV_CHECK(HasTable(FontTable_head), E_FAIL);
  const BYTE* data = bytes.data;
  const bool longOffsets = m_indexToLocFormat != 0;
  const ULONGLONG entrySize = longOffsets ? 4 : 2;
  // Every entry read lies within the data.
  Need(bytes.size, loca, entrySize * (ULONGLONG{m_glyphCount} + 1));
  // The table has one entry more than there are glyphs, since a length is the difference of two
  // entries. Short entries hold half the offset: 0x0123 stands for 0x0246.
  auto entry = [&](ULONG j) -> ULONGLONG {
    const BYTE* p = data + loca + entrySize * j;
    return longOffsets ? ULONGLONG{ReadBigEndian32(p)} : 2ull * ReadBigEndian16(p);
  };
  m_glyphBoxes.reserve(m_glyphCount);
  m_glyphDataInside.reserve(m_glyphCount);
  ULONGLONG next = m_glyphCount != 0 ? entry(0) : 0;
  for (ULONG j = 0; j < m_glyphCount; ++j) {
    const ULONGLONG offset = next;
    next = entry(j + 1);
    SGlyphRecordValues box;
    // A decreasing entry gives an empty glyph rather than a length that wraps.
    const ULONGLONG length = next > offset ? next - offset : 0;
    if (length != 0) {
      // Only a glyph with data has a header to read. An xMin of -10 and an xMax of 500 give a box
      // 510 wide with its origin at -10; the vertical origin is the top edge, yMax.
      const ULONGLONG header = ULONGLONG{glyf} + offset;
      Need(bytes.size, header, 10);
      const LONG xMin = static_cast<SHORT>(ReadBigEndian16(data + header + 2));
      const LONG yMin = static_cast<SHORT>(ReadBigEndian16(data + header + 4));
      const LONG xMax = static_cast<SHORT>(ReadBigEndian16(data + header + 6));
      const LONG yMax = static_cast<SHORT>(ReadBigEndian16(data + header + 8));
      box.blackBoxX = static_cast<UINT>(xMax - xMin);
      box.blackBoxY = static_cast<UINT>(yMax - yMin);
      box.originX = xMin;
      box.originY = yMax;
    }
    box.cellIncX = j < m_advanceWidths.size() ? static_cast<SHORT>(m_advanceWidths[j]) : SHORT{0};
    const ULONGLONG start = ULONGLONG{glyf} + offset;
    box.dataOffset = static_cast<ULONG>(start);
    box.dataLength = static_cast<ULONG>(length);
    m_glyphBoxes.push_back(box);
    // Only the header must lie within the data for the face to load; the
    // location is handed out only when the whole glyph does.
    m_glyphDataInside.push_back(start <= bytes.size && length <= bytes.size - start);
  }
}

// Passes the name that the font data carries by now: the fitted face name when one was asked for,
// otherwise the family name as read. It has to run after ParseTableDirectory for both.
void CFontBuffer::BindGlyphAccessor() {
  m_accessor.Bind(m_fontData, m_faceIndex, m_unitsPerEm, m_faceName.empty() ? m_familyName : m_faceName);
}

// The caller receives a reference of its own and must release it.
HRESULT CFontBuffer::GetFontData(IUnknown** data) {
  if (data == nullptr) return E_POINTER;
  if (m_fontData == nullptr) return E_PENDING;
  *data = m_fontData;
  (*data)->AddRef();
  return S_OK;
}

// Hands the stream's own lock to the caller, who must match each successful call with one
// UnlockData.
HRESULT CFontBuffer::LockData(void** data, ULONGLONG* size) {
  if (data == nullptr || size == nullptr) return E_POINTER;
  if (m_fontData == nullptr) return E_PENDING;
  return m_fontData->Lock(data, size);
}

void CFontBuffer::UnlockData() {
  if (m_fontData != nullptr) m_fontData->Unlock();
}

// Returns the family name read from the font, not the face name that may have been written over
// it. The caller frees the string with SysFreeString.
HRESULT CFontBuffer::GetFaceName(BSTR* name) {
  if (name == nullptr) return E_POINTER;
  if (m_familyName.empty()) return E_PENDING;
  *name = SysAllocStringLen(m_familyName.data(), static_cast<UINT>(m_familyName.size()));
  return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Picks the first platform 3 record with encoding 1 or 0 and requires its subtable to be of format
// 4. The array positions are only computed here, so whoever reads through them has to test each
// read, as GlyphInSegment and BuildCharTable do. The data must stay locked meanwhile.
CFontBuffer::SCharMap CFontBuffer::LocateCharMap(const SFontBytes& bytes) const {
  const BYTE* data = bytes.data;
  const ULONGLONG size = bytes.size;
  const ULONGLONG cmap = m_cmapOffset;
  Need(size, cmap, 4);
  KORV_CHECK(ReadBigEndian16(data + cmap) == 0, E_FAIL);
  const ULONG tables = ReadBigEndian16(data + cmap + 2);
  SCharMap map;
  ULONGLONG subtable = 0;
  bool found = false;
  for (ULONG i = 0; i < tables && !found; ++i) {
    const ULONGLONG record = cmap + 4 + 8ull * i;
    Need(size, record, 8);
    const ULONG platform = ReadBigEndian16(data + record);
    const ULONG encoding = ReadBigEndian16(data + record + 2);
    if (platform != 3 || (encoding != 1 && encoding != 0)) continue;
    found = true;
    map.symbol = encoding == 0;
    subtable = cmap + ReadBigEndian32(data + record + 4);
  }
  KORV_CHECK(found, E_FAIL);
  KORV_CHECK(ReadChecked16(data, size, subtable) == 4, E_FAIL);
  // The field holds twice the segment count. With 3 segments the end codes take bytes 14 to 19,
  // two padding bytes follow, and the start codes, deltas and range offsets begin at 22, 28 and
  // 34.
  map.segmentCount = ReadChecked16(data, size, subtable + 6) / 2;
  map.endCodes = subtable + 14;
  map.startCodes = subtable + 16 + 2ull * map.segmentCount;
  map.idDeltas = subtable + 16 + 4ull * map.segmentCount;
  map.idRangeOffsets = subtable + 16 + 6ull * map.segmentCount;
  return map;
}

// Returns -1 when the code lies outside the segment and a glyph otherwise. Glyph 0 is a real
// answer, code covered but no glyph, so callers must test for below zero rather than for zero.
LONG CFontBuffer::GlyphInSegment(const SFontBytes& bytes, const SCharMap& map, ULONG segment, ULONG c) {
  const BYTE* data = bytes.data;
  const ULONGLONG size = bytes.size;
  const ULONG end = ReadChecked16(data, size, map.endCodes + 2ull * segment);
  if (c > end) return -1;
  const ULONG start = ReadChecked16(data, size, map.startCodes + 2ull * segment);
  if (c < start) return -1;
  const ULONG delta = ReadChecked16(data, size, map.idDeltas + 2ull * segment);
  const ULONGLONG rangeAt = map.idRangeOffsets + 2ull * segment;
  const ULONG rangeOffset = ReadChecked16(data, size, rangeAt);
  if (rangeOffset == 0) return static_cast<LONG>(CodeToGlyph(c, delta, nullptr));
  // The range offset counts from the position of its own word. With that word at 40, an offset of
  // 8 and a code two past the start, the glyph word is at 40 + 8 + 4 = 52.
  const ULONGLONG word = rangeAt + rangeOffset + 2ull * (c - start);
  Need(size, word, 2);
  return static_cast<LONG>(CodeToGlyph(c, delta, data + word));
}

// Answers from a page of 256 kept results, chosen by the high byte of the character, and otherwise
// searches the segments in order. A character that the map does not cover gives glyph 0 with S_OK,
// and that answer is kept too.
HRESULT CFontBuffer::GetGlyphForChar(USHORT character, USHORT* glyph) {
  if (glyph == nullptr) return E_POINTER;
  if (m_fontData == nullptr || m_cmapOffset == 0) return E_FAIL;
  *glyph = 0;
  // The map is read-only once the font is made: an answer given once stands.
  const std::unique_ptr<GlyphPage>& known = m_glyphForChar[character >> 8];
  // Entries hold the glyph plus one, so 0 means not looked up yet and a known glyph 0 is stored as
  // 1.
  if (known != nullptr && (*known)[character & 0xFF] != 0) {
    *glyph = static_cast<USHORT>((*known)[character & 0xFF] - 1);
    return S_OK;
  }
  // A symbol map keeps its codes from 0xF000 on, so the character is moved there before the
  // search: 0x41 is looked up as 0xF041.
  KORV_TRY {
    CLockHandler<ILockStream> lock(m_fontData);
    BYTE* content = nullptr;
    const ULONGLONG size = lock.GetContent(&content);
    KORV_CHECK(content != nullptr, E_FAIL);
    const SFontBytes bytes{content, size};
    const SCharMap map = LocateCharMap(bytes);
    const ULONG c = map.symbol ? (character + 0xF000u) & 0xFFFFu : character;
    USHORT result = 0;
    for (ULONG i = 0; i < map.segmentCount; ++i) {
      // The segment ending at 0xFFFF closes the map and is not searched, so codes found in no
      // earlier segment stay at glyph 0.
      if (ReadChecked16(bytes.data, size, map.endCodes + 2ull * i) == 0xFFFF) break;
      // The first segment that holds the code decides, even when it yields glyph 0. The segments
      // need not be sorted for this walk.
      const LONG found = GlyphInSegment(bytes, map, i, c);
      if (found >= 0) {
        result = static_cast<USHORT>(found);
        break;
      }
    }
    *glyph = result;
    // Without room for the page the answer is simply not kept.
    std::unique_ptr<GlyphPage>& page = m_glyphForChar[character >> 8];
    if (page == nullptr) page.reset(new (std::nothrow) GlyphPage{});
    if (page != nullptr) (*page)[character & 0xFF] = static_cast<std::uint32_t>(result) + 1;
  }
  KORV_CATCH_RETURN
}

void CFontBuffer::BuildCharTable() {
  // The table is built once. A failure is remembered in m_charTableResult in the same way, so a
  // bad map is not parsed again on each call.
  if (m_charTableBuilt) return;
  HRESULT hr = S_OK;
  KORV_TRY {
    if (m_fontData == nullptr || m_cmapOffset == 0) KORV_THROW(E_FAIL);
    CLockHandler<ILockStream> lock(m_fontData);
    BYTE* content = nullptr;
    const ULONGLONG size = lock.GetContent(&content);
    KORV_CHECK(content != nullptr, E_FAIL);
    const SFontBytes bytes{content, size};
    const SCharMap map = LocateCharMap(bytes);

    // The segments that hold codes, up to the closing one (end code 0xFFFF),
    // each read once. Every word a code of a segment would read is tested
    // here (the glyph-array words of a segment are contiguous, so its last one
    // stands for all), so the map fails exactly when one of its codes would
    // read past the data, whether or not that code is looked at below.
    struct SSegment {
      ULONG start, end, delta;
      const BYTE* glyphs;  // the glyph-array word of start, null without an array
    };
    std::vector<SSegment> segments;
    for (ULONG i = 0; i < map.segmentCount; ++i) {
      const ULONG end = ReadChecked16(bytes.data, size, map.endCodes + 2ull * i);
      if (end == 0xFFFF) break;
      const ULONG start = ReadChecked16(bytes.data, size, map.startCodes + 2ull * i);
      // A reversed segment holds no codes. Skipping it also keeps end - start below from wrapping.
      if (start > end) continue;
      const ULONG delta = ReadChecked16(bytes.data, size, map.idDeltas + 2ull * i);
      const ULONGLONG rangeAt = map.idRangeOffsets + 2ull * i;
      const ULONG rangeOffset = ReadChecked16(bytes.data, size, rangeAt);
      const BYTE* glyphs = nullptr;
      if (rangeOffset != 0) {
        // For codes 0x20 to 0x7E the last word lies 2 * 94 = 188 bytes after the first. Testing it
        // here lets the loop below read the words without a test.
        Need(size, rangeAt + rangeOffset + 2ull * (end - start), 2);
        glyphs = bytes.data + rangeAt + rangeOffset;
      }
      segments.push_back({start, end, delta, glyphs});
    }

    // A code held by several segments counts only in the last of them: a
    // later segment replaces an earlier one code by code. The segments are
    // walked from the last one, each over the codes of its range that no
    // later segment took, in increasing order, so every code is visited once
    // however the segments overlap. A glyph takes the first code that reaches
    // it: the lowest code of the last segment that maps one of its own codes
    // to the glyph. Disjoint segments (sorted or not) keep every code.
    CFreeCodes untaken;
    std::vector<USHORT> codes(0x10000, 0);
    std::vector<bool> known(0x10000, false);
    for (std::size_t k = segments.size(); k-- > 0;) {
      const SSegment& s = segments[k];
      // End codes are at most 0xFFFE here, so the 0x10000 that First returns when nothing is left
      // ends the loop. If a segment 10 to 20 is followed by one 15 to 25, the later one is walked
      // first and takes 15 to 25, which leaves 10 to 14 for the earlier.
      for (ULONG c = untaken.First(s.start); c <= s.end; c = untaken.First(c + 1)) {
        untaken.Take(c);
        const ULONG g = CodeToGlyph(c, s.delta, s.glyphs != nullptr ? s.glyphs + 2 * (c - s.start) : nullptr);
        // A separate flag is needed because character code 0 is a possible answer and cannot also
        // mean none.
        if (known[g]) continue;
        codes[g] = static_cast<USHORT>(c);
        known[g] = true;
      }
    }
    m_charForGlyph = std::move(codes);
    m_charKnown = std::move(known);
  }
  KORV_CATCH_HR(hr)
  m_charTableResult = hr;
  m_charTableBuilt = true;
}

// When no code leads to the glyph the call still returns S_OK and leaves *character as it was, so
// a caller must set it beforehand to notice. The tables have 0x10000 entries, so any glyph value
// is a valid index.
HRESULT CFontBuffer::GetCharForGlyph(USHORT glyph, USHORT* character) {
  if (character == nullptr) return E_POINTER;
  if (m_fontData == nullptr || m_cmapOffset == 0) return E_FAIL;
  BuildCharTable();
  if (FAILED(m_charTableResult)) return m_charTableResult;
  if (m_charKnown[glyph]) *character = m_charForGlyph[glyph];
  return S_OK;
}

// Replaces only the stored record, in its big-endian form. Metrics and offsets already taken at
// construction do not follow the change.
HRESULT CFontBuffer::SetTableEntry(EFontTable id, const BYTE* entry) {
  if (!IsSlot(id)) return E_INVALIDARG;
  if (entry == nullptr) return E_POINTER;
  std::memcpy(m_tables[id].data(), entry, kFontTableRecordSize);
  return S_OK;
}

// A table counts as present when the offset in its record, at byte 8, is not 0. The && binds
// before the ?:, so an id that is no slot gives FALSE without touching the array.
BOOL CFontBuffer::HasTable(EFontTable id) {
  return IsSlot(id) && ReadBigEndian32(m_tables[id].data() + 8) != 0 ? TRUE : FALSE;
}

ULONG CFontBuffer::IsCollection() { return m_isCollection; }

ULONG CFontBuffer::GetFontCount() { return m_fontCount; }

ULONG CFontBuffer::GetFaceIndex() { return m_faceIndex; }

ULONG CFontBuffer::IsCFF() { return m_isCFF; }

USHORT CFontBuffer::GetGlyphCount() { return m_glyphCount; }

// The caller's buffer must hold kFontTableRecordSize bytes. The record is copied raw, with its
// numbers still big-endian.
HRESULT CFontBuffer::GetTableEntry(EFontTable id, BYTE* entry) {
  if (!IsSlot(id)) return E_INVALIDARG;
  if (entry == nullptr) return E_POINTER;
  std::memcpy(entry, m_tables[id].data(), kFontTableRecordSize);
  return S_OK;
}

// Does not test that the table is present; HasTable answers that.
HRESULT CFontBuffer::GetTableOffset(EFontTable id, ULONG* offset) {
  if (!IsSlot(id)) return E_INVALIDARG;
  if (offset == nullptr) return E_POINTER;
  *offset = ReadBigEndian32(m_tables[id].data() + 8);
  return S_OK;
}

HRESULT CFontBuffer::GetTableLength(EFontTable id, ULONG* length) {
  if (!IsSlot(id)) return E_INVALIDARG;
  if (length == nullptr) return E_POINTER;
  *length = ReadBigEndian32(m_tables[id].data() + 12);
  return S_OK;
}

HRESULT CFontBuffer::GetGlyphDataLocation(USHORT glyph, ULONG* offset, ULONG* length) {
  if (glyph >= m_glyphBoxes.size()) return E_INVALIDARG;
  if (offset == nullptr || length == nullptr) return E_POINTER;
  // The arrays are filled in step, so the index tested above is good for both. An empty glyph
  // succeeds with length 0.
  if (!m_glyphDataInside[glyph]) return STRSAFE_E_INSUFFICIENT_BUFFER;
  *offset = m_glyphBoxes[glyph].dataOffset;
  *length = m_glyphBoxes[glyph].dataLength;
  return S_OK;
}

// Goes through the stream rather than the locked memory, so it moves the stream's position. A
// buffer larger than count is allowed, and only count bytes are filled.
HRESULT CFontBuffer::ReadData(ULONG offset, ULONG count, void* buffer, ULONG bufferSize) {
  if (bufferSize < count) return E_INVALIDARG;
  if (buffer == nullptr) return E_POINTER;
  if (m_fontData == nullptr) return E_PENDING;
  KORV_TRY {
    // The stretch must lie within the data: a memory stream sought past its
    // end grows, which would change the font data.
    ULARGE_INTEGER end;
    end.QuadPart = 0;
    KORV_CHECK_HR(m_fontData->Seek(MakeLargeInteger(0), STREAM_SEEK_END, &end));
    KORV_CHECK(ULONGLONG{offset} + count <= end.QuadPart, E_FAIL);
    KORV_CHECK_HR(m_fontData->Seek(MakeLargeInteger(offset), STREAM_SEEK_SET, nullptr));
    ULONG read = 0;
    KORV_CHECK_HR(m_fontData->Read(buffer, count, &read));
    KORV_CHECK(read == count, E_FAIL);
  }
  KORV_CATCH_RETURN
}

// The buffer must hold the table's whole length as given in its record, which GetTableLength
// returns.
HRESULT CFontBuffer::ReadTable(EFontTable id, void* buffer, ULONG bufferSize) {
  if (!IsSlot(id) || !HasTable(id)) return E_INVALIDARG;
  return ReadData(ReadBigEndian32(m_tables[id].data() + 8), ReadBigEndian32(m_tables[id].data() + 12), buffer,
                  bufferSize);
}

// Copies a stretch of the font and can add up to three zero bytes, enough to bring a table to a
// four-byte boundary: 13 bytes with a fill of 3 make 16. Any other fillCount adds nothing, and a
// size of 0 writes the fill alone.
HRESULT CFontBuffer::WriteData(ISequentialStream* target, ULONG offset, ULONG size, ULONG fillCount) {
  if (target == nullptr) return E_POINTER;
  if (m_fontData == nullptr) return E_PENDING;
  KORV_TRY {
    CLockHandler<ILockStream> lock(m_fontData);
    const BYTE* data = nullptr;
    const ULONGLONG dataSize = lock.GetContent(&data);
    KORV_CHECK(data != nullptr, E_FAIL);
    KORV_CHECK(ULONGLONG{offset} + size <= dataSize, E_FAIL);
    if (size != 0) WriteAll(target, data + offset, size);
    if (fillCount >= 1 && fillCount <= 3) {
      static constexpr BYTE kZeros[3] = {};
      WriteAll(target, kZeros, fillCount);
    }
  }
  KORV_CATCH_RETURN
}

namespace {

template <typename TStored>
HRESULT MetricOf(const std::vector<TStored>& values, USHORT glyph, SHORT* out) {
  // The vectors are empty when their tables were absent, so every glyph then gives E_INVALIDARG.
  if (glyph >= values.size()) return E_INVALIDARG;
  if (out == nullptr) return E_POINTER;
  *out = static_cast<SHORT>(values[glyph]);
  return S_OK;
}

}  // namespace

HRESULT CFontBuffer::GetAdvanceWidth(USHORT glyph, SHORT* advance) { return MetricOf(m_advanceWidths, glyph, advance); }

HRESULT CFontBuffer::GetLeftSideBearing(USHORT glyph, SHORT* bearing) {
  return MetricOf(m_leftSideBearings, glyph, bearing);
}

HRESULT CFontBuffer::GetAdvanceHeight(USHORT glyph, SHORT* advance) {
  return MetricOf(m_advanceHeights, glyph, advance);
}

HRESULT CFontBuffer::GetTopSideBearing(USHORT glyph, SHORT* bearing) {
  return MetricOf(m_topSideBearings, glyph, bearing);
}

SGlyphRecordValues CFontBuffer::BoxOf(USHORT glyph) const {
  // Default values stand in for a glyph without a stored box, so callers need no separate case for
  // it.
  return glyph < m_glyphBoxes.size() ? m_glyphBoxes[glyph] : SGlyphRecordValues{};
}

// The accessor keeps these flags between calls, and GetPlacement and GetAdvance are not passed
// them. Each outline or placement call therefore has to store its own first.
void CFontBuffer::StoreFlags(bool rightToLeft, bool sideways, bool bold, bool italic) {
  m_accessor.rightToLeft = rightToLeft;
  m_accessor.sideways = sideways;
  m_accessor.bold = bold;
  m_accessor.italic = italic;
}

float CFontBuffer::VerticalAdvance(USHORT glyph) const {
  // The zero test guards the division. The result is in ems: an advance of 1024 at 2048 units per
  // em gives 0.5.
  if (glyph >= m_advanceHeights.size() || m_unitsPerEm == 0) return 0.0f;
  return static_cast<float>(static_cast<SHORT>(m_advanceHeights[glyph])) / m_unitsPerEm;
}

HRESULT CFontBuffer::ResolveGlyph(const SGlyphIndex* glyph, USHORT* index, USHORT* character) {
  // A given index wins over the character and needs no character map. The character is then
  // reported as 0, meaning unknown.
  if (glyph->hasIndex) {
    *index = static_cast<USHORT>(glyph->glyphIndex & 0xFFFF);
    *character = 0;
    return S_OK;
  }
  *character = glyph->unicodeChar;
  return GetGlyphForChar(glyph->unicodeChar, index);
}

// Looks the outline up in the accessor's cache by boldness and glyph index, has it fetched on a
// miss, and then works out the placement and the advance. The caller's transform, outline and next
// origin are written only after every step has succeeded, and the caller owns the returned outline
// reference.
HRESULT CFontBuffer::GetGlyphOutline(bool rightToLeft, bool sideways, bool bold, bool italic, double emSize,
                                     const SGlyphIndex* glyph, const float origin[2], CTransformT<double>* transform,
                                     IPointBuffer** outline, float nextOrigin[2]) {
  if (glyph == nullptr || origin == nullptr || transform == nullptr || outline == nullptr || nextOrigin == nullptr) {
    return E_POINTER;
  }
  KORV_TRY {
    StoreFlags(rightToLeft, sideways, bold, italic);
    USHORT index = 0;
    USHORT character = 0;
    KORV_CHECK_HR(ResolveGlyph(glyph, &index, &character));
    const SGlyphRecordValues fontBox = BoxOf(index);

    SGlyphRecordValues record;
    CComPtr<IPointBuffer> found;
    float ascent = 0;
    float descent = 0;
    if (!m_accessor.Cache().Lookup(bold, index, &record, &found, &ascent, &descent)) {
      // The character matters only to an outline laid out as a path string,
      // so a glyph given by index has the accessor look it up only for that
      // (any code of the glyph will do; none found leaves 0).
      m_accessor.FetchOutline(index, character, bold, &fontBox, glyph->hasIndex ? this : nullptr);
      // Fetching returns nothing itself but leaves its result in the cache, so the lookup is
      // repeated and must now succeed.
      KORV_CHECK(m_accessor.Cache().Lookup(bold, index, &record, &found, &ascent, &descent), E_FAIL);
    }
    const bool hasInk = found->GetTypeCount() != 0;
    if (sideways && !HasTable(FontTable_vmtx) && HasTable(FontTable_OS2)) {
      // Sideways text without vertical metrics takes the font's own ascender and descender in
      // place of the cached pair.
      ascent = m_ascender;
      descent = m_descender;
    }
    const auto e = static_cast<float>(emSize);
    CTransformT<double> placed;
    KORV_CHECK_HR(m_accessor.GetPlacement(&placed, origin, e, glyph->uOffset, glyph->vOffset, record.cellIncX,
                                          static_cast<float>(record.originX), static_cast<float>(record.blackBoxX),
                                          ascent, hasInk));
    const float givenAdvance = glyph->hasAdvance ? glyph->advance : -1.0f;
    const float verticalAdvance = VerticalAdvance(index);
    float step[2] = {0, 0};
    KORV_CHECK_HR(m_accessor.GetAdvance(step, e, record.cellIncX, record.cellIncY, givenAdvance, verticalAdvance,
                                        ascent, descent, static_cast<float>(record.originX),
                                        static_cast<float>(record.blackBoxX), hasInk));
    nextOrigin[0] = origin[0] + step[0];
    nextOrigin[1] = origin[1] + step[1];
    *transform = placed;
    *outline = found.Detach();
  }
  KORV_CATCH_RETURN
}

// Works like GetGlyphOutline but never fetches an outline: the box, ink and ascent come from the
// metrics read at construction. Ink is judged by the length of the glyph's data, so a face without
// stored boxes counts as having none. An advance of -1 tells the accessor that the caller gave
// none.
HRESULT CFontBuffer::GetGlyphPlacement(bool rightToLeft, bool sideways, bool bold, bool italic, double emSize,
                                       const SGlyphIndex* glyph, const float origin[2], float nextOrigin[2],
                                       double position[2]) {
  if (glyph == nullptr || origin == nullptr || nextOrigin == nullptr || position == nullptr) return E_POINTER;
  KORV_TRY {
    StoreFlags(rightToLeft, sideways, bold, italic);
    USHORT index = 0;
    USHORT character = 0;
    KORV_CHECK_HR(ResolveGlyph(glyph, &index, &character));
    const SGlyphRecordValues box = BoxOf(index);
    const bool hasInk = box.dataLength != 0;
    const float ascent = m_ascender;
    const float descent = m_descender;
    const auto e = static_cast<float>(emSize);
    const auto left = static_cast<float>(box.originX);
    const auto width = static_cast<float>(box.blackBoxX);
    CTransformT<double> placed;
    KORV_CHECK_HR(m_accessor.GetPlacement(&placed, origin, e, glyph->uOffset, glyph->vOffset, box.cellIncX, left,
                                          width, ascent, hasInk));
    const float givenAdvance = glyph->hasAdvance ? glyph->advance : -1.0f;
    const float verticalAdvance = VerticalAdvance(index);
    float step[2] = {0, 0};
    KORV_CHECK_HR(m_accessor.GetAdvance(step, e, box.cellIncX, box.cellIncY, givenAdvance, verticalAdvance, ascent,
                                        descent, left, width, hasInk));
    position[0] = placed.dx;
    position[1] = placed.dy;
    nextOrigin[0] = origin[0] + step[0];
    nextOrigin[1] = origin[1] + step[1];
  }
  KORV_CATCH_RETURN
}

// A null faceName is allowed and keeps the font's name. The face index is checked only against a
// collection's count; a single font does not use it to find its tables.
HRESULT CreateFontBuffer(ILockStream* fontData, const WCHAR* faceName, ULONG faceIndex, IFontBuffer** out) {
  if (out == nullptr) return E_POINTER;
  if (fontData == nullptr) return E_POINTER;
  return CreateObject<CFontBuffer, IFontBuffer>(out, fontData, faceName, faceIndex);
}

}  // namespace Korv
