// The bounded copy and the sub-tree copy: which nodes are kept, that the
// output holds the input's node objects, and that the input is unchanged.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "CBoundedGraphicsTreeProcessor.h"
#include "ESegmentType.h"
#include "IBoundedLeavesProvider.h"
#include "TreeProcessorsTestSupport.h"

namespace Korv::Testing {
namespace {

using BoundedTree = TreeProcessorsTest;
using SubTreeCopy = TreeProcessorsTest;

TEST_F(BoundedTree, KeepsWhatMeetsTheRectangle) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  const CTransformT<double> rootShift(1, 0, 0, 1, 100, 0);
  ASSERT_EQ(root->SetTransform(&rootShift), S_OK);
  const SSize size(500, 500);
  ASSERT_EQ(root->SetPageSize(&size), S_OK);
  ASSERT_EQ(root->SetOpacity(0.5), S_OK);
  // The rectangle is x 100..200, y 0..100 in world space.
  CComPtr<IGraphicPath> inside = AddPath(tree, root, SRect(10, 10, 10, 10));
  CComPtr<IGraphicPath> touching = AddPath(tree, root, SRect(-20, 0, 20, 10));  // right edge at x 100
  CComPtr<IGraphicPath> outside = AddPath(tree, root, SRect(-20, 0, 19.5, 10));
  CComPtr<IGraphicPath> empty;
  ASSERT_EQ(factory->CreatePath(&empty), S_OK);
  ASSERT_EQ(empty->SetData(MakeDataPath(factory, MakeRectGeometry(nullptr))), S_OK);
  ASSERT_EQ(tree->AppendChild(root, empty), S_OK);
  CComPtr<IGraphicPath> clippedAway = AddPath(tree, root, SRect(10, 10, 10, 10));
  ASSERT_EQ(clippedAway->SetClip(RectData(SRect(50, 50, 5, 5))), S_OK);
  // A canvas that meets the rectangle through its children, none of which does.
  CComPtr<IGraphicCanvas> straddling = AddCanvas(tree, root);
  AddPath(tree, straddling, SRect(-50, 10, 10, 10));
  AddPath(tree, straddling, SRect(150, 10, 10, 10));
  // A kept canvas whose children are tested again.
  CComPtr<IGraphicCanvas> kept = AddCanvas(tree, root);
  CComPtr<IGraphicPath> keptChild = AddPath(tree, kept, SRect(0, 0, 5, 5));
  AddPath(tree, kept, SRect(0, 200, 5, 5));
  // A canvas outside with its whole sub-tree.
  CComPtr<IGraphicCanvas> away = AddCanvas(tree, root);
  const CTransformT<double> far(1, 0, 0, 1, 0, 1000);
  ASSERT_EQ(away->SetTransform(&far), S_OK);
  AddPath(tree, away, SRect(0, 0, 5, 5));

  const std::string before = Dump(tree);
  const SRect rect(100, 0, 100, 100);
  CComPtr<IGraphicsTreeNavigator> out;
  ASSERT_EQ(provider->CreateBoundedTree(tree, &rect, &out), S_OK);
  EXPECT_EQ(Dump(tree), before);

  CComPtr<IGraphic> outRoot = RootOf(out);
  EXPECT_TRUE(outRoot->GetTransform() == rootShift);
  EXPECT_EQ(outRoot->GetOpacity(), 1.0);
  SSize outSize;
  ASSERT_EQ(As<IGraphicRoot>(outRoot, IID_IGraphicRoot)->GetPageSize(&outSize), S_OK);
  EXPECT_EQ(outSize.Width, 0);
  const std::vector<CComPtr<IGraphic>> top = ChildrenOf(out, outRoot);
  ASSERT_EQ(top.size(), 4u);
  EXPECT_TRUE(SameObject(top[0], inside));
  EXPECT_TRUE(SameObject(top[1], touching));
  EXPECT_TRUE(SameObject(top[2], straddling));
  EXPECT_TRUE(SameObject(top[3], kept));
  EXPECT_TRUE(ChildrenOf(out, top[2]).empty());
  const std::vector<CComPtr<IGraphic>> keptChildren = ChildrenOf(out, top[3]);
  ASSERT_EQ(keptChildren.size(), 1u);
  EXPECT_TRUE(SameObject(keptChildren[0], keptChild));
}

TEST_F(BoundedTree, APathWithoutDataEndsTheRun) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IGraphicPath> bare;
  ASSERT_EQ(factory->CreatePath(&bare), S_OK);
  ASSERT_EQ(tree->AppendChild(root, bare), S_OK);
  const SRect rect(0, 0, 10, 10);
  IGraphicsTreeNavigator* out = kUntouched;
  EXPECT_EQ(provider->CreateBoundedTree(tree, &rect, &out), E_PENDING);
  EXPECT_EQ(out, kUntouched);
}

