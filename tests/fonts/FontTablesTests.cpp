// What the font object reads out of a face's tables: the family name and the
// face's renaming in the font data, the horizontal and vertical metrics, the
// glyph boxes, the character map in both directions, refusal of damaged
// tables, and agreement with FreeType on DejaVu Sans.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "CFontBuffer.h"
#include "FontTestStreams.h"
#include "IFontBuffer.h"
#include "SGlyphIndex.h"
#include "TestFontBuilder.h"

using namespace KorvTest;
using Korv::IFontBuffer;

namespace {

// A font object over a writable copy of file; the stream is kept so the test
// can read what the object wrote into the data.
struct SOpened {
  CComPtr<ILockStream> stream;
  CComPtr<IFontBuffer> font;
  HRESULT hr = E_UNEXPECTED;

  Bytes Data() const {
    void* data = nullptr;
    ULONGLONG size = 0;
    EXPECT_EQ(stream->Lock(&data, &size), S_OK);
    Bytes copy(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    stream->Unlock();
    return copy;
  }
};

SOpened Open(const Bytes& file, const char16_t* faceName = nullptr, ULONG faceIndex = 0) {
  SOpened o;
  o.stream = MakeLockStream(file);
  o.hr = Korv::CreateFontBuffer(o.stream, faceName, faceIndex, &o.font);
  return o;
}

std::u16string FaceName(IFontBuffer* font) {
  BSTR name = nullptr;
  EXPECT_EQ(font->GetFaceName(&name), S_OK);
  std::u16string text = name != nullptr ? std::u16string(name, SysStringLen(name)) : u"";
  SysFreeString(name);
  return text;
}

// The UTF-16BE string of length characters at offset of data.
std::u16string StringAt(const Bytes& data, std::size_t offset, std::size_t length) {
  std::u16string s;
  for (std::size_t j = 0; j < length; ++j) s.push_back(static_cast<char16_t>((data[offset + 2 * j] << 8) | data[offset + 2 * j + 1]));
  return s;
}

std::uint16_t GetBE16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Glyphs of the small test faces: 0 a box, 1 a space, 2 a tall bar, 3 a
// triangle.
std::vector<STestGlyph> TestGlyphs() {
  std::vector<STestGlyph> g(4);
  g[0].contours = {{{100, 0, true}, {100, 1400, true}, {900, 1400, true}, {900, 0, true}}};
  g[0].advance = 1000;
  g[0].leftSideBearing = 100;
  g[1].advance = 500;
  g[2].contours = {{{200, 0, true}, {200, 1400, true}, {800, 1400, true}, {800, 0, true}}};
  g[2].advance = 1000;
  g[2].leftSideBearing = 200;
  g[3].contours = {{{0, 0, true}, {600, 1200, true}, {1200, 0, true}}};
  g[3].advance = 1300;
  return g;
}

// A TrueType face of TestGlyphs with a Unicode character map: ' ' -> 1,
// 'A' -> 2, 'B' -> 3.
std::vector<STestTable> MappedTables(const std::u16string& family = u"Korv Test") {
  std::vector<STestTable> tables = TrueTypeTables(TestGlyphs(), family);
  SetTable(tables, "cmap",
           CmapTable({{3, 1, CmapFormat4({{0x20, 0x20, static_cast<std::int16_t>(1 - 0x20), {}},
                                           {0x41, 0x42, static_cast<std::int16_t>(2 - 0x41), {}}})}}));
  return tables;
}

// ---------------------------------------------------------------- renaming

struct SRenameCase {
  const char* name;
  std::u16string family;
  const char16_t* faceName;
  std::u16string written;  // the family name in the data afterwards
};

TEST(FontTables, RenameWritesTheFaceNameAtTheFamilyNamesLength) {
  const SRenameCase cases[] = {
      {"shorter family cuts the face name", u"Abcde", u"7x0Korv", u"7x0Ko"},
      {"longer family pads with 0", u"Abcdefghij", u"7x0Korv", u"7x0Korv000"},
      {"same length", u"Abcdefg", u"7x0Korv", u"7x0Korv"},
      {"no face name leaves the data", u"Abcde", nullptr, u"Abcde"},
      {"empty face name leaves the data", u"Abcde", u"", u"Abcde"},
      {"family over 31 characters", u"A family name of forty characters, long!", u"12x3Korv",
       u"12x3Korv00000000000000000000000000000000"},
  };
  for (const SRenameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The name table last, so its checksum word takes the padding after it.
    std::vector<STestTable> tables = MappedTables(c.family);
    const Bytes file = BuildFont(tables);
    const std::size_t record = FindRecord(file, "name");
    ASSERT_NE(record, 0u);
    const std::size_t table = GetBE32(&file[record + 8]);
    const std::size_t length = GetBE32(&file[record + 12]);
    SOpened o = Open(file, c.faceName);
    ASSERT_EQ(o.hr, S_OK);
    EXPECT_EQ(FaceName(o.font), c.family) << "the family name as read";
    const Bytes data = o.Data();
    const std::size_t string = table + GetBE16(&file[table + 4]) + GetBE16(&file[table + 6 + 10]);
    EXPECT_EQ(StringAt(data, string, c.family.size()), c.written);
    // The slot keeps the record as read; the directory in the data gets the
    // new sum when the name was rewritten.
    std::uint8_t slot[16];
    ASSERT_EQ(o.font->GetTableEntry(Korv::FontTable_name, slot), S_OK);
    EXPECT_EQ(std::memcmp(slot, &file[record], 16), 0);
    const bool rewritten = c.faceName != nullptr && *c.faceName != 0;
    EXPECT_EQ(GetBE32(&data[record + 4]), rewritten ? TableChecksum(data, table, length) : GetBE32(&file[record + 4]));
    // Nothing else changes.
    Bytes expected = file;
    for (std::size_t j = 0; j < c.family.size() * 2; ++j) expected[string + j] = data[string + j];
    for (std::size_t k = 4; k < 8; ++k) expected[record + k] = data[record + k];
    EXPECT_EQ(data, expected);
  }
}

// The bounds of glyph 0's outline, by index.
Korv::SRect OutlineBounds(IFontBuffer* font, USHORT glyph) {
  Korv::SGlyphIndex record;
  record.hasIndex = 1;
  record.glyphIndex = glyph;
  const float origin[2] = {0, 0};
  float next[2];
  Korv::CTransformT<double> transform;
  CComPtr<Korv::IPointBuffer> outline;
  Korv::SRect bounds{};
  EXPECT_EQ(font->GetGlyphOutline(false, false, false, false, 2048, &record, origin, &transform, &outline, next), S_OK);
  if (outline == nullptr) return bounds;
  const Korv::CTransformT<double> identity;
  EXPECT_EQ(outline->GetBounds(&identity, &bounds), S_OK);
  return bounds;
}

TEST(FontTables, RenamedFacesAreFoundByTheLayer) {
  // A family name over 31 characters: the face name is padded to its length
  // and the glyph layer matches its first 31 characters; the font is made.
  const std::u16string longFamily = u"A family name of forty characters, long!";
  SOpened longName = Open(BuildFont(MappedTables(longFamily)), u"12x3Korv");
  ASSERT_EQ(longName.hr, S_OK);
  const Korv::SRect box = OutlineBounds(longName.font, 2);
  EXPECT_DOUBLE_EQ(box.X, 200);
  EXPECT_DOUBLE_EQ(box.Width, 600);

  // A collection whose family names are 2 characters, both faces over one
  // stream: both are renamed "5x"; the face index picks the face.
  std::vector<STestGlyph> other = TestGlyphs();
  other[2].contours = {{{300, 0, true}, {300, 700, true}, {500, 700, true}, {500, 0, true}}};
  const Bytes collection = BuildCollection({TrueTypeTables(TestGlyphs(), u"Ab"), TrueTypeTables(other, u"Cd")});
  SOpened first = Open(collection, u"5x0Korv", 0);
  SOpened second;
  second.stream = first.stream;
  second.hr = Korv::CreateFontBuffer(second.stream, u"5x1Korv", 1, &second.font);
  ASSERT_EQ(first.hr, S_OK);
  ASSERT_EQ(second.hr, S_OK);
  EXPECT_EQ(FaceName(first.font), u"Ab");
  EXPECT_EQ(FaceName(second.font), u"Cd");
  EXPECT_DOUBLE_EQ(OutlineBounds(second.font, 2).Width, 200);
  EXPECT_DOUBLE_EQ(OutlineBounds(first.font, 2).Width, 600);
}

TEST(FontTables, FamilyNameIsTheFirstWindowsFamilyRecord) {
  const std::vector<STestNameRecord> records = {
      {1, 0, 0, 1, u"Mac Family"},         // not Windows
      {3, 1, 0x0409, 2, u"Regular"},       // not the family
      {3, 10, 0x0409, 1, u"Full Repertoire"},  // encoding 10 is neither 1 nor 0
      {3, 0, 0x0407, 1, u"Symbol Family"},    // the first (3, 0 or 1, 1), whatever its language
      {3, 1, 0x0409, 1, u"Unicode Family"},
  };
  std::vector<STestTable> tables = MappedTables();
  SetTable(tables, "name", NameTableOf(records));
  SOpened o = Open(BuildFont(tables), u"5x0Korv");
  ASSERT_EQ(o.hr, S_OK);
  EXPECT_EQ(FaceName(o.font), u"Symbol Family");

  SetTable(tables, "name", NameTableOf({records[0], records[1], records[2]}));
  EXPECT_EQ(Open(BuildFont(tables)).hr, E_FAIL) << "no Windows family-name record";
}

TEST(FontTables, ChecksumCountsBytesPastTheDataAsZero) {
  const Bytes data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
  using Korv::CFontBuffer;
  EXPECT_EQ(CFontBuffer::ComputeTableChecksum(data.data(), data.size(), 0, 0), 0u);
  EXPECT_EQ(CFontBuffer::ComputeTableChecksum(data.data(), data.size(), 0, 8), 0x01020304u + 0x05060708u);
  // A length not a multiple of 4 takes the bytes that follow ...
  EXPECT_EQ(CFontBuffer::ComputeTableChecksum(data.data(), data.size(), 0, 5), 0x01020304u + 0x05060708u);
  // ... and 0 past the end of the data.
  EXPECT_EQ(CFontBuffer::ComputeTableChecksum(data.data(), data.size(), 8, 2), 0x090A0000u);
  EXPECT_EQ(CFontBuffer::ComputeTableChecksum(data.data(), data.size(), 9, 1), 0x0A000000u);
  const Bytes ones(8, 0xFF);
  EXPECT_EQ(CFontBuffer::ComputeTableChecksum(ones.data(), ones.size(), 0, 8), 0xFFFFFFFEu) << "modulo 2^32";
  // The table must lie within the data.
  for (auto [start, length] : {std::pair<ULONGLONG, ULONGLONG>{8, 3}, {11, 0}, {0, 11}, {4, ~0ull}}) {
    try {
      CFontBuffer::ComputeTableChecksum(data.data(), data.size(), start, length);
      ADD_FAILURE() << start << " " << length;
    } catch (const Korv::CException& e) {
      EXPECT_EQ(e.hr, STRSAFE_E_INSUFFICIENT_BUFFER);
    }
  }
}

// ---------------------------------------------------------------- metrics

// hmtx with longCount records for glyphCount glyphs: glyph i's long record
// (100 + i, -i), the later bearings 50 + j.
std::vector<STestTable> MetricTables(std::uint16_t longCount, std::uint16_t glyphCount) {
  std::vector<STestTable> tables = CompleteTables();
  PutBE16(*FindTable(tables, "hhea"), 34, longCount);
  PutBE16(*FindTable(tables, "maxp"), 4, glyphCount);
  Bytes hmtx;
  for (std::uint16_t i = 0; i < longCount; ++i) {
    AppendBE16(hmtx, 100 + i);
    AppendBE16(hmtx, static_cast<std::uint16_t>(-i));
  }
  for (std::uint16_t j = longCount; j < glyphCount; ++j) AppendBE16(hmtx, 50 + (j - longCount));
  SetTable(tables, "hmtx", hmtx);
  return tables;
}

TEST(FontTables, LaterGlyphsRepeatTheLastAdvanceAndReadTheirBearings) {
  struct SCase {
    std::uint16_t longCount, glyphCount;
  };
  for (const SCase c : {SCase{3, 5}, SCase{5, 5}, SCase{1, 4}, SCase{0, 3}, SCase{4, 2}}) {
    SCOPED_TRACE(testing::Message() << c.longCount << " long records, " << c.glyphCount << " glyphs");
    std::vector<STestTable> tables = MetricTables(c.longCount, c.glyphCount);
    SOpened o = Open(BuildFont(tables));
    ASSERT_EQ(o.hr, S_OK);
    EXPECT_EQ(o.font->GetGlyphCount(), c.glyphCount);
    const std::uint16_t entries = std::max(c.longCount, c.glyphCount);
    for (std::uint16_t g = 0; g < entries; ++g) {
      SHORT advance = -1, bearing = -1;
      ASSERT_EQ(o.font->GetAdvanceWidth(g, &advance), S_OK) << g;
      ASSERT_EQ(o.font->GetLeftSideBearing(g, &bearing), S_OK) << g;
      if (g < c.longCount) {
        EXPECT_EQ(advance, 100 + g);
        EXPECT_EQ(bearing, -g);
      } else {
        // No long record to repeat: advance 0.
        EXPECT_EQ(advance, c.longCount != 0 ? 100 + c.longCount - 1 : 0) << g;
        EXPECT_EQ(bearing, 50 + g - c.longCount) << g;
      }
    }
    SHORT value = 0;
    EXPECT_EQ(o.font->GetAdvanceWidth(entries, &value), E_INVALIDARG);
    EXPECT_EQ(o.font->GetLeftSideBearing(entries, &value), E_INVALIDARG);
  }
}

TEST(FontTables, VerticalMetricsFollowTheSameRule) {
  std::vector<STestTable> tables = MetricTables(2, 4);
  AddVerticalMetrics(tables, {{1200, 30}, {1100, -40}}, {7, 8});
  SOpened o = Open(BuildFont(tables));
  ASSERT_EQ(o.hr, S_OK);
  const SHORT heights[] = {1200, 1100, 1100, 1100};
  const SHORT tops[] = {30, -40, 7, 8};
  for (USHORT g = 0; g < 4; ++g) {
    SHORT h = 0, t = 0;
    ASSERT_EQ(o.font->GetAdvanceHeight(g, &h), S_OK);
    ASSERT_EQ(o.font->GetTopSideBearing(g, &t), S_OK);
    EXPECT_EQ(h, heights[g]) << g;
    EXPECT_EQ(t, tops[g]) << g;
  }
  SHORT v = 0;
  EXPECT_EQ(o.font->GetAdvanceHeight(4, &v), E_INVALIDARG);
  EXPECT_EQ(o.font->GetTopSideBearing(4, nullptr), E_INVALIDARG);
  EXPECT_EQ(o.font->GetTopSideBearing(3, nullptr), E_POINTER);
}

TEST(FontTables, MaxpVersionMustFitTheOutlineKind) {
  std::vector<STestTable> tables = CompleteTables();
  SetTable(tables, "maxp", MaxpTable());
  EXPECT_EQ(Open(BuildFont(tables)).hr, E_FAIL) << "0.5 for TrueType";
  std::vector<STestTable> cff = CffFlaggedTables();
  SetTable(cff, "maxp", MaxpTable10(1));
  EXPECT_EQ(Open(BuildFont(cff, 0x4F54544F)).hr, E_FAIL) << "1.0 for CFF";
  SOpened o = Open(BuildFont(CffFlaggedTables(9), 0x4F54544F));
  ASSERT_EQ(o.hr, S_OK);
  EXPECT_EQ(o.font->GetGlyphCount(), 9);
  // A CFF face has no glyph boxes.
  ULONG offset = 0, length = 0;
  EXPECT_EQ(o.font->GetGlyphDataLocation(0, &offset, &length), E_INVALIDARG);
}

TEST(FontTables, HeadAndHheaAreNeeded) {
  std::vector<STestTable> noHead = MappedTables();
  std::erase_if(noHead, [](const STestTable& t) { return t.tag == "head"; });
  ASSERT_EQ(FindTable(noHead, "head"), nullptr);
  EXPECT_EQ(Open(BuildFont(noHead)).hr, E_FAIL);
  std::vector<STestTable> zeroEm = MappedTables();
  PutBE16(*FindTable(zeroEm, "head"), 18, 0);
  EXPECT_EQ(Open(BuildFont(zeroEm)).hr, E_FAIL) << "unitsPerEm 0";
  std::vector<STestTable> hhea2 = MappedTables();
  PutBE32(*FindTable(hhea2, "hhea"), 0, 0x00020000);
  EXPECT_EQ(Open(BuildFont(hhea2)).hr, E_FAIL);
}

// ---------------------------------------------------------------- glyph boxes

TEST(FontTables, GlyphDataLocationsInBothLocaForms) {
  for (bool shortForm : {false, true}) {
    SCOPED_TRACE(shortForm ? "short loca" : "long loca");
    std::vector<STestTable> tables = MappedTables();
    if (shortForm) UseShortLoca(tables);
    const Bytes file = BuildFont(tables);
    SOpened o = Open(file);
    ASSERT_EQ(o.hr, S_OK);
    const std::size_t glyf = GetBE32(&file[FindRecord(file, "glyf") + 8]);
    const std::size_t loca = GetBE32(&file[FindRecord(file, "loca") + 8]);
    auto entry = [&](std::size_t j) -> std::size_t {
      return shortForm ? 2u * GetBE16(&file[loca + 2 * j]) : GetBE32(&file[loca + 4 * j]);
    };
    for (USHORT g = 0; g < 4; ++g) {
      ULONG offset = 0, length = 0;
      ASSERT_EQ(o.font->GetGlyphDataLocation(g, &offset, &length), S_OK);
      EXPECT_EQ(offset, glyf + entry(g)) << g;
      EXPECT_EQ(length, entry(g + 1) - entry(g)) << g;
    }
    EXPECT_NE(o.font->GetGlyphDataLocation(0, nullptr, nullptr), S_OK);
    ULONG offset = 0;
    EXPECT_EQ(o.font->GetGlyphDataLocation(4, &offset, nullptr), E_INVALIDARG);
    EXPECT_EQ(o.font->GetGlyphDataLocation(0, &offset, nullptr), E_POINTER);
  }
  // Short entries 0 and 20: glyph 0 is 40 bytes at the start of glyf.
  std::vector<STestTable> tables = MappedTables();
  UseShortLoca(tables);
  Bytes& loca = *FindTable(tables, "loca");
  PutBE16(loca, 2, 20);
  PutBE16(loca, 4, 20);
  const Bytes file = BuildFont(tables);
  SOpened o = Open(file);
  ASSERT_EQ(o.hr, S_OK);
  ULONG offset = 0, length = 0;
  ASSERT_EQ(o.font->GetGlyphDataLocation(0, &offset, &length), S_OK);
  EXPECT_EQ(offset, GetBE32(&file[FindRecord(file, "glyf") + 8]));
  EXPECT_EQ(length, 40u);
}

// Late loca entries of the four-glyph face moved toward or past the end of the
// data (entries are relative to glyf; "end" is the data's end). Only the
// location of a glyph whose data lies wholly within the data is handed out;
// the face still loads, as its glyph headers lie within the data.
struct SGlyphDataCase {
  const char* name;
  // Loca entries 3 and 4 as functions of end (the data's end minus glyf).
  std::function<std::uint32_t(std::uint32_t)> entry3, entry4;
  bool glyph2Inside, glyph3Inside;
};

TEST(FontTables, GlyphDataLocationsStayWithinTheData) {
  const std::vector<STestTable> tables = MappedTables();
  const Bytes good = BuildFont(tables);
  const std::size_t glyf = GetBE32(&good[FindRecord(good, "glyf") + 8]);
  const std::size_t loca = GetBE32(&good[FindRecord(good, "loca") + 8]);
  const auto end = static_cast<std::uint32_t>(good.size() - glyf);
  const std::uint32_t entry2 = GetBE32(&good[loca + 8]);
  const std::uint32_t entry3 = GetBE32(&good[loca + 12]);
  auto same = [](std::uint32_t v) { return [v](std::uint32_t) { return v; }; };
  auto atEnd = [](std::int64_t d) { return [d](std::uint32_t e) { return static_cast<std::uint32_t>(e + d); }; };
  const SGlyphDataCase cases[] = {
      {"as built", same(entry3), same(GetBE32(&good[loca + 16])), true, true},
      {"glyph 3 up to the end of the data", same(entry3), atEnd(0), true, true},
      {"glyph 3 one byte past the end", same(entry3), atEnd(1), true, false},
      {"glyph 3 far past the end", same(entry3), same(0x7FFFFFF0u), true, false},
      {"glyph 3 empty at the end of the data", atEnd(0), atEnd(0), true, true},
      {"glyph 3 empty past the end", atEnd(4), atEnd(4), false, false},
      {"glyph 3 at an offset that wraps 32 bits", same(0xFFFFFFF0u), same(0xFFFFFFF0u), false, false},
  };
  for (const SGlyphDataCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = good;
    const std::uint32_t e3 = c.entry3(end), e4 = c.entry4(end);
    PutBE32(file, loca + 12, e3);
    PutBE32(file, loca + 16, e4);
    SOpened o = Open(file);
    ASSERT_EQ(o.hr, S_OK);
    for (USHORT g = 0; g < 2; ++g) {
      ULONG offset = 0, length = 0;
      EXPECT_EQ(o.font->GetGlyphDataLocation(g, &offset, &length), S_OK) << g;
    }
    const std::uint64_t starts[] = {entry2, e3};
    const std::uint64_t ends[] = {e3, e4};
    const bool inside[] = {c.glyph2Inside, c.glyph3Inside};
    for (USHORT k = 0; k < 2; ++k) {
      const USHORT g = static_cast<USHORT>(2 + k);
      ULONG offset = 0x5555, length = 0x5555;
      const HRESULT hr = o.font->GetGlyphDataLocation(g, &offset, &length);
      if (inside[k]) {
        ASSERT_EQ(hr, S_OK) << g;
        EXPECT_EQ(offset, glyf + starts[k]) << g;
        EXPECT_EQ(length, ends[k] > starts[k] ? ends[k] - starts[k] : 0) << g;
        EXPECT_LE(std::uint64_t{offset} + length, file.size()) << g;
      } else {
        EXPECT_EQ(hr, STRSAFE_E_INSUFFICIENT_BUFFER) << g;
        EXPECT_EQ(offset, 0x5555u) << "nothing handed out";
        EXPECT_EQ(length, 0x5555u) << "nothing handed out";
      }
    }
  }
}

TEST(FontTables, DecreasingLocaEntryGivesAnEmptyGlyph) {
  std::vector<STestTable> tables = MappedTables();
  Bytes& loca = *FindTable(tables, "loca");
  PutBE32(loca, 8, GetBE32(&loca[4]) - 4);  // entry 2 below entry 1
  SOpened o = Open(BuildFont(tables));
  ASSERT_EQ(o.hr, S_OK);
  ULONG offset = 0, length = 0;
  ASSERT_EQ(o.font->GetGlyphDataLocation(1, &offset, &length), S_OK);
  EXPECT_EQ(length, 0u) << "not a length wrapped to about 4 GB";
  ASSERT_EQ(o.font->GetGlyphDataLocation(2, &offset, &length), S_OK);
  EXPECT_EQ(length, GetBE32(&loca[12]) - GetBE32(&loca[8]));
  // A glyph with an empty box has no ink: bold adds no shift.
  Korv::SGlyphIndex glyph;
  glyph.hasIndex = 1;
  glyph.glyphIndex = 1;
  const float origin[2] = {0, 0};
  float next[2];
  double position[2];
  ASSERT_EQ(o.font->GetGlyphPlacement(false, false, true, false, 100, &glyph, origin, next, position), S_OK);
  EXPECT_EQ(position[0], 0);
}

// ---------------------------------------------------------------- damaged tables

struct SDamage {
  std::string name;
  Bytes file;
  HRESULT expected;  // S_FALSE: any of S_OK, E_FAIL and STRSAFE_E_INSUFFICIENT_BUFFER
};

void PutRecord(Bytes& file, const std::string& tag, std::size_t field, std::uint32_t value) {
  const std::size_t record = FindRecord(file, tag);
  ASSERT_NE(record, 0u) << tag;
  PutBE32(file, record + field, value);
}

// After construction every operation answers without reading outside the
// data; the character-map operations answer S_OK or their failure codes.
void ExerciseEverySlot(IFontBuffer* font) {
  USHORT u = 0;
  SHORT s = 0;
  ULONG a = 0, b = 0;
  for (USHORT c : {0x20, 0x41, 0x42, 0xFFFF}) {
    const HRESULT hr = font->GetGlyphForChar(c, &u);
    EXPECT_TRUE(hr == S_OK || hr == E_FAIL || hr == STRSAFE_E_INSUFFICIENT_BUFFER) << hr;
  }
  const USHORT count = font->GetGlyphCount();
  for (USHORT g = 0; g < std::min<USHORT>(count, 8) + 1; ++g) {
    const HRESULT hr = font->GetCharForGlyph(g, &u);
    EXPECT_TRUE(hr == S_OK || hr == E_FAIL || hr == STRSAFE_E_INSUFFICIENT_BUFFER) << hr;
    (void)font->GetGlyphDataLocation(g, &a, &b);
    (void)font->GetAdvanceWidth(g, &s);
    (void)font->GetLeftSideBearing(g, &s);
    (void)font->GetAdvanceHeight(g, &s);
    (void)font->GetTopSideBearing(g, &s);
    Korv::SGlyphIndex glyph;
    glyph.hasIndex = 1;
    glyph.glyphIndex = g;
    const float origin[2] = {0, 0};
    float next[2];
    double position[2];
    (void)font->GetGlyphPlacement(false, false, true, false, 12, &glyph, origin, next, position);
  }
}

std::vector<SDamage> DamagedFonts() {
  std::vector<SDamage> cases;
  const std::vector<STestTable> tables = MappedTables();
  const Bytes good = BuildFont(tables);
  // Truncation at every table boundary, one byte either side.
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const std::size_t record = 12 + 16 * i;
    const std::size_t start = GetBE32(&good[record + 8]);
    const std::size_t end = start + GetBE32(&good[record + 12]);
    for (std::size_t cut : {start - 1, start, start + 1, end - 1, end, end + 1}) {
      if (cut >= good.size()) continue;
      cases.push_back({"cut at " + std::to_string(cut) + " near " + tables[i].tag,
                       Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), S_FALSE});
    }
  }
  // Directory offsets and lengths out of range.
  for (const STestTable& t : tables) {
    for (std::uint32_t offset : {static_cast<std::uint32_t>(good.size() - 1), static_cast<std::uint32_t>(good.size() + 64),
                                 0xFFFFFFF0u}) {
      Bytes f = good;
      PutRecord(f, t.tag, 8, offset);
      cases.push_back({t.tag + " offset " + std::to_string(offset), f, S_FALSE});
    }
    Bytes f = good;
    PutRecord(f, t.tag, 12, 0xFFFFFFFFu);
    cases.push_back({t.tag + " length 0xFFFFFFFF", f, S_FALSE});
  }
  const std::size_t nameAt = GetBE32(&good[FindRecord(good, "name") + 8]);
  const std::size_t locaAt = GetBE32(&good[FindRecord(good, "loca") + 8]);
  const std::size_t hheaAt = GetBE32(&good[FindRecord(good, "hhea") + 8]);
  {
    Bytes f = good;
    PutBE16(f, nameAt + 2, 0xFFFF);  // name records past the end
    PutBE16(f, nameAt + 6, 1);       // and none of them a Windows family name before that
    cases.push_back({"name count past the end", f, STRSAFE_E_INSUFFICIENT_BUFFER});
  }
  {
    Bytes f = good;
    PutBE16(f, nameAt + 4, 0xFFF0);  // string offset
    cases.push_back({"family string past the end", f, STRSAFE_E_INSUFFICIENT_BUFFER});
  }
  {
    Bytes f = good;
    PutBE16(f, nameAt + 6 + 8, 0xFFFE);  // string length
    cases.push_back({"family string length past the end", f, STRSAFE_E_INSUFFICIENT_BUFFER});
  }
  {
    Bytes f = good;
    PutBE16(f, hheaAt + 34, 0xFFFF);  // numberOfHMetrics
    cases.push_back({"long metrics past the end", f, STRSAFE_E_INSUFFICIENT_BUFFER});
  }
  {
    Bytes f = good;
    PutBE32(f, locaAt + 4 * 4, 0x7FFFFFF0u);  // the last entry: glyph 3's data far away
    cases.push_back({"last loca entry past the end", f, S_OK});
  }
  {
    Bytes f = good;
    PutBE32(f, locaAt + 4 * 1, 0x7FFFFFF0u);  // glyph 1's data far past the end
    PutBE32(f, locaAt + 4 * 2, 0x7FFFFFF8u);
    cases.push_back({"glyph header past the end", f, STRSAFE_E_INSUFFICIENT_BUFFER});
  }
  {
    Bytes f = good;
    PutRecord(f, "loca", 8, static_cast<std::uint32_t>(f.size() - 8));  // entries 2 to 4 past the end
    cases.push_back({"loca entries past the end", f, STRSAFE_E_INSUFFICIENT_BUFFER});
  }
  return cases;
}

