// The glyph layer: memory fonts, lookup by family name, outline text metrics
// and native outlines, read back by a decoder written here; the GDI+ font
// collections and path strings.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "FreeTypeOutlineArea.h"
#include "TestFontBuilder.h"
#include "com/LastError.h"
#include "glyphs/Gdiplus.h"
#include "glyphs/Glyphs.h"

namespace {

using KorvTest::Bytes;
using KorvTest::STestGlyph;
using KorvTest::STestPoint;

struct SPt {
  double x;
  double y;
  bool operator==(const SPt& o) const { return x == o.x && y == o.y; }
};

struct SRecord {
  unsigned type;
  std::vector<SPt> points;
};

struct SPolygon {
  SPt start;
  std::vector<SRecord> records;
};

double ReadFixed(const std::uint8_t* p) {
  std::uint16_t fract;
  std::int16_t value;
  std::memcpy(&fract, p, 2);
  std::memcpy(&value, p + 2, 2);
  return value + fract / 65536.0;
}

std::uint32_t ReadU32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::uint16_t ReadU16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Reads TTPOLYGONHEADER / TTPOLYCURVE records by their published layout; any
// inconsistency is a test failure.
std::vector<SPolygon> Decode(const std::vector<std::uint8_t>& data) {
  std::vector<SPolygon> polygons;
  std::size_t p = 0;
  while (p < data.size()) {
    EXPECT_GE(data.size() - p, 16u);
    if (data.size() - p < 16) break;
    const std::uint32_t cb = ReadU32(&data[p]);
    EXPECT_EQ(ReadU32(&data[p + 4]), 24u);
    EXPECT_GE(cb, 16u);
    EXPECT_LE(cb, data.size() - p);
    if (cb < 16 || cb > data.size() - p) break;
    SPolygon polygon{{ReadFixed(&data[p + 8]), ReadFixed(&data[p + 12])}, {}};
    std::size_t q = p + 16;
    while (q < p + cb) {
      SRecord record{ReadU16(&data[q]), {}};
      const std::uint16_t count = ReadU16(&data[q + 2]);
      EXPECT_LE(q + 4 + 8u * count, p + cb);
      if (q + 4 + 8u * count > p + cb) break;
      for (std::uint16_t i = 0; i < count; ++i) {
        record.points.push_back({ReadFixed(&data[q + 4 + 8 * i]), ReadFixed(&data[q + 8 + 8 * i])});
      }
      polygon.records.push_back(record);
      q += 4 + 8u * count;
    }
    polygons.push_back(polygon);
    p += cb;
  }
  return polygons;
}

double Cross(SPt a, SPt b) { return a.x * b.y - a.y * b.x; }

// Exact signed area of decoded polygons: the curves of each record, then the
// implied line back to the start.
double DecodedArea(const std::vector<SPolygon>& polygons) {
  double area = 0;
  for (const SPolygon& polygon : polygons) {
    SPt current = polygon.start;
    for (const SRecord& r : polygon.records) {
      const auto& pts = r.points;
      if (r.type == TT_PRIM_LINE) {
        for (SPt p : pts) area += Cross(current, p) / 2, current = p;
      } else if (r.type == TT_PRIM_QSPLINE) {
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
          const SPt c = pts[i];
          const SPt e = (i + 2 == pts.size()) ? pts[i + 1]
                                              : SPt{(pts[i].x + pts[i + 1].x) / 2, (pts[i].y + pts[i + 1].y) / 2};
          area += (Cross(current, c) + Cross(c, e)) / 3 + Cross(current, e) / 6;
          current = e;
        }
      } else if (r.type == TT_PRIM_CSPLINE) {
        EXPECT_EQ(pts.size() % 3, 0u);
        for (std::size_t i = 0; i + 2 < pts.size(); i += 3) {
          const SPt a = current, b = pts[i], c = pts[i + 1], d = pts[i + 2];
          area += (6 * Cross(a, b) + 3 * Cross(a, c) + Cross(a, d) + 3 * Cross(b, c) + 3 * Cross(b, d) +
                   6 * Cross(c, d)) / 20;
          current = d;
        }
      } else {
        ADD_FAILURE() << "record type " << r.type;
      }
    }
    area += Cross(current, polygon.start) / 2;
  }
  return area;
}

