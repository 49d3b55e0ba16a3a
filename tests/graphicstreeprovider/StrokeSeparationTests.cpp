// Stroke separation: the split of fill-and-stroke paths with and without
// translucency, visual brushes converted once per run, cycles refused, the
// replacement canvas keeping its edge mode, a factory failing at every step,
// and the release of split paths' data only after success.
#include <functional>
#include <set>

#include "CStrokeGraphicsTreeProcessor.h"
#include "TreeProcessorsTestSupport.h"

namespace Korv::Testing {
namespace {

// Most tests build a small tree in memory, run it through the provider and compare dumps or object
// pointers. Pointer identity matters as much as the dump, because the conversion shares unchanged
// objects with the input and makes new ones only where something must differ.
class StrokeSeparation : public TreeProcessorsTest {
 protected:
  // A path with a colour fill and a colour stroke, a transform and a clip.
  CComPtr<IGraphicPath> Both(IGraphicsTreeNavigator* tree, IGraphic* parent) {
    // AddPath gives the path its colour fill by default, so adding a stroke here makes a path that
    // has to be split. The translation by 7 and the clip, smaller than the 4 by 4 rectangle, are
    // there to show up on both resulting parts.
    CComPtr<IGraphicPath> path = AddPath(tree, parent, SRect(0, 0, 4, 4));
    EXPECT_EQ(path->SetStroke(NewStroke()), S_OK);
    const CTransformT<double> t(1, 0, 0, 1, 7, 0);
    EXPECT_EQ(path->SetTransform(&t), S_OK);
    EXPECT_EQ(path->SetClip(RectData(SRect(0, 0, 3, 3))), S_OK);
    return path;
  }
  // Flag 0 leaves the input paths their data, so a test can go on inspecting the input afterwards.
  // The result is checked with EXPECT because gtest allows ASSERT only in functions that return
  // void, so a failed conversion is recorded and the caller still runs on.
  CComPtr<IGraphicsTreeNavigator> Convert(IGraphicsTreeNavigator* tree, std::uint8_t flag = 0) {
    CComPtr<IGraphicsTreeNavigator> out;
    EXPECT_EQ(provider->ConvertStrokes(tree, flag, &out), S_OK);
    return out;
  }
  // Every visual tree reachable from tree through fills, strokes and masks.
  void CollectVisuals(IGraphicsTreeNavigator* tree, std::set<IGraphicsTreeNavigator*>& seen,
                      std::vector<CComPtr<IGraphicsTreeNavigator>>& held) {
    // A std::function is needed because the lambda calls itself for child nodes. It stays within
    // one tree; stepping into the tree behind a visual brush is left to the recursive
    // CollectVisuals call. Fills and strokes are read from path nodes only, masks from nodes of
    // every type.
    std::function<void(IGraphic*)> walk = [&](IGraphic* node) {
      std::vector<CComPtr<IDataBrush>> brushes;
      CComPtr<IDataBrush> mask;
      EXPECT_EQ(node->GetOpacityMask(&mask), S_OK);
      if (mask) brushes.push_back(mask);
      if (node->GetType() == EGraphicType::Path) {
        CComPtr<IGraphicPath> path = As<IGraphicPath>(node, IID_IGraphicPath);
        CComPtr<IDataBrush> fill;
        if (path->HasFill() && SUCCEEDED(path->GetFill(&fill))) brushes.push_back(fill);
        CComPtr<IDataStroke> stroke;
        path->GetStroke(&stroke);
        CComPtr<IDataBrush> strokeFill;
        if (stroke && stroke->HasFill() && SUCCEEDED(stroke->GetFill(&strokeFill))) brushes.push_back(strokeFill);
      }
      for (IDataBrush* brush : brushes) {
        if (brush->GetType() != EBrushType::Visual) continue;
        CComPtr<IGraphicsTreeNavigator> visual;
        EXPECT_EQ(As<IDataBrushVisual>(brush, IID_IDataBrushVisual)->GetVisual(&visual), S_OK);
        // Inserting before descending means a visual used by several brushes is entered once,
        // which also ends the walk on shared or circular visuals. The set holds bare pointers, so
        // held takes a reference to keep those addresses valid after the brushes here are let go.
        if (visual && seen.insert(visual.p).second) {
          held.push_back(visual);
          CollectVisuals(visual, seen, held);
        }
      }
      for (const CComPtr<IGraphic>& child : ChildrenOf(tree, node)) walk(child);
    };
    walk(RootOf(tree));
  }
  static CComPtr<IGraphicsTreeNavigator> VisualOf(IDataBrush* brush) {
    CComPtr<IGraphicsTreeNavigator> visual;
    EXPECT_EQ(As<IDataBrushVisual>(brush, IID_IDataBrushVisual)->GetVisual(&visual), S_OK);
    return visual;
  }
};

// The fill part must not paint a figure marked as not filled, while the stroke part still has to
// outline it. So the fill part gets new data without that figure, and the stroke part keeps the
// original data object.
TEST_F(StrokeSeparation, AnOpaquePathBecomesAFillThenAStroke) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IGraphicPath> path = Both(tree, root);
  // A second figure that is stroked but not filled.
  CComPtr<IDataPath> data;
  ASSERT_EQ(path->GetData(&data), S_OK);
  CComPtr<IPointBuffer> geometry;
  ASSERT_EQ(data->GetGeometry(&geometry), S_OK);
  const double move[2] = {10, 10}, line[2] = {12, 10};
  // The flag sits on the move alone but counts for the whole figure: the expected fill data loses
  // the following line segment too. In the dump such a move is printed as "M!".
  ASSERT_EQ(geometry->AddSegment(move, sizeof(move), 2, SegmentMove | SegmentNotFilled), S_OK);
  ASSERT_EQ(geometry->AddSegment(line, sizeof(line), 2, SegmentLine), S_OK);

