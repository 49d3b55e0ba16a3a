// Glyph runs resolved through the graphics tree's font face over the font
// object: every glyph's outline, under the transform the face gave it, covers
// FreeType's box of the glyph at the pen that FreeType's advances reach.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FontTestStreams.h"
#include "IDataFont.h"
#include "IDataFontContainer.h"
#include "IDataGlyph.h"
#include "IGraphicGlyphs.h"
#include "IGraphicsTreeFactory.h"
#include "SGlyphIndex.h"
#include "TestFontBuilder.h"
#include "atl/CComBSTR.h"

namespace {

using KorvTest::Bytes;
using namespace Korv;

// Checks whole glyph runs of real font files against FreeType as an independent reference.
// CheckRuns loads a file's bytes, gives the same bytes to FreeType and to a font container, builds
// runs by character and by index, and resolves them. Each resolved outline is measured under its
// own transform and compared with FreeType's box at a pen summed from FreeType's advances. The
// bytes have to outlive the FreeType face, which reads them in place, and ResolveGlyphs has to run
// before the outlines are read from the records.
Bytes ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// FreeType's face over the same bytes, for the reference boxes and advances.
struct SReference {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // Does not copy bytes: FT_New_Memory_Face keeps pointing into them, so the caller must keep the
  // vector alive and unchanged as long as this object.
  explicit SReference(const Bytes& bytes) {
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
    EXPECT_EQ(FT_Select_Charmap(face, FT_ENCODING_UNICODE), 0);
  }
  // The face goes first, because FT_Done_FreeType also destroys the faces that still belong to the
  // library.
  ~SReference() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }

  // The exact box in font units (the outline scaled by 4096 first, as
  // FreeType's box is in whole units of its input); false for no ink.
  bool Box(FT_UInt glyph, double box[4]) const {
    EXPECT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE), 0);
    // box is left unwritten here, so callers may read it only after true.
    if (face->glyph->outline.n_points == 0) return false;
    constexpr FT_Fixed kScale = 4096;
    // FT_Matrix entries are 16.16 fixed point, hence the shift. A coordinate of 200 becomes 819200
    // and is divided back to 200.0, while curve extremes keep a resolution of 1/4096 unit. The
    // transform changes the glyph slot in place, which is harmless as each call loads the glyph
    // anew.
    FT_Matrix scale{kScale << 16, 0, 0, kScale << 16};
    FT_Outline_Transform(&face->glyph->outline, &scale);
    FT_BBox b{};
    FT_Outline_Get_BBox(&face->glyph->outline, &b);
    box[0] = double(b.xMin) / kScale;
    box[1] = double(b.yMin) / kScale;
    box[2] = double(b.xMax) / kScale;
    box[3] = double(b.yMax) / kScale;
    return true;
  }
  double Advance(FT_UInt glyph) const {
    FT_Fixed advance = 0;
    // With FT_LOAD_NO_SCALE the advance comes back in whole font units, not in 16.16, so it needs
    // no further division.
    EXPECT_EQ(FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance), 0);
    return static_cast<double>(advance);
  }
};

struct SRunFixture {
  CComPtr<IGraphicsTreeFactory> factory;
  CComPtr<IDataFontContainer> container;
  CComPtr<IDataFont> face;
};

SRunFixture OpenFace(const Bytes& bytes, std::int32_t number) {
  SRunFixture f;
  EXPECT_EQ(CreateGraphicsTreeFactory(&f.factory), S_OK);
  CComBSTR uri(u"/Resources/Fonts/run.ttf");
  EXPECT_EQ(f.factory->CreateFontContainer(&f.container, uri, KorvTest::MakeLockStream(bytes), number), S_OK);
  if (f.container) { EXPECT_EQ(f.container->GetFont(0, &f.face), S_OK); }
  return f;
}

constexpr double kOriginX = 30;
constexpr double kOriginY = 400;

// A non-empty text wins and indices is then ignored; indices are used only when text is empty.
CComPtr<IGraphicGlyphs> MakeRun(SRunFixture& f, double em, UINT simulations, const std::u16string& text,
                                const std::vector<FT_UInt>& indices) {
  CComPtr<IGraphicGlyphs> run;
  EXPECT_EQ(f.factory->CreateGlyphs(&run), S_OK);
  CComPtr<IDataGlyph> glyphs;
  EXPECT_EQ(f.factory->CreateGlyphData(&glyphs), S_OK);
  if (!text.empty()) {
    CComBSTR value(text.c_str());
    EXPECT_EQ(glyphs->SetUnicodeString(value), S_OK);
  } else {
    std::vector<SGlyphIndex> records(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
      records[i].glyphIndex = static_cast<std::int32_t>(indices[i]);
      // Only the index is marked as given. With hasAdvance left alone, the run moves on by the
      // font's own advances, which is what the reference pen assumes.
      records[i].hasIndex = 1;
    }
    EXPECT_EQ(glyphs->SetGlyphs(records.data(), records.size()), S_OK);
  }
  EXPECT_EQ(run->SetGlyphData(glyphs), S_OK);
  EXPECT_EQ(run->SetFont(f.face), S_OK);
  EXPECT_EQ(run->SetFontRenderingEmSize(em), S_OK);
  EXPECT_EQ(run->SetStyleSimulations(simulations), S_OK);
  EXPECT_EQ(run->SetOriginX(kOriginX), S_OK);
  EXPECT_EQ(run->SetOriginY(kOriginY), S_OK);
  return run;
}