LOGFONTW LogFont(const std::u16string& name, DWORD faceIndex = 0) {
  LOGFONTW lf{};
  lf.lfHeight = -2048;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = ANTIALIASED_QUALITY;
  for (std::size_t i = 0; i < name.size() && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = name[i];
  lf.lfFaceIndex = faceIndex;
  return lf;
}

const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
constexpr UINT kNative = GGO_NATIVE | GGO_GLYPH_INDEX;

// An installed memory font with one created font selected into a screen DC.
class CSelectedFont {
 public:
  CSelectedFont(const Bytes& bytes, const std::u16string& family, DWORD faceIndex = 0) {
    DWORD installed = 0;
    resource_ = AddFontMemResourceEx(const_cast<std::uint8_t*>(bytes.data()), static_cast<DWORD>(bytes.size()),
                                     nullptr, &installed);
    if (resource_ == nullptr) return;
    const LOGFONTW lf = LogFont(family, faceIndex);
    font_ = CreateFontIndirectW(&lf);
    if (font_ == nullptr) return;
    dc_ = GetDC(nullptr);
    previous_ = SelectObject(dc_, font_);
  }
  ~CSelectedFont() {
    if (dc_ != nullptr) {
      SelectObject(dc_, previous_);
      ReleaseDC(nullptr, dc_);
    }
    if (font_ != nullptr) DeleteObject(font_);
    if (resource_ != nullptr) RemoveFontMemResourceEx(resource_);
  }
  CSelectedFont(const CSelectedFont&) = delete;
  CSelectedFont& operator=(const CSelectedFont&) = delete;

  bool Ok() const { return dc_ != nullptr && previous_ != nullptr; }
  HDC Dc() const { return dc_; }

  // The native outline of a glyph, fetched as the font object does: the size,
  // then the data.
  std::vector<std::uint8_t> Outline(UINT glyph, GLYPHMETRICS& gm) const {
    const DWORD size = GetGlyphOutlineW(dc_, glyph, kNative, &gm, 0, nullptr, &kIdentity);
    EXPECT_NE(size, GDI_ERROR);
    if (size == GDI_ERROR || size == 0) return {};
    std::vector<std::uint8_t> data(size);
    EXPECT_EQ(GetGlyphOutlineW(dc_, glyph, kNative, &gm, size, data.data(), &kIdentity), size);
    return data;
  }

 private:
  HANDLE resource_ = nullptr;
  HFONT font_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

Bytes ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Glyph 0 empty; 1 a square of on-curve points; 2 a contour starting off the
// curve; 3 a contour of off-curve points only; 4 a composite of 1 and 1 moved.
std::vector<STestGlyph> HandWrittenGlyphs() {
  std::vector<STestGlyph> g(5);
  g[0].advance = 500;
  g[1].contours = {{{0, 0, true}, {0, 100, true}, {100, 100, true}, {100, 0, true}}};
  g[1].advance = 700;
  g[2].contours = {{{0, 100, false}, {100, 100, true}, {100, 0, true}, {0, 0, true}}};
  g[3].contours = {{{100, 0, false}, {200, 100, false}, {100, 200, false}, {0, 100, false}}};
  g[4].components = {{1, 0, 0}, {1, 300, 50}};
  g[4].advance = 1200;
  return g;
}

Bytes HandWrittenFont(const std::u16string& family = u"Korv Test") {
  return KorvTest::BuildFont(KorvTest::TrueTypeTables(HandWrittenGlyphs(), family));
}

TEST(GlyphLayerNative, HandWrittenContoursComeBackAsTheirRecords) {
  const Bytes font = HandWrittenFont();
  CSelectedFont f(font, u"Korv Test");
  ASSERT_TRUE(f.Ok());
  GLYPHMETRICS gm{};

  // All on the curve: one line record; the line back to the start is implied.
  auto polygons = Decode(f.Outline(1, gm));
  ASSERT_EQ(polygons.size(), 1u);
  EXPECT_EQ(polygons[0].start, (SPt{0, 0}));
  ASSERT_EQ(polygons[0].records.size(), 1u);
  EXPECT_EQ(polygons[0].records[0].type, TT_PRIM_LINE);
  EXPECT_EQ(polygons[0].records[0].points, (std::vector<SPt>{{0, 100}, {100, 100}, {100, 0}}));
  EXPECT_EQ(gm.gmBlackBoxX, 100u);
  EXPECT_EQ(gm.gmBlackBoxY, 100u);
  EXPECT_EQ(gm.gmptGlyphOrigin.x, 0);
  EXPECT_EQ(gm.gmptGlyphOrigin.y, 100);
  EXPECT_EQ(gm.gmCellIncX, 700);
  EXPECT_EQ(gm.gmCellIncY, 0);

  // Off-curve first point: the polygon starts at the last (on-curve) point.
  polygons = Decode(f.Outline(2, gm));
  ASSERT_EQ(polygons.size(), 1u);
  EXPECT_EQ(polygons[0].start, (SPt{0, 0}));
  ASSERT_EQ(polygons[0].records.size(), 2u);
  EXPECT_EQ(polygons[0].records[0].type, TT_PRIM_QSPLINE);
  EXPECT_EQ(polygons[0].records[0].points, (std::vector<SPt>{{0, 100}, {100, 100}}));
  EXPECT_EQ(polygons[0].records[1].type, TT_PRIM_LINE);
  EXPECT_EQ(polygons[0].records[1].points, (std::vector<SPt>{{100, 0}}));

  // No on-curve point: start at the implied midpoint of the last and first
  // points; one spline through every point back to the start.
  polygons = Decode(f.Outline(3, gm));
  ASSERT_EQ(polygons.size(), 1u);
  EXPECT_EQ(polygons[0].start, (SPt{50, 50}));
  ASSERT_EQ(polygons[0].records.size(), 1u);
  EXPECT_EQ(polygons[0].records[0].type, TT_PRIM_QSPLINE);
  EXPECT_EQ(polygons[0].records[0].points,
            (std::vector<SPt>{{100, 0}, {200, 100}, {100, 200}, {0, 100}, {50, 50}}));

  // Composite: the square twice, the second moved by (300, 50).
  polygons = Decode(f.Outline(4, gm));
  ASSERT_EQ(polygons.size(), 2u);
  EXPECT_EQ(polygons[1].start, (SPt{300, 50}));
  EXPECT_EQ(polygons[1].records[0].points, (std::vector<SPt>{{300, 150}, {400, 150}, {400, 50}}));
  EXPECT_EQ(gm.gmBlackBoxX, 400u);
  EXPECT_EQ(gm.gmBlackBoxY, 150u);
  EXPECT_EQ(gm.gmCellIncX, 1200);

  // Empty glyph: no bytes, advance kept.
  EXPECT_EQ(GetGlyphOutlineW(f.Dc(), 0, kNative, &gm, 0, nullptr, &kIdentity), 0u);
  EXPECT_EQ(gm.gmCellIncX, 500);
}

// A data call gives the records of the size-then-data calls whatever the
// buffer: a large aligned one (written in place), one of exactly the records'
// size, a misaligned one, and one a byte too small (refused). Records written
// in place are not kept: the next call for the glyph loads it again.
TEST(GlyphLayerNative, DataCallsGiveTheSameRecordsIntoEveryBuffer) {
  const Bytes font = HandWrittenFont();
  CSelectedFont f(font, u"Korv Test");
  ASSERT_TRUE(f.Ok());
  for (UINT glyph = 0; glyph < 5; ++glyph) {
    GLYPHMETRICS expectedMetrics{};
    const std::vector<std::uint8_t> expected = f.Outline(glyph, expectedMetrics);
    const DWORD size = static_cast<DWORD>(expected.size());
    std::vector<std::uint32_t> room(1024, 0xDEADBEEFu);
    auto* bytes = reinterpret_cast<std::uint8_t*>(room.data());
    const struct {
      const char* what;
      std::size_t at;
      DWORD given;
    } cases[] = {{"large", 0, 4000}, {"exact", 0, size}, {"misaligned", 1, 4000}, {"misaligned exact", 3, size}};
    for (const auto& c : cases) {
      if (c.given == 0) continue;
      std::fill(room.begin(), room.end(), 0xDEADBEEFu);
      GLYPHMETRICS gm{};
      ASSERT_EQ(GetGlyphOutlineW(f.Dc(), glyph, kNative, &gm, c.given, bytes + c.at, &kIdentity), size)
          << glyph << " " << c.what;
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes + c.at)) << glyph << " " << c.what;
      EXPECT_EQ(std::memcmp(&gm, &expectedMetrics, sizeof gm), 0) << glyph << " " << c.what;
      // The fill word's bytes, little end first.
      EXPECT_EQ(bytes[c.at + size], (0xDEADBEEFu >> (8 * ((c.at + size) % 4))) & 0xFF) << glyph << " " << c.what;
    }
    if (size != 0) {
      GLYPHMETRICS gm{};
      SetLastError(0);
      EXPECT_EQ(GetGlyphOutlineW(f.Dc(), glyph, kNative, &gm, size - 1, bytes, &kIdentity), GDI_ERROR) << glyph;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << glyph;
    }
  }
  GLYPHMETRICS gm{};
  std::vector<std::uint32_t> room(1024);
  const std::uint64_t before = KorvGlyphs::GlyphLoadCount();
  GetGlyphOutlineW(f.Dc(), 3, kNative, &gm, 4096, room.data(), &kIdentity);
  GetGlyphOutlineW(f.Dc(), 3, kNative, &gm, 4096, room.data(), &kIdentity);
  EXPECT_EQ(KorvGlyphs::GlyphLoadCount(), before + 2);
}

TEST(GlyphLayerNative, GlyphPastTheCountGivesAnEmptyOutline) {
  const Bytes font = HandWrittenFont();
  CSelectedFont f(font, u"Korv Test");
  ASSERT_TRUE(f.Ok());
  for (UINT glyph : {5u, 6u, 0xFFFFu, 0x7FFFFFFFu}) {
    GLYPHMETRICS gm{1, 1, {1, 1}, 1, 1};
    EXPECT_EQ(GetGlyphOutlineW(f.Dc(), glyph, kNative, &gm, 0, nullptr, &kIdentity), 0u) << glyph;
    EXPECT_EQ(gm.gmBlackBoxX, 0u);
    EXPECT_EQ(gm.gmCellIncX, 0);
  }
}

TEST(GlyphLayerNative, TheDataCallReusesTheRecordOfTheSizeCall) {
  const Bytes font = HandWrittenFont();
  CSelectedFont f(font, u"Korv Test");
  ASSERT_TRUE(f.Ok());
  GLYPHMETRICS gm{};
  const std::uint64_t before = KorvGlyphs::GlyphLoadCount();
  const DWORD size = GetGlyphOutlineW(f.Dc(), 3, kNative, &gm, 0, nullptr, &kIdentity);
  ASSERT_NE(size, GDI_ERROR);
  std::vector<std::uint8_t> data(size);
  EXPECT_EQ(GetGlyphOutlineW(f.Dc(), 3, kNative, &gm, size, data.data(), &kIdentity), size);
  EXPECT_EQ(KorvGlyphs::GlyphLoadCount(), before + 1);
  GetGlyphOutlineW(f.Dc(), 1, kNative, &gm, 0, nullptr, &kIdentity);
  EXPECT_EQ(KorvGlyphs::GlyphLoadCount(), before + 2);
}

