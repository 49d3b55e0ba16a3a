// The glyph layer's native records built straight from FreeType outlines that
// no face gives (contour ends that lie, control kinds that switch at every
// point), and the handles the layer remembers or keeps for reuse.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TestFontBuilder.h"
#include "com/LastError.h"
#include "glyphs/Glyphs.h"
#include "glyphs/NativeOutline.h"

namespace {

struct SDecoded {
  std::size_t polygons = 0;
  std::size_t records = 0;
  std::size_t points = 0;  // record points, starts not counted
  bool consistent = true;  // every size and count lies within the data
};

// Walks the records by their published layout.
SDecoded Decode(const std::uint8_t* data, std::size_t size) {
  SDecoded d;
  std::size_t p = 0;
  while (p < size) {
    std::uint32_t cb = 0, type = 0;
    if (size - p < 16) return d.consistent = false, d;
    std::memcpy(&cb, data + p, 4);
    std::memcpy(&type, data + p + 4, 4);
    if (cb < 16 || cb > size - p || type != TT_POLYGON_TYPE) return d.consistent = false, d;
    ++d.polygons;
    std::size_t q = p + 16;
    while (q < p + cb) {
      std::uint16_t count = 0;
      std::memcpy(&count, data + q + 2, 2);
      if (q + 4 + 8u * count > p + cb) return d.consistent = false, d;
      ++d.records;
      d.points += count;
      q += 4 + 8u * count;
    }
    p += cb;
  }
  return d;
}

// An outline slot over the given arrays, as FreeType would leave it loaded.
struct SSlot {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;
  FT_GlyphSlotRec slot{};

  SSlot(std::vector<FT_Vector> p, std::vector<char> t, std::vector<short> c)
      : points(std::move(p)), tags(std::move(t)), contours(std::move(c)) {
    slot.format = FT_GLYPH_FORMAT_OUTLINE;
    slot.outline.n_points = static_cast<short>(points.size());
    slot.outline.n_contours = static_cast<short>(contours.size());
    slot.outline.points = points.data();
    slot.outline.tags = tags.data();
    slot.outline.contours = contours.data();
  }
};

TEST(GlyphLayerNativeRecords, ContourEndsThatLieStopTheOutlineWithinItsPoints) {
  const std::vector<FT_Vector> square = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
  const std::vector<char> on(4, FT_CURVE_TAG_ON);
  const struct {
    const char* what;
    std::vector<short> contours;
    std::size_t polygons;
  } cases[] = {
      {"second end past the points", {1, 40}, 1},
      {"second end before the first", {2, 1}, 1},
      {"first end negative", {-3, 3}, 0},
      {"first end past the points", {4}, 0},
      {"ends as given", {1, 3}, 2},
  };
  for (const auto& c : cases) {
    SSlot s(square, on, c.contours);
    std::vector<std::uint32_t> storage;
    GLYPHMETRICS gm{};
    const std::size_t length = KorvGlyphsDetail::BuildNativeOutlineInto(&s.slot, gm, storage);
    ASSERT_LE(length, 4 * storage.size()) << c.what;
    const SDecoded d = Decode(reinterpret_cast<const std::uint8_t*>(storage.data()), length);
    EXPECT_TRUE(d.consistent) << c.what;
    EXPECT_EQ(d.polygons, c.polygons) << c.what;
    // The box takes every point, whatever the contours say.
    EXPECT_EQ(gm.gmBlackBoxX, 100u) << c.what;
    EXPECT_EQ(gm.gmBlackBoxY, 100u) << c.what;
  }
}

// Controls that switch between conic and cubic at every point end a record
// and add an implied midpoint at each: the most a contour can write. Storage
// given too small (or grown for a short glyph before) must grow for it.
TEST(GlyphLayerNativeRecords, ControlsSwitchingKindAtEveryPointFitTheirRoom) {
  for (const std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{3000}}) {
    std::vector<FT_Vector> points(n);
    std::vector<char> tags(n);
    for (std::size_t i = 0; i < n; ++i) {
      points[i] = {static_cast<FT_Pos>(i % 97) * 10, static_cast<FT_Pos>(i % 89) * 10};
      tags[i] = (i % 2 == 0) ? FT_CURVE_TAG_CONIC : FT_CURVE_TAG_CUBIC;
    }
    SSlot s(points, tags, {static_cast<short>(n - 1)});
    for (const std::size_t given : {std::size_t{0}, std::size_t{1}, std::size_t{12}}) {
      std::vector<std::uint32_t> storage(given, 0xDEADBEEFu);
      GLYPHMETRICS gm{};
      const std::size_t length = KorvGlyphsDetail::BuildNativeOutlineInto(&s.slot, gm, storage);
      ASSERT_LE(length, 4 * storage.size()) << n;
      const SDecoded d = Decode(reinterpret_cast<const std::uint8_t*>(storage.data()), length);
      EXPECT_TRUE(d.consistent) << n;
      EXPECT_EQ(d.polygons, 1u) << n;
      // One record per control; each holds its control and the midpoint (or,
      // for the last, the start) after it.
      EXPECT_EQ(d.records, n) << n;
      EXPECT_EQ(d.points, 2 * n) << n;
      // The vector form gives the same bytes.
      std::vector<std::uint8_t> bytes;
      KorvGlyphsDetail::BuildNativeOutline(&s.slot, gm, bytes);
      ASSERT_EQ(bytes.size(), length) << n;
      EXPECT_EQ(std::memcmp(bytes.data(), storage.data(), length), 0) << n;
    }
  }
}

