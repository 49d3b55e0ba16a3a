// Font files built by test code: complete TrueType faces (head, maxp, hhea,
// hmtx, a name table with a Windows Unicode family-name record, OS/2) and
// collections of them, with every table record and offset under the test's
// control.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace KorvTest {

using Bytes = std::vector<std::uint8_t>;

struct STestTable {
  std::string tag;  // four characters
  Bytes data;
  // When set, the record gives these values instead of the real ones.
  bool overrideRecord = false;
  std::uint32_t recordOffset = 0;
  std::uint32_t recordLength = 0;
};

inline void PutBE16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

inline void PutBE32(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 24);
  b[at + 1] = static_cast<std::uint8_t>(v >> 16);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}

inline std::uint32_t GetBE32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline void AppendBE16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

inline void AppendBE32(Bytes& b, std::uint32_t v) {
  AppendBE16(b, v >> 16);
  AppendBE16(b, v);
}

inline void AppendTag(Bytes& b, const std::string& tag) {
  for (std::size_t i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(i < tag.size() ? tag[i] : ' '));
}

// head: 54 bytes, unitsPerEm 2048, short loca offsets.
inline Bytes HeadTable(std::uint16_t unitsPerEm = 2048) {
  Bytes t(54, 0);
  PutBE32(t, 0, 0x00010000);    // version
  PutBE32(t, 12, 0x5F0F3CF5);   // magic number
  PutBE16(t, 18, unitsPerEm);
  PutBE16(t, 36, 1000);         // xMax
  PutBE16(t, 38, 1000);         // yMax
  return t;
}

// maxp version 0.5 with one glyph.
inline Bytes MaxpTable() {
  Bytes t(6, 0);
  PutBE32(t, 0, 0x00005000);
  PutBE16(t, 4, 1);
  return t;
}

// hhea: 36 bytes, one horizontal metric.
inline Bytes HheaTable() {
  Bytes t(36, 0);
  PutBE32(t, 0, 0x00010000);
  PutBE16(t, 4, 1800);            // ascender
  PutBE16(t, 6, 0x10000 - 400);   // descender
  PutBE16(t, 10, 1000);           // advanceWidthMax
  PutBE16(t, 34, 1);              // numberOfHMetrics
  return t;
}

inline Bytes HmtxTable() {
  Bytes t(4, 0);
  PutBE16(t, 0, 1000);
  return t;
}

// name: format 0 with one record, platform 3 (Windows), encoding 1 (Unicode
// BMP), language 0x0409, name id 1 (family), the family in UTF-16BE.
inline Bytes NameTable(const std::u16string& family = u"Korv Test") {
  Bytes t;
  AppendBE16(t, 0);   // format
  AppendBE16(t, 1);   // count
  AppendBE16(t, 18);  // string offset: 6 + 12
  AppendBE16(t, 3);
  AppendBE16(t, 1);
  AppendBE16(t, 0x0409);
  AppendBE16(t, 1);
  AppendBE16(t, static_cast<std::uint32_t>(family.size() * 2));
  AppendBE16(t, 0);
  for (char16_t c : family) AppendBE16(t, c);
  return t;
}

// OS/2 of the given length (at least 10 bytes) with its fsType at offset 8.
inline Bytes Os2Table(std::size_t length = 96, std::uint16_t fsType = 0) {
  Bytes t(length, 0);
  PutBE16(t, 0, length >= 96 ? 4 : 0);  // version
  PutBE16(t, 2, 500);                   // xAvgCharWidth
  PutBE16(t, 4, 400);                   // usWeightClass
  PutBE16(t, 6, 5);                     // usWidthClass
  PutBE16(t, 8, fsType);
  return t;
}

inline Bytes MaxpTable10(std::uint16_t numGlyphs);

// The complete set of tables every test face carries; the OS/2 table is left
// out when os2Length is 0. A TrueType face gets a version 1.0 maxp, a CFF face
// (cff, built with the "OTTO" version) the version 0.5 one.
inline std::vector<STestTable> CompleteTables(std::size_t os2Length = 96, std::uint16_t fsType = 0, bool cff = false) {
  std::vector<STestTable> tables = {
      {"head", HeadTable()}, {"hhea", HheaTable()}, {"hmtx", HmtxTable()},
      {"maxp", cff ? MaxpTable() : MaxpTable10(1)}, {"name", NameTable()},
  };
  if (os2Length != 0) tables.insert(tables.begin(), STestTable{"OS/2", Os2Table(os2Length, fsType)});
  return tables;
}