  // One dump object serves both trees because it numbers objects across calls. An object met again
  // prints as "=@n", so "data =@2" proves that the stroke part shares the input's data, while
  // "data @6" is an object not seen before.
  CTreeDump dump;
  EXPECT_EQ(dump.Dump(tree),
            "root\n"
            "  path transform=1,0,0,1,7,0\n"
            "    clip @1 path rule=nonzero precision=double\n"
            "      segments M 0,0 L 3,0 L 3,3 L 0,3 Z\n"
            "    data @2 path rule=nonzero precision=double\n"
            "      segments M 0,0 L 4,0 L 4,4 L 0,4 Z M! 10,10 L 12,10\n"
            "    stroke @3 stroke\n"
            "      color @4 format=rgb.uint8.4.a3 bytes=63141eff\n"
            "    color @5 format=rgb.uint8.4.a3 bytes=0a141eff\n");
  CComPtr<IGraphicsTreeNavigator> out = Convert(tree);
  EXPECT_EQ(dump.Dump(out),
            "root\n"
            "  path transform=1,0,0,1,7,0\n"
            "    clip =@1\n"
            "    data @6 path rule=nonzero precision=double\n"
            "      segments M 0,0 L 4,0 L 4,4 L 0,4 Z\n"
            "    fill @7 solid\n"
            "      color =@5\n"
            "  path transform=1,0,0,1,7,0\n"
            "    clip =@1\n"
            "    data =@2\n"
            "    stroke =@3\n");
}

// The opacity has to move to a canvas around both parts. If each part kept 0.5, the area where the
// stroke covers the fill would reach 1 - 0.5 * 0.5 = 0.75 instead of 0.5. The parts therefore
// carry no opacity of their own, only the path's transform.
TEST_F(StrokeSeparation, ATranslucentPathIsGroupedUnderItsOpacity) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IGraphicPath> path = Both(tree, root);
  ASSERT_EQ(path->SetOpacity(0.5), S_OK);
  EXPECT_EQ(NodeLines(Dump(Convert(tree))),
            "root\n"
            "  canvas opacity=0.5\n"
            "    path transform=1,0,0,1,7,0\n"
            "    path transform=1,0,0,1,7,0\n");
}