TEST(GlyphLayerNative, RefusedRequestsLeaveALastError) {
  const Bytes font = HandWrittenFont();
  CSelectedFont f(font, u"Korv Test");
  ASSERT_TRUE(f.Ok());
  GLYPHMETRICS gm{};
  const MAT2 scaled{{0, 2}, {0, 0}, {0, 0}, {0, 2}};
  std::uint8_t small[8];
  struct SCase {
    const char* what;
    HDC dc;
    UINT format;
    GLYPHMETRICS* gm;
    DWORD size;
    void* buffer;
    const MAT2* matrix;
    DWORD error;
  } cases[] = {
      {"outline without glyph index", f.Dc(), GGO_NATIVE, &gm, 0, nullptr, &kIdentity, ERROR_INVALID_PARAMETER},
      {"bitmap format", f.Dc(), 1 | GGO_GLYPH_INDEX, &gm, 0, nullptr, &kIdentity, ERROR_INVALID_PARAMETER},
      {"scaled matrix", f.Dc(), kNative, &gm, 0, nullptr, &scaled, ERROR_INVALID_PARAMETER},
      {"no matrix", f.Dc(), kNative, &gm, 0, nullptr, nullptr, ERROR_INVALID_PARAMETER},
      {"no metrics", f.Dc(), kNative, nullptr, 0, nullptr, &kIdentity, ERROR_INVALID_PARAMETER},
      {"buffer too small", f.Dc(), kNative, &gm, sizeof small, small, &kIdentity, ERROR_INSUFFICIENT_BUFFER},
      {"unknown dc", reinterpret_cast<HDC>(&gm), kNative, &gm, 0, nullptr, &kIdentity, ERROR_INVALID_HANDLE},
  };
  for (const SCase& c : cases) {
    SetLastError(0);
    EXPECT_EQ(GetGlyphOutlineW(c.dc, 1, c.format, c.gm, c.size, c.buffer, c.matrix), GDI_ERROR) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

// A face of the hand-written glyphs whose glyph count tells which resource a
// font came from.
Bytes FontWithGlyphs(const std::u16string& family, std::size_t glyphs) {
  auto g = HandWrittenGlyphs();
  g.resize(glyphs);
  return KorvTest::BuildFont(KorvTest::TrueTypeTables(g, family));
}

// The glyph count of the face a name resolves to, by probing the last glyph;
// -1 when no font is found.
int ResolvedGlyphCount(const std::u16string& name, DWORD faceIndex = 0) {
  const LOGFONTW lf = LogFont(name, faceIndex);
  HFONT font = CreateFontIndirectW(&lf);
  if (font == nullptr) return -1;
  HDC dc = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, font);
  int count = 0;
  GLYPHMETRICS gm{};
  for (UINT g = 1; g < 6; ++g) {
    GetGlyphOutlineW(dc, g, kNative, &gm, 0, nullptr, &kIdentity);
    if (gm.gmBlackBoxX != 0) count = static_cast<int>(g) + 1;
  }
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return count;
}

HANDLE Install(const Bytes& bytes, DWORD* installed = nullptr) {
  DWORD n = 0;
  return AddFontMemResourceEx(const_cast<std::uint8_t*>(bytes.data()), static_cast<DWORD>(bytes.size()), nullptr,
                              installed != nullptr ? installed : &n);
}

TEST(GlyphLayerLookup, NewestResourceFirstThenOlderOnes) {
  const std::size_t before = KorvGlyphs::InstalledMemoryFontCount();
  const Bytes older = FontWithGlyphs(u"Lookup Face", 3);
  const Bytes newer = FontWithGlyphs(u"Lookup Face", 5);
  HANDLE a = Install(older);
  HANDLE b = Install(newer);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(KorvGlyphs::InstalledMemoryFontCount(), before + 2);
  EXPECT_EQ(ResolvedGlyphCount(u"Lookup Face"), 5);
  EXPECT_EQ(ResolvedGlyphCount(u"LOOKUP face"), 5);  // ASCII case ignored
  EXPECT_TRUE(RemoveFontMemResourceEx(b));
  EXPECT_EQ(ResolvedGlyphCount(u"Lookup Face"), 3);
  EXPECT_TRUE(RemoveFontMemResourceEx(a));
  SetLastError(0);
  EXPECT_EQ(ResolvedGlyphCount(u"Lookup Face"), -1);
  EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
  EXPECT_EQ(KorvGlyphs::InstalledMemoryFontCount(), before);
  SetLastError(0);
  EXPECT_FALSE(RemoveFontMemResourceEx(a));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(GlyphLayerLookup, CollectionFacesWithCoincidingCutNamesAreChosenByIndex) {
  // Two 40-character families that agree on their first 31 characters.
  const std::u16string first = u"Korv Collection Family Name Of Forty A!";
  const std::u16string second = u"Korv Collection Family Name Of Forty B!";
  auto g3 = HandWrittenGlyphs();
  g3.resize(3);
  const Bytes collection = KorvTest::BuildCollection(
      {KorvTest::TrueTypeTables(g3, first), KorvTest::TrueTypeTables(HandWrittenGlyphs(), second)});
  DWORD installed = 0;
  HANDLE r = Install(collection, &installed);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(installed, 2u);
  const std::u16string cut = first.substr(0, 31);
  EXPECT_EQ(ResolvedGlyphCount(cut, 0), 3);
  EXPECT_EQ(ResolvedGlyphCount(cut, 1), 5);
  EXPECT_EQ(ResolvedGlyphCount(cut, 7), 3);    // no such index: the first match
  EXPECT_EQ(ResolvedGlyphCount(second, 1), 5);  // the name field holds 31 characters
  EXPECT_EQ(ResolvedGlyphCount(first.substr(0, 30), 0), -1);
  RemoveFontMemResourceEx(r);
}

// A face is opened once, at install; the fonts created for it share it. Each
// keeps its own last record while the other loads glyphs into the shared
// face, and each outlives the other font and the resource.
TEST(GlyphLayerLookup, FontsOfOneFaceShareItAndOutliveEachOther) {
  const Bytes bytes = FontWithGlyphs(u"Shared Face", 5);
  const std::uint64_t opens = KorvGlyphs::FaceOpenCount();
  HANDLE r = Install(bytes);
  ASSERT_NE(r, nullptr);
  const LOGFONTW lf = LogFont(u"Shared Face");
  HFONT fonts[2] = {CreateFontIndirectW(&lf), CreateFontIndirectW(&lf)};
  ASSERT_NE(fonts[0], nullptr);
  ASSERT_NE(fonts[1], nullptr);
  EXPECT_NE(fonts[0], fonts[1]);
  EXPECT_EQ(KorvGlyphs::FaceOpenCount(), opens + 1);
  HDC dcs[2] = {GetDC(nullptr), GetDC(nullptr)};
  HGDIOBJ previous[2] = {SelectObject(dcs[0], fonts[0]), SelectObject(dcs[1], fonts[1])};
  ASSERT_NE(previous[0], nullptr);
  ASSERT_NE(previous[1], nullptr);
  // Each glyph's records from one font alone, the size then the data.
  const auto records = [&](HDC dc, UINT g) {
    GLYPHMETRICS gm{};
    const DWORD size = GetGlyphOutlineW(dc, g, kNative, &gm, 0, nullptr, &kIdentity);
    EXPECT_NE(size, GDI_ERROR);
    std::vector<std::uint8_t> data(size == GDI_ERROR ? 0 : size);
    if (!data.empty()) {
      EXPECT_EQ(GetGlyphOutlineW(dc, g, kNative, &gm, size, data.data(), &kIdentity), size);
    }
    return data;
  };
  std::vector<std::vector<std::uint8_t>> expected;
  for (UINT g = 0; g < 5; ++g) expected.push_back(records(dcs[0], g));
  GLYPHMETRICS gm{};
  for (UINT g = 1; g < 5; ++g) {
    // The size from one font, the other font's glyph in between, then the
    // data from the first.
    const UINT other = 5 - g;
    const auto size = static_cast<DWORD>(expected[g].size());
    ASSERT_EQ(GetGlyphOutlineW(dcs[0], g, kNative, &gm, 0, nullptr, &kIdentity), size);
    EXPECT_EQ(records(dcs[1], other), expected[other]) << other;
    std::vector<std::uint8_t> data(size);
    EXPECT_EQ(GetGlyphOutlineW(dcs[0], g, kNative, &gm, size, data.data(), &kIdentity), size);
    EXPECT_EQ(data, expected[g]) << g;
  }
  EXPECT_EQ(SelectObject(dcs[0], previous[0]), fonts[0]);
  EXPECT_TRUE(DeleteObject(fonts[0]));
  EXPECT_EQ(records(dcs[1], 4), expected[4]);
  EXPECT_TRUE(RemoveFontMemResourceEx(r));
  EXPECT_EQ(records(dcs[1], 3), expected[3]);
  EXPECT_EQ(SelectObject(dcs[1], previous[1]), fonts[1]);
  EXPECT_TRUE(DeleteObject(fonts[1]));
  EXPECT_EQ(ReleaseDC(nullptr, dcs[0]), 1);
  EXPECT_EQ(ReleaseDC(nullptr, dcs[1]), 1);
  EXPECT_EQ(KorvGlyphs::FaceOpenCount(), opens + 1);
}

TEST(GlyphLayerLookup, FontsOutliveTheirResource) {
  const Bytes bytes = FontWithGlyphs(u"Outliving Face", 5);
  HANDLE r = Install(bytes);
  ASSERT_NE(r, nullptr);
  const LOGFONTW lf = LogFont(u"Outliving Face");
  HFONT font = CreateFontIndirectW(&lf);
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(RemoveFontMemResourceEx(r));
  HDC dc = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, font);
  ASSERT_NE(previous, nullptr);
  GLYPHMETRICS gm{};
  EXPECT_EQ(GetGlyphOutlineW(dc, 4, kNative, &gm, 0, nullptr, &kIdentity), 16u * 2 + 2 * (4 + 3 * 8));
  EXPECT_EQ(SelectObject(dc, previous), font);
  EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
  EXPECT_TRUE(DeleteObject(font));
  SetLastError(0);
  EXPECT_FALSE(DeleteObject(font));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(GlyphLayerLookup, BadFontBytesAndArgumentsInstallNothing) {
  const std::size_t before = KorvGlyphs::InstalledMemoryFontCount();
  Bytes junk(200, 0x5A);
  Bytes truncated = HandWrittenFont();
  truncated.resize(20);
  DWORD installed = 9;
  for (Bytes* b : {&junk, &truncated}) {
    SetLastError(0);
    EXPECT_EQ(AddFontMemResourceEx(b->data(), static_cast<DWORD>(b->size()), nullptr, &installed), nullptr);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(installed, 0u);
  }
  SetLastError(0);
  EXPECT_EQ(AddFontMemResourceEx(junk.data(), 0, nullptr, &installed), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(AddFontMemResourceEx(junk.data(), 10, nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(&junk)), nullptr);
  EXPECT_EQ(KorvGlyphs::InstalledMemoryFontCount(), before);
}

OUTLINETEXTMETRICW Metrics(const Bytes& font, const std::u16string& family, UINT& size) {
  CSelectedFont f(font, family);
  OUTLINETEXTMETRICW otm{};
  size = 0;
  if (!f.Ok()) {
    ADD_FAILURE() << "font not created";
    return otm;
  }
  size = GetOutlineTextMetricsW(f.Dc(), 0, nullptr);
  if (size != 0) {
    EXPECT_EQ(GetOutlineTextMetricsW(f.Dc(), size, &otm), size);
  }
  return otm;
}

TEST(GlyphLayerMetrics, AscentAndDescentFromTypoValuesOrHhea) {
  struct SCase {
    std::size_t os2Length;
    int ascent;
    int descent;
  } cases[] = {
      {96, 1500, -500},  // OS/2 typo values
      {78, 1500, -500},  // the smallest OS/2 holding them
      {68, 1800, -400},  // too short: hhea
      {0, 1800, -400},   // no OS/2: hhea
  };
  for (const SCase& c : cases) {
    auto tables = KorvTest::TrueTypeTables(HandWrittenGlyphs(), u"Metric Face", c.os2Length);
    if (c.os2Length >= 78) {
      KorvTest::PutBE16(tables[0].data, 68, 1500);
      KorvTest::PutBE16(tables[0].data, 70, 0x10000 - 500);
    }
    UINT size = 0;
    const OUTLINETEXTMETRICW otm = Metrics(KorvTest::BuildFont(tables), u"Metric Face", size);
    EXPECT_EQ(size, sizeof(OUTLINETEXTMETRICW)) << c.os2Length;
    EXPECT_EQ(otm.otmSize, sizeof(OUTLINETEXTMETRICW));
    EXPECT_EQ(otm.otmEMSquare, 2048u);
    EXPECT_EQ(otm.otmAscent, c.ascent) << c.os2Length;
    EXPECT_EQ(otm.otmDescent, c.descent) << c.os2Length;
  }
}

TEST(GlyphLayerMetrics, TheTestHookAnswersZero) {
  const Bytes font = HandWrittenFont();
  CSelectedFont f(font, u"Korv Test");
  ASSERT_TRUE(f.Ok());
  KorvGlyphs::SetOutlineTextMetricsAnswerZero(true);
  SetLastError(0);
  EXPECT_EQ(GetOutlineTextMetricsW(f.Dc(), 0, nullptr), 0u);
  EXPECT_NE(GetLastError(), 0u);
  KorvGlyphs::SetOutlineTextMetricsAnswerZero(false);
  EXPECT_NE(GetOutlineTextMetricsW(f.Dc(), 0, nullptr), 0u);
}

// Every glyph of an installed font: the records' points span the metrics' box,
// the record kinds suit the font's curves and the exact area equals the area
// of FreeType's own decomposition.
void CheckWholeFont(const char* path, const std::u16string& family, unsigned expectedGlyphs, unsigned curveKind) {
  const Bytes bytes = ReadFile(path);
  if (bytes.empty()) GTEST_SKIP() << "font not installed: " << path;
  CSelectedFont f(bytes, family);
  ASSERT_TRUE(f.Ok());
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
  ASSERT_EQ(static_cast<unsigned>(face->num_glyphs), expectedGlyphs);
  unsigned curves = 0;
  for (unsigned g = 0; g < expectedGlyphs; ++g) {
    GLYPHMETRICS gm{};
    const auto polygons = Decode(f.Outline(g, gm));
    ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE), 0);
    const FT_Outline& outline = face->glyph->outline;
    EXPECT_EQ(gm.gmCellIncX, face->glyph->advance.x) << g;
    if (polygons.empty()) continue;
    EXPECT_EQ(polygons.size(), static_cast<std::size_t>(outline.n_contours)) << g;
    double xMin = 1e9, yMin = 1e9, xMax = -1e9, yMax = -1e9;
    auto grow = [&](SPt p) {
      xMin = std::min(xMin, p.x), yMin = std::min(yMin, p.y), xMax = std::max(xMax, p.x), yMax = std::max(yMax, p.y);
    };
    for (const SPolygon& polygon : polygons) {
      grow(polygon.start);
      for (const SRecord& r : polygon.records) {
        if (r.type != TT_PRIM_LINE) {
          ++curves;
          EXPECT_EQ(r.type, curveKind) << g;
        }
        for (SPt p : r.points) grow(p);
      }
    }
    EXPECT_EQ(xMin, gm.gmptGlyphOrigin.x) << g;
    EXPECT_EQ(yMax, gm.gmptGlyphOrigin.y) << g;
    EXPECT_EQ(xMax - xMin, gm.gmBlackBoxX) << g;
    EXPECT_EQ(yMax - yMin, gm.gmBlackBoxY) << g;
    const double expected = KorvTest::FreeTypeOutlineArea(outline);
    EXPECT_NEAR(DecodedArea(polygons), expected, 1e-9 * std::max(1.0, std::fabs(expected))) << g;
  }
  EXPECT_GT(curves, 0u);
  GLYPHMETRICS gm{};
  EXPECT_EQ(GetGlyphOutlineW(f.Dc(), expectedGlyphs, kNative, &gm, 0, nullptr, &kIdentity), 0u);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

TEST(GlyphLayerInstalledFonts, DejaVuSansGivesQuadraticRecords) {
  CheckWholeFont(KORV_DEJAVU_SANS_FILE, u"DejaVu Sans", 6253, TT_PRIM_QSPLINE);
}

TEST(GlyphLayerInstalledFonts, NimbusSansGivesCubicRecords) {
  CheckWholeFont(KORV_NIMBUS_SANS_FILE, u"Nimbus Sans", 855, TT_PRIM_CSPLINE);
}

// Fonts of one installed face share its glyph slot. Threads that fetch at the
// same time, each through its own font and device context, in orders of their
// own and by both the size-then-data calls and one data call into a buffer
// that holds the bound, get the records and metrics one thread alone gets.
TEST(GlyphLayerThreads, ConcurrentFetchesOnOneFaceGiveTheOutlinesOfOneThread) {
  const Bytes bytes = ReadFile(KORV_DEJAVU_SANS_FILE);
  if (bytes.empty()) GTEST_SKIP() << "font not installed: " << KORV_DEJAVU_SANS_FILE;
  CSelectedFont single(bytes, u"DejaVu Sans");
  ASSERT_TRUE(single.Ok());
  constexpr UINT kGlyphs = 700;
  std::vector<std::vector<std::uint8_t>> expected(kGlyphs);
  std::vector<GLYPHMETRICS> expectedMetrics(kGlyphs);
  for (UINT g = 0; g < kGlyphs; ++g) expected[g] = single.Outline(g, expectedMetrics[g]);

  constexpr unsigned kThreads = 4;
  std::vector<unsigned> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const LOGFONTW lf = LogFont(u"DejaVu Sans");
      HFONT font = CreateFontIndirectW(&lf);
      HDC dc = GetDC(nullptr);
      HGDIOBJ previous = font != nullptr && dc != nullptr ? SelectObject(dc, font) : nullptr;
      if (previous == nullptr) {
        failures[t] = kGlyphs;
      } else {
        std::vector<std::uint32_t> room(4096);
        for (unsigned round = 0; round < 3; ++round) {
          for (UINT k = 0; k < kGlyphs; ++k) {
            const UINT g = (k * 7 + t * 131 + round * 59) % kGlyphs;
            GLYPHMETRICS gm{};
            std::vector<std::uint8_t> data;
            if ((k + t) % 2 == 0) {
              const DWORD size = GetGlyphOutlineW(dc, g, kNative, &gm, 0, nullptr, &kIdentity);
              if (size != GDI_ERROR && size != 0) {
                data.resize(size);
                if (GetGlyphOutlineW(dc, g, kNative, &gm, size, data.data(), &kIdentity) != size) data.clear();
              }
            } else {
              const DWORD size = GetGlyphOutlineW(dc, g, kNative, &gm, static_cast<DWORD>(4 * room.size()),
                                                  room.data(), &kIdentity);
              if (size != GDI_ERROR) {
                const auto* first = reinterpret_cast<const std::uint8_t*>(room.data());
                data.assign(first, first + size);
              }
            }
            const GLYPHMETRICS& e = expectedMetrics[g];
            if (data != expected[g] || gm.gmBlackBoxX != e.gmBlackBoxX || gm.gmBlackBoxY != e.gmBlackBoxY ||
                gm.gmptGlyphOrigin.x != e.gmptGlyphOrigin.x || gm.gmptGlyphOrigin.y != e.gmptGlyphOrigin.y ||
                gm.gmCellIncX != e.gmCellIncX || gm.gmCellIncY != e.gmCellIncY) {
              ++failures[t];
            }
          }
        }
        SelectObject(dc, previous);
      }
      if (dc != nullptr) ReleaseDC(nullptr, dc);
      if (font != nullptr) DeleteObject(font);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (unsigned t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0u) << "thread " << t;
}

// ---- GDI+ stand-ins ----

// GDI+ started for the life of a test.
class CGdiplusRun {
 public:
  CGdiplusRun() {
    Gdiplus::GdiplusStartupInput input;
    status_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr);
  }
  ~CGdiplusRun() {
    if (status_ == Gdiplus::Ok) Gdiplus::GdiplusShutdown(token_);
  }
  CGdiplusRun(const CGdiplusRun&) = delete;
  CGdiplusRun& operator=(const CGdiplusRun&) = delete;
  bool Ok() const { return status_ == Gdiplus::Ok; }

 private:
  ULONG_PTR token_ = 0;
  Gdiplus::Status status_ = Gdiplus::GenericError;
};

// A private collection holding one font, with the families it gives.
class CCollection {
 public:
  explicit CCollection(const Bytes& bytes) {
    EXPECT_EQ(Gdiplus::GdipNewPrivateFontCollection(&collection_), Gdiplus::Ok);
    addStatus_ = Gdiplus::GdipPrivateAddMemoryFont(collection_, bytes.data(), static_cast<INT>(bytes.size()));
  }
  ~CCollection() {
    if (collection_ != nullptr) {
      EXPECT_EQ(Gdiplus::GdipDeletePrivateFontCollection(&collection_), Gdiplus::Ok);
    }
  }
  CCollection(const CCollection&) = delete;
  CCollection& operator=(const CCollection&) = delete;

  Gdiplus::Status AddStatus() const { return addStatus_; }
  std::vector<Gdiplus::GpFontFamily*> Families() const {
    INT count = 0;
    EXPECT_EQ(Gdiplus::GdipGetFontCollectionFamilyCount(collection_, &count), Gdiplus::Ok);
    std::vector<Gdiplus::GpFontFamily*> families(static_cast<std::size_t>(count) + 1, nullptr);
    INT found = 0;
    EXPECT_EQ(Gdiplus::GdipGetFontCollectionFamilyList(collection_, count, families.data(), &found), Gdiplus::Ok);
    EXPECT_EQ(found, count);
    families.resize(static_cast<std::size_t>(found));
    return families;
  }
  Gdiplus::GpFontCollection** Handle() { return &collection_; }

 private:
  Gdiplus::GpFontCollection* collection_ = nullptr;
  Gdiplus::Status addStatus_ = Gdiplus::GenericError;
};

struct SPathString {
  Gdiplus::Status status = Gdiplus::GenericError;
  std::vector<Gdiplus::PointF> points;
  std::vector<BYTE> types;
  Gdiplus::RectF bounds{};
};

// Lays a string out as a path, as the font object's fallback does.
SPathString PathString(Gdiplus::GpFontFamily* family, const std::u16string& text, float emSize,
                       Gdiplus::RectF layout = {0, 0, 0, 0}, INT style = Gdiplus::FontStyleRegular) {
  using namespace Gdiplus;
  SPathString out;
  GpStringFormat* format = nullptr;
  GpPath* path = nullptr;
  EXPECT_EQ(GdipCreateStringFormat(0, 0, &format), Ok);
  EXPECT_EQ(GdipSetStringFormatAlign(format, StringAlignmentNear), Ok);
  EXPECT_EQ(GdipCreatePath(FillModeAlternate, &path), Ok);
  out.status = GdipAddPathString(path, text.data(), static_cast<INT>(text.size()), family, style, emSize, &layout,
                                 format);
  EXPECT_EQ(GdipGetPathWorldBounds(path, &out.bounds, nullptr, nullptr), Ok);
  INT n = 0;
  EXPECT_EQ(GdipGetPointCount(path, &n), Ok);
  if (n > 0) {
    out.points.resize(static_cast<std::size_t>(n));
    out.types.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(GdipGetPathPoints(path, out.points.data(), n), Ok);
    EXPECT_EQ(GdipGetPathTypes(path, out.types.data(), n), Ok);
    EXPECT_EQ(GdipGetPathPoints(path, out.points.data(), n - 1), InvalidParameter);
  }
  EXPECT_EQ(GdipDeletePath(path), Ok);
  EXPECT_EQ(GdipDeleteStringFormat(format), Ok);
  return out;
}

TEST(GlyphLayerGdiplus, CallsAnswerOnlyWhileStarted) {
  using namespace Gdiplus;
  EXPECT_FALSE(KorvGlyphs::GdiplusRunning());
  GpFontCollection* collection = nullptr;
  GpPath* path = nullptr;
  EXPECT_EQ(GdipNewPrivateFontCollection(&collection), GdiplusNotInitialized);
  EXPECT_EQ(GdipCreatePath(FillModeAlternate, &path), GdiplusNotInitialized);
  EXPECT_EQ(collection, nullptr);

  ULONG_PTR token = 0;
  GdiplusStartupInput input;
  input.GdiplusVersion = 2;
  EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), UnsupportedGdiplusVersion);
  input.GdiplusVersion = 1;
  KorvGlyphs::SetGdiplusStartupFails(true);
  EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), GenericError);
  KorvGlyphs::SetGdiplusStartupFails(false);
  EXPECT_FALSE(KorvGlyphs::GdiplusRunning());
  const std::uint64_t startups = KorvGlyphs::GdiplusStartupCount();
  ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
  EXPECT_NE(token, 0u);
  EXPECT_TRUE(KorvGlyphs::GdiplusRunning());
  EXPECT_EQ(KorvGlyphs::GdiplusStartupCount(), startups + 1);
  ULONG_PTR second = 0;
  ASSERT_EQ(GdiplusStartup(&second, &input, nullptr), Ok);
  EXPECT_NE(second, token);
  GdiplusShutdown(token);
  EXPECT_TRUE(KorvGlyphs::GdiplusRunning());  // the second start-up still holds

  const std::size_t objects = KorvGlyphs::GdiplusObjectCount();
  ASSERT_EQ(GdipCreatePath(FillModeWinding, &path), Ok);
  EXPECT_EQ(KorvGlyphs::GdiplusObjectCount(), objects + 1);
  EXPECT_EQ(GdipCreatePath(static_cast<GpFillMode>(2), &path), InvalidParameter);
  INT count = -1;
  GpPath* unknown = reinterpret_cast<GpPath*>(&count);
  EXPECT_EQ(GdipGetPointCount(unknown, &count), InvalidParameter);
  EXPECT_EQ(GdipGetPointCount(path, &count), Ok);
  EXPECT_EQ(count, 0);
  RectF bounds{1, 1, 1, 1};
  EXPECT_EQ(GdipGetPathWorldBounds(path, &bounds, nullptr, nullptr), Ok);
  EXPECT_EQ(bounds.Width, 0);
  EXPECT_EQ(bounds.X, 0);
  EXPECT_EQ(GdipGetPathWorldBounds(path, &bounds, reinterpret_cast<GpMatrix*>(&count), nullptr), NotImplemented);

  GdiplusShutdown(second);
  EXPECT_FALSE(KorvGlyphs::GdiplusRunning());
  EXPECT_EQ(GdipGetPointCount(path, &count), GdiplusNotInitialized);
  EXPECT_EQ(GdipDeletePath(path), Ok);  // deleting needs no running GDI+
  EXPECT_EQ(GdipDeletePath(path), InvalidParameter);
  EXPECT_EQ(KorvGlyphs::GdiplusObjectCount(), objects);
}

