// The canonical tree text: node lines, defaults left out, data objects under
// their owner, and labels that show sharing within and across trees.
#include <limits>
#include <string>

#include "CTreeDump.h"
#include "GraphicsTreeTestSupport.h"

namespace Korv::Testing {
namespace {

using TreeDump = GraphicsTreeTest;

// The check is on text, not on values: comparing doubles would fail for nan and could not tell -0
// from 0. The rows cover the sign of zero, a whole number without a decimal point, a fraction that
// needs 16 digits, and an exponent written with its plus sign.
TEST_F(TreeDump, NumbersReadBackToTheSameDouble) {
  struct SRow {
    double value;
    const char* text;
  } rows[] = {{0, "0"},
              {-0.0, "-0"},
              {0.1, "0.1"},
              {1.0 / 3, "0.3333333333333333"},
              {1e300, "1e+300"},
              {816, "816"},
              {std::numeric_limits<double>::quiet_NaN(), "nan"},
              {-std::numeric_limits<double>::infinity(), "-inf"}};
  for (const SRow& row : rows) EXPECT_EQ(CTreeDump::Number(row.value), row.text);
}

// Covers node attributes, a clip, masks and nesting in one tree, then uses the same dump object on
// a second tree to show how long labels last.
TEST_F(TreeDump, APageShapedTree) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicCanvas> first, second;
  ASSERT_EQ(factory->CreateRoot(&root), S_OK);
  ASSERT_EQ(factory->CreateCanvas(&first), S_OK);
  ASSERT_EQ(factory->CreateCanvas(&second), S_OK);
  const SSize page(816, 1056);
  ASSERT_EQ(root->SetPageSize(&page), S_OK);
  const CTransformT<double> scale(2, 0, 0, 2, 10, 10);
  ASSERT_EQ(first->SetTransform(&scale), S_OK);
  ASSERT_EQ(first->SetOpacity(0.5), S_OK);
  // This setting prints as edge=aliased. It is separate from SetAliased, used on the second canvas
  // below, which prints as aliased=1.
  ASSERT_EQ(first->SetEdgeModeAliased(TRUE), S_OK);
  CComPtr<IDataPath> clip = MakeClip(EClipGeometry::Rect, SRect(0, 0, 1, 1));
  // Rule 0 prints as evenodd on the clip line.
  ASSERT_EQ(clip->SetFillRule(0), S_OK);
  ASSERT_EQ(first->SetClip(clip), S_OK);
  CComPtr<IDataBrushSolid> mask;
  ASSERT_EQ(factory->CreateSolidBrush(&mask), S_OK);
  ASSERT_EQ(mask->SetOpacity(0.25), S_OK);
  // The fake colour prints a bare label with no format or bytes, so the text here depends on
  // sharing alone.
  CComPtr<CFakeColor> color = MakeColor();
  ASSERT_EQ(mask->SetColor(color), S_OK);
  ASSERT_EQ(first->SetOpacityMask(mask), S_OK);
  // The same mask sits on both canvases. It is written out under the first, where it gets @2, and
  // appears as =@2 under the second.
  ASSERT_EQ(second->SetOpacityMask(mask), S_OK);
  ASSERT_EQ(second->SetAliased(TRUE), S_OK);

  // A linear gradient mask on the leaf, its stops added out of order.
  CComPtr<IDataBrushLinearGradient> gradient;
  ASSERT_EQ(factory->CreateLinearGradientBrush(&gradient), S_OK);
  const SPoint end(100, 0);
  ASSERT_EQ(gradient->SetEndPoint(&end), S_OK);
  ASSERT_EQ(gradient->SetSpreadMethod(EGradientSpreadMethod::Reflect), S_OK);
  CComPtr<IDataGradientStops> stops;
  ASSERT_EQ(factory->CreateGradientStops(&stops), S_OK);
  // The dump keeps the order of adding, so the stop at 1 comes first as @6. The stop at 0 prints
  // no offset, because 0 is the default and defaults are left out.
  for (double offset : {1.0, 0.0}) {
    CComPtr<IDataGradientStop> stop;
    ASSERT_EQ(factory->CreateGradientStop(&stop), S_OK);
    ASSERT_EQ(stop->SetOffset(offset), S_OK);
    ASSERT_EQ(stop->SetColor(color), S_OK);
    ASSERT_EQ(stops->AddStop(stop), S_OK);
  }
  ASSERT_EQ(gradient->SetGradientStops(stops), S_OK);
  CComPtr<CTestLeaf> leaf = MakeLeaf(factory, EGraphicType::Path);
  ASSERT_EQ(leaf->SetOpacityMask(gradient), S_OK);

  CComPtr<IGraphicsTreeNavigator> nav;
  ASSERT_EQ(factory->CreateNavigator(root, &nav), S_OK);
  ASSERT_EQ(nav->AppendChild(root, first), S_OK);
  // The leaf goes under the first canvas, and the dump finishes that branch before the second
  // canvas. The gradient, its stops object and the two stops therefore take @4 to @7.
  ASSERT_EQ(nav->AppendChild(first, leaf), S_OK);
  ASSERT_EQ(nav->AppendChild(root, second), S_OK);

