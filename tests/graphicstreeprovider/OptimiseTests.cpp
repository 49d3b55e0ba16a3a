// The optimiser: the level table and the edge cases as dumps, a property over
// seeded random trees (every visible leaf keeps its world transform, opacity,
// clips and masks and aliasing, in drawing order), and a failed run that puts
// every rewritten value back.
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "TreeProcessorsTestSupport.h"

namespace Korv::Testing {
namespace {

// Builders the random trees borrow from the fixture.
class TreeOptimise : public TreeProcessorsTest {
 public:
  CComPtr<IDataPath> Rect(SRect rect) { return RectData(rect); }
  CComPtr<IDataBrush> Solid() { return SolidBrush(); }
};

class TreeOptimiseCases : public TreeProcessorsTest {
 protected:
  // root > canvas(transform 1,0,0,1,10,0, opacity 0.5) > two paths; the second
  // path's rectangle starts at x.
  CComPtr<IGraphicsTreeNavigator> TwoChildren(double x, CComPtr<IGraphicCanvas>* canvasOut = nullptr) {
    // The first path's own scale of 2 turns its 1 x 1 rectangle into 0..2 in the canvas's space,
    // while the second covers x..x+1. So x = 5 leaves a gap, x = 2 makes the edges touch and x = 1
    // makes them overlap.
    CComPtr<IGraphicRoot> root;
    CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
    CComPtr<IGraphicCanvas> canvas = AddCanvas(tree, root);
    const CTransformT<double> t(1, 0, 0, 1, 10, 0);
    EXPECT_EQ(canvas->SetTransform(&t), S_OK);
    EXPECT_EQ(canvas->SetOpacity(0.5), S_OK);
    CComPtr<IGraphicPath> first = AddPath(tree, canvas, SRect(0, 0, 1, 1), false);
    const CTransformT<double> own(2, 0, 0, 2, 0, 0);
    EXPECT_EQ(first->SetTransform(&own), S_OK);
    AddPath(tree, canvas, SRect(x, 0, 1, 1), false);
    if (canvasOut) *canvasOut = canvas;
    return tree;
  }
  std::string Optimised(IGraphicsTreeNavigator* tree, int level, BOOL flag) {
    // The navigator stays null when the call fails, and the empty string then makes the caller's
    // comparison fail instead of dumping a null tree.
    CComPtr<IGraphicsTreeNavigator> out;
    EXPECT_EQ(provider->Optimise(tree, level, flag, &out), S_OK);
    return out ? Dump(out) : std::string();
  }
};

TEST_F(TreeOptimiseCases, DisjointChildrenAreFoldedAtLevelFive) {
  // The leaves cover 0..2 and 5..6, so giving each its own opacity of 0.5 blends the same as the
  // canvas did. The first path's 2,0,0,2,10,0 is its scale followed by the canvas's shift; the
  // other order would give a dx of 20.
  CComPtr<IGraphicsTreeNavigator> tree = TwoChildren(5);
  EXPECT_EQ(Optimised(tree, 5, 0),
            "root\n"
            "  path transform=2,0,0,2,10,0 opacity=0.5\n"
            "    data @1 path rule=nonzero precision=double\n"
            "      segments M 0,0 L 1,0 L 1,1 L 0,1 Z\n"
            "  path transform=1,0,0,1,10,0 opacity=0.5\n"
            "    data @2 path rule=nonzero precision=double\n"
            "      segments M 5,0 L 6,0 L 6,1 L 5,1 Z\n");
}

TEST_F(TreeOptimiseCases, MeetingChildrenKeepTheirCanvas) {
  // The first child covers 0..2 under its own transform; the second starts at
  // 2 (touching) or 1 (overlapping).
  for (double x : {2.0, 1.0}) {
    CComPtr<IGraphicsTreeNavigator> tree = TwoChildren(x);
    // Where leaves overlap, an opacity applied to each would let the lower one show through the
    // upper, so the group opacity has to stay on the canvas. Touching at 2 already counts as
    // meeting.
    EXPECT_EQ(NodeLines(Optimised(tree, 5, 0)),
              "root\n"
              "  canvas transform=1,0,0,1,10,0 opacity=0.5\n"
              "    path transform=2,0,0,2,0,0\n"
              "    path\n")
        << x;
  }
}

TEST_F(TreeOptimiseCases, ChildrenWithoutBoundsAreDroppedAtLevelFiveWhetherTheCanvasFoldsOrStays) {
  // The bounds asked for to decide the fold also decide which leaves are
  // dropped: an empty path and a path clipped away, between two others that
  // are apart (the canvas folds) or meet (it stays).
  for (double x : {5.0, 1.0}) {
    CComPtr<IGraphicCanvas> canvas;
    // CComPtr overloads the & operator to give the address of the raw pointer inside it, so
    // std::addressof is needed to pass the smart pointer itself.
    CComPtr<IGraphicsTreeNavigator> tree = TwoChildren(x, std::addressof(canvas));
    CComPtr<IGraphicIterator> children;
    ASSERT_EQ(tree->GetChildren(canvas, &children, EGraphicType::All), S_OK);
    CComPtr<IGraphic> first;
    ULONG fetched = 0;
    ASSERT_EQ(children->Next(1, &first, &fetched), S_OK);
    CComPtr<IGraphicPath> empty;
    ASSERT_EQ(factory->CreatePath(&empty), S_OK);
    ASSERT_EQ(empty->SetData(MakeDataPath(factory, MakeRectGeometry(nullptr))), S_OK);
    ASSERT_EQ(tree->InsertChild(canvas, first, empty), S_OK);
    CComPtr<IGraphicPath> clipped = AddPath(tree, canvas, SRect(3, 0, 1, 1), false);
    // The clip covers 100..101 and the rectangle 3..4, so nothing of this path is left and it has
    // no bounds.
    ASSERT_EQ(clipped->SetClip(RectData(SRect(100, 100, 1, 1))), S_OK);
    // Both expected dumps list only the two original paths. Leaves without bounds must neither
    // appear in the output nor change the decision about the canvas.
    EXPECT_EQ(NodeLines(Optimised(tree, 5, 0)), x == 5.0 ? "root\n"
                                                          "  path transform=2,0,0,2,10,0 opacity=0.5\n"
                                                          "  path transform=1,0,0,1,10,0 opacity=0.5\n"
                                                        : "root\n"
                                                          "  canvas transform=1,0,0,1,10,0 opacity=0.5\n"
                                                          "    path transform=2,0,0,2,0,0\n"
                                                          "    path\n")
        << x;
  }
}

TEST_F(TreeOptimiseCases, TheLevelTable) {
  // Each case is a small tree; the answer lists, per level 0..5, whether the
  // canvas under the root survives (1) and how many leaves the output holds.
  enum ECase { Empty, Transparent, OneChild, OpaqueTwoOverlapping, ClipOneChild, MaskOneChild, EmptyPath };
  // Each string is indexed by level. OneChild's "111000" means that the canvas survives levels 0
  // to 2 and is folded from 3 on, while two opaque overlapping children fold only from 4. A clip
  // or a mask keeps the canvas at every level. EmptyPath loses its leaf even at level 0, yet its
  // canvas stays until level 3, unlike a canvas that had no child to begin with.
  struct SRow {
    ECase kind;
    const char* canvases;  // per level: 1 when the canvas survives
    const char* leaves;    // per level: number of leaves in the output
  } rows[] = {
      {Empty, "100000", "000000"},
      {Transparent, "110000", "220000"},
      {OneChild, "111000", "111111"},
      {OpaqueTwoOverlapping, "111100", "222222"},
      {ClipOneChild, "111111", "111111"},
      {MaskOneChild, "111111", "111111"},
      {EmptyPath, "111000", "000000"},
  };
  for (const SRow& row : rows) {
    for (int level = 0; level <= 5; ++level) {
      // The tree is built anew for every level because the optimiser's output holds the same leaf
      // objects as its input, with folded values written into them. A reused tree would carry the
      // result of the previous level.
      CComPtr<IGraphicRoot> root;
      CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
      CComPtr<IGraphicCanvas> canvas = AddCanvas(tree, root);
      switch (row.kind) {
        case Empty:
          break;
        case Transparent:
          EXPECT_EQ(canvas->SetOpacity(0), S_OK);
          AddPath(tree, canvas, SRect(0, 0, 1, 1));
          AddPath(tree, canvas, SRect(5, 0, 1, 1));
          break;
        case OneChild:
          EXPECT_EQ(canvas->SetOpacity(0.5), S_OK);
          AddPath(tree, canvas);
          break;
        case OpaqueTwoOverlapping:
          // Both paths take the default rectangle and so cover each other. With the canvas at
          // opacity 1 that does not prevent folding.
          AddPath(tree, canvas);
          AddPath(tree, canvas);
          break;
        case ClipOneChild:
          EXPECT_EQ(canvas->SetClip(RectData(SRect(0, 0, 5, 5))), S_OK);
          AddPath(tree, canvas);
          break;
        case MaskOneChild:
          EXPECT_EQ(canvas->SetOpacityMask(SolidBrush()), S_OK);
          AddPath(tree, canvas);
          break;
        case EmptyPath: {
          CComPtr<IGraphicPath> path;
          EXPECT_EQ(factory->CreatePath(&path), S_OK);
          EXPECT_EQ(path->SetData(MakeDataPath(factory, MakeRectGeometry(nullptr))), S_OK);
          EXPECT_EQ(tree->AppendChild(canvas, path), S_OK);
          break;
        }
      }
      CComPtr<IGraphicsTreeNavigator> out;
      ASSERT_EQ(provider->Optimise(tree, level, 0, &out), S_OK);
      CComPtr<IGraphic> outRoot = RootOf(out);
      UINT canvases = 0, all = 0;
      ASSERT_EQ(out->GetChildCount(outRoot, &canvases, EGraphicType::Canvas), S_OK);
      std::vector<CComPtr<IGraphic>> top = ChildrenOf(out, outRoot);
      all = static_cast<UINT>(top.size());
      UINT leaves = all - canvases;
      // The input has one canvas under the root, so when it survives it is the root's only child
      // and top[0] is that canvas. Its children are then the leaves; after a fold they are counted
      // directly under the root.
      if (canvases == 1) {
        UINT inner = 0;
        ASSERT_EQ(out->GetChildCount(top[0], &inner, EGraphicType::All), S_OK);
        leaves += inner;
      }
      EXPECT_EQ(canvases, static_cast<UINT>(row.canvases[level] - '0')) << row.kind << " level " << level;
      EXPECT_EQ(leaves, static_cast<UINT>(row.leaves[level] - '0')) << row.kind << " level " << level;
    }
  }
}

TEST_F(TreeOptimiseCases, AliasedEdgesCountOnlyAtTheOutermostCanvasWithFlagZero) {
  for (BOOL flag : {FALSE, TRUE}) {
    CComPtr<IGraphicRoot> root;
    CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
    CComPtr<IGraphicCanvas> outer = AddCanvas(tree, root);
    ASSERT_EQ(outer->SetEdgeModeAliased(TRUE), S_OK);
    CComPtr<IGraphicCanvas> inner = AddCanvas(tree, outer);
    ASSERT_EQ(inner->SetEdgeModeAliased(TRUE), S_OK);
    AddPath(tree, inner, SRect(0, 0, 1, 1), false);
    // With flag 0 the inner canvas folds, since its leaf is already aliased through the outer one,
    // and a single aliased canvas remains. With flag 1 aliased edges do not hold a canvas back, so
    // both go.
    EXPECT_EQ(NodeLines(Optimised(tree, 5, flag)), flag ? "root\n  path\n" : "root\n  canvas edge=aliased\n    path\n");
  }
}

TEST_F(TreeOptimiseCases, TheRootCarriesItsOwnValuesOnce) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  const CTransformT<double> t(2, 0, 0, 2, 1, 1), own(1, 0, 0, 1, 3, 0);
  ASSERT_EQ(root->SetTransform(&t), S_OK);
  ASSERT_EQ(root->SetOpacity(0.5), S_OK);
  const SSize size(10, 20);
  ASSERT_EQ(root->SetPageSize(&size), S_OK);
  CComPtr<IGraphicPath> path = AddPath(tree, root, SRect(0, 0, 1, 1), false);
  ASSERT_EQ(path->SetTransform(&own), S_OK);
  ASSERT_EQ(path->SetOpacity(0.25), S_OK);
  // The root's values must not also be pushed into the leaf. The path keeps 0.25 rather than
  // 0.125, and a dx of 3 rather than the world value 2 * 3 + 1 = 7.
  EXPECT_EQ(NodeLines(Optimised(tree, 5, 0)),
            "root size=10,20 transform=2,0,0,2,1,1 opacity=0.5\n"
            "  path transform=1,0,0,1,3,0 opacity=0.25\n");
}

// One visible leaf as the property compares it.
struct SLeaf {
  // Nodes, clips and masks are kept as raw pointers without a reference. They serve only for
  // identity comparison, and the tree has to outlive the list.
  IGraphic* node;
  CTransformT<double> world;
  double opacity;
  // Clips and masks from the root down to the leaf itself, each with the world transform of the
  // node that carries it. If a fold moved a clip to a node with another transform, the pointer
  // would still match but the matrix would not.
  std::vector<std::pair<IUnknown*, CTransformT<double>>> carriers;
  bool aliasedAncestor;
};

// The tolerance is relative: values near 100 may differ by about 1e-10, but a value that should be
// exactly 0 matches nothing except 0.
bool Near(double a, double b) { return a == b || std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b)); }
bool Near(const CTransformT<double>& a, const CTransformT<double>& b) {
  return Near(a.m11, b.m11) && Near(a.m12, b.m12) && Near(a.m21, b.m21) && Near(a.m22, b.m22) && Near(a.dx, b.dx) &&
         Near(a.dy, b.dy);
}