// The path's transform stays on the parts, so the new canvas has none and a mask moved there would
// lose it. The mask's own transform is applied first, then the path's: x becomes 2x + 1, then 2x +
// 8, hence 2,0,0,2,8,0. The other order would give 2x + 15.
TEST_F(StrokeSeparation, AMaskMovesToTheGroupWithThePathTransformFoldedIn) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IGraphicPath> path = Both(tree, root);
  CComPtr<IDataBrush> mask = SolidBrush();
  const CTransformT<double> maskTransform(2, 0, 0, 2, 1, 0);
  ASSERT_EQ(mask->SetTransform(&maskTransform), S_OK);
  ASSERT_EQ(path->SetOpacityMask(mask), S_OK);
  CTreeDump dump;
  EXPECT_EQ(dump.Dump(tree),
            "root\n"
            "  path transform=1,0,0,1,7,0\n"
            "    clip @1 path rule=nonzero precision=double\n"
            "      segments M 0,0 L 3,0 L 3,3 L 0,3 Z\n"
            "    mask @2 solid transform=2,0,0,2,1,0\n"
            "      color @3 format=rgb.uint8.4.a3 bytes=32141eff\n"
            "    data @4 path rule=nonzero precision=double\n"
            "      segments M 0,0 L 4,0 L 4,4 L 0,4 Z\n"
            "    stroke @5 stroke\n"
            "      color @6 format=rgb.uint8.4.a3 bytes=63141eff\n"
            "    color @7 format=rgb.uint8.4.a3 bytes=0a141eff\n");
  // The mask is a new brush, @8, because its transform differs from the input's, but it still
  // shares the colour @3. Both parts share data @4, since this path has no unfilled figure to
  // leave out.
  EXPECT_EQ(dump.Dump(Convert(tree)),
            "root\n"
            "  canvas\n"
            "    mask @8 solid transform=2,0,0,2,8,0\n"
            "      color =@3\n"
            "    path transform=1,0,0,1,7,0\n"
            "      clip =@1\n"
            "      data =@4\n"
            "      fill @9 solid\n"
            "        color =@7\n"
            "    path transform=1,0,0,1,7,0\n"
            "      clip =@1\n"
            "      data =@4\n"
            "      stroke =@5\n");
}

// Five children go in and four come out. Glyphs without a fill are dropped, while a path with
// neither fill nor stroke is kept as it is. Only the path with a visual brush is replaced, because
// its brush must point to the converted visual.
TEST_F(StrokeSeparation, SinglePartsStayUnlessABrushIsConverted) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IGraphicPath> strokeOnly = AddPath(tree, root, SRect(0, 0, 4, 4), false);
  ASSERT_EQ(strokeOnly->SetStroke(NewStroke()), S_OK);
  CComPtr<IGraphicPath> fillOnly = AddPath(tree, root, SRect(0, 0, 4, 4));
  CComPtr<IGraphicPath> visualFill = AddPath(tree, root, SRect(0, 0, 4, 4), false);
  CComPtr<IGraphicsTreeNavigator> visual = SmallVisual();
  CComPtr<IDataBrush> brush = VisualBrush(visual);
  // An opacity other than the default shows that the brush's own settings are carried over to the
  // copy that holds the converted visual.
  ASSERT_EQ(brush->SetOpacity(0.75), S_OK);
  ASSERT_EQ(visualFill->SetFill(brush), S_OK);
  CComPtr<IGraphicGlyphs> noFill;
  ASSERT_EQ(factory->CreateGlyphs(&noFill), S_OK);
  ASSERT_EQ(tree->AppendChild(root, noFill), S_OK);
  CComPtr<IGraphicPath> neither = AddPath(tree, root, SRect(0, 0, 4, 4), false);

  const std::string visualBefore = Dump(visual);
  CComPtr<IGraphicsTreeNavigator> out = Convert(tree);
  const std::vector<CComPtr<IGraphic>> children = ChildrenOf(out, RootOf(out));
  ASSERT_EQ(children.size(), 4u);
  EXPECT_TRUE(SameObject(children[0], strokeOnly));
  EXPECT_TRUE(SameObject(children[1], fillOnly));
  EXPECT_FALSE(SameObject(children[2], visualFill));
  EXPECT_TRUE(SameObject(children[3], neither));
  CComPtr<IDataBrush> newBrush;
  ASSERT_EQ(As<IGraphicPath>(children[2], IID_IGraphicPath)->GetFill(&newBrush), S_OK);
  EXPECT_NE(newBrush.p, brush.p);
  EXPECT_EQ(newBrush->GetOpacity(), 0.75);
  CComPtr<IGraphicsTreeNavigator> newVisual = VisualOf(newBrush);
  ASSERT_TRUE(newVisual);
  EXPECT_NE(newVisual.p, visual.p);
  // Conversion writes to a copy, so the visual handed in must dump exactly as it did before.
  EXPECT_EQ(Dump(visual), visualBefore);
  EXPECT_EQ(NodeLines(Dump(newVisual)), "root\n  path\n");
}

