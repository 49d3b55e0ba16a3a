// The node base through the root and the canvas: defaults, opacity, the own
// transform, world transforms, clips, aliasing, attribute copies and
// QueryInterface.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "GraphicsTreeTestSupport.h"

namespace Korv::Testing {
namespace {

// The fixture hands out fresh nodes from the factory, so no test sees state left by another.
// Behaviour of the common node interface is run over both kinds through Make, while tests that
// need a kind's own methods create a canvas or root directly. Most cases are tables of rows that
// pair an input with the answer expected, and out parameters are often filled beforehand with a
// value no call should produce, so that a write, or the lack of one, shows up. Rows hold raw
// pointers; the smart pointers declared before them keep the objects alive.
class GraphicNode : public GraphicsTreeTest {
 protected:
  // A root or a canvas, as IGraphic.
  CComPtr<IGraphic> Make(EGraphicType kind) {
    // The creation checks below are EXPECT_EQ because ASSERT_EQ returns without a value and so
    // cannot be used in a function that returns one.
    CComPtr<IGraphic> node;
    if (kind == EGraphicType::Root) {
      CComPtr<IGraphicRoot> root;
      EXPECT_EQ(factory->CreateRoot(&root), S_OK);
      // The node takes its own reference here, which keeps the object alive once the typed pointer
      // goes out of scope at the end of the branch.
      node = root.p;
    } else {
      CComPtr<IGraphicCanvas> canvas;
      EXPECT_EQ(factory->CreateCanvas(&canvas), S_OK);
      node = canvas.p;
    }
    return node;
  }
};

// Make treats everything but Root as a canvas, so a kind added here also needs its own branch
// there.
const EGraphicType kKinds[] = {EGraphicType::Root, EGraphicType::Canvas};

TEST_F(GraphicNode, NewNodesHoldTheDefaults) {
  for (EGraphicType kind : kKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    CComPtr<IGraphic> node = Make(kind);
    EXPECT_EQ(node->GetType(), kind);
    EXPECT_EQ(node->GetOpacity(), 1.0);
    EXPECT_EQ(node->IsAliased(), 0);
    EXPECT_FALSE(node->HasClip());
    EXPECT_FALSE(node->HasOpacityMask());
    EXPECT_TRUE(SameMatrix(node->GetTransform(), CTransformT<double>()));
    EXPECT_FALSE(node->IsTranslucent());
    // A non-null start value proves that the getter writes null itself. The pointer is raw because
    // a smart pointer would try to release address 1 if the getter left it alone.
    IDataBrush* mask = reinterpret_cast<IDataBrush*>(1);
    EXPECT_EQ(node->GetOpacityMask(&mask), S_OK);
    EXPECT_EQ(mask, nullptr) << "no mask writes null";
  }
}

TEST_F(GraphicNode, OpacityIsClampedAndDecidesTranslucency) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Values outside 0 to 1 are pulled to the nearer end: -0.5 gives 0, 1.5 gives 1 and minus
  // infinity gives 0. NaN is neither below 0 nor above 1, so it passes through and does not count
  // as translucent.
  struct SRow {
    double set;
    double stored;
    bool translucent;
  } rows[] = {{-0.5, 0.0, true}, {1.5, 1.0, false}, {0.25, 0.25, true}, {0.0, 0.0, true},
              {1.0, 1.0, false}, {nan, nan, false}, {-std::numeric_limits<double>::infinity(), 0.0, true}};
  for (EGraphicType kind : kKinds) {
    for (const SRow& row : rows) {
      SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " set " << row.set);
      CComPtr<IGraphic> node = Make(kind);
      EXPECT_EQ(node->SetOpacity(row.set), S_OK);
      // NaN compares unequal even to itself, so the equality check in the other branch would fail
      // for a correctly stored NaN.
      if (std::isnan(row.stored)) {
        EXPECT_TRUE(std::isnan(node->GetOpacity())) << "a NaN is stored as it is";
      } else {
        EXPECT_EQ(node->GetOpacity(), row.stored);
      }
      // Comparing with FALSE turns the BOOL into a bool, so any nonzero answer counts as true.
      EXPECT_EQ(node->IsTranslucent() != FALSE, row.translucent);
    }
  }
}