// Records written in place, into room of exactly the bound, are the bytes the
// kept storage gets, and nothing past the bound is touched: for contour ends
// that lie, every control kind (the unknown kind 3 included), coordinates
// past the 16-bit clamp and contours of one point.
TEST(GlyphLayerNativeRecords, RecordsWrittenInPlaceStayWithinTheBound) {
  const struct {
    const char* what;
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
  } cases[] = {
      {"square", {{0, 0}, {0, 100}, {100, 100}, {100, 0}}, {1, 1, 1, 1}, {3}},
      {"conic runs and a lying end", {{0, 0}, {50, 80}, {100, 0}, {60, -40}, {20, -30}}, {1, 0, 1, 0, 0}, {4, 40}},
      {"every kind", {{0, 0}, {10, 10}, {20, 0}, {30, 10}, {40, 0}, {50, 10}, {60, 0}, {70, 10}},
       {0, 2, 3, 1, 2, 2, 1, 3}, {2, 7}},
      {"past the clamp", {{-70000, 0}, {0, 90000}, {40000, -5}}, {1, 0, 1}, {2}},
      {"one-point contours", {{5, 5}, {6, 6}, {7, 7}}, {0, 1, 2}, {0, 1, 2}},
      {"no contours", {{5, 5}}, {1}, {}},
  };
  for (const auto& c : cases) {
    SSlot s(c.points, c.tags, c.contours);
    std::vector<std::uint32_t> kept;
    GLYPHMETRICS keptMetrics{};
    const std::size_t length = KorvGlyphsDetail::BuildNativeOutlineInto(&s.slot, keptMetrics, kept);
    const std::size_t bound = KorvGlyphsDetail::NativeOutlineBound(&s.slot);
    ASSERT_EQ(bound % 4, 0u) << c.what;
    ASSERT_LE(length, bound) << c.what;
    std::vector<std::uint32_t> room(bound / 4 + 4, 0xDEADBEEFu);
    GLYPHMETRICS metrics{};
    ASSERT_EQ(KorvGlyphsDetail::BuildNativeOutlineAt(&s.slot, metrics, room.data()), length) << c.what;
    EXPECT_TRUE(std::equal(room.begin(), room.begin() + length / 4, kept.begin())) << c.what;
    EXPECT_EQ(std::memcmp(&metrics, &keptMetrics, sizeof metrics), 0) << c.what;
    for (std::size_t k = bound / 4; k < room.size(); ++k) EXPECT_EQ(room[k], 0xDEADBEEFu) << c.what;
  }
  // The worst case for the room: controls switching kind at every point.
  std::vector<FT_Vector> points(501);
  std::vector<char> tags(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i] = {static_cast<FT_Pos>(i), static_cast<FT_Pos>(i % 7)};
    tags[i] = (i % 2 == 0) ? FT_CURVE_TAG_CONIC : FT_CURVE_TAG_CUBIC;
  }
  SSlot s(points, tags, {100, 101, 500});
  const std::size_t bound = KorvGlyphsDetail::NativeOutlineBound(&s.slot);
  std::vector<std::uint32_t> room(bound / 4 + 1, 0xDEADBEEFu);
  GLYPHMETRICS metrics{};
  EXPECT_LE(KorvGlyphsDetail::BuildNativeOutlineAt(&s.slot, metrics, room.data()), bound);
  EXPECT_EQ(room.back(), 0xDEADBEEFu);
}