// maxp version 1.0 (32 bytes) for TrueType faces, with generous limits.
inline Bytes MaxpTable10(std::uint16_t numGlyphs) {
  Bytes t(32, 0);
  PutBE32(t, 0, 0x00010000);
  PutBE16(t, 4, numGlyphs);
  PutBE16(t, 6, 256);   // maxPoints
  PutBE16(t, 8, 16);    // maxContours
  PutBE16(t, 10, 512);  // maxCompositePoints
  PutBE16(t, 12, 32);   // maxCompositeContours
  PutBE16(t, 14, 2);    // maxZones
  PutBE16(t, 28, 4);    // maxComponentElements
  PutBE16(t, 30, 1);    // maxComponentDepth
  return t;
}

// A point of a hand-written glyf contour, in font units.
struct STestPoint {
  int x;
  int y;
  bool onCurve;
};
using TestContour = std::vector<STestPoint>;

// A component of a composite glyph: another glyph moved by (dx, dy).
struct STestComponent {
  std::uint16_t glyph;
  int dx;
  int dy;
};

// A glyph of a test face: contours (simple) or components (composite), with
// its horizontal metrics.
struct STestGlyph {
  std::vector<TestContour> contours;
  std::vector<STestComponent> components;
  std::uint16_t advance = 1000;
  int leftSideBearing = 0;
};

// A glyf entry: simple glyphs with full 16-bit coordinate deltas, composite
// glyphs with word offsets; an empty glyph gives no bytes.
inline Bytes GlyfEntry(const STestGlyph& glyph) {
  Bytes t;
  if (!glyph.components.empty()) {
    AppendBE16(t, 0xFFFF);  // numberOfContours -1
    for (int k = 0; k < 4; ++k) AppendBE16(t, 0);
    for (std::size_t i = 0; i < glyph.components.size(); ++i) {
      const bool more = i + 1 < glyph.components.size();
      AppendBE16(t, 0x0001 | 0x0002 | (more ? 0x0020 : 0));  // word args, xy values, more components
      AppendBE16(t, glyph.components[i].glyph);
      AppendBE16(t, static_cast<std::uint16_t>(glyph.components[i].dx));
      AppendBE16(t, static_cast<std::uint16_t>(glyph.components[i].dy));
    }
    return t;
  }
  if (glyph.contours.empty()) return t;
  int xMin = 32767, yMin = 32767, xMax = -32768, yMax = -32768;
  for (const TestContour& c : glyph.contours) {
    for (const STestPoint& p : c) {
      xMin = std::min(xMin, p.x), yMin = std::min(yMin, p.y);
      xMax = std::max(xMax, p.x), yMax = std::max(yMax, p.y);
    }
  }
  AppendBE16(t, static_cast<std::uint32_t>(glyph.contours.size()));
  for (int v : {xMin, yMin, xMax, yMax}) AppendBE16(t, static_cast<std::uint16_t>(v));
  std::size_t end = 0;
  for (const TestContour& c : glyph.contours) {
    end += c.size();
    AppendBE16(t, static_cast<std::uint32_t>(end - 1));
  }
  AppendBE16(t, 0);  // no instructions
  for (const TestContour& c : glyph.contours) {
    for (const STestPoint& p : c) t.push_back(p.onCurve ? 1 : 0);
  }
  for (int axis = 0; axis < 2; ++axis) {
    int previous = 0;
    for (const TestContour& c : glyph.contours) {
      for (const STestPoint& p : c) {
        const int v = axis == 0 ? p.x : p.y;
        AppendBE16(t, static_cast<std::uint16_t>(v - previous));
        previous = v;
      }
    }
  }
  return t;
}

// A complete TrueType face of the given glyphs: head (long loca offsets),
// hhea, hmtx, maxp 1.0, loca, glyf, name and, unless os2Length is 0, OS/2.
inline std::vector<STestTable> TrueTypeTables(const std::vector<STestGlyph>& glyphs,
                                              const std::u16string& family = u"Korv Test",
                                              std::size_t os2Length = 96, std::uint16_t unitsPerEm = 2048) {
  Bytes head = HeadTable(unitsPerEm);
  PutBE16(head, 50, 1);  // indexToLocFormat: long
  Bytes hhea = HheaTable();
  PutBE16(hhea, 34, static_cast<std::uint32_t>(glyphs.size()));
  Bytes hmtx, glyf, loca;
  for (const STestGlyph& g : glyphs) {
    AppendBE16(hmtx, g.advance);
    AppendBE16(hmtx, static_cast<std::uint16_t>(g.leftSideBearing));
    AppendBE32(loca, static_cast<std::uint32_t>(glyf.size()));
    const Bytes entry = GlyfEntry(g);
    glyf.insert(glyf.end(), entry.begin(), entry.end());
    while (glyf.size() % 4 != 0) glyf.push_back(0);
  }
  AppendBE32(loca, static_cast<std::uint32_t>(glyf.size()));
  std::vector<STestTable> tables = {
      {"glyf", glyf}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx},
      {"loca", loca}, {"maxp", MaxpTable10(static_cast<std::uint16_t>(glyphs.size()))}, {"name", NameTable(family)},
  };
  if (os2Length != 0) tables.insert(tables.begin(), STestTable{"OS/2", Os2Table(os2Length)});
  return tables;
}

