// Glyph placement: the transform from font units to the page and the next
// origin, upright, sideways and right to left, with the bold and italic
// simulations, through both the outline and the placement operations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FontTestStreams.h"
#include "IFontBuffer.h"
#include "SGlyphIndex.h"
#include "TestFontBuilder.h"
#include "glyphs/Glyphs.h"

using namespace KorvTest;
using Korv::IFontBuffer;

namespace {

// Builds small TrueType and CFF fonts in memory, opens them with CreateFontBuffer and checks where
// single glyphs land on the page. Each row of Cases() becomes a glyph record through GlyphOf and
// goes to both GetGlyphOutline and GetGlyphPlacement, which have to agree on the result code, the
// glyph's position and the next origin. The expected numbers are built from the metrics set here,
// so a change to a test glyph or a metric changes them too. Further tests cover null arguments,
// unmapped characters, glyph indices out of range, the path-string route and a face without glyph
// boxes.
constexpr double kUnitsPerEm = 2048;
// Appears as m21 in the upright italic cases: a point h font units above the baseline moves right
// by 0.34 * h * s, and points on the baseline stay put.
constexpr double kShear = 0.34;
// The typo pair spans 1600 + 448 = 2048 units, exactly one em, while the hhea pair spans 2200. At
// em 100 a sideways advance is thus 100 from OS/2 but about 107.42 from hhea, which shows which
// table was used.
constexpr std::int16_t kTypoAscender = 1600;
constexpr std::int16_t kTypoDescender = -448;
constexpr double kHheaAscender = 1800;  // TestFontBuilder's hhea
constexpr double kHheaDescender = -400;
// Differs from both the typo and the hhea span, so an advance of 2400 / 2048 em can only have come
// from vmtx.
constexpr std::uint16_t kAdvanceHeight = 2400;

// Glyph 1 a box 200..800 wide with advance 1000, glyph 2 a space of advance
// 500, glyph 3 ink wholly left of the origin (-500..-100), advance 300.
std::vector<STestGlyph> PlacementGlyphs() {
  // Glyph 0 is a 500 by 500 box. Being inked, it lets a test tell the fallback for an unmapped
  // character from a glyph that draws nothing.
  std::vector<STestGlyph> g(4);
  g[0].contours = {{{0, 0, true}, {0, 500, true}, {500, 500, true}, {500, 0, true}}};
  g[1].contours = {{{200, 0, true}, {200, 1400, true}, {800, 1400, true}, {800, 0, true}}};
  g[1].advance = 1000;
  g[1].leftSideBearing = 200;
  g[2].advance = 500;
  g[3].contours = {{{-500, 0, true}, {-500, 700, true}, {-100, 700, true}, {-100, 0, true}}};
  g[3].advance = 300;
  g[3].leftSideBearing = -500;
  return g;
}

// WithVmtx and WithoutOs2 each change one source of vertical metrics relative to Plain.
enum class EFace { Plain, WithVmtx, WithoutOs2, Cff };

Bytes PlacementFace(EFace kind) {
  if (kind == EFace::Cff) return BuildFont(CffFlaggedTables(4), 0x4F54544F);
  std::vector<STestTable> tables =
      TrueTypeTables(PlacementGlyphs(), u"Placement Face", kind == EFace::WithoutOs2 ? 0 : 96);
  // FindTable gives null for the face built without OS/2, which leaves that face with its hhea
  // metrics alone.
  if (Bytes* os2 = FindTable(tables, "OS/2")) SetTypoMetrics(*os2, kTypoAscender, kTypoDescender);
  // The delta is 1 - 0x41 = -64, so 'A' maps to glyph 1, 'B' to 2 and 'C' to 3. No code reaches
  // glyph 0 through this segment.
  SetTable(tables, "cmap", CmapTable({{3, 1, CmapFormat4({{0x41, 0x43, static_cast<std::int16_t>(1 - 0x41), {}}})}}));
  if (kind == EFace::WithVmtx) {
    AddVerticalMetrics(tables, {{kAdvanceHeight, 100}, {kAdvanceHeight, 100}, {kAdvanceHeight, 0},
                                {kAdvanceHeight, 100}});
  }
  return BuildFont(tables);
}

// m holds m11, m12, m21, m22, dx, dy, so a font point (px, py) lands at x = m11 * px + m21 * py +
// dx and y = m12 * px + m22 * py + dy. Font y grows upwards and page y downwards, hence the
// negative m22 of the upright cases.
struct SExpected {
  double m[6];
  double next[2];
};

struct SPlacementCase {
  const char* name;
  EFace face;
  bool rightToLeft, sideways, bold, italic;
  double em;
  // The glyph: by index (character 0) or by character.
  int index;
  char16_t character;
  // The advance and both offsets are in hundredths of the em, not in font units or page units. An
  // advance of 50 at em 12 moves the next origin by 50 * 12 / 100 = 6.
  float advance;  // < 0: not given
  float u, v;
  HRESULT expected;
  SExpected result;
};

constexpr float kOriginX = 100;
constexpr float kOriginY = 200;

// Expected values, written out from the placement rules with s = em / 2048,
// b1 = em / 100 and b2 = em / 50.
std::vector<SPlacementCase> Cases() {
  const double x = kOriginX, y = kOriginY;
  auto s = [](double em) { return em / kUnitsPerEm; };
  std::vector<SPlacementCase> cases;
  {
    const double e = 12;
    cases.push_back({"upright", EFace::Plain, false, false, false, false, e, 1, 0, -1, 0, 0, S_OK,
                     {{s(e), 0, 0, -s(e), x, y}, {x + 1000 * s(e), y}}});
    // Expects the same numbers as the row above, since 'A' maps to glyph 1.
    cases.push_back({"upright by character", EFace::Plain, false, false, false, false, e, -1, u'A', -1, 0, 0, S_OK,
                     {{s(e), 0, 0, -s(e), x, y}, {x + 1000 * s(e), y}}});
    // A positive u moves the glyph right and a positive v moves it up: 10 hundredths of em 12 are
    // 1.2, giving (101.2, 198.8). The offsets leave the next origin alone, which is 100 + 6.
    cases.push_back({"given advance and offsets", EFace::Plain, false, false, false, false, e, 1, 0, 50, 10, 10, S_OK,
                     {{s(e), 0, 0, -s(e), 101.2, 198.8}, {106, y}}});
    cases.push_back({"italic", EFace::Plain, false, false, false, true, e, 1, 0, -1, 0, 0, S_OK,
                     {{s(e), 0, kShear * s(e), -s(e), x, y}, {x + 1000 * s(e), y}}});
    // Right to left, the origin is the right end of the advance, so the glyph is drawn from the
    // next origin: 100 - 5.859375 = 94.140625 for both.
    cases.push_back({"right to left", EFace::Plain, true, false, false, false, e, 1, 0, -1, 0, 0, S_OK,
                     {{s(e), 0, 0, -s(e), x - 1000 * s(e), y}, {x - 1000 * s(e), y}}});
    // The glyph still steps back by the font's own advance of 5.859375; the given 50 sets only the
    // next origin, 100 - 6 = 94. The u offset changes sign here and the v offset does not.
    cases.push_back({"right to left, given advance and offsets", EFace::Plain, true, false, false, false, e, 1, 0, 50,
                     10, 10, S_OK, {{s(e), 0, 0, -s(e), x - 1000 * s(e) - 1.2, 198.8}, {94, y}}});
  }
  {
    const double e = 100;
    // Here b1 = 1 and b2 = 2. The ink moves right and up by 1 and the advance grows by 2, so the
    // next x is 100 + 48.828125 + 2 = 150.828125.
    cases.push_back({"bold with ink", EFace::Plain, false, false, true, false, e, 1, 0, -1, 0, 0, S_OK,
                     {{s(e), 0, 0, -s(e), x + 1, y - 1}, {x + 1000 * s(e) + 2, y}}});
    cases.push_back({"bold without ink", EFace::Plain, false, false, true, false, e, 2, 0, -1, 0, 0, S_OK,
                     {{s(e), 0, 0, -s(e), x, y}, {x + 500 * s(e), y}}});
    // A given advance is taken as it is, without the extra 2, but the ink is still shifted.
    cases.push_back({"bold with a given advance", EFace::Plain, false, false, true, false, e, 1, 0, 50, 0, 0, S_OK,
                     {{s(e), 0, 0, -s(e), x + 1, y - 1}, {x + 50, y}}});
    // Ink that ends left of the origin gets the shift but no wider advance: the next x is 100 +
    // 300 * s = 114.6484375.
    cases.push_back({"bold, ink left of the origin", EFace::Plain, false, false, true, false, e, 3, 0, -1, 0, 0, S_OK,
                     {{s(e), 0, 0, -s(e), x + 1, y - 1}, {x + 300 * s(e), y}}});
    // The upward shift of 1 is sheared as well, so the x shift is 1 + 0.34 * 1 = 1.34.
    cases.push_back({"bold italic", EFace::Plain, false, false, true, true, e, 1, 0, -1, 0, 0, S_OK,
                     {{s(e), 0, kShear * s(e), -s(e), x + 1.34, y - 1}, {x + 1000 * s(e) + 2, y}}});
    // The step back uses the widened advance and the shift of 1 is then added: 100 - 50.828125 + 1
    // = 50.171875, which is the next origin plus 1.
    cases.push_back({"bold right to left", EFace::Plain, true, false, true, false, e, 1, 0, -1, 0, 0, S_OK,
                     {{s(e), 0, 0, -s(e), x - 1 - 1000 * s(e), y - 1}, {x - 1000 * s(e) - 2, y}}});
    // As in the row above, with the sheared shift: -2 + 1.34 = -0.66.
    cases.push_back({"bold italic right to left", EFace::Plain, true, false, true, true, e, 1, 0, -1, 0, 0, S_OK,
                     {{s(e), 0, kShear * s(e), -s(e), x - 0.66 - 1000 * s(e), y - 1}, {x - 1000 * s(e) - 2, y}}});
    // The advance is not widened here, so the 2 taken off in the other bold right-to-left rows is
    // given back and the net shift is +1.
    cases.push_back({"bold right to left, ink left of the origin", EFace::Plain, true, false, true, false, e, 3, 0, -1,
                     0, 0, S_OK, {{s(e), 0, 0, -s(e), x - 1 + 2 - 300 * s(e), y - 1}, {x - 300 * s(e), y}}});
    // Sideways: the advance runs up the page, the top edge on the origin's
    // vertical and the advance centred on the origin.
    const double asc = kTypoAscender, desc = -kTypoDescender;
    // At em 100 this gives dx = 100 + 78.125 and dy = 200 + 24.4140625. A point at the ascender,
    // py = 1600, lands at x = 100, and advance positions 0 and 1000 land 24.4140625 below and
    // above y = 200.
    cases.push_back({"sideways without vmtx", EFace::Plain, false, true, false, false, e, 1, 0, -1, 0, 0, S_OK,
                     {{0, -s(e), -s(e), 0, x + s(e) * asc, y + s(e) * 500}, {x + s(e) * (asc + desc), y}}});
    // Both signs are negative because the shift is the upright one turned with the glyph: right in
    // the glyph becomes up on the page, and up in the glyph becomes left.
    cases.push_back({"sideways bold", EFace::Plain, false, true, true, false, e, 1, 0, -1, 0, 0, S_OK,
                     {{0, -s(e), -s(e), 0, x - 1 + s(e) * asc, y - 1 + s(e) * 500},
                      {x + s(e) * (asc + desc) + 2, y}}});
    // The shear now acts along the advance, through m11. Taking half of it off dx keeps the middle
    // of the advance in place: at px = 500 the added 0.34 * s * 500 cancels the term subtracted.
    cases.push_back({"sideways italic", EFace::Plain, false, true, false, true, e, 1, 0, -1, 0, 0, S_OK,
                     {{kShear * s(e), -s(e), -s(e), 0, x + s(e) * asc - 0.5 * kShear * 1000 * s(e), y + s(e) * 500},
                      {x + s(e) * (asc + desc), y}}});
    // vmtx changes only the next origin, to 100 + 117.1875; the glyph keeps the position taken
    // from the typo ascender.
    cases.push_back({"sideways with vmtx", EFace::WithVmtx, false, true, false, false, e, 1, 0, -1, 0, 0, S_OK,
                     {{0, -s(e), -s(e), 0, x + s(e) * asc, y + s(e) * 500}, {x + kAdvanceHeight / kUnitsPerEm * e, y}}});
    cases.push_back({"sideways without OS/2", EFace::WithoutOs2, false, true, false, false, e, 1, 0, -1, 0, 0, S_OK,
                     {{0, -s(e), -s(e), 0, x + s(e) * kHheaAscender, y + s(e) * 500},
                      {x + s(e) * (kHheaAscender - kHheaDescender), y}}});
    cases.push_back({"sideways with a given advance", EFace::Plain, false, true, true, false, e, 1, 0, 30, 0, 0, S_OK,
                     {{0, -s(e), -s(e), 0, x - 1 + s(e) * asc, y - 1 + s(e) * 500}, {x + 30, y}}});
    // This combination is refused, so the row has no expected numbers and the test checks that the
    // outputs stay untouched.
    cases.push_back({"sideways right to left", EFace::Plain, true, true, false, false, e, 1, 0, -1, 0, 0, E_FAIL, {}});
  }
  return cases;
}

// The tolerance is 1e-5 absolute for values up to 1, which covers the matrix scales, and relative
// above that, such as 0.002 for a coordinate of 200.
void ExpectNear(double actual, double expected, const char* what) {
  EXPECT_LE(std::fabs(actual - expected), 1e-5 * std::max(1.0, std::fabs(expected)))
      << what << ": " << actual << " vs " << expected;
}

Korv::SGlyphIndex GlyphOf(const SPlacementCase& c) {
  Korv::SGlyphIndex glyph;
  if (c.index >= 0) {
    glyph.hasIndex = 1;
    glyph.glyphIndex = c.index;
  }
  glyph.unicodeChar = c.character;
  // An advance of 0 counts as given; only a negative one leaves the choice to the font.
  if (c.advance >= 0) {
    glyph.hasAdvance = 1;
    glyph.advance = c.advance;
  }
  glyph.uOffset = c.u;
  glyph.vOffset = c.v;
  return glyph;
}

TEST(GlyphPlacement, OutlineTransformsAndNextOrigins) {
  // Holds the references for the whole test, so the raw font pointer picked for each case stays
  // valid.
  std::vector<std::pair<EFace, CComPtr<IFontBuffer>>> fonts;
  for (EFace kind : {EFace::Plain, EFace::WithVmtx, EFace::WithoutOs2}) {
    CComPtr<IFontBuffer> font;
    ASSERT_EQ(Korv::CreateFontBuffer(MakeLockStream(PlacementFace(kind)), u"8x0Korv", 0, &font), S_OK);
    fonts.emplace_back(kind, font);
  }
  for (const SPlacementCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    IFontBuffer* font = nullptr;
    for (auto& [kind, f] : fonts) {
      if (kind == c.face) font = f;
    }
    ASSERT_NE(font, nullptr);
    const Korv::SGlyphIndex glyph = GlyphOf(c);
    const float origin[2] = {kOriginX, kOriginY};
    // The nines match no expected entry, so a matrix field the call fails to write shows up in the
    // comparison.
    Korv::CTransformT<double> transform(9, 9, 9, 9, 9, 9);
    CComPtr<Korv::IPointBuffer> outline;
    // No case yields -1, so after a failed call this value proves that the output was not written.
    float next[2] = {-1, -1};
    ASSERT_EQ(font->GetGlyphOutline(c.rightToLeft, c.sideways, c.bold, c.italic, c.em, &glyph, origin, &transform,
                                    &outline, next),
              c.expected);
    double position[2] = {-1, -1};
    float placedNext[2] = {-1, -1};
    ASSERT_EQ(font->GetGlyphPlacement(c.rightToLeft, c.sideways, c.bold, c.italic, c.em, &glyph, origin, placedNext,
                                      position),
              c.expected);
    if (FAILED(c.expected)) {
      EXPECT_EQ(outline, nullptr);
      EXPECT_EQ(next[0], -1);
      EXPECT_EQ(placedNext[0], -1);
      continue;
    }
    ASSERT_NE(outline, nullptr);
    const double m[6] = {transform.m11, transform.m12, transform.m21, transform.m22, transform.dx, transform.dy};
    const char* names[6] = {"m11", "m12", "m21", "m22", "dx", "dy"};
    for (int i = 0; i < 6; ++i) ExpectNear(m[i], c.result.m[i], names[i]);
    ExpectNear(next[0], c.result.next[0], "next x");
    ExpectNear(next[1], c.result.next[1], "next y");
    // The placement from the font's own tables agrees.
    ExpectNear(position[0], c.result.m[4], "position x");
    ExpectNear(position[1], c.result.m[5], "position y");
    ExpectNear(placedNext[0], c.result.next[0], "placed next x");
    ExpectNear(placedNext[1], c.result.next[1], "placed next y");
  }
}

TEST(GlyphPlacement, NullArgumentsAndUnmappedCharacters) {
  CComPtr<IFontBuffer> font;
  ASSERT_EQ(Korv::CreateFontBuffer(MakeLockStream(PlacementFace(EFace::Plain)), u"8x1Korv", 0, &font), S_OK);
  Korv::SGlyphIndex glyph;
  glyph.unicodeChar = u'Z';  // unmapped: glyph 0
  const float origin[2] = {0, 0};
  float next[2];
  double position[2];
  Korv::CTransformT<double> transform;
  CComPtr<Korv::IPointBuffer> outline;
  EXPECT_EQ(font->GetGlyphOutline(false, false, false, false, 10, nullptr, origin, &transform, &outline, next),
            E_POINTER);
  EXPECT_EQ(font->GetGlyphOutline(false, false, false, false, 10, &glyph, nullptr, &transform, &outline, next),
            E_POINTER);
  EXPECT_EQ(font->GetGlyphOutline(false, false, false, false, 10, &glyph, origin, nullptr, &outline, next), E_POINTER);
  EXPECT_EQ(font->GetGlyphOutline(false, false, false, false, 10, &glyph, origin, &transform, nullptr, next),
            E_POINTER);
  EXPECT_EQ(font->GetGlyphOutline(false, false, false, false, 10, &glyph, origin, &transform, &outline, nullptr),
            E_POINTER);
  EXPECT_EQ(font->GetGlyphPlacement(false, false, false, false, 10, &glyph, origin, nullptr, position), E_POINTER);
  EXPECT_EQ(font->GetGlyphPlacement(false, false, false, false, 10, &glyph, origin, next, nullptr), E_POINTER);
  ASSERT_EQ(font->GetGlyphOutline(false, false, false, false, 10, &glyph, origin, &transform, &outline, next), S_OK);
  ASSERT_NE(outline, nullptr);
  EXPECT_NE(outline->GetTypeCount(), 0u) << "glyph 0, the box";
  // The outline is the cached object: asking again hands out the same one.
  CComPtr<Korv::IPointBuffer> again;
  ASSERT_EQ(font->GetGlyphOutline(false, false, false, false, 10, &glyph, origin, &transform, &again, next), S_OK);
  EXPECT_EQ(again.p, outline.p);
  // A glyph index past the glyph count draws nothing.
  Korv::SGlyphIndex missing;
  // The low 16 bits give index 40 in a face of 4 glyphs. The call is expected to succeed with an
  // empty outline, and next stays at 0 even with bold on, since there is no ink to widen the
  // advance.
  missing.hasIndex = 1;
  missing.glyphIndex = 0x10000 + 40;  // the low 16 bits are used
  CComPtr<Korv::IPointBuffer> empty;
  ASSERT_EQ(font->GetGlyphOutline(false, false, true, false, 10, &missing, origin, &transform, &empty, next), S_OK);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetTypeCount(), 0u);
  EXPECT_EQ(next[0], 0);