// The provider's answer for a root of leaves, without the copy, against the
// copy itself: the same children kept in the same order, or S_FALSE (nothing
// kept) where the copy holds more than the root's leaves or fails.
TEST_F(BoundedTree, KeptLeavesAgreeWithTheCopy) {
  CComPtr<IBoundedLeavesProvider> leaves;
  ASSERT_EQ(provider->QueryInterface(IID_IBoundedLeavesProvider, reinterpret_cast<void**>(&leaves)), S_OK);
  ASSERT_TRUE(SameObject(leaves, provider));
  const SRect rect(100, 0, 100, 100);
  struct SCase {
    const char* name;
    std::function<void(IGraphicsTreeNavigator*, IGraphicRoot*)> build;
    HRESULT answer;  // of FindKeptLeaves
    HRESULT copied;  // of CreateBoundedTree
  };
  const CTransformT<double> rootShift(1, 0, 0, 1, 100, 0);
  const auto leavesOnly = [&](IGraphicsTreeNavigator* tree, IGraphicRoot* root) {
    ASSERT_EQ(root->SetTransform(&rootShift), S_OK);
    ASSERT_EQ(root->SetOpacity(0.5), S_OK);
    AddPath(tree, root, SRect(10, 10, 10, 10));
    AddPath(tree, root, SRect(-20, 0, 20, 10));    // touching at x 100
    AddPath(tree, root, SRect(-20, 0, 19.5, 10));  // outside
    AddPath(tree, root, SRect(100, 100, 5, 5));    // touching the corner
    AddPath(tree, root, SRect(100.5, 100, 5, 5));  // past the right edge
    CComPtr<IGraphicPath> empty;
    ASSERT_EQ(factory->CreatePath(&empty), S_OK);
    ASSERT_EQ(empty->SetData(MakeDataPath(factory, MakeRectGeometry(nullptr))), S_OK);
    ASSERT_EQ(tree->AppendChild(root, empty), S_OK);
    CComPtr<IGraphicPath> clippedAway = AddPath(tree, root, SRect(10, 10, 10, 10));
    ASSERT_EQ(clippedAway->SetClip(RectData(SRect(50, 50, 5, 5))), S_OK);
    CComPtr<IGraphicPath> moved = AddPath(tree, root, SRect(0, 0, 5, 5));
    const CTransformT<double> far(1, 0, 0, 1, 0, 1000);
    ASSERT_EQ(moved->SetTransform(&far), S_OK);
  };
  const SCase cases[] = {
      {"paths only", leavesOnly, S_OK, S_OK},
      {"nothing under the root", [](IGraphicsTreeNavigator*, IGraphicRoot*) {}, S_OK, S_OK},
      {"a canvas among them",
       [&](IGraphicsTreeNavigator* tree, IGraphicRoot* root) {
         leavesOnly(tree, root);
         AddPath(tree, AddCanvas(tree, root), SRect(0, 0, 5, 5));
       },
       S_FALSE, S_OK},
      {"a kept path with a node below it",
       [&](IGraphicsTreeNavigator* tree, IGraphicRoot* root) {
         CComPtr<IGraphicPath> parent = AddPath(tree, root, SRect(110, 10, 5, 5));
         AddPath(tree, parent, SRect(10, 10, 5, 5));
       },
       S_FALSE, S_OK},
      {"a path without data",
       [&](IGraphicsTreeNavigator* tree, IGraphicRoot* root) {
         AddPath(tree, root, SRect(0, 0, 5, 5));
         CComPtr<IGraphicPath> bare;
         ASSERT_EQ(factory->CreatePath(&bare), S_OK);
         ASSERT_EQ(tree->AppendChild(root, bare), S_OK);
       },
       S_FALSE, E_PENDING},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<IGraphicRoot> root;
    CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
    c.build(tree, root);
    std::vector<std::uint8_t> kept = {7};
    ASSERT_EQ(leaves->FindKeptLeaves(tree, &rect, &kept), c.answer);
    CComPtr<IGraphicsTreeNavigator> out;
    ASSERT_EQ(provider->CreateBoundedTree(tree, &rect, &out), c.copied);
    if (c.answer != S_OK) {
      EXPECT_TRUE(kept.empty());
      continue;
    }
    const std::vector<CComPtr<IGraphic>> children = ChildrenOf(tree, root);
    ASSERT_EQ(kept.size(), children.size());
    std::vector<CComPtr<IGraphic>> expected;
    for (std::size_t i = 0; i < children.size(); ++i)
      if (kept[i] == 1) expected.push_back(children[i]);
      else EXPECT_EQ(kept[i], 0);
    const std::vector<CComPtr<IGraphic>> copied = ChildrenOf(out, RootOf(out));
    ASSERT_EQ(copied.size(), expected.size());
    for (std::size_t i = 0; i < copied.size(); ++i) EXPECT_TRUE(SameObject(copied[i], expected[i])) << i;
  }
  std::vector<std::uint8_t> kept;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree();
  EXPECT_EQ(leaves->FindKeptLeaves(nullptr, &rect, &kept), E_POINTER);
  EXPECT_EQ(leaves->FindKeptLeaves(tree, nullptr, &kept), E_POINTER);
  EXPECT_EQ(leaves->FindKeptLeaves(tree, &rect, nullptr), E_POINTER);
}