TEST_F(GraphicNode, TheIdentityIsNeverStoredButANegativeZeroIs) {
  const CTransformT<double> identity;
  // -0.0 equals 0.0 as a number and differs only in its sign bit. An identity test using == would
  // take this matrix for the identity and lose the sign.
  const CTransformT<double> negativeZero(1, -0.0, 0, 1, 0, 0);
  const CTransformT<double> shift(1, 0, 0, 1, 5, 0);
  CComPtr<IGraphic> node = Make(EGraphicType::Canvas);
  // A real shift goes in first, so that setting the identity afterwards has something to clear.
  ASSERT_EQ(node->SetTransform(&shift), S_OK);
  EXPECT_TRUE(SameMatrix(node->GetTransform(), shift));
  ASSERT_EQ(node->SetTransform(&identity), S_OK);
  EXPECT_TRUE(SameMatrix(node->GetTransform(), identity)) << "setting the identity clears";
  ASSERT_EQ(node->SetTransform(&negativeZero), S_OK);
  EXPECT_TRUE(SameMatrix(node->GetTransform(), negativeZero)) << "the comparison is bitwise";
  // This also guards the helper: if SameMatrix compared by number, it would call the two equal and
  // the check above would prove nothing.
  EXPECT_FALSE(SameMatrix(node->GetTransform(), identity));
  EXPECT_EQ(node->SetTransform(nullptr), E_POINTER);
  // The rejected null must not act as a reset, so the earlier matrix is still there.
  EXPECT_TRUE(SameMatrix(node->GetTransform(), negativeZero));
}

TEST_F(GraphicNode, WorldTransformsComposeUpToTheRoot) {
  CComPtr<IGraphic> root = Make(EGraphicType::Root);
  CComPtr<IGraphic> canvas = Make(EGraphicType::Canvas);
  CComPtr<IGraphic> child = Make(EGraphicType::Canvas);
  CComPtr<IGraphic> outside = Make(EGraphicType::Canvas);
  const CTransformT<double> rootShift(1, 0, 0, 1, 0, 7);
  const CTransformT<double> scale(2, 0, 0, 2, 0, 0);
  const CTransformT<double> translate(1, 0, 0, 1, 10, 0);
  ASSERT_EQ(root->SetTransform(&rootShift), S_OK);
  ASSERT_EQ(canvas->SetTransform(&scale), S_OK);
  ASSERT_EQ(child->SetTransform(&translate), S_OK);
  // The nodes are linked through the navigator, and GetWorldTransform is given that same navigator
  // to find the ancestors. The transforms are set before linking, and the results below still
  // include them.
  CComPtr<IGraphicsTreeNavigator> nav;
  ASSERT_EQ(factory->CreateNavigator(root, &nav), S_OK);
  ASSERT_EQ(nav->AppendChild(root, canvas), S_OK);
  ASSERT_EQ(nav->AppendChild(canvas, child), S_OK);

  // No successful row expects a matrix of nines, so finding it afterwards means that nothing was
  // written.
  const CTransformT<double> sentinel(9, 9, 9, 9, 9, 9);
  // Scaling before translating would leave the child's dx at 10 instead of 20, so the first row
  // fixes the order of multiplication. The root's 7 is not doubled, because its shift is applied
  // last.
  struct SRow {
    const char* name;
    IGraphic* node;
    IGraphicsTreeNavigator* navigator;
    bool out;
    HRESULT expected;
    CTransformT<double> world;
  } rows[] = {
      // The child's translation applies first, then the scale: (20, 0), then the root's shift.
      {"child under a scaled canvas", child, nav, true, S_OK, CTransformT<double>(2, 0, 0, 2, 20, 7)},
      {"canvas", canvas, nav, true, S_OK, CTransformT<double>(2, 0, 0, 2, 0, 7)},
      {"the root: its own transform", root, nav, true, S_OK, rootShift},
      {"a node outside the tree", outside, nav, true, kNotFound, sentinel},
      {"no navigator", child, nullptr, true, E_POINTER, sentinel},
      {"no out matrix", child, nav, false, E_POINTER, sentinel},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The sentinel is put back for each row, otherwise a failing row would see the matrix of the
    // row before.
    CTransformT<double> world = sentinel;
    EXPECT_EQ(row.node->GetWorldTransform(row.navigator, row.out ? &world : nullptr), row.expected);
    EXPECT_TRUE(SameMatrix(world, row.world)) << "a failure leaves the matrix unwritten";
  }
}

