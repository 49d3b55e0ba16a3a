// The tree text of path and glyph nodes: geometry segments, stroke settings,
// fills and colours, glyph records with their outlines.
#include <string>

#include "CTreeDump.h"
#include "ColorTestSupport.h"
#include "PathStrokeTestSupport.h"
#include "SGlyphIndex.h"

namespace Korv::Testing {
namespace {

// Builds one tree holding a path node and a glyph node and compares its whole dump with a literal
// text. The inherited fixture supplies the factory and the cache, profile and converter that the
// colour needs. One colour object is handed to the stroke, the path and the glyphs, so the text
// also shows how sharing is written. The data objects are filled first, then the navigator hangs
// the nodes under the root, and the dump walks from that navigator.
class TreeDumpData : public ColorMatchedTest {};

TEST_F(TreeDumpData, PathsStrokesGlyphsAndColours) {
  CComPtr<IGraphicRoot> root;
  ASSERT_EQ(factory->CreateRoot(&root), S_OK);
  CComPtr<IGraphicPath> path;
  ASSERT_EQ(factory->CreatePath(&path), S_OK);
  ASSERT_EQ(path->SetSnapsToDevicePixels(true), S_OK);
  // The flags show up as marks on the segment letter: not filled gives "M!", not stroked gives
  // "L-". The closing 0 is the fill rule, printed as evenodd.
  CComPtr<IDataPath> data = MakeDataPath(
      factory, MakeGeometry(0, {{SegmentMove | SegmentNotFilled, {0, 0}},
                                {SegmentLine, {4, 0}},
                                {SegmentLine | SegmentNotStroked, {4, 2.5}},
                                {SegmentCBez, {1, 1, 2, 2, 3, 3}},
                                {SegmentClose, {}}}),
      0);
  ASSERT_EQ(path->SetData(data), S_OK);
  CComPtr<IDataStroke> stroke;
  ASSERT_EQ(factory->CreateStroke(&stroke), S_OK);
  ASSERT_EQ(stroke->SetThickness(2), S_OK);
  // The same number means different things per setting: 2 prints as join=round here and as
  // end=square for the cap below.
  ASSERT_EQ(stroke->SetLineJoin(2), S_OK);
  ASSERT_EQ(stroke->SetEndLineCap(2), S_OK);
  const double dashes[] = {1, 0.5};
  ASSERT_EQ(stroke->SetDashArray(dashes, 2), S_OK);
  CComPtr<IColorMatchedColor> color;
  ASSERT_EQ(factory->CreateColorMatchedColor(cache, defaultUri, defaultProfile, converter, &color), S_OK);
  // The dump prints these bytes in memory order, 10203080, without swapping blue and red.
  const unsigned char bgra[4] = {0x10, 0x20, 0x30, 0x80};
  const SPixelFormat format = Format(4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::BGR);
  ASSERT_EQ(color->SetColor(bgra, 4, &format), S_OK);
  ASSERT_EQ(color->AddProfile(defaultUri, defaultProfile), S_OK);
  ASSERT_EQ(stroke->SetColor(color), S_OK);
  ASSERT_EQ(path->SetStroke(stroke), S_OK);
  ASSERT_EQ(path->SetColor(color), S_OK);

  CComPtr<IGraphicGlyphs> glyphs;
  ASSERT_EQ(factory->CreateGlyphs(&glyphs), S_OK);
  ASSERT_EQ(glyphs->SetFontRenderingEmSize(12), S_OK);
  ASSERT_EQ(glyphs->SetOriginX(10), S_OK);
  ASSERT_EQ(glyphs->SetBidiLevel(1), S_OK);
  CComPtr<IDataGlyph> run;
  ASSERT_EQ(factory->CreateGlyphData(&run), S_OK);
  CComBSTR text(u"Hi");
  ASSERT_EQ(run->SetUnicodeString(text), S_OK);
  SGlyphIndex record;
  // Both code units of "Hi" belong to one glyph, hence cluster=2:1.
  record.codeUnitCount = 2;
  record.glyphIndex = 43;
  record.hasIndex = 1;
  const SRect unit(0, 0, 1, 1);
  record.outline = MakeDataPath(factory, MakeRectGeometry(&unit));
  ASSERT_EQ(run->SetGlyphs(&record, 1), S_OK);
  ASSERT_EQ(glyphs->SetGlyphData(run), S_OK);
  ASSERT_EQ(glyphs->SetColor(color), S_OK);

  CComPtr<IGraphicsTreeNavigator> nav;
  ASSERT_EQ(factory->CreateNavigator(root, &nav), S_OK);
  // Append order decides label order: the path's data, stroke and colour take @1 to @3, so the
  // glyph run starts at @4.
  ASSERT_EQ(nav->AppendChild(root, path), S_OK);
  ASSERT_EQ(nav->AppendChild(root, glyphs), S_OK);
  CTreeDump dump;
  EXPECT_EQ(dump.Dump(nav),
            "root\n"
            "  path snaps=1\n"
            "    data @1 path rule=evenodd\n"
            "      segments M! 0,0 L 4,0 L- 4,2.5 C 1,1,2,2,3,3 Z\n"
            "    stroke @2 stroke thickness=2 join=round end=square dashes=1,0.5\n"
            "      color @3 format=bgr.uint8.4.a3 bytes=10203080 profiles=\"StdResICCsRGB\"\n"
            "    color =@3\n"
            "  glyphs em=12 origin=10,0 bidi=1\n"
            "    glyphs @4 run text=\"Hi\"\n"
            "      glyph cluster=2:1 index=43\n"
            "        outline @5 path rule=nonzero precision=double\n"
            "          segments M 0,0 L 1,0 L 1,1 L 0,1 Z\n"
            "    color =@3\n");
  // Dumping does not build the run's cluster map.
  SGlyphIndex* records = nullptr;
  std::uint64_t count = 0;
  // Read after the dump on purpose, to see the records as dumping left them.
  ASSERT_EQ(run->GetGlyphs(&records, &count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(records[0].unicodeChar, 0) << "an indexed cluster keeps no character";
}

}  // namespace
}  // namespace Korv::Testing