TEST(FontTables, DamagedTablesFailWithTheirCodesOrLoad) {
  int loaded = 0;
  for (const SDamage& c : DamagedFonts()) {
    SCOPED_TRACE(c.name);
    SOpened o = Open(c.file, u"1x0Korv");
    if (c.expected == S_FALSE) {
      EXPECT_TRUE(o.hr == S_OK || o.hr == E_FAIL || o.hr == STRSAFE_E_INSUFFICIENT_BUFFER) << std::hex << o.hr;
    } else {
      EXPECT_EQ(o.hr, c.expected);
    }
    if (SUCCEEDED(o.hr)) {
      ++loaded;
      ExerciseEverySlot(o.font);
    }
  }
  EXPECT_GT(loaded, 0);
}

// ---------------------------------------------------------------- character map

// A face of TestGlyphs whose cmap is given; the cmap table is the last one,
// so its subtables end at the end of the file (up to padding).
Bytes FaceWithCmap(const Bytes& cmap) {
  std::vector<STestTable> tables = TrueTypeTables(TestGlyphs());
  tables.push_back({"cmap", cmap});
  return BuildFont(tables);
}

struct SCharCase {
  const char* name;
  Bytes cmap;
  std::vector<std::pair<USHORT, USHORT>> charToGlyph;
  std::vector<std::pair<USHORT, USHORT>> glyphToChar;
};