// A face of the hand-written glyphs whose OS/2 (when long enough) gives the
// cell values.
std::vector<KorvTest::STestTable> CellFace(std::size_t os2Length, std::uint16_t winAscent, std::uint16_t winDescent,
                                           std::size_t glyphs = 5) {
  auto g = HandWrittenGlyphs();
  g.resize(glyphs);
  auto tables = KorvTest::TrueTypeTables(g, u"Cell Face", os2Length);
  if (os2Length >= 78) {
    KorvTest::PutBE16(tables[0].data, 74, winAscent);
    KorvTest::PutBE16(tables[0].data, 76, winDescent);
  }
  return tables;
}

TEST(GlyphLayerGdiplus, OneFamilyPerFaceWithCellAscentAndDescent) {
  CGdiplusRun run;
  ASSERT_TRUE(run.Ok());
  const std::size_t objects = KorvGlyphs::GdiplusObjectCount();
  struct SCase {
    const char* what;
    Bytes font;
    std::vector<std::pair<int, int>> cells;  // per family, in face order
  };
  const SCase cases[] = {
      {"OS/2 of 96 bytes: usWin values", KorvTest::BuildFont(CellFace(96, 1900, 480)), {{1900, 480}}},
      {"OS/2 of 78 bytes: usWin values", KorvTest::BuildFont(CellFace(78, 1700, 300)), {{1700, 300}}},
      {"OS/2 of 68 bytes: hhea", KorvTest::BuildFont(CellFace(68, 1700, 300)), {{1800, 400}}},
      {"no OS/2: hhea", KorvTest::BuildFont(CellFace(0, 0, 0)), {{1800, 400}}},
      {"collection: one family per face, in index order",
       KorvTest::BuildCollection({CellFace(96, 1111, 222), CellFace(0, 0, 0), CellFace(96, 1333, 444)}),
       {{1111, 222}, {1800, 400}, {1333, 444}}},
  };
  for (const SCase& c : cases) {
    CCollection collection(c.font);
    EXPECT_EQ(collection.AddStatus(), Gdiplus::Ok) << c.what;
    const auto families = collection.Families();
    ASSERT_EQ(families.size(), c.cells.size()) << c.what;
    for (std::size_t i = 0; i < families.size(); ++i) {
      Gdiplus::UINT16 ascent = 0, descent = 0;
      EXPECT_EQ(Gdiplus::GdipGetCellAscent(families[i], Gdiplus::FontStyleRegular, &ascent), Gdiplus::Ok);
      EXPECT_EQ(Gdiplus::GdipGetCellDescent(families[i], Gdiplus::FontStyleRegular, &descent), Gdiplus::Ok);
      EXPECT_EQ(ascent, c.cells[i].first) << c.what << " " << i;
      EXPECT_EQ(descent, c.cells[i].second) << c.what << " " << i;
    }
  }
  // A clone outlives its collection; the collection's own families go with it.
  Gdiplus::GpFontFamily* clone = nullptr;
  {
    CCollection collection(KorvTest::BuildFont(CellFace(96, 1900, 480)));
    const auto families = collection.Families();
    ASSERT_EQ(families.size(), 1u);
    ASSERT_EQ(Gdiplus::GdipCloneFontFamily(families[0], &clone), Gdiplus::Ok);
    EXPECT_NE(clone, families[0]);
    EXPECT_EQ(Gdiplus::GdipDeleteFontFamily(families[0]), Gdiplus::Ok);  // left to the collection
  }
  Gdiplus::UINT16 ascent = 0;
  EXPECT_EQ(Gdiplus::GdipGetCellAscent(clone, Gdiplus::FontStyleRegular, &ascent), Gdiplus::Ok);
  EXPECT_EQ(ascent, 1900);
  const SPathString path = PathString(clone, u"x", 2048);
  EXPECT_EQ(path.status, Gdiplus::Ok);
  EXPECT_EQ(Gdiplus::GdipDeleteFontFamily(clone), Gdiplus::Ok);
  EXPECT_EQ(Gdiplus::GdipDeleteFontFamily(clone), Gdiplus::InvalidParameter);

  // Bytes FreeType opens no face of give no family.
  Bytes junk(300, 0x41);
  CCollection refused(junk);
  EXPECT_EQ(refused.AddStatus(), Gdiplus::FileNotFound);
  EXPECT_TRUE(refused.Families().empty());
  EXPECT_EQ(Gdiplus::GdipPrivateAddMemoryFont(*refused.Handle(), junk.data(), 0), Gdiplus::InvalidParameter);
  { CCollection gone(junk); }
  EXPECT_EQ(KorvGlyphs::GdiplusObjectCount(), objects + 1);  // `refused` only
}