// Appends a face to file at its current end: the offset table (sfnt version,
// numTables), the records in the order given, then each table padded to 4
// bytes. Offsets count from the start of file.
inline void AppendFace(Bytes& file, const std::vector<STestTable>& tables, std::uint32_t version = 0x00010000) {
  const std::size_t faceStart = file.size();
  AppendBE32(file, version);
  AppendBE16(file, static_cast<std::uint32_t>(tables.size()));
  AppendBE16(file, 0);  // searchRange, entrySelector and rangeShift are not read
  AppendBE16(file, 0);
  AppendBE16(file, 0);
  const std::size_t recordsStart = file.size();
  file.resize(recordsStart + 16 * tables.size(), 0);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    while (file.size() % 4 != 0) file.push_back(0);
    const std::size_t record = recordsStart + 16 * i;
    for (std::size_t k = 0; k < 4; ++k) {
      file[record + k] = static_cast<std::uint8_t>(k < tables[i].tag.size() ? tables[i].tag[k] : ' ');
    }
    PutBE32(file, record + 4, 0x12345678u + static_cast<std::uint32_t>(i));  // checksum, not checked
    const auto offset = static_cast<std::uint32_t>(file.size());
    const auto length = static_cast<std::uint32_t>(tables[i].data.size());
    PutBE32(file, record + 8, tables[i].overrideRecord ? tables[i].recordOffset : offset);
    PutBE32(file, record + 12, tables[i].overrideRecord ? tables[i].recordLength : length);
    file.insert(file.end(), tables[i].data.begin(), tables[i].data.end());
  }
  while (file.size() % 4 != 0) file.push_back(0);
  (void)faceStart;
}

inline Bytes BuildFont(const std::vector<STestTable>& tables, std::uint32_t version = 0x00010000) {
  Bytes file;
  AppendFace(file, tables, version);
  return file;
}

// A collection ("ttcf", the given version) of the faces, each face's offset
// table after the header and the previous faces.
inline Bytes BuildCollection(const std::vector<std::vector<STestTable>>& faces, std::uint32_t faceVersion = 0x00010000,
                             std::uint32_t collectionVersion = 0x00010000) {
  Bytes file;
  AppendTag(file, "ttcf");
  AppendBE32(file, collectionVersion);
  AppendBE32(file, static_cast<std::uint32_t>(faces.size()));
  const std::size_t entries = file.size();
  file.resize(entries + 4 * faces.size(), 0);
  for (std::size_t i = 0; i < faces.size(); ++i) {
    PutBE32(file, entries + 4 * i, static_cast<std::uint32_t>(file.size()));
    AppendFace(file, faces[i], faceVersion);
  }
  return file;
}

// The position of the table record with the given tag in a single face built
// above, or 0 when there is none.
inline std::size_t FindRecord(const Bytes& file, const std::string& tag, std::size_t faceStart = 0) {
  const std::size_t count = (std::size_t{file[faceStart + 4]} << 8) | file[faceStart + 5];
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = faceStart + 12 + 16 * i;
    if (std::string(reinterpret_cast<const char*>(&file[record]), 4) == tag) return record;
  }
  return 0;
}

// Replaces the data of the table with the given tag (added when absent).
inline void SetTable(std::vector<STestTable>& tables, const std::string& tag, const Bytes& data) {
  for (STestTable& t : tables) {
    if (t.tag == tag) {
      t.data = data;
      return;
    }
  }
  tables.push_back({tag, data});
}

inline Bytes* FindTable(std::vector<STestTable>& tables, const std::string& tag) {
  for (STestTable& t : tables) {
    if (t.tag == tag) return &t.data;
  }
  return nullptr;
}

// A name record of a name table built by NameTableOf.
struct STestNameRecord {
  std::uint16_t platform = 3;
  std::uint16_t encoding = 1;
  std::uint16_t language = 0x0409;
  std::uint16_t nameId = 1;
  std::u16string text;
};