TEST(CharMap, LookupsInBothDirections) {
  const Bytes deltaSegments = CmapFormat4({{0x41, 0x43, 5, {}}, {0x61, 0x61, static_cast<std::int16_t>(-0x61 + 2), {}}});
  const Bytes arraySegment = CmapFormat4({{0x30, 0x33, 5, {7, 0, 1, 0xFFFF}}});
  const Bytes symbol = CmapFormat4({{0xF041, 0xF042, static_cast<std::int16_t>(2 - 0xF041), {}}});
  const Bytes lastSegmentWins =
      CmapFormat4({{0x41, 0x41, static_cast<std::int16_t>(3 - 0x41), {}}, {0x50, 0x50, 1, {}},
                   {0x61, 0x62, 0, {3, 3}}});
  const SCharCase cases[] = {
      {"delta segments", CmapTable({{3, 1, deltaSegments}}),
       {{0x41, 0x46}, {0x43, 0x48}, {0x61, 2}, {0x40, 0}, {0x44, 0}, {0x62, 0}, {0xFFFF, 0}},
       {{0x46, 0x41}, {0x48, 0x43}, {2, 0x61}}},
      {"glyph array with delta 5", CmapTable({{3, 1, arraySegment}}),
       {{0x30, 12}, {0x31, 0}, {0x32, 6}, {0x33, 4}},  // 0xFFFF + 5 wraps to 4
       {{12, 0x30}, {6, 0x32}, {4, 0x33}}},
      {"symbol map adds 0xF000", CmapTable({{3, 0, symbol}}), {{0x41, 2}, {0x42, 3}, {0xF041, 0}},
       {{2, 0xF041}, {3, 0xF042}}},
      {"(3,0) before (3,1) is used", CmapTable({{3, 0, symbol}, {3, 1, deltaSegments}}), {{0x41, 2}},
       {{2, 0xF041}}},
      {"non-Windows records are passed over", CmapTable({{0, 3, deltaSegments}, {3, 1, symbol}}),
       {{0xF041, 2}, {0x41, 0}}, {{2, 0xF041}}},
      {"the lowest code of the last segment", CmapTable({{3, 1, lastSegmentWins}}), {{0x41, 3}, {0x61, 3}, {0x62, 3}},
       {{3, 0x61}, {0x51, 0x50}}},
  };
  for (const SCharCase& c : cases) {
    SCOPED_TRACE(c.name);
    SOpened o = Open(FaceWithCmap(c.cmap), u"2x0Korv");
    ASSERT_EQ(o.hr, S_OK);
    for (auto [code, glyph] : c.charToGlyph) {
      USHORT g = 0x5555;
      EXPECT_EQ(o.font->GetGlyphForChar(code, &g), S_OK) << code;
      EXPECT_EQ(g, glyph) << code;
    }
    // Asked again, last first, each code (the ones that share a low byte
    // across pages among them) keeps its own answer.
    for (auto it = c.charToGlyph.rbegin(); it != c.charToGlyph.rend(); ++it) {
      USHORT g = 0x5555;
      EXPECT_EQ(o.font->GetGlyphForChar(it->first, &g), S_OK) << it->first;
      EXPECT_EQ(g, it->second) << "again " << it->first;
    }
    for (auto [glyph, code] : c.glyphToChar) {
      USHORT ch = 0x5555;
      EXPECT_EQ(o.font->GetCharForGlyph(glyph, &ch), S_OK) << glyph;
      EXPECT_EQ(ch, code) << glyph;
    }
    // A glyph no code maps to leaves the character as passed.
    USHORT ch = 0x5555;
    EXPECT_EQ(o.font->GetCharForGlyph(0x4444, &ch), S_OK);
    EXPECT_EQ(ch, 0x5555);
    EXPECT_EQ(o.font->GetCharForGlyph(1, nullptr), E_POINTER);
    EXPECT_EQ(o.font->GetGlyphForChar(1, nullptr), E_POINTER);
  }
}