// Glyph 0 (which every character maps to in a face without a character map):
// a square of on-curve points and a contour of off-curve points only.
Bytes PathStringFont(bool inked = true) {
  auto g = HandWrittenGlyphs();
  g[0].contours = inked ? std::vector<KorvTest::TestContour>{g[1].contours[0], g[3].contours[0]}
                        : std::vector<KorvTest::TestContour>{};
  g[0].advance = 700;
  return KorvTest::BuildFont(
      [&] {
        auto tables = KorvTest::TrueTypeTables(g, u"Path Face");
        KorvTest::PutBE16(tables[0].data, 74, 1900);
        KorvTest::PutBE16(tables[0].data, 76, 500);
        return tables;
      }());
}

// The control point of the quadratic a cubic stands for: where the tangent
// lines at its ends meet (the cubics of the layer are exact quadratics).
SPt QuadraticControl(SPt p0, SPt p1, SPt p2, SPt p3, bool* parallel = nullptr) {
  const SPt a{p1.x - p0.x, p1.y - p0.y}, b{p3.x - p2.x, p3.y - p2.y};
  const double den = b.x * a.y - b.y * a.x;
  if (parallel != nullptr) *parallel = std::fabs(den) <= 1e-5;
  if (std::fabs(den) <= 1e-5) return {(p0.x + p2.x) / 2, (p0.y + p2.y) / 2};
  const double t = ((p0.x - p2.x) * b.y - (p0.y - p2.y) * b.x) / den;
  return {p0.x + t * a.x, p0.y + t * a.y};
}