// Returns pointers into the array of the run's glyph data, not copies, so the run has to stay
// alive while they are used.
std::vector<SGlyphIndex*> Records(IGraphicGlyphs* run) {
  CComPtr<IDataGlyph> glyphs;
  EXPECT_EQ(run->GetGlyphData(&glyphs), S_OK);
  SGlyphIndex* records = nullptr;
  std::uint64_t count = 0;
  EXPECT_EQ(glyphs->GetGlyphs(&records, &count), S_OK);
  std::vector<SGlyphIndex*> out;
  for (std::uint64_t i = 0; i < count; ++i) out.push_back(records + i);
  return out;
}

void CheckRuns(const char* path, std::int32_t number) {
  const Bytes bytes = ReadFile(path);
  // A font that is not installed skips the test instead of failing it.
  if (bytes.empty()) GTEST_SKIP() << "font not installed: " << path;
  const SReference reference(bytes);
  ASSERT_NE(reference.face, nullptr);
  SRunFixture f = OpenFace(bytes, number);
  ASSERT_NE(f.face, nullptr);
  const double unitsPerEm = reference.face->units_per_EM;
  const std::u16string text = u"Quartz glyphs, vexed by jumpy fog: 0123456789 \u00e9\u00df\u00c5 ({[]}) @#%&*";
  std::vector<FT_UInt> byCharacter;
  for (char16_t c : text) byCharacter.push_back(FT_Get_Char_Index(reference.face, c));
  std::vector<FT_UInt> byIndex;
  // Takes about 40 glyphs spread over the font: with 855 glyphs the step is 21 and indices 0 to
  // 840 give 41. The lower bound of 1 keeps the loop moving for a font of fewer than 40 glyphs.
  for (FT_Long g = 0; g < reference.face->num_glyphs; g += std::max<FT_Long>(1, reference.face->num_glyphs / 40)) byIndex.push_back(static_cast<FT_UInt>(g));
  for (double em : {2048.0, 12.0}) {
    for (bool indexed : {false, true}) {
      SCOPED_TRACE(testing::Message() << "em " << em << (indexed ? ", by index" : ", by character"));
      const std::vector<FT_UInt>& glyphsOfRun = indexed ? byIndex : byCharacter;
      CComPtr<IGraphicGlyphs> run = MakeRun(f, em, 0, indexed ? u"" : text, byIndex);
      ASSERT_EQ(run->ResolveGlyphs(), S_OK);
      const std::vector<SGlyphIndex*> records = Records(run);
      // Holds by character because every character of the text is a single UTF-16 unit, giving one
      // record each.
      ASSERT_EQ(records.size(), glyphsOfRun.size());
      const double s = em / unitsPerEm;
      double pen = kOriginX;
      int inkedGlyphs = 0;
      for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(records[i]->outline);
        CComPtr<IPointBuffer> geometry;
        ASSERT_EQ(records[i]->outline->GetGeometry(&geometry), S_OK);
        double box[4];
        const bool inked = reference.Box(glyphsOfRun[i], box);
        // Glyphs such as the space must resolve to an outline object too, but to one without any
        // points.
        EXPECT_EQ(geometry->GetTypeCount() != 0, inked);
        if (inked) {
          ++inkedGlyphs;
          const CTransformT<double> placement = records[i]->outline->GetTransform();
          SRect r;
          ASSERT_EQ(geometry->GetBounds(&placement, &r), S_OK);
          // The pens are summed in float by the face; allow for that.
          const double tolerance = 1e-3 * s + 2e-7 * std::fabs(pen) * 4;
          // The tolerance is a thousandth of a font unit plus 8e-7 of the pen position, so at a
          // pen of 1000 the second part is 0.0008.
          EXPECT_NEAR(r.X, pen + s * box[0], tolerance);
          EXPECT_NEAR(r.X + r.Width, pen + s * box[2], tolerance);
          // Page y grows downwards, so the top of the rectangle comes from yMax, box[3], and the
          // bottom from yMin.
          EXPECT_NEAR(r.Y, kOriginY - s * box[3], tolerance);
          EXPECT_NEAR(r.Y + r.Height, kOriginY - s * box[1], tolerance);
        }
        // Runs for glyphs without ink as well, since a space still moves the pen for those after
        // it.
        pen += s * reference.Advance(glyphsOfRun[i]);
      }
      // Keeps the test from passing on runs where hardly any box was compared.
      EXPECT_GT(inkedGlyphs, 8);
    }
  }
  // Bold, italic and bold italic runs resolve too.
  for (UINT simulations : {1u, 2u, 3u}) {
    SCOPED_TRACE(simulations);
    CComPtr<IGraphicGlyphs> run = MakeRun(f, 12, simulations, text, {});
    EXPECT_EQ(run->ResolveGlyphs(), S_OK);
    // Only success and the presence of an outline are checked here, as the reference boxes know
    // nothing of the simulations.
    for (SGlyphIndex* record : Records(run)) EXPECT_TRUE(record->outline);
  }
}

TEST(GlyphRun, DejaVuSansRunsCoverFreeTypesBoxes) { CheckRuns(KORV_DEJAVU_SANS_FILE, 11); }

TEST(GlyphRun, NimbusSansRunsCoverFreeTypesBoxes) { CheckRuns(KORV_NIMBUS_SANS_FILE, 12); }

}  // namespace