struct SCmapFailure {
  const char* name;
  Bytes cmap;
  HRESULT expected;
};

TEST(CharMap, FailuresAndReadsPastTheData) {
  const Bytes four = CmapFormat4({{0x41, 0x42, 1, {}}});
  std::vector<SCmapFailure> cases = {
      {"format 12 chosen", CmapTable({{3, 1, CmapFormat12({{0x41, 0x42, 2}})}}), E_FAIL},
      {"no Windows record", CmapTable({{0, 3, four}, {3, 2, four}}), E_FAIL},
      {"no records", CmapTable({}), E_FAIL},
  };
  {
    Bytes c = CmapTable({{3, 1, four}});
    PutBE16(c, 0, 1);
    cases.push_back({"version 1", c, E_FAIL});
  }
  {
    Bytes c = CmapTable({{0, 3, four}});
    PutBE16(c, 2, 0x4000);  // encoding records past the end
    cases.push_back({"encoding records past the end", c, STRSAFE_E_INSUFFICIENT_BUFFER});
  }
  {
    Bytes c = CmapTable({{3, 1, four}});
    PutBE32(c, 8, 0x00FFFFF0u);  // subtable offset
    cases.push_back({"subtable past the end", c, STRSAFE_E_INSUFFICIENT_BUFFER});
  }
  {
    Bytes c = CmapTable({{3, 1, four}});
    PutBE16(c, 12 + 6, 0xFFFE);  // segCountX2: the arrays run past the end
    cases.push_back({"segment arrays past the end", c, STRSAFE_E_INSUFFICIENT_BUFFER});
  }
  {
    Bytes c = CmapTable({{3, 1, CmapFormat4({{0x41, 0x42, 0, {2, 3}}})}});
    // The first segment's idRangeOffset (after 2 end codes, the pad, 2 start
    // codes and 2 deltas) pointing far past the glyph array.
    PutBE16(c, 12 + 14 + 2 * 2 + 2 + 2 * 2 + 2 * 2, 0xFFF0);
    cases.push_back({"glyph-array word past the end", c, STRSAFE_E_INSUFFICIENT_BUFFER});
  }
  for (const SCmapFailure& c : cases) {
    SCOPED_TRACE(c.name);
    SOpened o = Open(FaceWithCmap(c.cmap));
    ASSERT_EQ(o.hr, S_OK) << "the character map is read only when asked";
    USHORT g = 0x5555;
    EXPECT_EQ(o.font->GetGlyphForChar(0x41, &g), c.expected);
    EXPECT_EQ(g, 0) << "set before the map is read";
    g = 0x5555;
    EXPECT_EQ(o.font->GetGlyphForChar(0x41, &g), c.expected) << "asked again";
    EXPECT_EQ(g, 0);
    USHORT ch = 0x5555;
    EXPECT_EQ(o.font->GetCharForGlyph(2, &ch), c.expected);
    EXPECT_EQ(ch, 0x5555);
    EXPECT_EQ(o.font->GetCharForGlyph(2, &ch), c.expected) << "the failure is kept";
  }
  // A face without a cmap table.
  SOpened o = Open(BuildFont(TrueTypeTables(TestGlyphs())));
  ASSERT_EQ(o.hr, S_OK);
  USHORT g = 0;
  EXPECT_EQ(o.font->GetGlyphForChar(0x41, &g), E_FAIL);
  EXPECT_EQ(o.font->GetCharForGlyph(0, &g), E_FAIL);
}