TEST_F(GraphicNode, ClipsAreAnsweredOnlyWithGeometry) {
  const SRect unit(0, 0, 10, 10);
  const CTransformT<double> ownScale(2, 0, 0, 2, 0, 0);
  const CTransformT<double> given(1, 0, 0, 1, 5, 5);
  // The set field tells a node that was never given a clip from one that was given a clip without
  // usable geometry. Both must look unclipped from outside.
  struct SRow {
    const char* name;
    bool set;
    EClipGeometry geometry;
    const CTransformT<double>* own;
    bool hasClip;
    SRect bounds;
  } rows[] = {
      {"no clip", false, EClipGeometry::None, nullptr, false, {}},
      {"a clip without geometry", true, EClipGeometry::None, nullptr, false, {}},
      {"a clip with an empty geometry", true, EClipGeometry::Empty, nullptr, false, {}},
      {"a rectangle", true, EClipGeometry::Rect, nullptr, true, SRect(5, 5, 10, 10)},
      // Clip transform x given: scaled first, then shifted; the other order would give (10, 10).
      {"a rectangle with its own transform", true, EClipGeometry::Rect, &ownScale, true, SRect(5, 5, 20, 20)},
  };
  for (EGraphicType kind : kKinds) {
    for (const SRow& row : rows) {
      SCOPED_TRACE(testing::Message() << row.name << ", kind " << static_cast<int>(kind));
      CComPtr<IGraphic> node = Make(kind);
      CComPtr<IDataPath> clip;
      if (row.set) {
        clip = MakeClip(row.geometry, unit, row.own);
        // SetClip succeeds even for a clip with no geometry or an empty one; the difference
        // appears only when the node is asked about it.
        ASSERT_EQ(node->SetClip(clip), S_OK);
      }
      EXPECT_EQ(node->HasClip() != FALSE, row.hasClip);
      CComPtr<IDataPath> got;
      // Negative sizes cannot come from these rows, so they show whether a failed call touched the
      // rectangle.
      SRect bounds(-1, -1, -1, -1);
      if (!row.hasClip) {
        EXPECT_EQ(node->GetClip(&got), kNotFound);
        EXPECT_EQ(got.p, nullptr);
        EXPECT_EQ(node->GetClipBounds(&given, &bounds), kNotFound);
        ExpectRect(bounds, -1, -1, -1, -1);
        // The null argument and removal checks below need a clip that is really answered, so the
        // unclipped rows stop here.
        continue;
      }
      ASSERT_EQ(node->GetClip(&got), S_OK);
      // The node must answer the very object it was given, not an equal copy.
      EXPECT_EQ(got.p, clip.p);
      ASSERT_EQ(node->GetClipBounds(&given, &bounds), S_OK);
      ExpectRect(bounds, row.bounds.X, row.bounds.Y, row.bounds.Width, row.bounds.Height);
      EXPECT_EQ(node->GetClipBounds(nullptr, &bounds), E_POINTER);
      EXPECT_EQ(node->GetClipBounds(&given, nullptr), E_POINTER);
      EXPECT_EQ(node->GetClip(nullptr), E_POINTER);
      EXPECT_EQ(node->SetClip(nullptr), S_OK);
      EXPECT_FALSE(node->HasClip()) << "null removes the clip";
    }
  }
}