// The fill bounds handed out beside the flags: for a path of data alone, the
// device bounds of its geometry under its data's transform and the world
// transform; unknown (NaN) for what has a stroke or a clip, for curves, for
// what is not exact in single precision, and for what has no segments. The flags are
// those of FindKeptLeaves.
TEST_F(BoundedTree, KeptLeavesHandOutTheFillBounds) {
  CComPtr<IBoundedLeavesProvider> leaves;
  ASSERT_EQ(provider->QueryInterface(IID_IBoundedLeavesProvider, reinterpret_cast<void**>(&leaves)), S_OK);
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  const CTransformT<double> rootShift(1, 0, 0, 1, 100, 0);
  ASSERT_EQ(root->SetTransform(&rootShift), S_OK);
  const SRect rect(100, 0, 100, 100);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct SExpected {
    std::uint8_t kept;
    SLeafFillBounds fill;
  };
  std::vector<SExpected> expected;
  {
    // Scaled by its data's transform and moved by its own and the root's.
    CComPtr<IGraphicPath> path = AddPath(tree, root, SRect(5, 10, 10, 2.5));
    CComPtr<IDataPath> data;
    ASSERT_EQ(path->GetData(&data), S_OK);
    const CTransformT<double> twice(2, 0, 0, 2, 0, 0);
    ASSERT_EQ(data->SetTransform(&twice), S_OK);
    const CTransformT<double> down(1, 0, 0, 1, 0, 30);
    ASSERT_EQ(path->SetTransform(&down), S_OK);
    expected.push_back({1, {110, 50, 20, 5}});
  }
  AddPath(tree, root, SRect(-20, 0, 20, 10));  // touching x 100
  expected.push_back({1, {80, 0, 20, 10}});
  AddPath(tree, root, SRect(-30, 0, 10, 10));  // outside, still measured
  expected.push_back({0, {70, 0, 10, 10}});
  CComPtr<IGraphicPath> stroked = AddPath(tree, root, SRect(10, 10, 10, 10));
  ASSERT_EQ(stroked->SetStroke(NewStroke()), S_OK);
  expected.push_back({1, {nan, nan, nan, nan}});
  CComPtr<IGraphicPath> clipped = AddPath(tree, root, SRect(10, 10, 10, 10));
  ASSERT_EQ(clipped->SetClip(RectData(SRect(0, 0, 15, 15))), S_OK);
  expected.push_back({1, {nan, nan, nan, nan}});
  AddPath(tree, root, SRect(10.1, 10, 10, 10));  // 110.1 has no single-precision value
  expected.push_back({1, {nan, nan, nan, nan}});
  {
    // A curve: its bounds are measured again by the renderer.
    CComPtr<IPointBuffer> buffer = MakeRectGeometry(nullptr);
    const double move[2] = {10, 10};
    const double curve[6] = {12, 10, 14, 12, 14, 14};
    ASSERT_EQ(buffer->AddSegment(move, sizeof(move), 2, SegmentMove), S_OK);
    ASSERT_EQ(buffer->AddSegment(curve, sizeof(curve), 6, SegmentCBez), S_OK);
    CComPtr<IGraphicPath> curved;
    ASSERT_EQ(factory->CreatePath(&curved), S_OK);
    ASSERT_EQ(curved->SetData(MakeDataPath(factory, buffer)), S_OK);
    ASSERT_EQ(tree->AppendChild(root, curved), S_OK);
    expected.push_back({1, {nan, nan, nan, nan}});
  }
  CComPtr<IGraphicPath> empty;
  ASSERT_EQ(factory->CreatePath(&empty), S_OK);
  ASSERT_EQ(empty->SetData(MakeDataPath(factory, MakeRectGeometry(nullptr))), S_OK);
  ASSERT_EQ(tree->AppendChild(root, empty), S_OK);
  expected.push_back({0, {nan, nan, nan, nan}});

  std::vector<std::uint8_t> kept = {7};
  std::vector<SLeafFillBounds> fills(3);
  ASSERT_EQ(leaves->FindKeptLeavesAndFills(tree, &rect, &kept, &fills), S_OK);
  std::vector<std::uint8_t> alone;
  ASSERT_EQ(leaves->FindKeptLeaves(tree, &rect, &alone), S_OK);
  EXPECT_EQ(kept, alone);
  ASSERT_EQ(kept.size(), expected.size());
  ASSERT_EQ(fills.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kept[i], expected[i].kept);
    const SLeafFillBounds& want = expected[i].fill;
    if (std::isnan(want.X)) {
      EXPECT_TRUE(std::isnan(fills[i].X));
      continue;
    }
    EXPECT_EQ(fills[i].X, want.X);
    EXPECT_EQ(fills[i].Y, want.Y);
    EXPECT_EQ(fills[i].Width, want.Width);
    EXPECT_EQ(fills[i].Height, want.Height);
  }

  // A tree the answer does not cover leaves both empty.
  AddPath(tree, AddCanvas(tree, root), SRect(0, 0, 5, 5));
  EXPECT_EQ(leaves->FindKeptLeavesAndFills(tree, &rect, &kept, &fills), S_FALSE);
  EXPECT_TRUE(kept.empty());
  EXPECT_TRUE(fills.empty());
  EXPECT_EQ(leaves->FindKeptLeavesAndFills(nullptr, &rect, &kept, &fills), E_POINTER);
  EXPECT_EQ(leaves->FindKeptLeavesAndFills(tree, nullptr, &kept, &fills), E_POINTER);
  EXPECT_EQ(leaves->FindKeptLeavesAndFills(tree, &rect, nullptr, &fills), E_POINTER);
  EXPECT_EQ(leaves->FindKeptLeavesAndFills(tree, &rect, &kept, nullptr), E_POINTER);
}