// The glyph code c of a segment maps to, as the format says.
USHORT SegmentGlyph(const STestSegment& s, std::uint32_t c) {
  if (s.glyphs.empty()) return static_cast<USHORT>(c + static_cast<std::uint16_t>(s.delta));
  const std::uint16_t word = s.glyphs[c - s.start];
  return word == 0 ? USHORT{0} : static_cast<USHORT>(word + static_cast<std::uint16_t>(s.delta));
}

// The reverse map of segments, worked out code by code: for each glyph the
// lowest code of the last segment that maps one of its codes to it. With
// codeByCode, a code held by several segments counts only in the last of
// them; without it, in every one. The walk ends at a segment ending at 0xFFFF.
std::vector<int> ReverseMapModel(const std::vector<STestSegment>& segments, bool codeByCode) {
  std::size_t count = 0;
  while (count < segments.size() && segments[count].end != 0xFFFF) ++count;
  std::vector<int> code(0x10000, -1), by(0x10000, -1);
  for (std::size_t i = 0; i < count; ++i) {
    const STestSegment& s = segments[i];
    for (std::uint32_t c = s.start; c <= s.end; ++c) {
      bool later = false;
      for (std::size_t j = i + 1; codeByCode && j < count && !later; ++j) {
        later = segments[j].start <= c && c <= segments[j].end;
      }
      if (later) continue;
      const USHORT g = SegmentGlyph(s, c);
      if (by[g] >= static_cast<int>(i)) continue;
      by[g] = static_cast<int>(i);
      code[g] = static_cast<int>(c);
    }
  }
  return code;
}