TEST_F(GraphicNode, AliasingKeepsTheLowestBitApartFromTheEdgeMode) {
  // Only bit 0 counts: 2 is binary 10 and is stored as 0, 3 is binary 11 and is stored as 1, and
  // -1 has every bit set and is stored as 1. A plain nonzero test would get the first row wrong.
  struct SRow {
    BOOL set;
    BOOL stored;
  } rows[] = {{2, 0}, {3, 1}, {1, 1}, {0, 0}, {-1, 1}};
  CComPtr<IGraphicCanvas> canvas;
  ASSERT_EQ(factory->CreateCanvas(&canvas), S_OK);
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.set);
    EXPECT_EQ(canvas->SetAliased(row.set), S_OK);
    // The comparison is with the exact value, not just zero against nonzero, so storing 3 or -1
    // unmasked would fail.
    EXPECT_EQ(canvas->IsAliased(), row.stored);
    EXPECT_EQ(canvas->IsEdgeModeAliased(), FALSE) << "the node's flag leaves the edge mode alone";
  }
  // The last row, -1, leaves the flag at 1. It is cleared so that the second loop can expect FALSE
  // throughout.
  ASSERT_EQ(canvas->SetAliased(FALSE), S_OK);
  for (const SRow& row : rows) {
    EXPECT_EQ(canvas->SetEdgeModeAliased(row.set), S_OK);
    EXPECT_EQ(canvas->IsEdgeModeAliased(), row.stored);
    EXPECT_EQ(canvas->IsAliased(), FALSE) << "the edge mode leaves the node's flag alone";
  }
}

TEST_F(GraphicNode, OpacityMaskIsHeldSharedAndMakesTheNodeTranslucent) {
  CComPtr<IGraphic> node = Make(EGraphicType::Canvas);
  CComPtr<IDataBrushSolid> mask;
  ASSERT_EQ(factory->CreateSolidBrush(&mask), S_OK);
  ASSERT_EQ(node->SetOpacityMask(mask), S_OK);
  // Setting the same mask again must leave the node with one reference, not two; the count below
  // would be 4 if the second call leaked one.
  ASSERT_EQ(node->SetOpacityMask(mask), S_OK);
  // AddRef answers the new count: one for the local pointer, one for the node and one for this
  // call make 3. The Release that follows undoes the probe.
  EXPECT_EQ(mask->AddRef(), 3u) << "one reference here, one in the node";
  mask->Release();
  EXPECT_TRUE(node->HasOpacityMask());
  // The opacity is still 1.0, so the mask alone makes the node translucent.
  EXPECT_TRUE(node->IsTranslucent());
  CComPtr<IDataBrush> got;
  ASSERT_EQ(node->GetOpacityMask(&got), S_OK);
  EXPECT_EQ(got.p, static_cast<IDataBrush*>(mask.p));
  EXPECT_EQ(node->GetOpacityMask(nullptr), E_POINTER);
  ASSERT_EQ(node->SetOpacityMask(nullptr), S_OK);
  EXPECT_FALSE(node->HasOpacityMask());
  EXPECT_FALSE(node->IsTranslucent());
}

