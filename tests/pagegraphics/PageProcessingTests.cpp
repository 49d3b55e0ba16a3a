// The page's processing road on the real tree processors: a page with a
// translucent filled and stroked path in a foldable canvas is optimised,
// separated and colour matched, and its tree then reads as written here.
#include <gtest/gtest.h>

#include "CPropertyBag.h"
#include "CTreeDump.h"
#include "ColorTestSupport.h"
#include "GraphicTreeProviderHook.h"
#include "IDataBrushSolid.h"
#include "IGraphicIterator.h"
#include "IGraphicPath.h"
#include "IGraphicTreeProvider.h"
#include "IPageGraphics.h"
#include "PageTestSupport.h"
#include "SParseStatistics.h"
#include "atl/CComVariant.h"

namespace Korv::Testing {
namespace {

// Runs Optimise, ConvertStrokes and MatchColors on a page with the real tree provider and compares
// text dumps of the tree from before and after. One test builds the tree by hand and sets the
// page's counters itself; the other gets an equivalent page from markup. Both put the destination
// profile, its URI and an intent in the bag before matching, then look at the colour objects to
// see that they arrived. The fixture holds the global provider hook for the length of a test and
// gives back the former value.
class PageGraphicsEndToEnd : public ColorMatchedTest {
 protected:
  void SetUp() override {
    ColorMatchedTest::SetUp();
    // The page's default maker is the real provider; a test before may have
    // replaced it, so it is set again here.
    m_previous = g_createGraphicTreeProvider;
    g_createGraphicTreeProvider = &CreateGraphicTreeProvider;
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the hook first, then what the base class set up.
    g_createGraphicTreeProvider = m_previous;
    ColorMatchedTest::TearDown();
  }

