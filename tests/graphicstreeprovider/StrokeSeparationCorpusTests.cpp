// Stroke separation on a parsed page of the shared corpus: the last path of
// minbar/mb02.xps fills with a tiled visual of a cross and strokes with a
// tiled visual of a glyph run. It becomes a fill path and a stroke path that
// share its data, each with a converted copy of its visual.
#include <filesystem>

#include "CXpsPageRenderer.h"
#include "TreeProcessorsTestSupport.h"

namespace Korv::Testing {
namespace {

class StrokeSeparationCorpus : public TreeProcessorsTest {
 protected:
  static CComPtr<IGraphicsTreeNavigator> VisualOf(IDataBrush* brush) {
    CComPtr<IGraphicsTreeNavigator> visual;
    EXPECT_EQ(As<IDataBrushVisual>(brush, IID_IDataBrushVisual)->GetVisual(&visual), S_OK);
    return visual;
  }
  static CComPtr<IGraphicsTreeNavigator> FillVisual(IGraphic* node) {
    CComPtr<IDataBrush> fill;
    EXPECT_EQ(As<IGraphicPath>(node, IID_IGraphicPath)->GetFill(&fill), S_OK);
    return VisualOf(fill);
  }
  static CComPtr<IGraphicsTreeNavigator> StrokeVisual(IGraphic* node) {
    CComPtr<IDataStroke> stroke;
    EXPECT_EQ(As<IGraphicPath>(node, IID_IGraphicPath)->GetStroke(&stroke), S_OK);
    CComPtr<IDataBrush> fill;
    EXPECT_EQ(stroke->GetFill(&fill), S_OK);
    return VisualOf(fill);
  }
};

TEST_F(StrokeSeparationCorpus, TheLastPathOfMinbarPageTwo) {
  const std::string file = std::string(KORV_CORPUS_DIR) + "/minbar/mb02.xps";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no corpus at " << file;
  CXpsPageRenderer pages;
  ASSERT_EQ(pages.OpenFile(file), S_OK);
  CComPtr<IPageGraphics> page;
  HRESULT pageResult = E_FAIL;
  ASSERT_EQ(pages.NextPage(&page, &pageResult), S_OK);
  ASSERT_EQ(pageResult, S_OK);
  CComPtr<IGraphicsTreeNavigator> parsed;
  ASSERT_EQ(page->GetGraphicsTree(&parsed), S_OK);
  const std::vector<CComPtr<IGraphic>> top = ChildrenOf(parsed, RootOf(parsed));
  ASSERT_FALSE(top.empty());
  CComPtr<IGraphicsTreeNavigator> tree = NewTree();
  ASSERT_EQ(tree->AppendChild(RootOf(tree), top.back()), S_OK);
  const CComPtr<IGraphicsTreeNavigator> inputFill = FillVisual(top.back());
  const CComPtr<IGraphicsTreeNavigator> inputStroke = StrokeVisual(top.back());
  const std::string before = Dump(tree);

  CComPtr<IGraphicsTreeNavigator> out;
  ASSERT_EQ(provider->ConvertStrokes(tree, 0, &out), S_OK);
  // Markup: RenderTransform=".9,0,0,.9,526,694", the data as written (read in
  // single precision: 100.33 is 100.33000183105469), StrokeThickness 10.
  const std::string data =
      "M 10,35 Q 10,10,35,10 L 203,10 Q 228,10,228,35 V 287 Q 228,312,203,312 H 35 Q 10,312,10,287 Z "
      "M 124,10 C 0,100.33000183105469,248,200.6699981689453,124,312 "
      "C 0,200.6699981689453,248,100.33000183105469,124,10 "
      "M 10,161 A 107,75,0,1,1,228,161 A 107,75,180,1,1,10,161";
  EXPECT_EQ(Dump(out),
            "root\n"
            "  path transform=0.9,0,0,0.9,526,694\n"
            "    data @1 path rule=evenodd\n"
            "      segments " + data + "\n"
            "    fill @2 visual tile=tile viewbox=0,0,10,10 viewport=0,0,10,10\n"
            "      tree @3\n"
            "        root\n"
            "          path\n"
            "            data @4 path rule=evenodd\n"
            "              segments M 0,4 L 4,4 L 4,0 L 6,0 L 6,4 L 10,4 L 10,6 L 6,6 L 6,10 L 4,10 L 4,6 L 0,6 Z\n"
            "            color @5 format=rgb.uint8.3 bytes=0000ff profiles=\"StdResICCsRGB\"\n"
            "  path transform=0.9,0,0,0.9,526,694\n"
            "    data =@1\n"
            "    stroke @6 stroke thickness=10\n"
            "      fill @7 visual tile=tile viewbox=0,-8,102,8 viewport=0,0,102,8\n"
            "        tree @8\n"
            "          root\n"
            "            glyphs em=8\n"
            "              font @9 face uri=\"/Resources/arial.ttf\"\n"
            "              glyphs @10 run text=\"abcdefghijklmnopqrstuvwxyz\"\n"
            "              color @11 format=rgb.uint8.3 bytes=00ff00 profiles=\"StdResICCsRGB\"\n");
  // Each visual is a converted copy; with the flag clear the input paths keep
  // their data, and the input tree dumps as before.
  const std::vector<CComPtr<IGraphic>> split = ChildrenOf(out, RootOf(out));
  ASSERT_EQ(split.size(), 2u);
  EXPECT_NE(FillVisual(split[0]).p, inputFill.p);
  EXPECT_NE(StrokeVisual(split[1]).p, inputStroke.p);
  EXPECT_EQ(Dump(tree), before);
}

}  // namespace
}  // namespace Korv::Testing