// Transform, opacity, mask and clip set and cleared in turn on one node: each
// keeps its value through changes of the others, and going back to the
// defaults answers the defaults again.
TEST_F(GraphicNode, AttributesSetInTurnKeepEachOther) {
  CComPtr<IDataBrushSolid> mask;
  ASSERT_EQ(factory->CreateSolidBrush(&mask), S_OK);
  const SRect rect(0, 0, 4, 4);
  CComPtr<IDataPath> clip = MakeClip(EClipGeometry::Rect, rect);
  // The matrix starts as the identity, and changing dx and m22 makes a scale and a shift that both
  // have to survive the other setters.
  CTransformT<double> moved;
  moved.dx = 3;
  moved.m22 = 2;
  const CTransformT<double> identity;
  enum EStep { Opacity, Mask, NoMask, Clip, NoClip, Move, Unmove };
  // Each row gives one action and the whole state expected after it, so rows build on those before
  // them and inserting one can change the expectations that follow. The opacity field is read only
  // by Opacity steps; its 0 elsewhere is filler. Translucent holds when the opacity is below 1 or
  // a mask is set; a clip or a transform has no effect on it.
  struct SStep {
    EStep step;
    double opacity;  // for Opacity
    double opacityAfter;
    bool masked, clipped, translucent, movedAfter;
  } steps[] = {{Unmove, 0, 1.0, false, false, false, false},  {Opacity, 1.0, 1.0, false, false, false, false},
               {Move, 0, 1.0, false, false, false, true},     {Mask, 0, 1.0, true, false, true, true},
               {Opacity, 0.5, 0.5, true, false, true, true},  {Clip, 0, 0.5, true, true, true, true},
               {Unmove, 0, 0.5, true, true, true, false},     {NoMask, 0, 0.5, false, true, true, false},
               {Opacity, 1.0, 1.0, false, true, false, false}, {NoClip, 0, 1.0, false, false, false, false},
               {Opacity, 0.25, 0.25, false, false, true, false}, {Move, 0, 0.25, false, false, true, true},
               {Opacity, 2.0, 1.0, false, false, false, true}, {Clip, 0, 1.0, false, true, false, true},
               {Mask, 0, 1.0, true, true, true, true},        {NoMask, 0, 1.0, false, true, false, true}};
  for (EGraphicType kind : kKinds) {
    // The step table starts from the defaults, so each kind needs a new node. The mask and the
    // clip are shared by both.
    CComPtr<IGraphic> node = Make(kind);
    int index = 0;
    for (const SStep& s : steps) {
      SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " step " << index++);
      // A setter that fails ends the test through ASSERT_EQ, since every later row counts on that
      // step having taken effect.
      switch (s.step) {
        case Opacity: ASSERT_EQ(node->SetOpacity(s.opacity), S_OK); break;
        case Mask: ASSERT_EQ(node->SetOpacityMask(mask), S_OK); break;
        case NoMask: ASSERT_EQ(node->SetOpacityMask(nullptr), S_OK); break;
        case Clip: ASSERT_EQ(node->SetClip(clip), S_OK); break;
        case NoClip: ASSERT_EQ(node->SetClip(nullptr), S_OK); break;
        case Move: ASSERT_EQ(node->SetTransform(&moved), S_OK); break;
        case Unmove: ASSERT_EQ(node->SetTransform(&identity), S_OK); break;
      }
      const CTransformT<double> held = node->GetTransform();
      const CTransformT<double>& expected = s.movedAfter ? moved : identity;
      EXPECT_EQ(held.m11, expected.m11);
      EXPECT_EQ(held.m22, expected.m22);
      EXPECT_EQ(held.dx, expected.dx);
      EXPECT_EQ(held.dy, expected.dy);
      EXPECT_EQ(node->GetOpacity(), s.opacityAfter);
      EXPECT_EQ(node->HasOpacityMask() != FALSE, s.masked);
      EXPECT_EQ(node->HasClip() != FALSE, s.clipped);
      EXPECT_EQ(node->IsTranslucent() != FALSE, s.translucent);
      CComPtr<IDataPath> got;
      EXPECT_EQ(node->GetClip(&got), s.clipped ? S_OK : HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
      // After a failed GetClip the pointer must still be null, and after a success it must be the
      // shared clip object itself.
      EXPECT_EQ(got.p, s.clipped ? clip.p : nullptr);
    }
  }
}