// Fills and strokes of a colour alone or of a solid brush, single parts also
// under a visual mask: a single part without one stays the very node, anything
// else is made into parts that hold what the path held (a fill part a solid
// brush of the path's colour), and the input path keeps its fill and stroke.
TEST_F(StrokeSeparation, ColourAndSolidBrushPartsSplitAlike) {
  enum EPaint { None, Colour, Brush };
  struct SCase {
    EPaint fill;
    EPaint stroke;
    bool masked;
  };
  // The masked rows have a single part each. A masked path with both fill and stroke would be
  // wrapped in a canvas, leaving one top-level child, and the checks below that index the parts
  // directly under the root would no longer fit.
  const SCase cases[] = {
      {Colour, None, false},  {Brush, None, false},   {None, Colour, false}, {None, Brush, false},
      {Colour, Colour, false}, {Colour, Brush, false}, {Brush, Colour, false}, {Brush, Brush, false},
      {Colour, None, true},   {Brush, None, true},    {None, Colour, true},  {None, Brush, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "fill " << c.fill << " stroke " << c.stroke << " masked " << c.masked);
    CComPtr<IGraphicRoot> root;
    CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
    CComPtr<IGraphicPath> path = AddPath(tree, root, SRect(0, 0, 4, 4), c.fill == Colour);
    CComPtr<IDataBrush> fillBrush;
    if (c.fill == Brush) {
      fillBrush = SolidBrush();
      ASSERT_EQ(path->SetFill(fillBrush), S_OK);
    }
    CComPtr<IDataStroke> stroke;
    if (c.stroke != None) {
      stroke = c.stroke == Brush ? NewStroke(SolidBrush()) : NewStroke();
      ASSERT_EQ(path->SetStroke(stroke), S_OK);
    }
    if (c.masked) {
      ASSERT_EQ(path->SetOpacityMask(VisualBrush(SmallVisual())), S_OK);
    }
    CComPtr<IColorMatchedColor> fillColor;
    ASSERT_EQ(path->GetFillColor(&fillColor), S_OK);
    // GetFillColor succeeds in every case but yields a colour only when the path holds one
    // directly. With a fill brush or no fill it gives null, which the comparison at the end of the
    // loop relies on as well.
    EXPECT_EQ(fillColor.p != nullptr, c.fill == Colour);

    CComPtr<IGraphicsTreeNavigator> out = Convert(tree);
    const std::vector<CComPtr<IGraphic>> children = ChildrenOf(out, RootOf(out));
    const bool both = c.fill != None && c.stroke != None;
    ASSERT_EQ(children.size(), both ? 2u : 1u);
    // The visual mask must be converted, so even a single part then needs a new node. For example,
    // a colour fill alone comes back as the same object without the mask and as a different one
    // with it.
    EXPECT_EQ(SameObject(children[0], path), !both && !c.masked);
    // The fill part comes before the stroke part, so the stroke is painted over the fill. The
    // index moves on only for a part that exists: a stroke alone is found at 0, a stroke after a
    // fill at 1.
    std::size_t next = 0;
    if (c.fill != None) {
      CComPtr<IGraphicPath> part = As<IGraphicPath>(children[next++], IID_IGraphicPath);
      CComPtr<IDataBrush> brush;
      // A solid brush is expected even where the output node is the input path, which holds only a
      // colour. GetFill alone therefore can't tell the two forms apart, and the last branch below
      // asks GetFillColor as well.
      ASSERT_EQ(part->GetFill(&brush), S_OK);
      ASSERT_TRUE(brush);
      ASSERT_EQ(brush->GetType(), EBrushType::Solid);
      if (c.fill == Brush) {
        EXPECT_EQ(brush.p, fillBrush.p);
      } else if (both || c.masked) {
        // A part holds a solid brush of the path's colour.
        CComPtr<IColorMatchedColor> color;
        ASSERT_EQ(As<IDataBrushSolid>(brush, IID_IDataBrushSolid)->GetColor(&color), S_OK);
        EXPECT_EQ(color.p, fillColor.p);
      } else {
        CComPtr<IColorMatchedColor> color;
        ASSERT_EQ(part->GetFillColor(&color), S_OK);
        EXPECT_EQ(color.p, fillColor.p) << "the path itself holds its colour";
      }
      EXPECT_EQ(part->HasOpacityMask() != FALSE, c.masked);
    }
    if (c.stroke != None) {
      CComPtr<IGraphicPath> part = As<IGraphicPath>(children[next++], IID_IGraphicPath);
      CComPtr<IDataStroke> held;
      ASSERT_EQ(part->GetStroke(&held), S_OK);
      EXPECT_EQ(held.p, stroke.p) << "the stroke is handed on as it is";
      EXPECT_EQ(part->HasOpacityMask() != FALSE, c.masked);
    }
    // The input path holds what it held.
    CComPtr<IColorMatchedColor> after;
    ASSERT_EQ(path->GetFillColor(&after), S_OK);
    EXPECT_EQ(after.p, fillColor.p);
    CComPtr<IDataStroke> stillHeld;
    ASSERT_EQ(path->GetStroke(&stillHeld), S_OK);
    EXPECT_EQ(stillHeld.p, stroke.p);
  }
}