// Walks a tree the way a renderer would and lists its leaves. For the input,
// leaves without bounds and (dropZero) leaves under a canvas of opacity 0 are
// left out.
void ListLeaves(IGraphicsTreeNavigator* nav, IGraphic* node, double opacity,
                std::vector<std::pair<IUnknown*, CTransformT<double>>> carriers, bool aliased, bool input,
                bool dropZero, std::vector<SLeaf>& out) {
  // Opacity, carriers and the aliased state are passed by value, so what a node adds reaches its
  // own subtree and not its siblings. The ASSERT macros need a void function and leave only the
  // current call, which is why the result goes through out.
  const EGraphicType type = node->GetType();
  opacity *= node->GetOpacity();
  CTransformT<double> world;
  ASSERT_EQ(node->GetWorldTransform(nav, &world), S_OK);
  // The clip is recorded before the mask on every node. The lists are compared by index, so this
  // order has to be the same for input and output.
  if (node->HasClip()) {
    CComPtr<IDataPath> clip;
    ASSERT_EQ(node->GetClip(&clip), S_OK);
    carriers.emplace_back(clip.p, world);
  }
  if (node->HasOpacityMask()) {
    CComPtr<IDataBrush> mask;
    ASSERT_EQ(node->GetOpacityMask(&mask), S_OK);
    carriers.emplace_back(mask.p, world);
  }
  if (type == EGraphicType::Canvas) {
    // The node's own opacity is tested, not the product so far, and only for canvases. Leaves
    // below a transparent root, or leaves that are themselves transparent, stay in the list.
    if (input && dropZero && node->GetOpacity() == 0.0) return;
    aliased = aliased || As<IGraphicCanvas>(node, IID_IGraphicCanvas)->IsEdgeModeAliased();
  }
  if (type == EGraphicType::Path || type == EGraphicType::Glyphs) {
    // Only the input is filtered by bounds. A leaf that the optimiser should have dropped but kept
    // therefore shows up as a difference in the number of leaves.
    if (input) {
      const CTransformT<double> own = node->GetTransform();
      SRect bounds;
      BOOL has = FALSE;
      ASSERT_EQ(node->GetBounds(nav, &own, TRUE, &bounds, &has), S_OK);
      if (!has) return;
    }
    out.push_back(SLeaf{node, world, opacity, carriers, aliased});
    return;
  }
  for (const CComPtr<IGraphic>& child : ChildrenOf(nav, node)) {
    ListLeaves(nav, child, opacity, carriers, aliased, input, dropZero, out);
  }
}