TEST(GlyphLayerGdiplus, PathStringsOfHandWrittenContours) {
  CGdiplusRun run;
  ASSERT_TRUE(run.Ok());
  CCollection collection(PathStringFont());
  const auto families = collection.Families();
  ASSERT_EQ(families.size(), 1u);

  // At the em (scale 1), from (10, 20): the baseline lies at y = 20 + 1900.
  SPathString path = PathString(families[0], u"a", 2048, {10, 20, 0, 0});
  ASSERT_EQ(path.status, Gdiplus::Ok);
  const std::vector<BYTE> squareTypes = {0, 1, 1, 0x81};
  ASSERT_EQ(path.types.size(), 4u + 1 + 12);
  EXPECT_EQ(std::vector<BYTE>(path.types.begin(), path.types.begin() + 4), squareTypes);
  const auto at = [&](std::size_t i) { return SPt{path.points[i].X, path.points[i].Y}; };
  EXPECT_EQ(at(0), (SPt{10, 1920}));
  EXPECT_EQ(at(1), (SPt{10, 1820}));
  EXPECT_EQ(at(2), (SPt{110, 1820}));
  EXPECT_EQ(at(3), (SPt{110, 1920}));
  // The off-curve contour: a start at the implied midpoint (50, 50), then four
  // quadratics as exact cubics, the last point closing the figure.
  EXPECT_EQ(path.types[4], 0);
  EXPECT_EQ(at(4), (SPt{60, 1870}));
  for (std::size_t i = 5; i < 17; ++i) EXPECT_EQ(path.types[i], i == 16 ? 0x83 : 3) << i;
  EXPECT_NEAR(at(5).x, 10 + 50 + 2.0 / 3 * 50, 1e-4);  // C1 = P0 + 2/3 (Q - P0), Q = (100, 0)
  EXPECT_NEAR(at(5).y, 1920 - (50 - 2.0 / 3 * 50), 1e-4);
  const SPt controls[] = {{100, 0}, {200, 100}, {100, 200}, {0, 100}};
  SPt p0 = at(4);
  for (std::size_t k = 0; k < 4; ++k) {
    const SPt q = QuadraticControl(p0, at(5 + 3 * k), at(6 + 3 * k), at(7 + 3 * k));
    EXPECT_NEAR(q.x, 10 + controls[k].x, 1e-4) << k;
    EXPECT_NEAR(q.y, 1920 - controls[k].y, 1e-4) << k;
    p0 = at(7 + 3 * k);
  }
  EXPECT_EQ(at(16), at(4));
  // Bounds: the ink, not the control points: the curves through the
  // midpoints reach from 25 to 175, the square from 0 to 100.
  EXPECT_FLOAT_EQ(path.bounds.X, 10);
  EXPECT_FLOAT_EQ(path.bounds.Y, 1920 - 175);
  EXPECT_FLOAT_EQ(path.bounds.Width, 175);
  EXPECT_FLOAT_EQ(path.bounds.Height, 175);

  // Two characters at half the em: the second glyph moved by half the
  // advance; a terminated string (length -1) gives the same path.
  path = PathString(families[0], u"ab", 1024);
  ASSERT_EQ(path.types.size(), 34u);
  EXPECT_EQ(at(17), (SPt{350, 950}));
  EXPECT_FLOAT_EQ(path.bounds.X, 0);
  EXPECT_FLOAT_EQ(path.bounds.Y, 950 - 87.5);
  EXPECT_FLOAT_EQ(path.bounds.Width, 350 + 87.5);
  EXPECT_FLOAT_EQ(path.bounds.Height, 87.5);
  {
    using namespace Gdiplus;
    GpPath* terminated = nullptr;
    ASSERT_EQ(GdipCreatePath(FillModeAlternate, &terminated), Ok);
    const RectF origin{0, 0, 0, 0};
    EXPECT_EQ(GdipAddPathString(terminated, u"ab", -1, families[0], FontStyleRegular, 1024, &origin, nullptr), Ok);
    INT n = 0;
    EXPECT_EQ(GdipGetPointCount(terminated, &n), Ok);
    EXPECT_EQ(n, 34);
    EXPECT_EQ(GdipAddPathString(terminated, u"a", 1, families[0], FontStyleBold, 1024, &origin, nullptr),
              FontStyleNotFound);
    EXPECT_EQ(GdipAddPathString(terminated, u"a", 1, families[0], FontStyleRegular, 0, &origin, nullptr),
              InvalidParameter);
    EXPECT_EQ(GdipAddPathString(terminated, u"a", 1, families[0], FontStyleRegular, 10, nullptr, nullptr),
              InvalidParameter);
    EXPECT_EQ(GdipGetPointCount(terminated, &n), Ok);
    EXPECT_EQ(n, 34);  // refused calls add nothing
    EXPECT_EQ(GdipDeletePath(terminated), Ok);
  }

  // A glyph without contours adds no point and leaves the zero box.
  CCollection blank(PathStringFont(false));
  path = PathString(blank.Families().at(0), u" ", 2048, {5, 5, 0, 0});
  EXPECT_EQ(path.status, Gdiplus::Ok);
  EXPECT_TRUE(path.points.empty());
  EXPECT_EQ(path.bounds.X, 0);
  EXPECT_EQ(path.bounds.Width, 0);
}