// The visual mask forces a new canvas, so each property has to be carried over by hand. Every one
// is set to a value other than its usual default here, so a forgotten copy shows. The clip is
// shared by pointer, only the mask and its visual are new, and the unaffected child is passed on
// as the same node.
TEST_F(StrokeSeparation, AVisualMaskedCanvasIsReplacedWithItsEdgeMode) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IGraphicCanvas> canvas = AddCanvas(tree, root);
  const CTransformT<double> t(1, 0, 0, 1, 3, 3);
  ASSERT_EQ(canvas->SetTransform(&t), S_OK);
  ASSERT_EQ(canvas->SetOpacity(0.5), S_OK);
  ASSERT_EQ(canvas->SetClip(RectData(SRect(0, 0, 9, 9))), S_OK);
  ASSERT_EQ(canvas->SetEdgeModeAliased(TRUE), S_OK);
  ASSERT_EQ(canvas->SetAliased(TRUE), S_OK);
  CComPtr<IDataBrush> mask = VisualBrush(SmallVisual());
  ASSERT_EQ(canvas->SetOpacityMask(mask), S_OK);
  CComPtr<IGraphicPath> child = AddPath(tree, canvas);

  CComPtr<IGraphicsTreeNavigator> out = Convert(tree);
  const std::vector<CComPtr<IGraphic>> top = ChildrenOf(out, RootOf(out));
  ASSERT_EQ(top.size(), 1u);
  EXPECT_FALSE(SameObject(top[0], canvas));
  CComPtr<IGraphicCanvas> replacement = As<IGraphicCanvas>(top[0], IID_IGraphicCanvas);
  EXPECT_TRUE(replacement->IsEdgeModeAliased());
  EXPECT_TRUE(replacement->IsAliased());
  EXPECT_TRUE(replacement->GetTransform() == t);
  EXPECT_EQ(replacement->GetOpacity(), 0.5);
  CComPtr<IDataPath> clip, inputClip;
  ASSERT_EQ(replacement->GetClip(&clip), S_OK);
  ASSERT_EQ(canvas->GetClip(&inputClip), S_OK);
  EXPECT_EQ(clip.p, inputClip.p);
  CComPtr<IDataBrush> newMask;
  ASSERT_EQ(replacement->GetOpacityMask(&newMask), S_OK);
  ASSERT_TRUE(newMask);
  EXPECT_NE(newMask.p, mask.p);
  EXPECT_NE(VisualOf(newMask).p, VisualOf(mask).p);
  const std::vector<CComPtr<IGraphic>> inner = ChildrenOf(out, top[0]);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_TRUE(SameObject(inner[0], child));
}