  // A face without a character map fails a glyph given by character.
  std::vector<STestTable> tables = TrueTypeTables(PlacementGlyphs(), u"No Map");
  CComPtr<IFontBuffer> unmapped;
  ASSERT_EQ(Korv::CreateFontBuffer(MakeLockStream(BuildFont(tables)), u"8x2Korv", 0, &unmapped), S_OK);
  // TrueTypeTables adds no cmap, so the same record that fell back to glyph 0 above now gives an
  // error from both operations.
  EXPECT_EQ(unmapped->GetGlyphOutline(false, false, false, false, 10, &glyph, origin, &transform, &outline, next),
            E_FAIL);
  EXPECT_EQ(unmapped->GetGlyphPlacement(false, false, false, false, 10, &glyph, origin, next, position), E_FAIL);
}

// A face the layer gives no outline metrics for is laid out as path strings
// of characters (the layer's test hook stands in for such a face): a glyph
// given by index is laid out as a code that maps to it, and as code 0 when
// none does. The ink of a path string starts at x = 0.
TEST(GlyphPlacement, PathStringsOfGlyphsGivenByIndexLayOutTheirCharacters) {
  // The hook is a process-wide switch, so the destructor resets it even when an ASSERT leaves the
  // test early; otherwise later tests would run with it on.
  struct SHook {
    SHook() { KorvGlyphs::SetOutlineTextMetricsAnswerZero(true); }
    ~SHook() { KorvGlyphs::SetOutlineTextMetricsAnswerZero(false); }
  } hook;
  CComPtr<IFontBuffer> font;
  ASSERT_EQ(Korv::CreateFontBuffer(MakeLockStream(PlacementFace(EFace::Plain)), u"8x3Korv", 0, &font), S_OK);
  struct SCase {
    unsigned glyph;
    double width, height;  // of the ink
  };
  // Glyph 1 is reached by 'A', glyph 3 by 'C'; glyph 0 by no code.
  const SCase cases[] = {{1, 600, 1400}, {3, 400, 700}, {0, 500, 500}, {1, 600, 1400}};
  // Glyph 1 comes up again at the end to show that its answer does not change after other glyphs
  // were laid out. The sizes are the contour extents, such as 800 - 200 = 600 for its width.
  for (const SCase& c : cases) {
    Korv::SGlyphIndex glyph;
    glyph.hasIndex = 1;
    glyph.glyphIndex = c.glyph;
    const float origin[2] = {0, 0};
    float next[2];
    Korv::CTransformT<double> transform;
    CComPtr<Korv::IPointBuffer> outline;
    ASSERT_EQ(font->GetGlyphOutline(false, false, false, false, 10, &glyph, origin, &transform, &outline, next), S_OK);
    ASSERT_NE(outline, nullptr);
    // Measuring under the identity gives the box in font units, independent of the em of 10 passed
    // above.
    const Korv::CTransformT<double> identity;
    Korv::SRect box;
    ASSERT_EQ(outline->GetBounds(&identity, &box), S_OK);
    EXPECT_NEAR(box.X, 0, 1e-3) << c.glyph;
    EXPECT_NEAR(box.Width, c.width, 1e-3) << c.glyph;
    EXPECT_NEAR(box.Height, c.height, 1e-3) << c.glyph;
  }
}