// Contours of on-curve points and conic controls, as every TrueType contour
// is, and contours where a cubic control comes after them: the record kinds
// and point counts of each (L line, Q quadratic, C cubic), and for the
// quadratic ones every point in walk order, with the start again after a
// last run of controls. A contour whose cubic control comes late must give
// what the walk of every kind gives, with nothing left of a partial write.
TEST(GlyphLayerNativeRecords, OnCurveAndConicRunsMakeTheirRecords) {
  const struct {
    const char* tags;  // per point: 1 on the curve, 0 conic, 2 cubic
    const char* records;
  } cases[] = {
      {"1111", "L3"},         {"1010", "Q2 Q2"},     {"10011", "Q3 L1"},   {"0110", "Q2 L1 Q2"},
      {"0111", "Q2 L1"},      {"1", ""},             {"0", "Q2"},          {"0000", "Q5"},
      {"1101101", "L1 Q2 L1 Q2"},                 {"1101112", "L1 Q2 L2 C2"},
      {"1120", "L1 C2 Q2"},   {"12210", "C3 Q2"},
  };
  for (const auto& c : cases) {
    const std::size_t n = std::strlen(c.tags);
    std::vector<FT_Vector> points(n);
    std::vector<char> tags(n);
    bool quadratic = true;
    for (std::size_t i = 0; i < n; ++i) {
      points[i] = {static_cast<FT_Pos>(10 * i + 3), static_cast<FT_Pos>((7 * i) % 50)};
      tags[i] = static_cast<char>(c.tags[i] == '1' ? FT_CURVE_TAG_ON
                                                    : (c.tags[i] == '0' ? FT_CURVE_TAG_CONIC : FT_CURVE_TAG_CUBIC));
      quadratic = quadratic && c.tags[i] != '2';
    }
    SSlot s(points, tags, {static_cast<short>(n - 1)});
    std::vector<std::uint32_t> words;
    GLYPHMETRICS gm{};
    const std::size_t length = KorvGlyphsDetail::BuildNativeOutlineInto(&s.slot, gm, words);
    ASSERT_GE(length, 16u) << c.tags;
    ASSERT_EQ(words[0], length) << c.tags;
    const FT_Vector start = {static_cast<FT_Pos>(static_cast<std::int32_t>(words[2]) / 65536),
                             static_cast<FT_Pos>(static_cast<std::int32_t>(words[3]) / 65536)};
    std::string records;
    std::vector<FT_Vector> walked;
    for (std::size_t w = 4; w < length / 4;) {
      const std::uint32_t type = words[w] & 0xFFFF, count = words[w] >> 16;
      if (!records.empty()) records += ' ';
      records += type == TT_PRIM_LINE ? 'L' : (type == TT_PRIM_QSPLINE ? 'Q' : 'C');
      records += std::to_string(count);
      for (std::uint32_t k = 0; k < count; ++k) {
        walked.push_back({static_cast<FT_Pos>(static_cast<std::int32_t>(words[w + 1 + 2 * k]) / 65536),
                          static_cast<FT_Pos>(static_cast<std::int32_t>(words[w + 2 + 2 * k]) / 65536)});
      }
      w += 1 + 2 * std::size_t{count};
    }
    EXPECT_EQ(records, c.records) << c.tags;
    if (!quadratic) continue;
    // The points after the start in order, then the start when a run of
    // controls is last.
    std::vector<FT_Vector> expected;
    const bool firstOn = c.tags[0] == '1', lastOn = c.tags[n - 1] == '1';
    const std::size_t from = firstOn ? 1 : 0, to = (!firstOn && lastOn) ? n - 1 : n;
    for (std::size_t i = from; i < to; ++i) expected.push_back(points[i]);
    if (to > from && c.tags[to - 1] == '0') expected.push_back(start);
    ASSERT_EQ(walked.size(), expected.size()) << c.tags;
    for (std::size_t i = 0; i < walked.size(); ++i) {
      EXPECT_EQ(walked[i].x, expected[i].x) << c.tags << " point " << i;
      EXPECT_EQ(walked[i].y, expected[i].y) << c.tags << " point " << i;
    }
  }
}