TEST_F(StrokeSeparation, AChainOfVisualsIsConvertedOncePerVisual) {
  CComPtr<IGraphicsTreeNavigator> previous = SmallVisual();
  std::set<IGraphicsTreeNavigator*> inputs = {previous.p};
  // Holding every input visual keeps its address taken, so no output visual can be placed there
  // and be mistaken for an input in the last check.
  std::vector<CComPtr<IGraphicsTreeNavigator>> keep = {previous};
  for (int level = 1; level <= 20; ++level) {
    CComPtr<IGraphicsTreeNavigator> visual = NewTree();
    for (int use = 0; use < 2; ++use) {
      CComPtr<IGraphicPath> path = AddPath(visual, RootOf(visual), SRect(0, 0, 4, 4), false);
      ASSERT_EQ(path->SetFill(VisualBrush(previous)), S_OK);
      ASSERT_EQ(path->SetStroke(NewStroke(VisualBrush(previous))), S_OK);
    }
    inputs.insert(visual.p);
    keep.push_back(visual);
    previous = visual;
  }
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> page = NewTree(&root);
  for (int use = 0; use < 2; ++use) {
    CComPtr<IGraphicPath> path = AddPath(page, root, SRect(0, 0, 4, 4), false);
    ASSERT_EQ(path->SetFill(VisualBrush(previous)), S_OK);
  }
  CComPtr<IGraphicsTreeNavigator> out = Convert(page, 1);
  std::set<IGraphicsTreeNavigator*> seen;
  std::vector<CComPtr<IGraphicsTreeNavigator>> held;
  CollectVisuals(out, seen, held);
  // The innermost visual plus 20 levels makes 21. A higher count would mean that some visual was
  // converted more than once, and a pointer found in inputs would mean that one was passed through
  // unconverted.
  EXPECT_EQ(seen.size(), 21u);
  for (IGraphicsTreeNavigator* visual : seen) EXPECT_EQ(inputs.count(visual), 0u);
}

// Two cycles are tried: a visual whose path is filled with that same visual, and a visual filled
// with the page that uses it. The second is caught only if the page itself counts as being
// converted from the start.
TEST_F(StrokeSeparation, AVisualInsideItselfIsRefused) {
  for (bool throughPage : {false, true}) {
    CComPtr<IGraphicRoot> root;
    CComPtr<IGraphicsTreeNavigator> page = NewTree(&root);
    CComPtr<IGraphicsTreeNavigator> visual = NewTree();
    CComPtr<IGraphicsTreeNavigator> target = throughPage ? page : visual;
    CComPtr<IGraphicPath> inner = AddPath(visual, RootOf(visual), SRect(0, 0, 4, 4), false);
    ASSERT_EQ(inner->SetFill(VisualBrush(target)), S_OK);
    CComPtr<IGraphicPath> outer = AddPath(page, root, SRect(0, 0, 4, 4), false);
    ASSERT_EQ(outer->SetFill(VisualBrush(visual)), S_OK);
    // The marker pointer shows that a refused conversion leaves the caller's output variable alone
    // instead of storing null or a partial tree.
    IGraphicsTreeNavigator* out = kUntouched;
    EXPECT_EQ(provider->ConvertStrokes(page, 1, &out), E_INVALIDARG) << throughPage;
    EXPECT_EQ(out, kUntouched);
    // Break the reference cycle the test built.
    ASSERT_EQ(visual->RemoveChild(RootOf(visual), inner), S_OK);
  }
}

// With flag 1 only the plain path loses its data. An aliased path keeps it although it is split, a
// path with a fill alone is not split, and a split path inside a visual keeps it too. With flag 0
// all four keep theirs. The failing half of the rule is covered by the factory test below.
TEST_F(StrokeSeparation, SplitPathsGiveUpTheirDataOnlyAfterSuccess) {
  for (std::uint8_t flag : {0, 1}) {
    CComPtr<IGraphicRoot> root;
    CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
    CComPtr<IGraphicPath> plain = Both(tree, root);
    CComPtr<IGraphicPath> aliased = Both(tree, root);
    ASSERT_EQ(aliased->SetAliased(TRUE), S_OK);
    CComPtr<IGraphicPath> single = AddPath(tree, root);
    CComPtr<IGraphicsTreeNavigator> visual = NewTree();
    CComPtr<IGraphicPath> insideVisual = Both(visual, RootOf(visual));
    CComPtr<IGraphicPath> user = AddPath(tree, root, SRect(0, 0, 4, 4), false);
    ASSERT_EQ(user->SetFill(VisualBrush(visual)), S_OK);
    Convert(tree, flag);
    auto hasData = [](IGraphicPath* path) {
      CComPtr<IDataPath> data;
      path->GetData(&data);
      return data != nullptr;
    };
    EXPECT_EQ(hasData(plain), flag == 0);
    EXPECT_TRUE(hasData(aliased));
    EXPECT_TRUE(hasData(single));
    EXPECT_TRUE(hasData(insideVisual));
  }
}