 private:
  CreateGraphicTreeProviderFunction m_previous = nullptr;
};

TEST_F(PageGraphicsEndToEnd, OptimiseSeparateAndMatchAPage) {
  CComPtr<IGraphicRoot> root;
  ASSERT_EQ(factory->CreateRoot(&root), S_OK);
  const SSize size(96, 48);
  ASSERT_EQ(root->SetPageSize(&size), S_OK);
  CComPtr<IGraphicsTreeNavigator> tree;
  ASSERT_EQ(factory->CreateNavigator(root, &tree), S_OK);
  CComPtr<IGraphicCanvas> canvas;
  ASSERT_EQ(factory->CreateCanvas(&canvas), S_OK);
  // Moves by 10 and 20. The canvas has nothing but this transform, so it can be folded by moving
  // the transform down to its child.
  const CTransformT<double> shift(1, 0, 0, 1, 10, 20);
  ASSERT_EQ(canvas->SetTransform(&shift), S_OK);
  ASSERT_EQ(tree->AppendChild(root, canvas), S_OK);

  // Makes an 8-bit RGB colour where only red differs: 255 reads as ff0000 in the dumps and 128 as
  // 800000, which tells fill and stroke apart.
  auto newColor = [&](std::uint8_t red) {
    CComPtr<IColorMatchedColor> color;
    EXPECT_EQ(factory->CreateColorMatchedColor(cache, defaultUri, defaultProfile, converter, &color), S_OK);
    const std::uint8_t bytes[3] = {red, 0, 0};
    const SPixelFormat format = Format(3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::RGB);
    EXPECT_EQ(color->SetColor(bytes, sizeof(bytes), &format), S_OK);
    return color;
  };
  // Starts without segments: the dump below lists just the move and the line added here.
  CComPtr<IPointBuffer> geometry = MakeRectGeometry(nullptr);
  const double move[2] = {0, 0}, line[2] = {8, 0};
  ASSERT_EQ(geometry->AddSegment(move, sizeof(move), 2, SegmentMove), S_OK);
  ASSERT_EQ(geometry->AddSegment(line, sizeof(line), 2, SegmentLine), S_OK);
  CComPtr<IDataPath> data;
  ASSERT_EQ(factory->CreateDataPath(geometry, &data), S_OK);
  CComPtr<IGraphicPath> path;
  ASSERT_EQ(factory->CreatePath(&path), S_OK);
  ASSERT_EQ(path->SetData(data), S_OK);
  // Opacity on a path with both fill and stroke has to apply to the two together. Given to each
  // part separately it would blend twice where they overlap, hence the group in the expected
  // result.
  ASSERT_EQ(path->SetOpacity(0.5), S_OK);
  CComPtr<IColorMatchedColor> fillColor = newColor(255), strokeColor = newColor(128);
  ASSERT_EQ(path->SetColor(fillColor), S_OK);
  CComPtr<IDataStroke> stroke;
  ASSERT_EQ(factory->CreateStroke(&stroke), S_OK);
  ASSERT_EQ(stroke->SetThickness(2), S_OK);
  ASSERT_EQ(stroke->SetColor(strokeColor), S_OK);
  ASSERT_EQ(path->SetStroke(stroke), S_OK);
  ASSERT_EQ(tree->AppendChild(canvas, path), S_OK);

  CComPtr<IPropertyMap> bag;
  ASSERT_EQ(CreatePropertyBag(&bag), S_OK);
  // Intent 1 is read back as Saturation at the end of the test. It is not the default, so it must
  // have come from the bag.
  CComVariant profile(static_cast<IUnknown*>(otherProfile.p)), uri(otherUri), intent(static_cast<std::int32_t>(1));
  ASSERT_EQ(bag->SetProperty(u"DestinationICCProfile", &profile), S_OK);
  ASSERT_EQ(bag->SetProperty(u"DestinationICCProfileURI", &uri), S_OK);
  ASSERT_EQ(bag->SetProperty(u"ColorMatchingIntent", &intent), S_OK);
  CComPtr<IPageGraphics> page;
  ASSERT_EQ(CreatePageGraphics(bag, &page), S_OK);
  ASSERT_EQ(page->SetGraphicsTree(tree), S_OK);
  // A tree built by hand brings no counts. Without a canvas and a stroke counted here, Optimise
  // and ConvertStrokes would succeed without touching the tree.
  SParseStatistics statistics;
  statistics[CounterCanvas] = 1;
  statistics[CounterPathStroke] = 1;
  ASSERT_EQ(page->SetStatistics(&statistics), S_OK);

  // One dumper serves both dumps, because its numbers carry over: =@1 in the second dump means the
  // very object numbered @1 in the first, and a new object gets the next number.
  CTreeDump dump;
  EXPECT_EQ(dump.Dump(tree),
            "root size=96,48\n"
            "  canvas transform=1,0,0,1,10,20\n"
            "    path opacity=0.5\n"
            "      data @1 path precision=double\n"
            "        segments M 0,0 L 8,0\n"
            "      stroke @2 stroke thickness=2\n"
            "        color @3 format=rgb.uint8.3 bytes=800000\n"
            "      color @4 format=rgb.uint8.3 bytes=ff0000\n");
  // Optimise comes first and folds the canvas into the path; ConvertStrokes then splits that path,
  // so both halves carry the shift.
  ASSERT_EQ(page->Optimise(FALSE), S_OK);
  ASSERT_EQ(page->ConvertStrokes(TRUE), S_OK);
  ASSERT_EQ(page->MatchColors(), S_OK);
  CComPtr<IGraphicsTreeNavigator> processed;
  // Fetched again because a step may have put another tree in the page's place.
  ASSERT_EQ(page->GetGraphicsTree(&processed), S_OK);
  // The opacity now sits on a new group, with the fill part before the stroke part. Both share the
  // data @1, the stroke @2 is reused, and the fill colour @4 is wrapped in a new solid brush @5.
  // Nothing here shows the matched profile, so that is checked on the colours below.
  EXPECT_EQ(dump.Dump(processed),
            "root size=96,48\n"
            "  canvas opacity=0.5\n"
            "    path transform=1,0,0,1,10,20\n"
            "      data =@1\n"
            "      fill @5 solid\n"
            "        color =@4\n"
            "    path transform=1,0,0,1,10,20\n"
            "      data =@1\n"
            "      stroke =@2\n");
  // The input path gave up its data after the split.
  CComPtr<IDataPath> left;
  // The call still succeeds and reports the missing data as null.
  ASSERT_EQ(path->GetData(&left), S_OK);
  EXPECT_FALSE(left);
  // The colours made at the start can be asked directly, since the split reused them and made no
  // copies.
  for (IColorMatchedColor* color : {fillColor.p, strokeColor.p}) {
    BSTR target = nullptr;
    CComPtr<IUnknown> targetProfile;
    ASSERT_EQ(color->GetTargetProfile(&target, &targetProfile), S_OK);
    EXPECT_TRUE(SameProfileUriText(target, otherUri));
    EXPECT_EQ(color->GetRenderingIntent(), EColorMatchingIntent::Saturation);
  }
}

TEST_F(PageGraphicsEndToEnd, OptimiseSeparateAndMatchAParsedPage) {
  PageTest::SDocument document;
  // Intent 2 is expected back as RelativeColorimetric, another value than in the test above.
  CComVariant profile(static_cast<IUnknown*>(otherProfile.p)), uri(otherUri), intent(static_cast<std::int32_t>(2));
  // Set before parsing, in the bag the document uses; the test makes no page or bag of its own.
  ASSERT_EQ(document.bag->SetProperty(u"DestinationICCProfile", &profile), S_OK);
  ASSERT_EQ(document.bag->SetProperty(u"DestinationICCProfileURI", &uri), S_OK);
  ASSERT_EQ(document.bag->SetProperty(u"ColorMatchingIntent", &intent), S_OK);
  // The same scene as the tree built by hand: shift 10,20, opacity 0.5, a red fill and a darker
  // stroke of thickness 2.
  const std::string markup =
      std::string("<FixedPage xmlns=\"") + PageTest::kXps +
      "\" Width=\"96\" Height=\"48\"><Canvas RenderTransform=\"1,0,0,1,10,20\">"
      "<Path Data=\"M 0,0 L 8,0\" Opacity=\"0.5\" Fill=\"#ff0000\" Stroke=\"#800000\" StrokeThickness=\"2\"/>"
      "</Canvas></FixedPage>";
  CComPtr<IPageGraphics> page;
  ASSERT_EQ(document.ParsePage(markup, &page), S_OK);
  CComPtr<IGraphicsTreeNavigator> parsed;
  ASSERT_EQ(page->GetGraphicsTree(&parsed), S_OK);
  CTreeDump dump;
  // Differs from the first test in details that come from parsing: the even-odd rule, no precision
  // note, and colours that name the default profile.
  EXPECT_EQ(dump.Dump(parsed),
            "root size=96,48\n"
            "  canvas transform=1,0,0,1,10,20\n"
            "    path opacity=0.5\n"
            "      data @1 path rule=evenodd\n"
            "        segments M 0,0 L 8,0\n"
            "      stroke @2 stroke thickness=2\n"
            "        color @3 format=rgb.uint8.3 bytes=800000 profiles=\"StdResICCsRGB\"\n"
            "      color @4 format=rgb.uint8.3 bytes=ff0000 profiles=\"StdResICCsRGB\"\n");
  // No statistics are set here. That the canvas folds and the stroke splits shows that parsing
  // filled in the counters.
  ASSERT_EQ(page->Optimise(FALSE), S_OK);
  ASSERT_EQ(page->ConvertStrokes(TRUE), S_OK);
  ASSERT_EQ(page->MatchColors(), S_OK);
  CComPtr<IGraphicsTreeNavigator> processed;
  ASSERT_EQ(page->GetGraphicsTree(&processed), S_OK);
  // The canvas folds into the path, whose opacity moves to a group over its
  // fill and its stroke.
  EXPECT_EQ(dump.Dump(processed),
            "root size=96,48\n"
            "  canvas opacity=0.5\n"
            "    path transform=1,0,0,1,10,20\n"
            "      data =@1\n"
            "      fill @5 solid\n"
            "        color =@4\n"
            "    path transform=1,0,0,1,10,20\n"
            "      data =@1\n"
            "      stroke =@2\n");
  // Both colours now target the bag's profile with its intent.
  auto children = [&](IGraphic* node) {
    std::vector<CComPtr<IGraphic>> out;
    CComPtr<IGraphicIterator> it;
    EXPECT_EQ(processed->GetChildren(node, &it, EGraphicType::All), S_OK);
    // fetched starts at 1 to enter the loop and is reset before Next, so a call that delivers
    // nothing, or fails, ends it.
    for (ULONG fetched = 1; fetched == 1;) {
      // Declared inside the loop so that &child starts out empty for each item; the vector keeps
      // its own reference.
      CComPtr<IGraphic> child;
      fetched = 0;
      it->Next(1, &child, &fetched);
      if (fetched == 1) out.push_back(child);
    }
    return out;
  };
  CComPtr<IGraphic> root;
  ASSERT_EQ(processed->GetRoot(&root), S_OK);
  const std::vector<CComPtr<IGraphic>> groups = children(root);
  // The sizes are asserted because the elements are indexed right after.
  ASSERT_EQ(groups.size(), 1u);
  const std::vector<CComPtr<IGraphic>> parts = children(groups[0]);
  ASSERT_EQ(parts.size(), 2u);
  // Plain pointers, valid as long as parts holds the nodes. The fill comes first and the stroke
  // second, as in the dump.
  IGraphic* fillNode = parts[0];
  IGraphic* strokeNode = parts[1];
  CComPtr<IGraphicPath> fillPath, strokePath;
  ASSERT_EQ(fillNode->QueryInterface(IID_IGraphicPath, reinterpret_cast<void**>(&fillPath)), S_OK);
  ASSERT_EQ(strokeNode->QueryInterface(IID_IGraphicPath, reinterpret_cast<void**>(&strokePath)), S_OK);
  CComPtr<IDataStroke> stroke;
  ASSERT_EQ(strokePath->GetStroke(&stroke), S_OK);
  // A path and a stroke both offer IFillAccess, so one loop checks both colours. The casts give
  // the list a common type.
  for (IFillAccess* fill : {static_cast<IFillAccess*>(fillPath.p), static_cast<IFillAccess*>(stroke.p)}) {
    CComPtr<IDataBrush> brush;
    ASSERT_EQ(fill->GetFill(&brush), S_OK);
    CComPtr<IDataBrushSolid> solid;
    // The stroke's colour stood directly under it in the dump, yet GetFill is expected to give a
    // solid brush for it as well.
    ASSERT_EQ(brush->QueryInterface(IID_IDataBrushSolid, reinterpret_cast<void**>(&solid)), S_OK);
    CComPtr<IColorMatchedColor> color;
    ASSERT_EQ(solid->GetColor(&color), S_OK);
    BSTR target = nullptr;
    CComPtr<IUnknown> targetProfile;
    ASSERT_EQ(color->GetTargetProfile(&target, &targetProfile), S_OK);
    EXPECT_TRUE(SameProfileUriText(target, otherUri));
    // Matches the 2 put in the bag, for the fill and the stroke alike.
    EXPECT_EQ(color->GetRenderingIntent(), EColorMatchingIntent::RelativeColorimetric);
  }
}

}  // namespace
}  // namespace Korv::Testing