// Every glyph's answer against the model (-1: the character is left alone).
void ExpectReverseMap(IFontBuffer* font, const std::vector<int>& expected) {
  int mismatches = 0;
  for (std::uint32_t g = 0; g <= 0xFFFF && mismatches < 5; ++g) {
    USHORT ch = 0xBEEF;
    ASSERT_EQ(font->GetCharForGlyph(static_cast<USHORT>(g), &ch), S_OK) << g;
    const int want = expected[g] < 0 ? 0xBEEF : expected[g];
    if (ch != want) {
      ++mismatches;
      ADD_FAILURE() << "glyph " << g << " gives code " << ch << ", not " << want;
    }
  }
}

struct SOverlapCase {
  const char* name;
  std::vector<STestSegment> segments;
  std::vector<std::pair<USHORT, int>> glyphToChar;  // -1: left as passed
};

// Overlapping segments: each code counts only in the last segment that holds
// it, so a glyph reached only through codes a later segment took has no code.
// Disjoint segments, sorted or not, keep every code.
TEST(CharMap, ACodeHeldBySeveralSegmentsCountsInTheLastOne) {
  auto to = [](USHORT code, USHORT glyph) { return static_cast<std::int16_t>(glyph - code); };
  const SOverlapCase cases[] = {
      {"a later segment takes a code from an earlier one",
       {{0x41, 0x50, to(0x41, 1), {}}, {0x45, 0x45, to(0x45, 100), {}}},
       {{1, 0x41}, {4, 0x44}, {5, -1}, {6, 0x46}, {16, 0x50}, {100, 0x45}}},
      {"a segment wholly covered by a later one gives nothing",
       {{0x41, 0x42, to(0x41, 9), {}}, {0x41, 0x42, to(0x41, 20), {}}},
       {{9, -1}, {10, -1}, {20, 0x41}, {21, 0x42}}},
      {"the same mapping twice gives the later segment's codes",
       {{0x41, 0x42, to(0x41, 9), {}}, {0x30, 0x30, 0, {}}, {0x41, 0x42, to(0x41, 9), {}}},
       {{9, 0x41}, {10, 0x42}, {0x30, 0x30}}},
      {"an earlier segment keeps the codes past a later one's range",
       {{0x41, 0x50, to(0x41, 1), {}}, {0x30, 0x48, to(0x30, 200), {}}},
       {{1, -1}, {8, -1}, {9, 0x49}, {16, 0x50}, {200, 0x30}, {224, 0x48}}},
      {"through glyph arrays, the lowest code of the last segment",
       {{0x61, 0x64, 0, {7, 8, 7, 0}}, {0x62, 0x62, 0, {3}}, {0x70, 0x71, 0, {8, 8}}},
       {{7, 0x61}, {8, 0x70}, {3, 0x62}, {0, 0x64}}},
      {"disjoint segments out of order keep every code",
       {{0x61, 0x62, to(0x61, 3), {}}, {0x41, 0x41, to(0x41, 3), {}}, {0x50, 0x51, 0, {3, 0}}},
       {{3, 0x50}, {4, 0x62}, {0, 0x51}}},
  };
  for (const SOverlapCase& c : cases) {
    SCOPED_TRACE(c.name);
    SOpened o = Open(FaceWithCmap(CmapTable({{3, 1, CmapFormat4(c.segments)}})));
    ASSERT_EQ(o.hr, S_OK);
    for (auto [glyph, code] : c.glyphToChar) {
      USHORT ch = 0xBEEF;
      EXPECT_EQ(o.font->GetCharForGlyph(glyph, &ch), S_OK) << glyph;
      EXPECT_EQ(ch, code < 0 ? 0xBEEF : code) << "glyph " << glyph;
    }
    ExpectReverseMap(o.font, ReverseMapModel(c.segments, true));
  }
}

