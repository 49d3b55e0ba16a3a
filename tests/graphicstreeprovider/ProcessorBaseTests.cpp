// The processor base: dispatch by kind, the end callback after a declined
// descent, the children-overlap test against every pair compared, and the
// start of an output tree.
#include <random>
#include <string>

#include "CGraphicsTreeProcessor.h"
#include "TreeProcessorsTestSupport.h"

namespace Korv::Testing {
namespace {

using TreeProcessorBase = TreeProcessorsTest;

// Logs each callback as "<kind><begin|end>:<label>"; canvases whose opacity is
// 0.25 decline to descend.
class CRecordingProcessor final : public CGraphicsTreeProcessor {
 public:
  CRecordingProcessor(IGraphicsTreeNavigator* input, IGraphicsTreeFactory* factory)
      : CGraphicsTreeProcessor(input, factory) {}

  using CGraphicsTreeProcessor::ChildrenOverlap;
  using CGraphicsTreeProcessor::CopyRootAttributes;
  using CGraphicsTreeProcessor::CreateOutputTree;
  using CGraphicsTreeProcessor::Dispatch;
  using CGraphicsTreeProcessor::m_output;
  using CGraphicsTreeProcessor::m_parents;
  using CGraphicsTreeProcessor::PushState;

  // Entries pile up over successive Dispatch calls and each ends in a space, so an exact
  // comparison has to include the trailing blank.
  std::string log;
  // Whether the walk may take the children in place (the callbacks here
  // change no structure).
  bool inPlace = false;

 private:
  bool KeepsInputStructure() const override { return inPlace; }
  // An upper-case letter marks the begin callback and the matching lower-case letter the end, so
  // "P:2 p:2" is one path entered and then closed.
  void Note(const char* what, IGraphic* node) { log += std::string(what) + ":" + Label(node) + " "; }
  // Reads back the horizontal offset that Tag stored in the node's own transform. The root is
  // never tagged and shows as 0.
  static std::string Label(IGraphic* node) { return CTreeDump::Number(node->GetTransform().dx); }
  // The comma expression logs first and then yields TRUE, which keeps the whole callback in one
  // statement.
  BOOL OnPath(IGraphicPath* p) override { return Note("P", p), TRUE; }
  void OnPathEnd(IGraphicPath* p) override { Note("p", p); }
  BOOL OnGlyphs(IGraphicGlyphs* g) override { return Note("G", g), TRUE; }
  void OnGlyphsEnd(IGraphicGlyphs* g) override { Note("g", g); }
  BOOL OnCanvas(IGraphicCanvas* c) override {
    Note("C", c);
    // 0.25 has an exact binary form, so the equality test on a double is reliable here. FALSE asks
    // the base not to visit the children.
    return c->GetOpacity() == 0.25 ? FALSE : TRUE;
  }
  void OnCanvasEnd(IGraphicCanvas* c) override { Note("c", c); }
  BOOL OnRoot(IGraphicRoot* r) override { return Note("R", r), TRUE; }
  void OnRootEnd(IGraphicRoot* r) override { Note("r", r); }
};

// Hides a label in the translation of an otherwise identity matrix. This replaces the node's
// transform, so it suits only tests that have no use for real positions.
void Tag(IGraphic* node, double label) {
  const CTransformT<double> t(1, 0, 0, 1, label, 0);
  EXPECT_EQ(node->SetTransform(&t), S_OK);
}

TEST_F(TreeProcessorBase, DispatchWalksDepthFirstAndAlwaysEnds) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IGraphicCanvas> open = AddCanvas(tree, root);
  Tag(open, 1);
  CComPtr<IGraphicPath> inner = AddPath(tree, open);
  Tag(inner, 2);
  CComPtr<IGraphicCanvas> closed = AddCanvas(tree, root);
  Tag(closed, 3);
  ASSERT_EQ(closed->SetOpacity(0.25), S_OK);
  // This child sits under the declining canvas, so its label 4 must be missing from the log, while
  // "C:3 c:3" shows that the canvas still gets its end callback.
  CComPtr<IGraphicPath> hidden = AddPath(tree, closed);
  Tag(hidden, 4);
  CComPtr<IGraphicGlyphs> glyphs;
  ASSERT_EQ(factory->CreateGlyphs(&glyphs), S_OK);
  Tag(glyphs, 5);
  ASSERT_EQ(tree->AppendChild(root, glyphs), S_OK);