// A format 0 name table with the records in the order given, the strings in
// UTF-16BE one after the other.
inline Bytes NameTableOf(const std::vector<STestNameRecord>& records) {
  Bytes t;
  AppendBE16(t, 0);
  AppendBE16(t, static_cast<std::uint32_t>(records.size()));
  AppendBE16(t, static_cast<std::uint32_t>(6 + 12 * records.size()));
  std::uint32_t at = 0;
  for (const STestNameRecord& r : records) {
    AppendBE16(t, r.platform);
    AppendBE16(t, r.encoding);
    AppendBE16(t, r.language);
    AppendBE16(t, r.nameId);
    AppendBE16(t, static_cast<std::uint32_t>(r.text.size() * 2));
    AppendBE16(t, at);
    at += static_cast<std::uint32_t>(r.text.size() * 2);
  }
  for (const STestNameRecord& r : records) {
    for (char16_t c : r.text) AppendBE16(t, c);
  }
  return t;
}

// A segment of a format 4 character map: codes start..end map to code + delta,
// or, when glyphs is not empty, through the glyph array (glyphs[code - start],
// 0 staying 0, others + delta).
struct STestSegment {
  std::uint16_t start;
  std::uint16_t end;
  std::int16_t delta = 0;
  std::vector<std::uint16_t> glyphs;
};

// A format 4 subtable of the segments in order; the closing 0xFFFF segment is
// added when the last one given does not end at 0xFFFF.
inline Bytes CmapFormat4(std::vector<STestSegment> segments) {
  if (segments.empty() || segments.back().end != 0xFFFF) segments.push_back({0xFFFF, 0xFFFF, 1, {}});
  const std::size_t n = segments.size();
  Bytes t;
  AppendBE16(t, 4);
  AppendBE16(t, 0);  // length, patched below
  AppendBE16(t, 0);  // language
  AppendBE16(t, static_cast<std::uint32_t>(2 * n));
  AppendBE16(t, 0);  // searchRange, entrySelector and rangeShift are not read
  AppendBE16(t, 0);
  AppendBE16(t, 0);
  for (const STestSegment& s : segments) AppendBE16(t, s.end);
  AppendBE16(t, 0);  // reservedPad
  for (const STestSegment& s : segments) AppendBE16(t, s.start);
  for (const STestSegment& s : segments) AppendBE16(t, static_cast<std::uint16_t>(s.delta));
  // idRangeOffset counts from its own word to the segment's first glyph-array
  // entry, the glyph array following the idRangeOffset array.
  std::size_t arrayIndex = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (segments[i].glyphs.empty()) {
      AppendBE16(t, 0);
    } else {
      AppendBE16(t, static_cast<std::uint32_t>(2 * (n - i) + 2 * arrayIndex));
      arrayIndex += segments[i].glyphs.size();
    }
  }
  for (const STestSegment& s : segments) {
    for (std::uint16_t g : s.glyphs) AppendBE16(t, g);
  }
  PutBE16(t, 2, static_cast<std::uint32_t>(t.size()));
  return t;
}

// A hostile format 4 subtable: count segments that each hold every code from
// 0 to 0xFFFE, then the closing segment (count + 1 at most 32767). Segment i
// maps code c to c + i; with sharedArray, every segment reads the same glyph
// array, whose word for code c is c, and adds i to it (word 0 staying glyph 0).
inline Bytes CmapFormat4Overlapping(std::size_t count, bool sharedArray) {
  const std::size_t n = count + 1;
  Bytes t;
  AppendBE16(t, 4);
  AppendBE16(t, 0);  // length: a shared array makes it larger than a word holds
  AppendBE16(t, 0);
  AppendBE16(t, static_cast<std::uint32_t>(2 * n));
  for (int k = 0; k < 3; ++k) AppendBE16(t, 0);
  for (std::size_t i = 0; i < count; ++i) AppendBE16(t, 0xFFFE);
  AppendBE16(t, 0xFFFF);
  AppendBE16(t, 0);  // reservedPad
  for (std::size_t i = 0; i < count; ++i) AppendBE16(t, 0);
  AppendBE16(t, 0xFFFF);
  for (std::size_t i = 0; i < count; ++i) AppendBE16(t, static_cast<std::uint32_t>(i));
  AppendBE16(t, 1);
  // Each idRangeOffset counts from its own word to the array after the last.
  for (std::size_t i = 0; i < count; ++i) AppendBE16(t, sharedArray ? static_cast<std::uint32_t>(2 * (n - i)) : 0);
  AppendBE16(t, 0);
  if (sharedArray) {
    for (std::uint32_t c = 0; c <= 0xFFFE; ++c) AppendBE16(t, c);
  }
  return t;
}

