// The glyph layer: memory fonts, lookup by family name, outline text metrics
// and native outlines, read back by a decoder written here.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestFontBuilder.h"
#include "com/LastError.h"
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

// The same area from FreeType's own decomposition of the outline. FreeType
// rounds implied midpoints to whole units, so coordinates are doubled first
// (keeping the midpoints exact) and the area divided by 4.
double FreeTypeArea(const FT_Outline& outline) {
  struct SState {
    SPt start{}, current{};
    double area = 0;
    bool open = false;
  } s;
  FT_Outline_Funcs f{};
  f.move_to = [](const FT_Vector* to, void* u) {
    auto& st = *static_cast<SState*>(u);
    if (st.open) st.area += Cross(st.current, st.start) / 2;
    st.start = st.current = {double(to->x), double(to->y)};
    st.open = true;
    return 0;
  };
  f.line_to = [](const FT_Vector* to, void* u) {
    auto& st = *static_cast<SState*>(u);
    const SPt e{double(to->x), double(to->y)};
    st.area += Cross(st.current, e) / 2;
    st.current = e;
    return 0;
  };
  f.conic_to = [](const FT_Vector* c0, const FT_Vector* to, void* u) {
    auto& st = *static_cast<SState*>(u);
    const SPt c{double(c0->x), double(c0->y)}, e{double(to->x), double(to->y)};
    st.area += (Cross(st.current, c) + Cross(c, e)) / 3 + Cross(st.current, e) / 6;
    st.current = e;
    return 0;
  };
  f.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
    auto& st = *static_cast<SState*>(u);
    const SPt a = st.current, b{double(c1->x), double(c1->y)}, c{double(c2->x), double(c2->y)},
              d{double(to->x), double(to->y)};
    st.area += (6 * Cross(a, b) + 3 * Cross(a, c) + Cross(a, d) + 3 * Cross(b, c) + 3 * Cross(b, d) +
                6 * Cross(c, d)) / 20;
    st.current = d;
    return 0;
  };
  f.shift = 1;
  FT_Outline_Decompose(const_cast<FT_Outline*>(&outline), &f, &s);
  if (s.open) s.area += Cross(s.current, s.start) / 2;
  return s.area / 4;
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
  if (size != 0) EXPECT_EQ(GetOutlineTextMetricsW(f.Dc(), size, &otm), size);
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
    const double expected = FreeTypeArea(outline);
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

}  // namespace