// A segment whose codes a later segment takes is still read whole: the map
// fails when any of its glyph-array words lies past the data, its last one
// included, and is built when all lie within.
TEST(CharMap, SegmentsALaterOneCoversAreStillReadWhole) {
  // Segment 0 (0x41 to 0x43, through a glyph array) is covered by segment 1.
  const Bytes cmap = CmapTable({{3, 1, CmapFormat4({{0x41, 0x43, 0, {7, 8, 9}}, {0x41, 0x43, 1, {}}})}});
  const Bytes good = FaceWithCmap(cmap);
  const std::size_t subtable = GetBE32(&good[FindRecord(good, "cmap") + 8]) + 12;
  const std::size_t segments = 3;  // with the closing one
  const std::size_t rangeAt = subtable + 16 + 6 * segments;  // segment 0's idRangeOffset
  for (std::size_t wordsPast : {0, 1, 3}) {
    SCOPED_TRACE(std::to_string(wordsPast) + " words past the end");
    Bytes file = good;
    // Point segment 0's array so its last wordsPast words lie past the data.
    const std::size_t first = file.size() - 2 * (3 - wordsPast);
    PutBE16(file, rangeAt, static_cast<std::uint32_t>(first - rangeAt));
    SOpened o = Open(file);
    ASSERT_EQ(o.hr, S_OK);
    USHORT ch = 0xBEEF;
    EXPECT_EQ(o.font->GetCharForGlyph(0x42, &ch), wordsPast == 0 ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(ch, wordsPast == 0 ? 0x41 : 0xBEEF);
  }
}

// Seeded random maps of delta and glyph-array segments. Disjoint ones (sorted
// or shuffled) give what walking every code of every segment gives; any maps
// give the code-by-code rule.
TEST(CharMap, RandomMapsFollowTheCodeByCodeRule) {
  std::mt19937 random(0xC0DE4);
  for (int round = 0; round < 60; ++round) {
    const int kind = round % 3;  // 0 sorted disjoint, 1 shuffled disjoint, 2 overlapping
    std::vector<STestSegment> segments;
    const int count = 1 + static_cast<int>(random() % 12);
    std::uint32_t at = random() % 64;
    for (int i = 0; i < count; ++i) {
      const std::uint32_t length = 1 + random() % 48;
      const std::uint32_t start = kind == 2 ? random() % 0x200 : at;
      at = start + length + random() % 16;
      STestSegment s{static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(start + length - 1),
                     static_cast<std::int16_t>(random() % 0x10000), {}};
      if (random() % 3 == 0) {
        // Few distinct words, so glyphs repeat within and across segments.
        for (std::uint32_t k = 0; k < length; ++k) s.glyphs.push_back(static_cast<std::uint16_t>(random() % 6));
        s.delta = static_cast<std::int16_t>(random() % 4);
      } else if (random() % 2 == 0) {
        s.delta = static_cast<std::int16_t>(1000 - static_cast<int>(random() % 64) - static_cast<int>(start));
      }
      segments.push_back(s);
    }
    if (kind == 1) std::shuffle(segments.begin(), segments.end(), random);
    SCOPED_TRACE("round " + std::to_string(round));
    SOpened o = Open(FaceWithCmap(CmapTable({{3, 1, CmapFormat4(segments)}})));
    ASSERT_EQ(o.hr, S_OK);
    const std::vector<int> expected = ReverseMapModel(segments, true);
    if (kind != 2) {
      ASSERT_EQ(expected, ReverseMapModel(segments, false)) << "disjoint segments share no code";
    }
    ExpectReverseMap(o.font, expected);
  }
}

// Segments that each hold every code: the map is built in one step per code
// and one per segment (walking every code of every segment would take about
// 2 * 10^9 steps), and every code belongs to the last segment.
TEST(CharMap, OverlappingFullRangeSegmentsAreWalkedOnce) {
  constexpr std::size_t kCount = 32766;  // with the closing segment, the most a subtable holds
  for (bool sharedArray : {false, true}) {
    SCOPED_TRACE(sharedArray ? "one glyph array for all" : "deltas");
    SOpened o = Open(FaceWithCmap(CmapTable({{3, 1, CmapFormat4Overlapping(kCount, sharedArray)}})));
    ASSERT_EQ(o.hr, S_OK);
    STestSegment last{0, 0xFFFE, static_cast<std::int16_t>(kCount - 1), {}};
    if (sharedArray) {
      for (std::uint32_t c = 0; c <= 0xFFFE; ++c) last.glyphs.push_back(static_cast<std::uint16_t>(c));
    }
    ExpectReverseMap(o.font, ReverseMapModel({last}, true));
    USHORT g = 0;
    ASSERT_EQ(o.font->GetGlyphForChar(0x41, &g), S_OK);
    EXPECT_EQ(g, 0x41) << "looking a code up still takes the first segment";
  }
}

// ---------------------------------------------------------------- DejaVu Sans

Bytes ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(CharMap, DejaVuSansAgreesWithFreeType) {
  const Bytes bytes = ReadFile(KORV_DEJAVU_SANS_FILE);
  if (bytes.empty()) GTEST_SKIP() << "font not installed: " << KORV_DEJAVU_SANS_FILE;
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
  ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_UNICODE), 0);
  SOpened o = Open(bytes, u"9x0Korv");
  ASSERT_EQ(o.hr, S_OK);
  EXPECT_EQ(FaceName(o.font), u"DejaVu Sans");
  ASSERT_EQ(o.font->GetGlyphCount(), face->num_glyphs);
  // The side bearings as FreeType loads hmtx (its glyph metrics give the box
  // instead, which differs for some composite glyphs).
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  ASSERT_NE(hhea, nullptr);
  FT_ULong hmtxLength = 0;
  ASSERT_EQ(FT_Load_Sfnt_Table(face, TTAG_hmtx, 0, nullptr, &hmtxLength), 0);
  Bytes hmtx(hmtxLength);
  ASSERT_EQ(FT_Load_Sfnt_Table(face, TTAG_hmtx, 0, hmtx.data(), &hmtxLength), 0);
  const FT_Long longCount = hhea->number_Of_HMetrics;
  auto bearingOf = [&](FT_Long g) {
    const std::size_t at = g < longCount ? 4 * g + 2 : 4 * longCount + 2 * (g - longCount);
    return static_cast<std::int16_t>(GetBE16(&hmtx[at]));
  };
  int mismatches = 0;
  for (ULONG c = 0; c <= 0xFFFF && mismatches < 10; ++c) {
    USHORT g = 0;
    ASSERT_EQ(o.font->GetGlyphForChar(static_cast<USHORT>(c), &g), S_OK);
    if (g != FT_Get_Char_Index(face, c)) {
      ++mismatches;
      ADD_FAILURE() << "code " << c << ": " << g << " vs " << FT_Get_Char_Index(face, c);
    }
  }
  for (FT_Long g = 0; g < face->num_glyphs && mismatches < 10; ++g) {
    USHORT c = 0;
    ASSERT_EQ(o.font->GetCharForGlyph(static_cast<USHORT>(g), &c), S_OK);
    if (c != 0 && FT_Get_Char_Index(face, c) != static_cast<FT_UInt>(g)) {
      ++mismatches;
      ADD_FAILURE() << "glyph " << g << " maps back to " << c;
    }
    SHORT advance = 0, bearing = 0;
    ASSERT_EQ(o.font->GetAdvanceWidth(static_cast<USHORT>(g), &advance), S_OK);
    ASSERT_EQ(o.font->GetLeftSideBearing(static_cast<USHORT>(g), &bearing), S_OK);
    FT_Fixed ftAdvance = 0;
    ASSERT_EQ(FT_Get_Advance(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE, &ftAdvance), 0);
    if (advance != ftAdvance || bearing != bearingOf(g)) {
      ++mismatches;
      ADD_FAILURE() << "glyph " << g << ": " << advance << ", " << bearing << " vs " << ftAdvance << ", "
                    << bearingOf(g);
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

}  // namespace