// A random page: canvases nested up to four deep with transforms, opacities
// 0, 0.5 and 1, clips, masks and aliased edges; paths that are empty, apart or
// overlapping.
class CRandomTree {
 public:
  // A seed fixes the whole sequence of draws, so building again with the same seed yields an
  // equal, untouched tree for each level and flag.
  CRandomTree(TreeOptimise& test, IGraphicsTreeFactory* factory, unsigned seed)
      : m_test(test), m_factory(factory), m_random(seed) {}

  // The root is handed out with its reference, which the caller has to release. It is decorated in
  // about one tree of three and may then have opacity 0 itself.
  CComPtr<IGraphicsTreeNavigator> Build(IGraphicRoot** rootOut) {
    CComPtr<IGraphicRoot> root;
    EXPECT_EQ(m_factory->CreateRoot(&root), S_OK);
    CComPtr<IGraphicsTreeNavigator> nav;
    EXPECT_EQ(m_factory->CreateNavigator(root, &nav), S_OK);
    if (Chance(3)) Decorate(root);
    Fill(nav, root, 0);
    *rootOut = root.Detach();
    return nav;
  }

 private:
  bool Chance(int in) { return m_random() % in == 0; }
  double Opacity() {
    // With 1.0 listed twice, about half of the decorated nodes are opaque and a quarter are fully
    // transparent.
    static const double values[] = {0.0, 0.5, 1.0, 1.0};
    return values[m_random() % 4];
  }
  void Decorate(IGraphic* node) {
    // Kinds 0 and 3 leave the transform alone. Kind 2 mixes scale, shear and shift, so multiplying
    // matrices in the wrong order changes the result, which shifts alone would not reveal.
    const int kind = static_cast<int>(m_random() % 4);
    if (kind == 1) {
      const CTransformT<double> t(1, 0, 0, 1, static_cast<double>(m_random() % 7), -3);
      EXPECT_EQ(node->SetTransform(&t), S_OK);
    } else if (kind == 2) {
      const CTransformT<double> t(0.5, 0.25, 0, 1.5, 1, 2);
      EXPECT_EQ(node->SetTransform(&t), S_OK);
    }
    EXPECT_EQ(node->SetOpacity(Opacity()), S_OK);
  }
  void Fill(IGraphicsTreeNavigator* nav, IGraphic* parent, int depth) {
    // The count runs from 0 to 3, so canvases without children occur as well.
    const int count = static_cast<int>(m_random() % 4);
    for (int i = 0; i < count; ++i) {
      // The root's children are at depth 0, so a canvas can be created at depths 0 to 3 and the
      // recursion ends with paths only at depth 4.
      if (depth < 4 && Chance(2)) {
        CComPtr<IGraphicCanvas> canvas;
        EXPECT_EQ(m_factory->CreateCanvas(&canvas), S_OK);
        EXPECT_EQ(nav->AppendChild(parent, canvas), S_OK);
        Decorate(canvas);
        if (Chance(8)) { EXPECT_EQ(canvas->SetClip(m_test.Rect(SRect(0, 0, 20, 20))), S_OK); }
        if (Chance(8)) { EXPECT_EQ(canvas->SetOpacityMask(m_test.Solid()), S_OK); }
        if (Chance(4)) { EXPECT_EQ(canvas->SetEdgeModeAliased(TRUE), S_OK); }
        Fill(nav, canvas, depth + 1);
      } else {
        CComPtr<IGraphicPath> path;
        EXPECT_EQ(m_factory->CreatePath(&path), S_OK);
        const bool empty = Chance(8);
        // Rectangles are 2 x 2 and start at 0..29 across but only 0..3 down, so it is mostly the
        // horizontal position that decides whether two of them meet.
        const SRect rect(static_cast<double>(m_random() % 30), static_cast<double>(m_random() % 4), 2, 2);
        EXPECT_EQ(path->SetData(MakeDataPath(m_factory, MakeRectGeometry(empty ? nullptr : &rect))), S_OK);
        Decorate(path);
        // The rectangles reach 31 at most, so a clip at 100 removes the path whatever its
        // transform, because clip and data share the path's space.
        if (Chance(10)) { EXPECT_EQ(path->SetClip(m_test.Rect(SRect(100, 100, 1, 1))), S_OK); }
        EXPECT_EQ(nav->AppendChild(parent, path), S_OK);
      }
    }
  }