TEST_F(GraphicNode, CopyAttributesSharesClipAndMaskAndLeavesKindStateAlone) {
  const CTransformT<double> transform(1, 0, 0, 1, 3, 4);
  CComPtr<IGraphicCanvas> source;
  CComPtr<IGraphicCanvas> target;
  ASSERT_EQ(factory->CreateCanvas(&source), S_OK);
  ASSERT_EQ(factory->CreateCanvas(&target), S_OK);
  // An empty clip is chosen because the getters do not reveal it, so whether it was copied has to
  // be shown indirectly further down.
  CComPtr<IDataPath> clip = MakeClip(EClipGeometry::Empty);
  CComPtr<IDataBrushSolid> mask;
  ASSERT_EQ(factory->CreateSolidBrush(&mask), S_OK);
  ASSERT_EQ(source->SetTransform(&transform), S_OK);
  ASSERT_EQ(source->SetOpacity(0.5), S_OK);
  ASSERT_EQ(source->SetAliased(TRUE), S_OK);
  ASSERT_EQ(source->SetClip(clip), S_OK);
  ASSERT_EQ(source->SetOpacityMask(mask), S_OK);
  // The edge mode is switched on at the source so that copying it by mistake would show against
  // the target's default of FALSE.
  ASSERT_EQ(source->SetEdgeModeAliased(TRUE), S_OK);

  ASSERT_EQ(source->CopyAttributesTo(target), S_OK);
  EXPECT_TRUE(SameMatrix(target->GetTransform(), transform));
  EXPECT_EQ(target->GetOpacity(), 0.5);
  EXPECT_EQ(target->IsAliased(), TRUE);
  EXPECT_EQ(target->IsEdgeModeAliased(), FALSE) << "the edge mode is the canvas's own";
  CComPtr<IDataBrush> gotMask;
  ASSERT_EQ(target->GetOpacityMask(&gotMask), S_OK);
  EXPECT_EQ(gotMask.p, static_cast<IDataBrush*>(mask.p));
  // The empty clip is held and shared, though not handed out: copy it back
  // onto a node with a real clip and see that one replaced.
  CComPtr<IGraphic> third = Make(EGraphicType::Canvas);
  const SRect rect(0, 0, 1, 1);
  ASSERT_EQ(third->SetClip(MakeClip(EClipGeometry::Rect, rect)), S_OK);
  // This copies from the first target, not from the source. Had the empty clip not reached that
  // target, it would count as having no clip, and the rectangle on the third node would stay.
  ASSERT_EQ(target->CopyAttributesTo(third), S_OK);
  EXPECT_FALSE(third->HasClip()) << "the shared empty clip replaced the target's";

  // A source without clip or mask leaves the target's in place.
  CComPtr<IGraphicRoot> bare;
  CComPtr<IGraphicRoot> keeper;
  ASSERT_EQ(factory->CreateRoot(&bare), S_OK);
  ASSERT_EQ(factory->CreateRoot(&keeper), S_OK);
  const SSize page(816, 1056);
  // The keeper gets a value for everything the bare root lacks, so each check below tells an
  // overwritten attribute from one left alone.
  ASSERT_EQ(keeper->SetPageSize(&page), S_OK);
  ASSERT_EQ(keeper->SetClip(MakeClip(EClipGeometry::Rect, rect)), S_OK);
  ASSERT_EQ(keeper->SetOpacityMask(mask), S_OK);
  ASSERT_EQ(keeper->SetTransform(&transform), S_OK);
  // Clip and mask are copied only when the source holds them, but the transform is copied even at
  // its default, which resets the keeper's shift of (3, 4) to the identity.
  ASSERT_EQ(bare->CopyAttributesTo(keeper), S_OK);
  EXPECT_TRUE(keeper->HasClip());
  EXPECT_TRUE(keeper->HasOpacityMask());
  EXPECT_TRUE(SameMatrix(keeper->GetTransform(), CTransformT<double>())) << "the transform always goes";
  SSize size;
  ASSERT_EQ(keeper->GetPageSize(&size), S_OK);
  EXPECT_EQ(size.Width, 816) << "the page size is the root's own";
  EXPECT_EQ(source->CopyAttributesTo(nullptr), E_POINTER);
}

