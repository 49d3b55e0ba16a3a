// Root and canvas as containers: bounds as the union of their children (each
// under child transform x given), cut to the clip, and translucency that
// looks into the sub-tree and stops at the first translucent node.
#include <string>
#include <vector>

#include "GraphicsTreeTestSupport.h"

namespace Korv::Testing {
namespace {

// Builds small trees of canvases and test leaves through the navigator and asks their containers
// for bounds and translucency. The leaves give preset answers and record how often and with which
// transform they were asked, which shows how far a walk went and what it passed down. The
// fixture's root and navigator serve a whole test, so tests that loop over rows take their nodes
// off again after each one. Both are released before the base class tears down, because as members
// they would otherwise last until the fixture's destructor.
class ContainerNode : public GraphicsTreeTest {
 protected:
  void SetUp() override {
    GraphicsTreeTest::SetUp();
    ASSERT_EQ(factory->CreateRoot(&root), S_OK);
    ASSERT_EQ(factory->CreateNavigator(root, &nav), S_OK);
  }
  void TearDown() override {
    nav.Release();
    root.Release();
    GraphicsTreeTest::TearDown();
  }
  CComPtr<IGraphicCanvas> AddCanvas(IGraphic* parent) {
    CComPtr<IGraphicCanvas> canvas;
    EXPECT_EQ(factory->CreateCanvas(&canvas), S_OK);
    EXPECT_EQ(nav->AppendChild(parent, canvas), S_OK);
    return canvas;
  }
  CComPtr<CTestLeaf> AddLeaf(IGraphic* parent, SRect rect = SRect(0, 0, 10, 10)) {
    CComPtr<CTestLeaf> leaf = MakeLeaf(factory, EGraphicType::Path, rect);
    EXPECT_EQ(nav->AppendChild(parent, leaf), S_OK);
    return leaf;
  }

  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> nav;
};

// The clip is read only when hasClip is set, and expected only when hasBounds is set. applyClip
// goes to GetBounds as it stands, so a clip can be present yet ignored.
struct SBoundsRow {
  const char* name;
  std::vector<SRect> children;
  bool hasClip;
  SRect clip;
  BOOL applyClip;
  bool hasBounds;
  SRect expected;
};

TEST_F(ContainerNode, BoundsAreTheUnionOfTheChildrenCutToTheClip) {
  const SRect unit(0, 0, 10, 10);
  // For two children the right edge is max(10, 20 + 5) = 25 and the bottom max(10, 5 + 20) = 25. A
  // clip from (5, 5) leaves 5 to 10 on both axes. A clip that merely touches the edge at x = 10
  // still gives bounds, of width 0, while one lying apart on a single axis gives none.
  const std::vector<SBoundsRow> rows = {
      {"no children", {}, false, {}, TRUE, false, {}},
      {"two children", {unit, SRect(20, 5, 5, 20)}, false, {}, TRUE, true, SRect(0, 0, 25, 25)},
      {"wholly negative", {SRect(-30, -20, 10, 5)}, false, {}, TRUE, true, SRect(-30, -20, 10, 5)},
      {"cut to the clip", {unit}, true, SRect(5, 5, 100, 100), TRUE, true, SRect(5, 5, 5, 5)},
      {"clip wholly beside", {unit}, true, SRect(50, 50, 10, 10), TRUE, false, {}},
      {"clip beside on x only", {unit}, true, SRect(50, 0, 10, 10), TRUE, false, {}},
      {"clip above", {unit}, true, SRect(0, -20, 10, 10), TRUE, false, {}},
      {"clip touching the right edge", {unit}, true, SRect(10, 0, 5, 5), TRUE, true, SRect(10, 0, 0, 5)},
      {"clip ignored without the flag", {unit}, true, SRect(50, 50, 10, 10), FALSE, true, unit},
      {"clip without children", {}, true, SRect(0, 0, 5, 5), TRUE, false, {}},
  };
  for (EGraphicType kind : {EGraphicType::Root, EGraphicType::Canvas}) {
    for (const SBoundsRow& row : rows) {
      SCOPED_TRACE(testing::Message() << row.name << ", kind " << static_cast<int>(kind));
      // Declared outside the branch so that the reference lasts as long as the raw container
      // pointer is used. It stays null for the root, which the clean-up below relies on.
      CComPtr<IGraphicCanvas> canvas;
      IGraphic* container = root;
      if (kind == EGraphicType::Canvas) {
        canvas = AddCanvas(root);
        container = canvas;
      }
      std::vector<CComPtr<CTestLeaf>> leaves;
      for (const SRect& rect : row.children) leaves.push_back(AddLeaf(container, rect));
      if (row.hasClip) {
        ASSERT_EQ(container->SetClip(MakeClip(EClipGeometry::Rect, row.clip)), S_OK);
      }
      const CTransformT<double> identity;
      // The odd starting values show what the call wrote: without bounds it must set the flag to
      // FALSE and leave the rectangle at -1.
      SRect bounds(-1, -1, -1, -1);
      BOOL has = 7;
      ASSERT_EQ(container->GetBounds(nav, &identity, row.applyClip, &bounds, &has), S_OK);
      EXPECT_EQ(has != FALSE, row.hasBounds);
      if (row.hasBounds) {
        ExpectRect(bounds, row.expected.X, row.expected.Y, row.expected.Width, row.expected.Height);
      } else {
        EXPECT_EQ(has, FALSE);
        ExpectRect(bounds, -1, -1, -1, -1);
      }
      // Start over for the next row.
      for (const auto& leaf : leaves) ASSERT_EQ(nav->RemoveChild(container, leaf), S_OK);
      // The root serves every row of its kind, so a clip left behind would cut the next row's
      // union.
      ASSERT_EQ(container->SetClip(nullptr), S_OK);
      if (canvas) {
        ASSERT_EQ(nav->RemoveChild(root, canvas), S_OK);
      }
    }
  }
}

TEST_F(ContainerNode, ChildrenAreMeasuredUnderTheirOwnTransformThenTheGivenOne) {
  CComPtr<CTestLeaf> leaf = AddLeaf(root);
  const CTransformT<double> own(1, 0, 0, 1, 10, 0);
  const CTransformT<double> given(2, 0, 0, 2, 0, 0);
  ASSERT_EQ(leaf->SetTransform(&own), S_OK);
  SRect bounds;
  BOOL has = FALSE;
  ASSERT_EQ(root->GetBounds(nav, &given, FALSE, &bounds, &has), S_OK);
  // The leaf must be handed the product of both matrices, in which the doubling also acts on the
  // shift: 10 * 2 = 20.
  EXPECT_TRUE(SameMatrix(leaf->lastTransform, CTransformT<double>(2, 0, 0, 2, 20, 0)));
  // Shifted by 10, then doubled: (20, 0) to (40, 20); the other order gives (10, 0).
  ExpectRect(bounds, 20, 0, 20, 20);
}

TEST_F(ContainerNode, NestedCanvasesComposeAndClipInTheirOwnSpace) {
  CComPtr<IGraphicCanvas> outer = AddCanvas(root);
  CComPtr<IGraphicCanvas> inner = AddCanvas(outer);
  const CTransformT<double> shift(1, 0, 0, 1, 100, 0);
  const CTransformT<double> scale(2, 0, 0, 2, 0, 0);
  ASSERT_EQ(outer->SetTransform(&shift), S_OK);
  ASSERT_EQ(inner->SetTransform(&scale), S_OK);
  AddLeaf(inner, SRect(0, 0, 10, 10));
  AddLeaf(outer, SRect(0, 50, 1, 1));
  // Had this leaf's default rectangle (0, 0, 10, 10) been joined, the union would start at x = 0
  // instead of 100.
  CComPtr<CTestLeaf> empty = AddLeaf(root);
  empty->empty = true;  // reports no bounds and adds nothing

  const CTransformT<double> identity;
  SRect bounds;
  BOOL has = FALSE;
  ASSERT_EQ(root->GetBounds(nav, &identity, TRUE, &bounds, &has), S_OK);
  ASSERT_TRUE(has);
  // The inner leaf is doubled to 20 by 20 and shifted to x = 100 to 120. The outer leaf lands at
  // (100, 50, 1, 1) and pushes the bottom to 51.
  ExpectRect(bounds, 100, 0, 20, 51);

  // The inner clip lies in the inner canvas's space: (0, 0, 5, 5) doubled and shifted.
  ASSERT_EQ(inner->SetClip(MakeClip(EClipGeometry::Rect, SRect(0, 0, 5, 5))), S_OK);
  ASSERT_EQ(root->GetBounds(nav, &identity, TRUE, &bounds, &has), S_OK);
  // The clipped inner leaf now covers x = 100 to 110 and y = 0 to 10. The outer leaf is not under
  // that clip, so the bottom stays at 51.
  ExpectRect(bounds, 100, 0, 10, 51);
  // The flag given to the root also governs clips further down: with FALSE the inner canvas's clip
  // is ignored and the width is 20 again.
  ASSERT_EQ(root->GetBounds(nav, &identity, FALSE, &bounds, &has), S_OK);
  ExpectRect(bounds, 100, 0, 20, 51);
}

TEST_F(ContainerNode, FailuresOfChildrenAndNullArgumentsComeBack) {
  CComPtr<IGraphicCanvas> canvas = AddCanvas(root);
  CComPtr<CTestLeaf> before = AddLeaf(canvas);
  CComPtr<CTestLeaf> failing = AddLeaf(canvas);
  CComPtr<CTestLeaf> after = AddLeaf(canvas);
  const HRESULT code = static_cast<HRESULT>(0x8004F00Du);
  // The failing leaf sits between two others and two levels below the root, so the code has to
  // pass through the canvas unchanged and the last leaf must not be reached.
  failing->boundsResult = code;
  failing->translucencyResult = code;
  const CTransformT<double> identity;
  SRect bounds;
  BOOL has = FALSE;
  EXPECT_EQ(root->GetBounds(nav, &identity, TRUE, &bounds, &has), code);
  EXPECT_EQ(after->boundsCalls, 0) << "the failure ends the walk";
  BOOL translucent = TRUE;
  EXPECT_EQ(root->HasTranslucency(nav, &translucent), code);
  EXPECT_EQ(after->translucencyCalls, 0);

  struct SRow {
    const char* name;
    IGraphicsTreeNavigator* navigator;
    const CTransformT<double>* transform;
    SRect* out;
    BOOL* flag;
  } rows[] = {{"no navigator", nullptr, &identity, &bounds, &has},
              {"no transform", nav, nullptr, &bounds, &has},
              {"no rectangle", nav, &identity, nullptr, &has},
              {"no flag", nav, &identity, &bounds, nullptr}};
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The failing leaf is still in this canvas, so E_POINTER instead of its code shows that the
    // arguments are refused before the walk gets that far.
    EXPECT_EQ(canvas->GetBounds(row.navigator, row.transform, FALSE, row.out, row.flag), E_POINTER);
  }
  EXPECT_EQ(canvas->HasTranslucency(nullptr, &translucent), E_POINTER);
  EXPECT_EQ(canvas->HasTranslucency(nav, nullptr), E_POINTER);
  // A container outside the navigator's tree cannot list its children.
  CComPtr<IGraphicCanvas> stray;
  ASSERT_EQ(factory->CreateCanvas(&stray), S_OK);
  EXPECT_EQ(stray->GetBounds(nav, &identity, FALSE, &bounds, &has), kNotFound);
  EXPECT_EQ(stray->HasTranslucency(nav, &translucent), kNotFound);
}

TEST_F(ContainerNode, TranslucencyLooksIntoTheSubtreeAndStopsAtTheFirstFound) {
  struct SRow {
    const char* name;
    double containerOpacity;
    std::vector<bool> leavesTranslucent;
    BOOL expected;
    std::vector<int> calls;  // HasTranslucency calls each leaf received
  } rows[] = {
      {"none translucent", 1.0, {false, false, false}, FALSE, {1, 1, 1}},
      {"the second is", 1.0, {false, true, false}, TRUE, {1, 1, 0}},
      {"the first is", 1.0, {true, true, true}, TRUE, {1, 0, 0}},
      {"the container itself is", 0.5, {false, false, false}, TRUE, {0, 0, 0}},
      {"no children", 1.0, {}, FALSE, {}},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a new canvas and new leaves, so the call counters start from zero.
    CComPtr<IGraphicCanvas> canvas = AddCanvas(root);
    ASSERT_EQ(canvas->SetOpacity(row.containerOpacity), S_OK);
    std::vector<CComPtr<CTestLeaf>> leaves;
    for (bool translucent : row.leavesTranslucent) {
      leaves.push_back(AddLeaf(canvas));
      leaves.back()->translucent = translucent;
    }
    // Neither TRUE nor FALSE, so the exact comparison below fails if the call does not write the
    // flag.
    BOOL translucent = 7;
    ASSERT_EQ(root->HasTranslucency(nav, &translucent), S_OK);
    EXPECT_EQ(translucent, row.expected);
    // With the second leaf translucent the counts are 1, 1, 0: the walk ends there. A canvas at
    // opacity 0.5 answers for itself and none of its leaves is asked.
    for (std::size_t i = 0; i < leaves.size(); ++i) EXPECT_EQ(leaves[i]->translucencyCalls, row.calls[i]) << i;
    // IsTranslucent speaks for the node alone, so the root stays opaque whatever lies below it.
    EXPECT_FALSE(root->IsTranslucent());
    // A translucent canvas left in place would end the next row's walk before its own leaves were
    // asked.
    ASSERT_EQ(nav->RemoveChild(root, canvas), S_OK);
  }

  // A grandchild canvas at opacity 0.5 makes the outer canvas's sub-tree
  // translucent, not the outer canvas itself.
  CComPtr<IGraphicCanvas> outer = AddCanvas(root);
  // The extra level puts the translucent canvas two steps below the one asked, so looking only at
  // direct children would miss it.
  CComPtr<IGraphicCanvas> middle = AddCanvas(outer);
  CComPtr<IGraphicCanvas> inner = AddCanvas(middle);
  ASSERT_EQ(inner->SetOpacity(0.5), S_OK);
  BOOL translucent = FALSE;
  ASSERT_EQ(outer->HasTranslucency(nav, &translucent), S_OK);
  EXPECT_TRUE(translucent);
  EXPECT_FALSE(outer->IsTranslucent());
}

}  // namespace
}  // namespace Korv::Testing