  TreeOptimise& m_test;
  IGraphicsTreeFactory* m_factory;
  std::mt19937 m_random;
};

TEST_F(TreeOptimise, VisibleLeavesKeepWhatTheyDrawWith) {
  int folded = 0, dropped = 0;
  for (unsigned seed = 0; seed < 200; ++seed) {
    for (int level = 0; level <= 5; ++level) {
      for (BOOL flag : {FALSE, TRUE}) {
        CComPtr<IGraphicRoot> root;
        // Optimising writes into the nodes, so each of the 2400 runs (200 seeds, 6 levels, 2
        // flags) gets its own tree.
        CComPtr<IGraphicsTreeNavigator> tree = CRandomTree(*this, factory, seed).Build(&root);
        std::vector<SLeaf> before;
        // This list has to be taken before the call, while the nodes still hold their original
        // values. Leaves under transparent canvases are expected to vanish from level 2 on, as in
        // the level table.
        ListLeaves(tree, root, 1.0, {}, false, true, level >= 2, before);
        UINT inputNodes = 0;
        CComPtr<IGraphicsTreeNavigator> out;
        ASSERT_EQ(provider->Optimise(tree, level, flag, &out), S_OK) << seed;
        std::vector<SLeaf> after;
        ListLeaves(out, RootOf(out), 1.0, {}, false, false, false, after);
        // Stopping here on a mismatch keeps the loop below from indexing past the end of after.
        ASSERT_EQ(after.size(), before.size()) << "seed " << seed << " level " << level;
        for (std::size_t i = 0; i < before.size(); ++i) {
          const SLeaf& a = before[i];
          const SLeaf& b = after[i];
          const std::string where = "seed " + std::to_string(seed) + " level " + std::to_string(level) + " flag " +
                                    std::to_string(flag) + " leaf " + std::to_string(i);
          EXPECT_EQ(a.node, b.node) << where;
          EXPECT_TRUE(Near(a.world, b.world)) << where;
          EXPECT_TRUE(Near(a.opacity, b.opacity)) << where << " " << a.opacity << " " << b.opacity;
          ASSERT_EQ(a.carriers.size(), b.carriers.size()) << where;
          for (std::size_t c = 0; c < a.carriers.size(); ++c) {
            EXPECT_EQ(a.carriers[c].first, b.carriers[c].first) << where;
            EXPECT_TRUE(Near(a.carriers[c].second, b.carriers[c].second)) << where;
          }
          // Flag 1 allows canvases to fold although they are aliased, so the state is comparable
          // only with flag 0.
          if (!flag) { EXPECT_EQ(a.aliasedAncestor, b.aliasedAncestor) << where; }
        }
        (void)inputNodes;
        UINT canvasesIn = 0, canvasesOut = 0;
        tree->GetChildCount(root, &canvasesIn, EGraphicType::Canvas);
        out->GetChildCount(RootOf(out), &canvasesOut, EGraphicType::Canvas);
        // Only canvases directly under the root are counted, so a run that folds solely at deeper
        // levels does not add to this.
        folded += canvasesOut < canvasesIn ? 1 : 0;
        // Counts the runs whose output shows no leaf although the root had children.
        dropped += after.empty() && !ChildrenOf(tree, root).empty() ? 1 : 0;
      }
    }
  }
  // The trees exercise the rules.
  EXPECT_GT(folded, 200);
  // Without these minimums the property could pass on trees that give the optimiser nothing to
  // fold or drop.
  EXPECT_GT(dropped, 10);
}