TEST_F(GraphicNode, RootPageSizeIsStoredUnchanged) {
  CComPtr<IGraphicRoot> root;
  ASSERT_EQ(factory->CreateRoot(&root), S_OK);
  // The nonzero start shows that a new root really writes 0 by 0 and does not just leave the
  // argument alone.
  SSize size(5, 5);
  ASSERT_EQ(root->GetPageSize(&size), S_OK);
  EXPECT_EQ(size.Width, 0);
  EXPECT_EQ(size.Height, 0);
  // Unlike the opacity, the page size is neither clamped nor rejected. 1e300 is beyond the range
  // of a float, so reading it back exactly also shows that no narrowing happens on the way.
  const SSize negative(-3, 1e300);
  ASSERT_EQ(root->SetPageSize(&negative), S_OK);
  ASSERT_EQ(root->GetPageSize(&size), S_OK);
  EXPECT_EQ(size.Width, -3);
  EXPECT_EQ(size.Height, 1e300);
  EXPECT_EQ(root->SetPageSize(nullptr), E_POINTER);
  EXPECT_EQ(root->GetPageSize(nullptr), E_POINTER);
}

TEST_F(GraphicNode, QueryInterfaceAnswersTheBaseThenTheKind) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicCanvas> canvas;
  ASSERT_EQ(factory->CreateRoot(&root), S_OK);
  ASSERT_EQ(factory->CreateCanvas(&canvas), S_OK);
  // Each kind answers IUnknown, the common interface and its own, and refuses the other kind's. A
  // wrong cast between kinds therefore fails here instead of calling through the wrong method
  // table.
  struct SRow {
    const char* name;
    IUnknown* node;
    const IID* iid;
    HRESULT expected;
  } rows[] = {
      {"root IUnknown", root, &IID_IUnknown, S_OK},         {"root IGraphic", root, &IID_IGraphic, S_OK},
      {"root IGraphicRoot", root, &IID_IGraphicRoot, S_OK}, {"root IGraphicCanvas", root, &IID_IGraphicCanvas, E_NOINTERFACE},
      {"root IDataBrush", root, &IID_IDataBrush, E_NOINTERFACE},
      {"canvas IUnknown", canvas, &IID_IUnknown, S_OK},     {"canvas IGraphic", canvas, &IID_IGraphic, S_OK},
      {"canvas IGraphicCanvas", canvas, &IID_IGraphicCanvas, S_OK},
      {"canvas IGraphicRoot", canvas, &IID_IGraphicRoot, E_NOINTERFACE},
      {"canvas IGraphicPath", canvas, &IID_IGraphicPath, E_NOINTERFACE},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    const long before = LiveObjects();
    // The nonzero start shows that a refused request sets the out pointer to null, as COM
    // requires.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(row.node->QueryInterface(*row.iid, &out), row.expected);
    if (SUCCEEDED(row.expected)) {
      // All interfaces of a node share one address, which is also what makes the cast from void
      // pointer to IUnknown on the next line valid.
      EXPECT_EQ(out, static_cast<void*>(row.node)) << "one identity for every answer";
      // A successful QueryInterface hands the caller a reference, which has to be given back here
      // or the node would outlive the test.
      static_cast<IUnknown*>(out)->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(row.node->QueryInterface(*row.iid, nullptr), E_POINTER);
    // Neither the successful, the refused nor the null call may leave the number of live objects
    // changed.
    EXPECT_EQ(LiveObjects(), before);
  }
}

}  // namespace
}  // namespace Korv::Testing