// A TrueType face's records take the control box from the slot's metrics:
// loaded unscaled, every glyph of a hand-made face (empty, one point, only
// controls, negative, composites past the 16-bit clamp) and of DejaVu Sans
// gives the same records and metrics as the box of its points.
TEST(GlyphLayerNativeRecords, TrueTypeBoxFromTheSlotIsTheBoxOfThePoints) {
  std::vector<KorvTest::STestGlyph> g(9);
  g[1].contours = {{{0, 0, true}, {0, 1000, true}, {1000, 1000, true}, {1000, 0, true}}};
  g[2].contours = {{{-40, -7, false}, {0, 1000, false}, {1000, 1000, false}, {1000, -900, false}}};
  g[3].contours = {{{0, 0, false}, {100, 900, false}, {500, 1000, true}, {900, 300, false}, {1000, 0, true}},
                   {{5, 5, true}},
                   {{7, 9, true}, {20, 30, false}}};
  g[4].contours = {{{-300, -200, true}}};
  g[5].components = {{1, 30000, 0}, {3, -30000, 20000}};
  g[6].components = {{2, 32000, -32000}, {4, -32000, 32000}};
  g[7].components = {{6, 20000, 20000}};
  g[8].contours = {{{1, 1, false}, {2, 1001, false}, {1003, 998, false}, {999, 7, true}, {-301, -5, false}}};
  std::vector<KorvTest::Bytes> fonts = {KorvTest::BuildFont(KorvTest::TrueTypeTables(g, u"Box Face"))};
  if (FILE* file = std::fopen(KORV_DEJAVU_SANS_FILE, "rb")) {
    KorvTest::Bytes bytes;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    fonts.push_back(std::move(bytes));
  }
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (std::size_t f = 0; f < fonts.size(); ++f) {
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(library, fonts[f].data(), static_cast<FT_Long>(fonts[f].size()), 0, &face), 0);
    for (FT_Long glyph = 0; glyph < face->num_glyphs; ++glyph) {
      const std::string what = "font " + std::to_string(f) + " glyph " + std::to_string(glyph);
      ASSERT_EQ(FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE), 0) << what;
      const std::size_t bound = KorvGlyphsDetail::NativeOutlineBound(face->glyph);
      std::vector<std::uint32_t> fromPoints(bound / 4 + 1), fromSlot(bound / 4 + 1);
      GLYPHMETRICS pointsMetrics{}, slotMetrics{};
      const std::size_t length = KorvGlyphsDetail::BuildNativeOutlineAt(face->glyph, pointsMetrics, fromPoints.data());
      ASSERT_EQ(KorvGlyphsDetail::BuildNativeOutlineAt(face->glyph, slotMetrics, fromSlot.data(), true), length)
          << what;
      EXPECT_TRUE(std::equal(fromPoints.begin(), fromPoints.begin() + length / 4, fromSlot.begin())) << what;
      EXPECT_EQ(std::memcmp(&pointsMetrics, &slotMetrics, sizeof slotMetrics), 0) << what;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
}