  CRecordingProcessor processor(tree, factory);
  processor.Dispatch(root);
  EXPECT_EQ(processor.log, "R:0 C:1 P:2 p:2 c:1 C:3 c:3 G:5 g:5 r:0 ");
}

TEST_F(TreeProcessorBase, AWalkInPlaceMatchesTheWalkThroughSnapshots) {
  // Nested canvases, a declined descent, leaves of every kind, and a node not
  // in the tree: the same callbacks in the same order, the same failure, and
  // no reference left behind either way.
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  // Collects the nodes whose reference counts are compared: three rounds of four paths, one glyph
  // run and one middle canvas, plus the last path, 19 in all.
  std::vector<CComPtr<IGraphic>> nodes;
  // Labels are handed out in creation order. The outer canvas takes 1, the first middle canvas 2,
  // its paths 3 to 6 and its glyphs 7, so the second middle canvas, which declines, is 8.
  double label = 1;
  CComPtr<IGraphicCanvas> outer = AddCanvas(tree, root);
  Tag(outer, label++);
  for (int i = 0; i < 3; ++i) {
    CComPtr<IGraphicCanvas> middle = AddCanvas(tree, outer);
    Tag(middle, label++);
    if (i == 1) { ASSERT_EQ(middle->SetOpacity(0.25), S_OK); }
    for (int j = 0; j < 4; ++j) {
      CComPtr<IGraphicPath> path = AddPath(tree, middle);
      Tag(path, label++);
      nodes.push_back(CComPtr<IGraphic>(path.p));
    }
    CComPtr<IGraphicGlyphs> glyphs;
    ASSERT_EQ(factory->CreateGlyphs(&glyphs), S_OK);
    Tag(glyphs, label++);
    ASSERT_EQ(tree->AppendChild(middle, glyphs), S_OK);
    nodes.push_back(CComPtr<IGraphic>(glyphs.p));
    nodes.push_back(CComPtr<IGraphic>(middle.p));
  }
  CComPtr<IGraphicPath> last = AddPath(tree, root);
  Tag(last, label++);
  nodes.push_back(CComPtr<IGraphic>(last.p));
  // Created but never appended to the tree, so dispatching it has to fail in the same way in both
  // modes.
  CComPtr<IGraphicCanvas> stray;
  ASSERT_EQ(factory->CreateCanvas(&stray), S_OK);
  Tag(stray, label++);

  const auto counts = [&] {
    std::vector<ULONG> held;
    for (IGraphic* node : nodes) {
      // AddRef returns the raised count, so each reading is one above the count in force. The
      // offset is the same in every reading and cancels out in the comparison.
      held.push_back(node->AddRef());
      node->Release();
    }
    return held;
  };
  // The baseline is taken after the building loop, when its local handles have already let go of
  // their references.
  const std::vector<ULONG> before = counts();
  std::string logs[2];
  HRESULT strays[2] = {S_OK, S_OK};
  // Round 0 walks through snapshots, round 1 in place. Each round has its own processor, so
  // neither the log nor any walk state carries over.
  for (int inPlace = 0; inPlace < 2; ++inPlace) {
    CRecordingProcessor processor(tree, factory);
    processor.inPlace = inPlace != 0;
    processor.Dispatch(root);
    // The log is saved before the stray node is dispatched, so nothing the failing call might log
    // enters the comparison.
    logs[inPlace] = processor.log;
    try {
      processor.Dispatch(stray);
    } catch (const CException& e) {
      strays[inPlace] = e.hr;
    }
    // Checked while the processor is still alive, so a reference it merely kept would show up as
    // well as one it leaked.
    EXPECT_EQ(counts(), before) << inPlace;
  }
  EXPECT_EQ(logs[1], logs[0]);
  // Equal logs alone would also pass if both walks made the same mistake, so the declined canvas
  // is looked for by its text.
  EXPECT_NE(logs[0].find("C:8 c:8"), std::string::npos) << logs[0];  // the declined canvas
  EXPECT_EQ(strays[0], HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(strays[1], strays[0]);
}

// Kinds 0 to 3 must end in E_NOINTERFACE and 4, 7 and -1 in E_INVALIDARG, which separates a node
// that lacks the interface for its kind from a kind outside the range.
TEST_F(TreeProcessorBase, DispatchKindTable) {
  struct SRow {
    int kind;
    bool answersKind;
    HRESULT expected;
  } rows[] = {
      {0, false, E_NOINTERFACE}, {1, false, E_NOINTERFACE}, {2, false, E_NOINTERFACE},
      {3, false, E_NOINTERFACE}, {4, false, E_INVALIDARG},  {-1, false, E_INVALIDARG},
      {7, false, E_INVALIDARG},
  };
  CComPtr<IGraphicsTreeNavigator> tree = NewTree();
  for (const SRow& row : rows) {
    CComPtr<CTestLeaf> node = MakeLeaf(factory, static_cast<EGraphicType>(row.kind));
    CRecordingProcessor processor(tree, factory);
    HRESULT hr = S_OK;
    try {
      processor.Dispatch(node);
    } catch (const CException& e) {
      hr = e.hr;
    }
    EXPECT_EQ(hr, row.expected) << row.kind;
    // An empty log shows that the refusal came before any callback ran.
    EXPECT_EQ(processor.log, "") << row.kind;
  }
  CRecordingProcessor processor(tree, factory);
  try {
    processor.Dispatch(nullptr);
    // Reached only when Dispatch returns normally, so a null node that is silently accepted fails
    // the test.
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_EQ(e.hr, E_POINTER);
  }
}

// The brute-force answer, written here on its own.
bool AnyPairMeets(const std::vector<SRect>& boxes) {
  for (std::size_t a = 0; a < boxes.size(); ++a) {
    for (std::size_t b = a + 1; b < boxes.size(); ++b) {
      const SRect& p = boxes[a];
      const SRect& q = boxes[b];
      // The comparisons are strict, so boxes that merely touch count as meeting. For (0,0,5,5) and
      // (5,0,5,5) the test 5 > 5 is false, the boxes are not apart, and the answer is true.
      const bool apart = q.X > p.X + p.Width || p.X > q.X + q.Width || q.Y > p.Y + p.Height || p.Y > q.Y + q.Height;
      if (!apart) return true;
    }
  }
  return false;
}

TEST_F(TreeProcessorBase, ChildrenOverlapAgreesWithEveryPairCompared) {
  // A fixed seed with plain remainders gives the same boxes on every platform; the standard
  // distributions may differ between libraries.
  std::mt19937 random(2501);
  int overlapping = 0;
  const int canvases = 3000;
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  for (int c = 0; c < canvases; ++c) {
    CComPtr<IGraphicCanvas> canvas = AddCanvas(tree, root);
    // Zero to six children, so canvases with no child or a single one, where no pair exists, occur
    // too.
    const int count = static_cast<int>(random() % 7);
    std::vector<SRect> boxes;
    for (int i = 0; i < count; ++i) {
      // Small integer grids make touching, shared edges, nesting and equal
      // boxes common.
      const double x = random() % 12, y = random() % 12;
      // Sizes run from 0 to 4, so boxes that shrink to a line or a point are part of the mix.
      const double w = random() % 5, h = random() % 5;
      // One child in ten has no bounds, one is clipped and one is shifted; kinds 3 to 9 stay
      // plain.
      const int kind = static_cast<int>(random() % 10);
      if (kind == 0) {
        // No bounds at all: an empty geometry.
        CComPtr<IGraphicPath> path;
        ASSERT_EQ(factory->CreatePath(&path), S_OK);
        ASSERT_EQ(path->SetData(MakeDataPath(factory, MakeRectGeometry(nullptr))), S_OK);
        ASSERT_EQ(tree->AppendChild(canvas, path), S_OK);
        // The child is in the tree but not in the expected list, because a child without bounds
        // can meet nothing.
        continue;
      }
      CComPtr<IGraphicPath> path = AddPath(tree, canvas, SRect(x, y, w, h));
      SRect box(x, y, w, h);
      if (kind == 1) {
        // A clip that cuts the box down, or leaves nothing.
        const SRect clip(x + 1, y - 1, 2, h + 2);
        ASSERT_EQ(path->SetClip(RectData(clip)), S_OK);
        // With x = 3 and w = 4 the clip spans 4 to 6 and the box becomes 4 to 6. The clip reaches
        // one unit past the box above and below, so the height stays.
        const double left = std::max(x, clip.X), right = std::min(x + w, clip.X + clip.Width);
        // Width 0 gives right = x and left = x + 1, so nothing remains. Width 1 makes both equal,
        // and that zero-width box is kept and can still touch others.
        if (right < left) continue;
        box = SRect(left, y, right - left, h);
      }
      if (kind == 2) {
        const CTransformT<double> shift(1, 0, 0, 1, 3, -2);
        ASSERT_EQ(path->SetTransform(&shift), S_OK);
        box.X += 3;
        box.Y -= 2;
      }
      boxes.push_back(box);
    }
    CRecordingProcessor processor(tree, factory);
    const bool expected = AnyPairMeets(boxes);
    // Counts the positive answers. Of 3000 canvases, more than 600 and fewer than 2400 must
    // overlap, so an implementation with one constant answer could not pass.
    overlapping += expected ? 1 : 0;
    ASSERT_EQ(processor.ChildrenOverlap(canvas) != FALSE, expected) << "canvas " << c;
  }
  // Both answers are well represented.
  EXPECT_GT(overlapping, canvases / 5);
  EXPECT_LT(overlapping, canvases * 4 / 5);
}

TEST_F(TreeProcessorBase, ChildrenOverlapEdgeCases) {
  // In "first and last" only the outer two entries of the list meet, so a check of neighbours in
  // child order would miss the pair. "apart" leaves a gap of 0.5, against the shared edge above
  // it.
  struct SRow {
    const char* name;
    std::vector<SRect> boxes;  // a width below 0 stands for a child without bounds
    bool expected;
  } rows[] = {
      {"one child", {SRect(0, 0, 5, 5)}, false},
      {"one without bounds", {SRect(0, 0, 5, 5), SRect(0, 0, -1, 0)}, false},
      {"shared edge", {SRect(0, 0, 5, 5), SRect(5, 0, 5, 5)}, true},
      {"shared corner", {SRect(0, 0, 5, 5), SRect(5, 5, 5, 5)}, true},
      {"apart", {SRect(0, 0, 5, 5), SRect(5.5, 0, 5, 5)}, false},
      {"nested", {SRect(0, 0, 10, 10), SRect(2, 2, 1, 1)}, true},
      {"first and last", {SRect(0, 0, 1, 1), SRect(5, 5, 1, 1), SRect(10, 0, 1, 1), SRect(0.5, 0.5, 1, 1)}, true},
  };
  for (const SRow& row : rows) {
    CComPtr<IGraphicRoot> root;
    CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
    CComPtr<IGraphicCanvas> canvas = AddCanvas(tree, root);
    for (const SRect& box : row.boxes) {
      if (box.Width < 0) {
        CComPtr<CTestLeaf> leaf = MakeLeaf(factory);
        leaf->empty = true;
        ASSERT_EQ(tree->AppendChild(canvas, leaf), S_OK);
      } else {
        AddPath(tree, canvas, box);
      }
    }
    CRecordingProcessor processor(tree, factory);
    EXPECT_EQ(processor.ChildrenOverlap(canvas) != FALSE, row.expected) << row.name;
  }
}

TEST_F(TreeProcessorBase, OutputTreeTakesTheTransformAndRootAttributesTheRest) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  // The two scales and the two offsets all differ, so an exchanged matrix element would show.
  const CTransformT<double> t(2, 0, 0, 3, 4, 5);
  ASSERT_EQ(root->SetTransform(&t), S_OK);
  ASSERT_EQ(root->SetOpacity(0.5), S_OK);
  ASSERT_EQ(root->SetAliased(TRUE), S_OK);
  ASSERT_EQ(root->SetClip(RectData(SRect(0, 0, 4, 4))), S_OK);
  ASSERT_EQ(root->SetOpacityMask(SolidBrush()), S_OK);
  const SSize size(816, 1056);
  ASSERT_EQ(root->SetPageSize(&size), S_OK);
  // A child in the input makes the later checks for an output root without children meaningful.
  AddPath(tree, root);

  CRecordingProcessor processor(tree, factory);
  CComPtr<IGraphicsTreeNavigator> out;
  processor.CreateOutputTree(tree, &out);
  CComPtr<IGraphic> outRoot = RootOf(out);
  CTreeDump dump;
  // The dump has to be the root's line alone, with the transform as its one attribute: opacity,
  // clip and mask are not there until CopyRootAttributes runs.
  EXPECT_EQ(dump.Dump(out), "root transform=2,0,0,3,4,5\n");
  CComPtr<IGraphicRoot> typedOut = As<IGraphicRoot>(outRoot, IID_IGraphicRoot);
  processor.CopyRootAttributes(root, typedOut);
  SSize copied;
  ASSERT_EQ(typedOut->GetPageSize(&copied), S_OK);
  EXPECT_EQ(copied.Width, 816);
  EXPECT_EQ(copied.Height, 1056);
  EXPECT_EQ(typedOut->GetOpacity(), 0.5);
  EXPECT_TRUE(typedOut->IsAliased());
  // The transform set by CreateOutputTree must survive the copying of the other attributes.
  EXPECT_TRUE(typedOut->GetTransform() == t);
  CComPtr<IDataPath> clip, inClip;
  ASSERT_EQ(typedOut->GetClip(&clip), S_OK);
  ASSERT_EQ(root->GetClip(&inClip), S_OK);
  // Comparing pointers shows that the output shares the input's clip object instead of holding an
  // equal copy. The mask is compared in the same way.
  EXPECT_EQ(clip.p, inClip.p);
  CComPtr<IDataBrush> mask, inMask;
  ASSERT_EQ(typedOut->GetOpacityMask(&mask), S_OK);
  ASSERT_EQ(root->GetOpacityMask(&inMask), S_OK);
  EXPECT_EQ(mask.p, inMask.p);
  EXPECT_TRUE(ChildrenOf(out, outRoot).empty());

  // PushState takes the node's own values with a reference each.
  processor.PushState(nullptr, root);
  // An assertion rather than an expectation, since calling back() on an empty vector is undefined.
  ASSERT_EQ(processor.m_parents.size(), 1u);
  const SParentState& state = processor.m_parents.back();
  EXPECT_FALSE(state.node);
  EXPECT_TRUE(state.clip);
  EXPECT_TRUE(state.opacityMask);
  EXPECT_EQ(state.opacity, 0.5);
  EXPECT_TRUE(state.transform == t);
  EXPECT_EQ(state.edgeMode, 0);
  EXPECT_EQ(state.edgeModeChanged, 0);
}

}  // namespace
}  // namespace Korv::Testing