TEST(GlyphPlacement, CffFaceHasNoBoxes) {
  CComPtr<IFontBuffer> font;
  ASSERT_EQ(Korv::CreateFontBuffer(MakeLockStream(PlacementFace(EFace::Cff)), u"8x3Korv", 0, &font), S_OK);
  Korv::SGlyphIndex glyph;
  glyph.hasIndex = 1;
  glyph.glyphIndex = 1;
  const float origin[2] = {kOriginX, kOriginY};
  float next[2];
  double position[2];
  // No box: no ink, so no bold shift, and no advance of the font's own.
  ASSERT_EQ(font->GetGlyphPlacement(false, false, true, false, 100, &glyph, origin, next, position), S_OK);
  // The face does carry an hmtx advance of 1000, yet the next origin stays at the start: without a
  // box that advance is not used.
  EXPECT_EQ(position[0], kOriginX);
  EXPECT_EQ(position[1], kOriginY);
  EXPECT_EQ(next[0], kOriginX);
  EXPECT_EQ(next[1], kOriginY);
  glyph.hasAdvance = 1;
  glyph.advance = 50;
  ASSERT_EQ(font->GetGlyphPlacement(false, false, true, false, 100, &glyph, origin, next, position), S_OK);
  // A given advance still works without a box: 50 hundredths of em 100 are 50.
  EXPECT_EQ(next[0], kOriginX + 50);
}

}  // namespace