// Forwards every call to the real factory and fails the Nth one (counting
// from 1) with a result of its own; 0 fails nothing.
class CFailingFactory final : public CUnknownImplT<IGraphicsTreeFactory, IID_IGraphicsTreeFactory> {
 public:
  explicit CFailingFactory(IGraphicsTreeFactory* real) : m_real(real) {}
  static constexpr HRESULT kFailure = static_cast<HRESULT>(0x80AA0001);

  HRESULT CreateNavigator(IGraphic* r, IGraphicsTreeNavigator** n) override {
    // A failing call returns before the real factory is reached and leaves the output pointer
    // untouched. Each method calls Step exactly once; a second call would shift the numbering that
    // the test loop depends on.
    return Step() ? m_real->CreateNavigator(r, n) : kFailure;
  }
  HRESULT CreateRoot(IGraphicRoot** o) override { return Step() ? m_real->CreateRoot(o) : kFailure; }
  HRESULT CreateCanvas(IGraphicCanvas** o) override { return Step() ? m_real->CreateCanvas(o) : kFailure; }
  HRESULT CreatePath(IGraphicPath** o) override { return Step() ? m_real->CreatePath(o) : kFailure; }
  HRESULT CreateGlyphs(IGraphicGlyphs** o) override { return Step() ? m_real->CreateGlyphs(o) : kFailure; }
  HRESULT CreateDataPath(IPointBuffer* g, IDataPath** o) override {
    return Step() ? m_real->CreateDataPath(g, o) : kFailure;
  }
  HRESULT CreateStroke(IDataStroke** o) override { return Step() ? m_real->CreateStroke(o) : kFailure; }
  HRESULT CreateFontContainer(IDataFontContainer** o, BSTR u, ILockStream* d, std::int32_t n) override {
    return Step() ? m_real->CreateFontContainer(o, u, d, n) : kFailure;
  }
  HRESULT CreateFont(IDataFont** o, BSTR u, ILockStream* d, const WCHAR* f, std::int32_t i) override {
    return Step() ? m_real->CreateFont(o, u, d, f, i) : kFailure;
  }
  HRESULT CreateGlyphData(IDataGlyph** o) override { return Step() ? m_real->CreateGlyphData(o) : kFailure; }
  HRESULT CreateSolidBrush(IDataBrushSolid** o) override { return Step() ? m_real->CreateSolidBrush(o) : kFailure; }
  HRESULT CreateImageBrush(IDataBrushImage** o) override { return Step() ? m_real->CreateImageBrush(o) : kFailure; }
  HRESULT CreateVisualBrush(IDataBrushVisual** o) override {
    return Step() ? m_real->CreateVisualBrush(o) : kFailure;
  }
  HRESULT CreateLinearGradientBrush(IDataBrushLinearGradient** o) override {
    return Step() ? m_real->CreateLinearGradientBrush(o) : kFailure;
  }
  HRESULT CreateRadialGradientBrush(IDataBrushRadialGradient** o) override {
    return Step() ? m_real->CreateRadialGradientBrush(o) : kFailure;
  }
  HRESULT CreatePointBuffer(EPointPrecision p, IPointBuffer** o) override {
    return Step() ? m_real->CreatePointBuffer(p, o) : kFailure;
  }
  HRESULT CreateColorMatchedColor(IColorCache* c, BSTR u, ILockStream* p, IBitmapConverter* v,
                                  IColorMatchedColor** o) override {
    return Step() ? m_real->CreateColorMatchedColor(c, u, p, v, o) : kFailure;
  }
  HRESULT CreateColorMatchedBitmap(IColorCache* c, BSTR u, ILockStream* p, IBitmapConverter* v,
                                   IColorMatchedBitmap** o) override {
    return Step() ? m_real->CreateColorMatchedBitmap(c, u, p, v, o) : kFailure;
  }
  HRESULT CreateGradientStops(IDataGradientStops** o) override {
    return Step() ? m_real->CreateGradientStops(o) : kFailure;
  }
  HRESULT CreateGradientStop(IDataGradientStop** o) override {
    return Step() ? m_real->CreateGradientStop(o) : kFailure;
  }

  int failAt = 0;
  int calls = 0;