TEST_F(TreeOptimise, AFailedRunPutsEveryValueBack) {
  for (unsigned seed = 0; seed < 30; ++seed) {
    CComPtr<IGraphicRoot> root;
    CComPtr<IGraphicsTreeNavigator> tree = CRandomTree(*this, factory, seed).Build(&root);
    // A path without a data path, last in drawing order.
    CComPtr<IGraphicPath> bare;
    // Being last, the bare path makes the run fail only after the nodes before it have been
    // reached, so there can be rewritten values to put back.
    ASSERT_EQ(factory->CreatePath(&bare), S_OK);
    ASSERT_EQ(tree->AppendChild(root, bare), S_OK);
    struct SValue {
      CComPtr<IGraphic> node;
      CTransformT<double> transform;
      double opacity;
    };
    std::vector<SValue> values;
    // The walk covers canvases and the root as well as leaves, using a stack instead of recursion.
    // The order does not matter, because each value is stored with its node.
    std::vector<CComPtr<IGraphic>> pending = {RootOf(tree)};
    while (!pending.empty()) {
      CComPtr<IGraphic> node = pending.back();
      pending.pop_back();
      values.push_back(SValue{node, node->GetTransform(), node->GetOpacity()});
      for (const CComPtr<IGraphic>& child : ChildrenOf(tree, node)) pending.push_back(child);
    }
    // A raw pointer is used because the marker is not an object: a CComPtr would try to release
    // it. A failed call must leave it as it was.
    IGraphicsTreeNavigator* out = kUntouched;
    ASSERT_EQ(provider->Optimise(tree, 5, 0, &out), E_PENDING);
    EXPECT_EQ(out, kUntouched);
    for (const SValue& v : values) {
      // The comparison is exact, not Near: values have to be restored from a saved copy, since
      // undoing a multiplication could leave rounding errors.
      EXPECT_TRUE(SameMatrix(v.node->GetTransform(), v.transform)) << seed;
      EXPECT_TRUE(SameBits(v.node->GetOpacity(), v.opacity)) << seed;
    }
  }
}

}  // namespace
}  // namespace Korv::Testing