TEST_F(SubTreeCopy, ChildrenUnderTheNodesWorldTransform) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  const CTransformT<double> r(2, 0, 0, 2, 0, 0), a(1, 0, 0, 1, 5, 0), b(1, 0, 0, 1, 0, 7);
  ASSERT_EQ(root->SetTransform(&r), S_OK);
  CComPtr<IGraphicCanvas> outer = AddCanvas(tree, root);
  ASSERT_EQ(outer->SetTransform(&a), S_OK);
  CComPtr<IGraphicCanvas> nested = AddCanvas(tree, outer);
  ASSERT_EQ(nested->SetTransform(&b), S_OK);
  ASSERT_EQ(nested->SetOpacity(0.5), S_OK);
  ASSERT_EQ(nested->SetClip(RectData(SRect(0, 0, 1, 1))), S_OK);
  CComPtr<IGraphicPath> first = AddPath(tree, nested);
  CComPtr<IGraphicCanvas> inner = AddCanvas(tree, nested);
  CComPtr<IGraphicPath> deep = AddPath(tree, inner);
  CComPtr<IGraphicPath> last = AddPath(tree, nested);

  const std::string before = Dump(tree);
  CComPtr<IGraphicsTreeNavigator> out;
  ASSERT_EQ(provider->CreateSubTree(tree, nested, &out), S_OK);
  EXPECT_EQ(Dump(tree), before);
  CComPtr<IGraphic> outRoot = RootOf(out);
  // b x a x r: the canvas's own transform first.
  EXPECT_TRUE(outRoot->GetTransform() == CTransformT<double>(2, 0, 0, 2, 10, 14));
  EXPECT_EQ(outRoot->GetOpacity(), 1.0);
  EXPECT_FALSE(outRoot->HasClip());
  const std::vector<CComPtr<IGraphic>> children = ChildrenOf(out, outRoot);
  ASSERT_EQ(children.size(), 3u);
  EXPECT_TRUE(SameObject(children[0], first));
  EXPECT_TRUE(SameObject(children[1], inner));
  EXPECT_TRUE(SameObject(children[2], last));
  const std::vector<CComPtr<IGraphic>> innerChildren = ChildrenOf(out, children[1]);
  ASSERT_EQ(innerChildren.size(), 1u);
  EXPECT_TRUE(SameObject(innerChildren[0], deep));
}