// A format 12 subtable of (start, end, first glyph) groups.
struct STestGroup {
  std::uint32_t start;
  std::uint32_t end;
  std::uint32_t glyph;
};
inline Bytes CmapFormat12(const std::vector<STestGroup>& groups) {
  Bytes t;
  AppendBE16(t, 12);
  AppendBE16(t, 0);
  AppendBE32(t, static_cast<std::uint32_t>(16 + 12 * groups.size()));
  AppendBE32(t, 0);
  AppendBE32(t, static_cast<std::uint32_t>(groups.size()));
  for (const STestGroup& g : groups) {
    AppendBE32(t, g.start);
    AppendBE32(t, g.end);
    AppendBE32(t, g.glyph);
  }
  return t;
}

// An encoding record of a cmap table and its subtable.
struct STestEncoding {
  std::uint16_t platform;
  std::uint16_t encoding;
  Bytes subtable;
};

// A cmap table (version 0) of the encodings in order, each subtable after the
// records.
inline Bytes CmapTable(const std::vector<STestEncoding>& encodings) {
  Bytes t;
  AppendBE16(t, 0);
  AppendBE16(t, static_cast<std::uint32_t>(encodings.size()));
  std::uint32_t at = static_cast<std::uint32_t>(4 + 8 * encodings.size());
  for (const STestEncoding& e : encodings) {
    AppendBE16(t, e.platform);
    AppendBE16(t, e.encoding);
    AppendBE32(t, at);
    at += static_cast<std::uint32_t>(e.subtable.size());
  }
  for (const STestEncoding& e : encodings) t.insert(t.end(), e.subtable.begin(), e.subtable.end());
  return t;
}

// Turns the long loca of tables made by TrueTypeTables into the short form
// (offsets / 2) and sets head's indexToLocFormat to 0.
inline void UseShortLoca(std::vector<STestTable>& tables) {
  Bytes* loca = FindTable(tables, "loca");
  Bytes* head = FindTable(tables, "head");
  if (loca == nullptr || head == nullptr) return;
  Bytes shortLoca;
  for (std::size_t at = 0; at + 4 <= loca->size(); at += 4) AppendBE16(shortLoca, GetBE32(&(*loca)[at]) / 2);
  *loca = shortLoca;
  PutBE16(*head, 50, 0);
}

// vhea (36 bytes) with numOfLongVerMetrics long records and vmtx of the given
// (advance height, top side bearing) records followed by the extra bearings.
inline void AddVerticalMetrics(std::vector<STestTable>& tables,
                               const std::vector<std::pair<std::uint16_t, std::int16_t>>& longRecords,
                               const std::vector<std::int16_t>& extraBearings = {}) {
  Bytes vhea(36, 0);
  PutBE32(vhea, 0, 0x00011000);
  PutBE16(vhea, 34, static_cast<std::uint32_t>(longRecords.size()));
  Bytes vmtx;
  for (const auto& [advance, bearing] : longRecords) {
    AppendBE16(vmtx, advance);
    AppendBE16(vmtx, static_cast<std::uint16_t>(bearing));
  }
  for (std::int16_t b : extraBearings) AppendBE16(vmtx, static_cast<std::uint16_t>(b));
  SetTable(tables, "vhea", vhea);
  SetTable(tables, "vmtx", vmtx);
}

// A face flagged as CFF (build it with the "OTTO" version): the complete
// tables with a version 0.5 maxp of glyphCount glyphs and a "CFF " table that
// holds no usable charstrings.
inline std::vector<STestTable> CffFlaggedTables(std::uint16_t glyphCount = 1) {
  std::vector<STestTable> tables = CompleteTables(96, 0, true);
  PutBE16(*FindTable(tables, "maxp"), 4, glyphCount);
  tables.push_back({"CFF ", Bytes(16, 0)});
  return tables;
}

// Sets the typo ascender and descender of an OS/2 table of at least 78 bytes.
inline void SetTypoMetrics(Bytes& os2, std::int16_t ascender, std::int16_t descender) {
  PutBE16(os2, 68, static_cast<std::uint16_t>(ascender));
  PutBE16(os2, 70, static_cast<std::uint16_t>(descender));
}

// The sum of a table's big-endian words; the last word takes the bytes that
// follow the table, zeros past the end of the file.
inline std::uint32_t TableChecksum(const Bytes& file, std::size_t offset, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t at = 0; at < length; at += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t i = offset + at + k;
      word = (word << 8) | (i < file.size() ? file[i] : 0u);
    }
    sum += word;
  }
  return sum;
}

}  // namespace KorvTest