// Every character of an installed font's Unicode map laid out at the em: the
// path's figures give back FreeType's curves (each quadratic, where it is not
// degenerate, through the tangent meeting point within 1e-3 units; cubics as
// they are) and the bounds equal FreeType's exact box.
void CheckPathStrings(const char* path, bool cubic) {
  const Bytes bytes = ReadFile(path);
  if (bytes.empty()) GTEST_SKIP() << "font not installed: " << path;
  CGdiplusRun run;
  ASSERT_TRUE(run.Ok());
  CCollection collection(bytes);
  const auto families = collection.Families();
  ASSERT_EQ(families.size(), 1u);
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  ASSERT_NE(os2, nullptr);
  Gdiplus::UINT16 cellAscent = 0, cellDescent = 0;
  EXPECT_EQ(Gdiplus::GdipGetCellAscent(families[0], Gdiplus::FontStyleRegular, &cellAscent), Gdiplus::Ok);
  EXPECT_EQ(Gdiplus::GdipGetCellDescent(families[0], Gdiplus::FontStyleRegular, &cellDescent), Gdiplus::Ok);
  EXPECT_EQ(cellAscent, os2->usWinAscent);
  EXPECT_EQ(cellDescent, os2->usWinDescent);
  const double ascent = cellAscent;
  const auto em = static_cast<float>(face->units_per_EM);

  // FreeType's curves in decomposition order (y up): start, controls, end.
  // Coordinates are doubled for the walk (so implied midpoints stay exact)
  // and halved back.
  struct SCurves {
    SPt current{};
    std::vector<std::vector<SPt>> curves;
  };
  FT_Outline_Funcs funcs{};
  funcs.shift = 1;
  funcs.move_to = [](const FT_Vector* to, void* u) {
    static_cast<SCurves*>(u)->current = {to->x / 2.0, to->y / 2.0};
    return 0;
  };
  funcs.line_to = funcs.move_to;
  funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* u) {
    auto& s = *static_cast<SCurves*>(u);
    const SPt e{to->x / 2.0, to->y / 2.0};
    s.curves.push_back({s.current, {c->x / 2.0, c->y / 2.0}, e});
    s.current = e;
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
    auto& s = *static_cast<SCurves*>(u);
    const SPt e{to->x / 2.0, to->y / 2.0};
    s.curves.push_back({s.current, {c1->x / 2.0, c1->y / 2.0}, {c2->x / 2.0, c2->y / 2.0}, e});
    s.current = e;
    return 0;
  };

  std::size_t checked = 0, characters = 0;
  FT_UInt glyph = 0;
  for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0; code = FT_Get_Next_Char(face, code, &glyph)) {
    if (code > 0xFFFF) continue;
    ++characters;
    const std::u16string text(1, static_cast<char16_t>(code));
    const SPathString p = PathString(families[0], text, em);
    ASSERT_EQ(p.status, Gdiplus::Ok) << code;
    ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE), 0);
    FT_Outline& outline = face->glyph->outline;
    SCurves curves;
    FT_Outline_Decompose(&outline, &funcs, &curves);
    // The path's curves, back in y-up design units.
    std::vector<std::vector<SPt>> got;
    std::size_t figures = 0;
    SPt previous{};
    for (std::size_t i = 0; i < p.types.size(); ++i) {
      const SPt pt{p.points[i].X, ascent - p.points[i].Y};
      const int type = p.types[i] & 7;
      if (type == 0) ++figures;
      if (type == 3) {
        ASSERT_LT(i + 2, p.types.size());
        const SPt c1{p.points[i].X, ascent - p.points[i].Y}, c2{p.points[i + 1].X, ascent - p.points[i + 1].Y},
            e{p.points[i + 2].X, ascent - p.points[i + 2].Y};
        got.push_back({previous, c1, c2, e});
        previous = e;
        i += 2;
        continue;
      }
      previous = pt;
    }
    ASSERT_EQ(figures, static_cast<std::size_t>(outline.n_contours)) << code;
    ASSERT_EQ(got.size(), curves.curves.size()) << code;
    for (std::size_t k = 0; k < got.size(); ++k) {
      const auto& g = got[k];
      const auto& c = curves.curves[k];
      if (cubic) {
        for (int j = 1; j < 4; ++j) {
          EXPECT_NEAR(g[j].x, c[j].x, 1e-3) << code;
          EXPECT_NEAR(g[j].y, c[j].y, 1e-3) << code;
        }
        continue;
      }
      // A quadratic whose control lies on its chord is a line: its cubic has
      // parallel end tangents and no single meeting point.
      const SPt q = c[1];
      const double turn = (q.x - c[0].x) * (c[2].y - c[0].y) - (q.y - c[0].y) * (c[2].x - c[0].x);
      if (turn == 0) continue;
      const SPt back = QuadraticControl(g[0], g[1], g[2], g[3]);
      // Path points are floats, rounded by up to half a unit in the last
      // place (2^-13 below 4096); a nearly straight quadratic magnifies that
      // by 1 / sin of its turn, so it is held to that bound where it exceeds
      // 1e-3 (turns of about 14 degrees and less).
      const double l1 = std::hypot(q.x - c[0].x, q.y - c[0].y), l2 = std::hypot(c[2].x - q.x, c[2].y - q.y);
      const double sine = std::fabs((q.x - c[0].x) * (c[2].y - q.y) - (q.y - c[0].y) * (c[2].x - q.x)) / (l1 * l2);
      const double tolerance = std::max(1e-3, 4 * std::ldexp(1.0, -13) / sine);
      EXPECT_NEAR(back.x, q.x, tolerance) << code << " curve " << k;
      EXPECT_NEAR(back.y, q.y, tolerance) << code << " curve " << k;
      ++checked;
    }
    if (outline.n_points == 0) {
      EXPECT_EQ(p.bounds.Width, 0) << code;
      continue;
    }
    FT_Matrix fine{4096 << 16, 0, 0, 4096 << 16};
    FT_Outline_Transform(&outline, &fine);
    FT_BBox box{};
    FT_Outline_Get_BBox(&outline, &box);
    EXPECT_NEAR(p.bounds.X, box.xMin / 4096.0, 1e-3) << code;
    EXPECT_NEAR(p.bounds.X + p.bounds.Width, box.xMax / 4096.0, 1e-3) << code;
    EXPECT_NEAR(p.bounds.Y, ascent - box.yMax / 4096.0, 1e-3) << code;
    EXPECT_NEAR(p.bounds.Y + p.bounds.Height, ascent - box.yMin / 4096.0, 1e-3) << code;
  }
  EXPECT_GT(characters, 500u);
  if (!cubic) {
    EXPECT_GT(checked, 10000u);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

TEST(GlyphLayerGdiplusInstalledFonts, DejaVuSansQuadraticsComeBack) { CheckPathStrings(KORV_DEJAVU_SANS_FILE, false); }

TEST(GlyphLayerGdiplusInstalledFonts, NimbusSansCubicsStayAsTheyAre) { CheckPathStrings(KORV_NIMBUS_SANS_FILE, true); }

// The segments a reader makes of decoded records: a move to each polygon's
// start, a line per line point, n - 1 quadratic curves per spline of n points
// (to the midpoint of two controls, the last to the spline's last point) and
// a close, after a line back to the start when the polygon drew nothing.
struct SSegmentsRead {
  std::vector<float> values;
  std::vector<std::uint8_t> types;
  std::size_t lastMove = static_cast<std::size_t>(-1);
  unsigned kinds = 0;
  bool cubic = false;
};

SSegmentsRead ReadSegments(const std::vector<SPolygon>& polygons) {
  using namespace KorvGlyphs;
  SSegmentsRead out;
  const auto put = [&out](SPt p) {
    out.values.push_back(static_cast<float>(p.x));
    out.values.push_back(static_cast<float>(p.y));
  };
  for (const SPolygon& polygon : polygons) {
    out.lastMove = out.values.size();
    put(polygon.start);
    out.types.push_back(kGlyphSegmentMove);
    const std::size_t move = out.types.size();
    out.kinds |= 1u << kGlyphSegmentMove;
    for (const SRecord& r : polygon.records) {
      if (r.type == TT_PRIM_LINE) {
        for (SPt p : r.points) put(p), out.types.push_back(kGlyphSegmentLine);
      } else if (r.type == TT_PRIM_QSPLINE) {
        for (std::size_t i = 0; i + 1 < r.points.size(); ++i) {
          put(r.points[i]);
          const SPt next = r.points[i + 1];
          put(i + 2 == r.points.size() ? next : SPt{(r.points[i].x + next.x) / 2, (r.points[i].y + next.y) / 2});
          out.types.push_back(kGlyphSegmentQuadratic);
          out.kinds |= 1u << kGlyphSegmentQuadratic;
        }
      } else {
        out.cubic = true;
      }
    }
    if (out.types.size() == move) put(polygon.start), out.types.push_back(kGlyphSegmentLine);
    out.types.push_back(kGlyphSegmentClose);
    out.kinds |= (1u << kGlyphSegmentLine) | (1u << kGlyphSegmentClose);
  }
  return out;
}

// Every glyph of the font (and a few past its count) as segments equals its
// records read back, with the records' metrics; the room given grows to what
// an outline needs and keeps what it had.
void CheckSegmentsOfEveryGlyph(const CSelectedFont& f, UINT glyphs) {
  std::vector<float> values(3, -1.0f);
  std::vector<std::uint8_t> types;
  for (UINT g = 0; g < glyphs + 2; ++g) {
    GLYPHMETRICS expectedMetrics{};
    const SSegmentsRead expected = ReadSegments(Decode(f.Outline(g, expectedMetrics)));
    ASSERT_FALSE(expected.cubic) << g;
    // Another glyph of the font asked, so this one is loaded anew.
    GLYPHMETRICS other{};
    f.Outline(g == 0 ? 1 : 0, other);
    GLYPHMETRICS gm{1, 2, {3, 4}, 5, 6};
    KorvGlyphs::SGlyphSegments segments;
    segments.valueCount = 77;
    ASSERT_EQ(KorvGlyphs::GetGlyphOutlineSegments(f.Dc(), g, &gm, values, types, segments), 1) << g;
    EXPECT_EQ(std::memcmp(&gm, &expectedMetrics, sizeof gm), 0) << g;
    ASSERT_EQ(segments.valueCount, expected.values.size()) << g;
    ASSERT_EQ(segments.typeCount, expected.types.size()) << g;
    ASSERT_LE(segments.valueCount, values.size()) << g;
    ASSERT_LE(segments.typeCount, types.size()) << g;
    EXPECT_TRUE(std::equal(expected.values.begin(), expected.values.end(), values.begin())) << g;
    EXPECT_TRUE(std::equal(expected.types.begin(), expected.types.end(), types.begin())) << g;
    EXPECT_EQ(segments.lastMove, expected.lastMove) << g;
    EXPECT_EQ(segments.kinds, expected.kinds) << g;
  }
}

// Glyph 1 one on-curve point; 2 one control; 3 two controls; 4 controls
// around on-curve points, starting and ending off the curve; 5 a contour of
// lines beside one of a control and a point; 6 glyph 4 moved past 16 bits
// (clamped values).
std::vector<STestGlyph> EdgeContourGlyphs() {
  std::vector<STestGlyph> g(7);
  g[1].contours = {{{10, 20, true}}};
  g[2].contours = {{{30, 40, false}}};
  g[3].contours = {{{0, 0, false}, {101, 51, false}}};
  g[4].contours = {{{0, 10, false}, {5, 100, true}, {50, 150, false}, {99, 151, false}, {150, 3, true},
                    {149, -77, false}, {75, -99, false}}};
  g[5].contours = {{{0, 0, true}, {0, 10, true}, {10, 10, true}}, {{20, 20, false}, {30, 21, true}}};
  g[6].components = {{4, 32700, -32700}};
  return g;
}

TEST(GlyphLayerSegments, EveryGlyphIsItsRecordsReadBack) {
  const Bytes handWritten = HandWrittenFont();
  CSelectedFont a(handWritten, u"Korv Test");
  ASSERT_TRUE(a.Ok());
  CheckSegmentsOfEveryGlyph(a, 5);
  const Bytes edges = KorvTest::BuildFont(KorvTest::TrueTypeTables(EdgeContourGlyphs(), u"Korv Edges"));
  CSelectedFont b(edges, u"Korv Edges");
  ASSERT_TRUE(b.Ok());
  CheckSegmentsOfEveryGlyph(b, 7);
  const Bytes dejaVu = ReadFile(KORV_DEJAVU_SANS_FILE);
  if (dejaVu.empty()) GTEST_SKIP() << "font not installed: " << KORV_DEJAVU_SANS_FILE;
  CSelectedFont c(dejaVu, u"DejaVu Sans");
  ASSERT_TRUE(c.Ok());
  CheckSegmentsOfEveryGlyph(c, 6253);
}

// A glyph with cubic curves gives no segments: its records are built then,
// and the records call takes them without loading the glyph again. Records
// already built for a glyph are left to that call as well.
TEST(GlyphLayerSegments, CubicOutlinesAndBuiltRecordsAreLeftToTheRecordsCall) {
  const Bytes nimbus = ReadFile(KORV_NIMBUS_SANS_FILE);
  if (nimbus.empty()) GTEST_SKIP() << "font not installed: " << KORV_NIMBUS_SANS_FILE;
  CSelectedFont f(nimbus, u"Nimbus Sans");
  ASSERT_TRUE(f.Ok());
  std::vector<float> values;
  std::vector<std::uint8_t> types;
  int left = 0, given = 0;
  for (UINT g = 0; g < 400; ++g) {
    GLYPHMETRICS expectedMetrics{};
    const std::vector<std::uint8_t> records = f.Outline(g, expectedMetrics);
    const SSegmentsRead expected = ReadSegments(Decode(records));
    GLYPHMETRICS other{};
    f.Outline(g + 1, other);
    GLYPHMETRICS gm{};
    KorvGlyphs::SGlyphSegments segments;
    const std::uint64_t loads = KorvGlyphs::GlyphLoadCount();
    const int answer = KorvGlyphs::GetGlyphOutlineSegments(f.Dc(), g, &gm, values, types, segments);
    EXPECT_EQ(KorvGlyphs::GlyphLoadCount(), loads + 1) << g;
    if (expected.cubic) {
      ++left;
      ASSERT_EQ(answer, 0) << g;
      EXPECT_EQ(segments.valueCount, 0u) << g;
      EXPECT_EQ(segments.typeCount, 0u) << g;
      EXPECT_EQ(segments.lastMove, static_cast<std::size_t>(-1)) << g;
      std::vector<std::uint8_t> data(records.size() + 8);
      EXPECT_EQ(GetGlyphOutlineW(f.Dc(), g, kNative, &gm, static_cast<DWORD>(data.size()), data.data(), &kIdentity),
                records.size())
          << g;
      EXPECT_EQ(KorvGlyphs::GlyphLoadCount(), loads + 1) << g;
      EXPECT_TRUE(std::equal(records.begin(), records.end(), data.begin())) << g;
      EXPECT_EQ(std::memcmp(&gm, &expectedMetrics, sizeof gm), 0) << g;
    } else {
      ++given;
      ASSERT_EQ(answer, 1) << g;
      EXPECT_EQ(segments.typeCount, expected.types.size()) << g;
      EXPECT_TRUE(std::equal(expected.values.begin(), expected.values.end(), values.begin())) << g;
    }
  }
  EXPECT_GT(left, 100);
  EXPECT_GT(given, 0);

  GLYPHMETRICS gm{};
  KorvGlyphs::SGlyphSegments segments;
  ASSERT_NE(GetGlyphOutlineW(f.Dc(), 36, kNative, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
  const std::uint64_t loads = KorvGlyphs::GlyphLoadCount();
  EXPECT_EQ(KorvGlyphs::GetGlyphOutlineSegments(f.Dc(), 36, &gm, values, types, segments), 0);
  EXPECT_EQ(KorvGlyphs::GlyphLoadCount(), loads);
}

TEST(GlyphLayerSegments, FailuresLeaveTheirLastError) {
  const Bytes font = HandWrittenFont();
  CSelectedFont f(font, u"Korv Test");
  ASSERT_TRUE(f.Ok());
  HDC bare = GetDC(nullptr);
  int notADc = 0;
  const struct {
    const char* what;
    HDC dc;
    bool metrics;
    DWORD error;
  } cases[] = {{"no metrics", f.Dc(), false, ERROR_INVALID_PARAMETER},
               {"null dc", nullptr, true, ERROR_INVALID_HANDLE},
               {"unknown dc", &notADc, true, ERROR_INVALID_HANDLE},
               {"no font selected", bare, true, ERROR_INVALID_HANDLE}};
  for (const auto& c : cases) {
    std::vector<float> values;
    std::vector<std::uint8_t> types;
    KorvGlyphs::SGlyphSegments segments;
    segments.typeCount = 9;
    GLYPHMETRICS gm{};
    SetLastError(0);
    EXPECT_EQ(KorvGlyphs::GetGlyphOutlineSegments(c.dc, 1, c.metrics ? &gm : nullptr, values, types, segments), -1)
        << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    EXPECT_EQ(segments.typeCount, 0u) << c.what;
  }
  ReleaseDC(nullptr, bare);
}

}  // namespace