TEST_F(SubTreeCopy, OfAPathIsABareRoot) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IGraphicPath> path = AddPath(tree, root);
  const CTransformT<double> t(1, 0, 0, 1, 3, 4);
  ASSERT_EQ(path->SetTransform(&t), S_OK);
  CComPtr<IGraphicsTreeNavigator> out;
  ASSERT_EQ(provider->CreateSubTree(tree, path, &out), S_OK);
  EXPECT_EQ(Dump(out), "root transform=1,0,0,1,3,4\n");
}

// The straight-segment test that decides whether a path's fill bounds are
// handed on, against the kinds a walk reads: every byte alone, then runs
// with a byte of another kind first, in the middle and last.
TEST(BoundedTreeTypes, AllStraightReadsEachByteAsTheWalkDoes) {
  const auto straight = [](std::uint8_t type) {
    const int kind = SegmentKindOf(type);
    return kind == SegmentMove || kind == SegmentClose || kind == SegmentLine || kind == SegmentLineH ||
           kind == SegmentLineV;
  };
  int straightCount = 0;
  for (int type = 0; type < 256; ++type) {
    const auto byte = static_cast<std::uint8_t>(type);
    EXPECT_EQ(CBoundedGraphicsTreeProcessor::AllStraight(&byte, 1), straight(byte)) << "type " << type;
    straightCount += straight(byte) ? 1 : 0;
  }
  // Kinds 0 to 4 with and without bit 7, and 0x40 (a move) with and without it.
  EXPECT_EQ(straightCount, 12);
  EXPECT_TRUE(CBoundedGraphicsTreeProcessor::AllStraight(nullptr, 0));
  const struct {
    std::vector<std::uint8_t> types;
    bool straight;
  } cases[] = {
      {{SegmentMove, SegmentLineV, SegmentLineH, SegmentLineV, SegmentClose}, true},
      {{0x40, SegmentLine | SegmentNotStroked, SegmentLine, SegmentClose}, true},
      {{SegmentCBez, SegmentMove, SegmentLine}, false},
      {{SegmentMove, SegmentQBez, SegmentClose}, false},
      {{SegmentMove, SegmentLine, SegmentElliptArc}, false},
      {{SegmentMove, SegmentLine, SegmentSCBez | SegmentNotStroked}, false},
      {{SegmentMove, SegmentLine, 0x09}, false},
      {{SegmentMove, 0x41, SegmentClose}, false},
      {{SegmentMove, SegmentLine, 0xC0}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CBoundedGraphicsTreeProcessor::AllStraight(c.types.data(), c.types.size()), c.straight)
        << "case " << (&c - cases);
  }
  // Runs of every length up to nine, straight throughout or with one curve
  // at each place: the bytes are read four at a time, then one by one.
  for (std::size_t length = 1; length <= 9; ++length) {
    std::vector<std::uint8_t> run(length, SegmentLineV);
    EXPECT_TRUE(CBoundedGraphicsTreeProcessor::AllStraight(run.data(), run.size())) << length;
    for (std::size_t at = 0; at < length; ++at) {
      run[at] = SegmentCBez;
      EXPECT_FALSE(CBoundedGraphicsTreeProcessor::AllStraight(run.data(), run.size())) << length << " " << at;
      EXPECT_TRUE(CBoundedGraphicsTreeProcessor::AllStraight(run.data(), at)) << length << " " << at;
      run[at] = SegmentLineV;
    }
  }
}

}  // namespace
}  // namespace Korv::Testing