  CTreeDump dump;
  EXPECT_EQ(dump.Dump(nav),
            "root size=816,1056\n"
            "  canvas transform=2,0,0,2,10,10 opacity=0.5 edge=aliased\n"
            "    clip @1 path rule=evenodd precision=double\n"
            "      segments M 0,0 L 1,0 L 1,1 L 0,1 Z\n"
            "    mask @2 solid opacity=0.25\n"
            "      color @3\n"
            "    path\n"
            "      mask @4 linear end=100,0 spread=reflect\n"
            "        stops @5\n"
            "          stop @6 offset=1\n"
            "            color =@3\n"
            "          stop @7\n"
            "            color =@3\n"
            "  canvas aliased=1\n"
            "    mask =@2\n");
  // A second tree dumped by the same object shares the label table.
  CComPtr<IGraphicRoot> other;
  ASSERT_EQ(factory->CreateRoot(&other), S_OK);
  // This mask was labelled @2 in the first dump, so the second tree prints only the reference and
  // not its opacity or colour.
  ASSERT_EQ(other->SetOpacityMask(mask), S_OK);
  CComPtr<IGraphicsTreeNavigator> otherNav;
  ASSERT_EQ(factory->CreateNavigator(other, &otherNav), S_OK);
  EXPECT_EQ(dump.Dump(otherNav), "root\n  mask =@2\n");
  // Clearing forgets the labels and restarts the numbering. The mask is written in full again as
  // @1, and its colour, formerly @3, becomes @2.
  dump.Clear();
  EXPECT_EQ(dump.Dump(otherNav), "root\n  mask @1 solid opacity=0.25\n    color @2\n");
}

// A visual brush carries a tree of its own, which the dump prints nested under the mask; the other
// canvases cover image and radial brushes and a repeated mask.
TEST_F(TreeDump, TileBrushesAndVisualTrees) {
  CComPtr<IGraphicRoot> visualRoot;
  CComPtr<IGraphicCanvas> visualCanvas;
  ASSERT_EQ(factory->CreateRoot(&visualRoot), S_OK);
  ASSERT_EQ(factory->CreateCanvas(&visualCanvas), S_OK);
  // This navigator belongs to the brush content and is separate from the one that is dumped. It
  // gets a label as a tree, while the nodes inside it get none.
  CComPtr<IGraphicsTreeNavigator> visualTree;
  ASSERT_EQ(factory->CreateNavigator(visualRoot, &visualTree), S_OK);
  ASSERT_EQ(visualTree->AppendChild(visualRoot, visualCanvas), S_OK);

  CComPtr<IDataBrushVisual> visual;
  ASSERT_EQ(factory->CreateVisualBrush(&visual), S_OK);
  ASSERT_EQ(visual->SetVisual(visualTree), S_OK);
  ASSERT_EQ(visual->SetTileMode(ETileMode::FlipXY), S_OK);
  const SRect viewbox(0, 0, 10, 10), viewport(5, 5, 0.1, 20);
  ASSERT_EQ(visual->SetViewbox(&viewbox), S_OK);
  ASSERT_EQ(visual->SetViewport(&viewport), S_OK);
  CComPtr<IDataBrushImage> image;
  ASSERT_EQ(factory->CreateImageBrush(&image), S_OK);
  ASSERT_EQ(image->SetImage(MakeBitmap()), S_OK);
  CComPtr<IDataBrushRadialGradient> radial;
  ASSERT_EQ(factory->CreateRadialGradientBrush(&radial), S_OK);
  const SPoint radii(2, 3);
  // Only the radii and the interpolation mode are set, so the radial line shows those two and
  // nothing for the rest.
  ASSERT_EQ(radial->SetRadii(&radii), S_OK);
  ASSERT_EQ(radial->SetColorInterpolationMode(EColorInterpolationMode::ScRgbLinearInterpolation), S_OK);

  CComPtr<IGraphicRoot> root;
  ASSERT_EQ(factory->CreateRoot(&root), S_OK);
  CComPtr<IGraphicsTreeNavigator> nav;
  ASSERT_EQ(factory->CreateNavigator(root, &nav), S_OK);
  // The visual brush is listed twice. The fourth canvas then prints =@1, and the nested tree is
  // not written a second time. The array only borrows the pointers; the smart pointers above keep
  // the brushes alive.
  IDataBrush* masks[] = {visual, image, radial, visual};
  for (IDataBrush* mask : masks) {
    // The local reference ends with each pass, and the canvas lives on through the tree it was
    // appended to.
    CComPtr<IGraphicCanvas> canvas;
    ASSERT_EQ(factory->CreateCanvas(&canvas), S_OK);
    ASSERT_EQ(canvas->SetOpacityMask(mask), S_OK);
    ASSERT_EQ(nav->AppendChild(root, canvas), S_OK);
  }
  CTreeDump dump;
  EXPECT_EQ(dump.Dump(nav),
            "root\n"
            "  canvas\n"
            "    mask @1 visual tile=flipxy viewbox=0,0,10,10 viewport=5,5,0.1,20\n"
            "      tree @2\n"
            "        root\n"
            "          canvas\n"
            "  canvas\n"
            "    mask @3 image\n"
            "      bitmap @4 image\n"
            "  canvas\n"
            "    mask @5 radial radii=2,3 interpolation=scrgb\n"
            "  canvas\n"
            "    mask =@1\n");
}

}  // namespace
}  // namespace Korv::Testing