 private:
  // The counter is raised before the comparison, so the first call is 1 and neither 0 nor -1 ever
  // matches. With failAt 3, calls 1 and 2 go through, 3 fails and 4 onwards go through again, so a
  // processor that overlooked the failure would run on to a wrong success.
  bool Step() { return ++calls != failAt; }
  CComPtr<IGraphicsTreeFactory> m_real;
  [[no_unique_address]] CLiveCountT<CFailingFactory> m_live;
};

// The tree mixes a plain split, a split grouped under a mask, a canvas with a visual mask, and a
// path and glyphs filled with one shared visual, so that failures strike in different branches of
// the conversion.
TEST_F(StrokeSeparation, AFactoryFailingAtEveryStep) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  std::vector<CComPtr<IGraphicPath>> paths;
  paths.push_back(Both(tree, root));
  CComPtr<IGraphicPath> masked = Both(tree, root);
  ASSERT_EQ(masked->SetOpacityMask(SolidBrush()), S_OK);
  paths.push_back(masked);
  CComPtr<IGraphicCanvas> canvas = AddCanvas(tree, root);
  ASSERT_EQ(canvas->SetOpacityMask(VisualBrush(SmallVisual())), S_OK);
  CComPtr<IGraphicsTreeNavigator> visual = NewTree();
  Both(visual, RootOf(visual));
  CComPtr<IGraphicPath> user = Both(tree, canvas);
  ASSERT_EQ(user->SetFill(VisualBrush(visual)), S_OK);
  paths.push_back(user);
  CComPtr<IGraphicGlyphs> glyphs;
  ASSERT_EQ(factory->CreateGlyphs(&glyphs), S_OK);
  ASSERT_EQ(glyphs->SetFill(VisualBrush(visual)), S_OK);
  ASSERT_EQ(tree->AppendChild(canvas, glyphs), S_OK);
  const std::string before = Dump(tree);

  auto run = [&](int failAt, CFailingFactory** counted) {
    CComPtr<CFailingFactory> failing;
    // Attach takes over the reference that comes with new; plain assignment would add a second one
    // and leak the factory.
    failing.Attach(new CFailingFactory(factory));
    failing->failAt = failAt;
    HRESULT hr = S_OK;
    CComPtr<IGraphicsTreeNavigator> out;
    // The processor reports failure by throwing, so the exception is turned back into a result
    // code. DetachOutput is reached only when Run returns, which leaves out null after a failure.
    // The processor also goes out of scope before its factory is let go.
    try {
      CStrokeGraphicsTreeProcessor processor(tree, failing, 1);
      processor.Run();
      out = processor.DetachOutput();
    } catch (const CException& e) {
      hr = e.hr;
    }
    // Detach hands the reference to the caller, who must release it. Without a receiver the
    // factory is released when the lambda returns.
    if (counted) *counted = failing.Detach();
    return std::make_pair(hr, out);
  };

  // Count the calls of a whole run with flag 0, which keeps the input's data;
  // the successful run with flag 1 releases it, so it comes last.
  CFailingFactory* counter = nullptr;
  int total = 0;
  {
    CComPtr<CFailingFactory> probe;
    probe.Attach(new CFailingFactory(factory));
    probe->failAt = -1;
    CStrokeGraphicsTreeProcessor processor(tree, probe, 0);
    processor.Run();
    total = probe->calls;
  }
  // Guards the loop below, which would pass without testing anything if the count were zero.
  ASSERT_GT(total, 10);
  // These runs use flag 1, so a processor that let go of data early would be caught. The last
  // round matters most: only the final factory call fails, with nearly all the work done, and
  // every path must still have its data. All rounds share one tree, so damage from one would also
  // spoil the next.
  for (int n = 1; n <= total; ++n) {
    auto [hr, out] = run(n, nullptr);
    EXPECT_EQ(hr, CFailingFactory::kFailure) << "call " << n;
    EXPECT_FALSE(out) << "call " << n;
    for (IGraphicPath* path : paths) {
      CComPtr<IDataPath> data;
      ASSERT_EQ(path->GetData(&data), S_OK);
      EXPECT_TRUE(data) << "call " << n;
    }
  }
  EXPECT_EQ(Dump(tree), before);
  auto [hr, out] = run(0, &counter);
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(out);
  // The count was taken with flag 0 but the loop ran with flag 1. Equal totals show that the flag
  // does not change the number of factory calls, so the loop did reach every one of them.
  EXPECT_EQ(counter->calls, total);
  counter->Release();
}

}  // namespace
}  // namespace Korv::Testing