// Released device contexts are kept for reuse and the last context and font
// found are remembered: neither may make a released or deleted handle work.
// More contexts released than are kept for reuse: those kept and those freed
// are refused alike, whichever context was used last, and every context
// taken again works and starts with the stock font.
TEST(GlyphLayerHandles, ContextsPastTheKeptOnesAreRefusedOnceReleased) {
  const KorvTest::Bytes bytes =
      KorvTest::BuildFont(KorvTest::TrueTypeTables({KorvTest::STestGlyph{}}, u"Many Contexts"));
  DWORD installed = 0;
  HANDLE resource =
      AddFontMemResourceEx(const_cast<std::uint8_t*>(bytes.data()), static_cast<DWORD>(bytes.size()), nullptr, &installed);
  ASSERT_NE(resource, nullptr);
  LOGFONTW lf{};
  const std::u16string name = u"Many Contexts";
  std::copy(name.begin(), name.end(), lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  ASSERT_NE(font, nullptr);
  for (int round = 0; round < 2; ++round) {
    std::vector<HDC> dcs;
    for (int i = 0; i < 9; ++i) {
      dcs.push_back(GetDC(nullptr));
      ASSERT_NE(dcs.back(), nullptr);
      // Taken again or new, a context holds the stock font until one is selected.
      EXPECT_EQ(GetOutlineTextMetricsW(dcs.back(), 0, nullptr), 0u) << round << " " << i;
    }
    for (HDC dc : dcs) ASSERT_NE(SelectObject(dc, font), nullptr);
    // Released out of the order used; the one used last goes in the middle.
    const int order[] = {3, 0, 8, 5, 1, 7, 2, 6, 4};
    for (int k = 0; k < 9; ++k) {
      EXPECT_EQ(ReleaseDC(nullptr, dcs[order[k]]), 1) << round << " " << k;
      EXPECT_EQ(ReleaseDC(nullptr, dcs[order[k]]), 0) << round << " " << k;
    }
    for (int k = 0; k < 9; ++k) {
      SetLastError(0);
      EXPECT_EQ(SelectObject(dcs[order[k]], font), nullptr) << round << " " << k;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << round << " " << k;
      EXPECT_EQ(GetOutlineTextMetricsW(dcs[order[k]], 0, nullptr), 0u) << round << " " << k;
    }
  }
  EXPECT_EQ(DeleteObject(font), 1);
  EXPECT_EQ(RemoveFontMemResourceEx(resource), 1);
}

TEST(GlyphLayerHandles, ReleasedContextsAndDeletedFontsStayRefused) {
  const KorvTest::Bytes bytes =
      KorvTest::BuildFont(KorvTest::TrueTypeTables({KorvTest::STestGlyph{}}, u"Handle Face"));
  DWORD installed = 0;
  HANDLE resource =
      AddFontMemResourceEx(const_cast<std::uint8_t*>(bytes.data()), static_cast<DWORD>(bytes.size()), nullptr, &installed);
  ASSERT_NE(resource, nullptr);
  LOGFONTW lf{};
  const std::u16string name = u"Handle Face";
  std::copy(name.begin(), name.end(), lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  ASSERT_NE(font, nullptr);
  const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GLYPHMETRICS gm{};
  constexpr UINT kNative = GGO_NATIVE | GGO_GLYPH_INDEX;

  for (int round = 0; round < 3; ++round) {
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    ASSERT_NE(SelectObject(dc, font), nullptr);
    EXPECT_NE(GetOutlineTextMetricsW(dc, 0, nullptr), 0u);
    EXPECT_NE(GetGlyphOutlineW(dc, 0, kNative, &gm, 0, nullptr, &identity), GDI_ERROR);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    // The context just used is the one remembered: it must still be refused.
    SetLastError(0);
    EXPECT_EQ(GetGlyphOutlineW(dc, 0, kNative, &gm, 0, nullptr, &identity), GDI_ERROR);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SelectObject(dc, font), nullptr);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0);
  }
  // A context taken again starts with the stock font, not the last one.
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetOutlineTextMetricsW(dc, 0, nullptr), 0u);
  ASSERT_NE(SelectObject(dc, font), nullptr);
  EXPECT_NE(GetOutlineTextMetricsW(dc, 0, nullptr), 0u);
  // The font remembered is deleted: the context holding it fails from then on.
  EXPECT_EQ(DeleteObject(font), 1);
  SetLastError(0);
  EXPECT_EQ(GetGlyphOutlineW(dc, 0, kNative, &gm, 0, nullptr, &identity), GDI_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(DeleteObject(font), 0);
  EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
  EXPECT_EQ(RemoveFontMemResourceEx(resource), 1);
}

}  // namespace
