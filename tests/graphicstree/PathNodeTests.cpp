// The path node: defaults, the stroke outline cache through a recording
// generator and end to end through the real one, fill and stroke parts, bounds
// with and without stroke and clip, translucency and the three copies.
#include "ELineCap.h"
#include "ELineJoin.h"
#include "FakeStrokeGenerator.h"
#include "IDataBrushSolid.h"
#include "IFlatStroke.h"
#include "SRect.h"
#include "PathStrokeTestSupport.h"

namespace Korv::Testing {
namespace {

// Builds path nodes through the fixture's factory. The helpers check with EXPECT because they
// return a value, so a failed step is reported but the half-built path still comes back.
class PathNode : public GraphicsTreeTest {
 protected:
  CComPtr<IGraphicPath> Make() {
    CComPtr<IGraphicPath> path;
    EXPECT_EQ(factory->CreatePath(&path), S_OK);
    return path;
  }
  // A stroked path over a square.
  CComPtr<IGraphicPath> MakeStroked(const CTransformT<double>* dataTransform = nullptr) {
    CComPtr<IGraphicPath> path = Make();
    CComPtr<IDataPath> data = MakeDataPath(factory, MakeGeometry(1, kLines));
    // The transform belongs to the data path, not to the node, so it takes effect before any
    // matrix passed to the node's methods.
    if (dataTransform != nullptr) { EXPECT_EQ(data->SetTransform(dataTransform), S_OK); }
    EXPECT_EQ(path->SetData(data), S_OK);
    CComPtr<IDataStroke> stroke;
    EXPECT_EQ(factory->CreateStroke(&stroke), S_OK);
    EXPECT_EQ(path->SetStroke(stroke), S_OK);
    return path;
  }

  // An open corner from (1, 1) over (2, 1) to (2, 3), so its bounds are 1 wide and 2 high. The
  // expected rectangles below are worked out from these numbers.
  const std::vector<SSegment> kLines = {{SegmentMove, {1, 1}}, {SegmentLine, {2, 1}}, {SegmentLine, {2, 3}}};
};

TEST_F(PathNode, FreshNodeAnswersTheDefaults) {
  CComPtr<IGraphicPath> path = Make();
  EXPECT_EQ(path->GetType(), EGraphicType::Path);
  // Starts as a non-null dummy, so the null check proves that the getter wrote to it. The dummy
  // must not be dereferenced.
  IDataPath* data = reinterpret_cast<IDataPath*>(1);
  EXPECT_EQ(path->GetData(&data), S_OK);
  EXPECT_EQ(data, nullptr);
  IDataStroke* stroke = reinterpret_cast<IDataStroke*>(1);
  EXPECT_EQ(path->GetStroke(&stroke), S_OK);
  EXPECT_EQ(stroke, nullptr);
  EXPECT_FALSE(path->HasStroke());
  EXPECT_FALSE(path->GetSnapsToDevicePixels());
  // Clearing a path that holds no data is allowed.
  EXPECT_EQ(path->ClearData(), S_OK);
  IPointBuffer* geometry = nullptr;
  // Without data the geometry is reported as pending, while GetData above succeeds and hands out
  // null.
  EXPECT_EQ(path->GetGeometry(&geometry), E_PENDING);
  EXPECT_EQ(path->SetData(nullptr), E_POINTER);
  EXPECT_EQ(path->SetStroke(nullptr), E_POINTER);
  // A colour alone is no fill until there is something to fill.
  ASSERT_EQ(path->SetColor(MakeColor()), S_OK);
  EXPECT_FALSE(path->HasFill());
  ASSERT_EQ(path->SetData(MakeDataPath(factory, MakeGeometry(1, kLines))), S_OK);
  EXPECT_TRUE(path->HasFill());
  ASSERT_EQ(path->SetSnapsToDevicePixels(true), S_OK);
  EXPECT_TRUE(path->GetSnapsToDevicePixels());
  void* asked = nullptr;
  ASSERT_EQ(path->QueryInterface(IID_IGraphicPath, &asked), S_OK);
  EXPECT_EQ(asked, static_cast<void*>(path.p));
  // QueryInterface added a reference that the raw pointer will not give back; left alone, it would
  // make TearDown report the path.
  static_cast<IUnknown*>(asked)->Release();
  ASSERT_EQ(path->QueryInterface(IID_IGraphic, &asked), S_OK);
  static_cast<IUnknown*>(asked)->Release();
}

TEST_F(PathNode, OutlineIsCachedWhileScaleSkewAndModeHold) {
  // The hook has to exist before the first outline is requested, because that is when the node
  // obtains its generator.
  CStrokeGeneratorHook hook;
  CComPtr<IGraphicPath> path = MakeStroked();
  const CTransformT<double> m(1, 0, 0, 1, 0, 0);
  const CTransformT<double> moved(1, 0, 0, 1, 40, -7);
  const CTransformT<double> doubled(2, 0, 0, 2, 0, 0);
  CComPtr<IFlatStroke> first, second, third, fourth;
  ASSERT_EQ(path->GetStrokeOutline(&m, 0, &first), S_OK);
  // Only dx and dy differ from the first matrix, and they do not affect the shape of the outline.
  ASSERT_EQ(path->GetStrokeOutline(&moved, 0, &second), S_OK);
  EXPECT_EQ(first.p, second.p) << "a translation reuses the outline";
  ASSERT_EQ(path->GetStrokeOutline(&doubled, 0, &third), S_OK);
  EXPECT_NE(third.p, second.p) << "a doubled scale rebuilds";
  ASSERT_EQ(path->GetStrokeOutline(&doubled, 1, &fourth), S_OK);
  EXPECT_NE(fourth.p, third.p) << "another mode rebuilds";
  EXPECT_EQ(CStrokeGeneratorHook::s_made, 1) << "one generator per node";
  // Four requests lead to three generations: the first matrix, the doubled scale and the other
  // mode. The moved matrix was served from the cache.
  EXPECT_EQ(CStrokeGeneratorHook::s_generator->generated, 3);

  IFlatStroke* none = nullptr;
  // Modes 0 and 1 are the ones used above. Mode 2 is refused even though an outline is already
  // cached.
  EXPECT_EQ(path->GetStrokeOutline(&m, 2, &none), E_INVALIDARG);
  EXPECT_EQ(path->GetStrokeOutline(nullptr, 0, &none), E_POINTER);
  EXPECT_EQ(path->GetStrokeOutline(&m, 0, nullptr), E_POINTER);
}

TEST_F(PathNode, AnOutlineCutToABoxServesOnlyTheBoxesItCovers) {
  CStrokeGeneratorHook hook;
  CComPtr<IGraphicPath> path = MakeStroked();
  const CTransformT<double> m(2, 0, 0, 2, 0, 0);
  const CTransformT<double> moved(2, 0, 0, 2, 10, 0);
  const CTransformT<double> turned(0, 2, -2, 0, 50, 0);
  const SRect box(0, 0, 100, 100), inner(10, 10, 50, 50);
  CComPtr<IFlatStroke> whole, cut, again, shifted, smaller, rotated, plain;
  // Nothing left out: the outline serves any box.
  ASSERT_EQ(path->GetStrokeOutlineWithin(&m, 0, &box, &whole), S_OK);
  // The generator can be picked up only now, since the node makes it on its first outline request.
  CFakeStrokeGenerator* generator = CStrokeGeneratorHook::s_generator;
  ASSERT_NE(generator, nullptr);
  ASSERT_EQ(generator->boxes.size(), 1u);
  EXPECT_EQ(generator->boxes[0].Width, 100);
  // The inner box was not requested before and the matrix has moved, yet the same outline fits
  // because nothing was left out of it.
  ASSERT_EQ(path->GetStrokeOutlineWithin(&moved, 0, &inner, &again), S_OK);
  EXPECT_EQ(again.p, whole.p);
  // Figures left out: the outline serves only boxes inside its own.
  generator->leaveOut = TRUE;
  // Drops the cached whole outline. Otherwise it would answer the next request and the generator
  // would not get to leave anything out.
  ASSERT_EQ(path->SetStrokeOutline(nullptr), S_OK);
  ASSERT_EQ(path->GetStrokeOutlineWithin(&m, 0, &box, &cut), S_OK);
  EXPECT_EQ(generator->generated, 2);
  ASSERT_EQ(path->GetStrokeOutlineWithin(&m, 0, &inner, &smaller), S_OK);
  EXPECT_EQ(smaller.p, cut.p) << "a box inside the first";
  // Moving by 10 in x shifts the covered area to x from 10 to 110. The inner box spans 10 to 60 in
  // both directions, so it is still covered.
  ASSERT_EQ(path->GetStrokeOutlineWithin(&moved, 0, &inner, &smaller), S_OK);
  EXPECT_EQ(smaller.p, cut.p) << "moved, still inside";
  // The full box starts at x 0, but under the moved matrix the cut outline covers only x from 10
  // on. The strip from 0 to 10 may lack figures, so a new outline is made.
  ASSERT_EQ(path->GetStrokeOutlineWithin(&moved, 0, &box, &shifted), S_OK);
  EXPECT_NE(shifted.p, cut.p) << "moved ten pixels past the first box";
  EXPECT_EQ(generator->generated, 3);
  // The scale is still 2, so comparing scale alone would not be enough: the same box now looks at
  // a different part of the path.
  ASSERT_EQ(path->GetStrokeOutlineWithin(&turned, 0, &box, &rotated), S_OK);
  EXPECT_NE(rotated.p, shifted.p) << "a quarter turn shows another part";
  EXPECT_EQ(generator->generated, 4);
  ASSERT_EQ(path->GetStrokeOutline(&turned, 0, &plain), S_OK);
  EXPECT_NE(plain.p, rotated.p) << "no box asks for the whole outline";
  EXPECT_EQ(generator->generated, 5);
  // A request without a box reaches the generator as a box of width -1, which tells it to keep all
  // figures.
  EXPECT_EQ(generator->boxes.back().Width, -1);

  // A copy does not take over an outline cut to a box.
  ASSERT_EQ(path->SetStrokeOutline(nullptr), S_OK);
  // The cache was emptied once more, so this outline is freshly cut and the path holds a partial
  // one when it is cloned.
  ASSERT_EQ(path->GetStrokeOutlineWithin(&m, 0, &box, &cut), S_OK);
  EXPECT_EQ(generator->generated, 6);
  CComPtr<IGraphicPath> copy;
  ASSERT_EQ(path->Clone(&copy), S_OK);
  CComPtr<IFlatStroke> copied;
  ASSERT_EQ(copy->GetStrokeOutlineWithin(&m, 0, &box, &copied), S_OK);
  EXPECT_NE(copied.p, cut.p);
  // The copy started without an outline and had to obtain a generator of its own, hence the second
  // one.
  EXPECT_EQ(CStrokeGeneratorHook::s_made, 2);
}

// An outline handed to a path that never made one is served and copied as
// its own; clearing on a path without one changes nothing, and a path that
// never held one copies none.
TEST_F(PathNode, AnOutlineHandedToAPathWithoutOneIsServedAndCopied) {
  CStrokeGeneratorHook hook;
  const CTransformT<double> m;
  CComPtr<IGraphicPath> source = MakeStroked();
  CComPtr<IFlatStroke> made;
  // The source is there only to produce an outline that another path can be given.
  ASSERT_EQ(source->GetStrokeOutline(&m, 0, &made), S_OK);
  ASSERT_NE(made.p, nullptr);
  EXPECT_EQ(CStrokeGeneratorHook::s_made, 1);
  CComPtr<IGraphicPath> target = MakeStroked();
  ASSERT_EQ(target->SetStrokeOutline(nullptr), S_OK);
  ASSERT_EQ(target->SetStrokeOutline(made), S_OK);
  CComPtr<IFlatStroke> served;
  ASSERT_EQ(target->GetStrokeOutline(&m, 0, &served), S_OK);
  // The target hands out the very object it was given. It has not obtained a generator, so the
  // count of generators made stays at 1.
  EXPECT_EQ(served.p, made.p);
  using Copier = HRESULT (IGraphicPath::*)(IGraphicPath**);
  // CloneFill is left out because its copy has no stroke and so no outline to pass on.
  for (const Copier copier : {&IGraphicPath::Clone, &IGraphicPath::CloneStroke}) {
    CComPtr<IGraphicPath> copy;
    ASSERT_EQ((target->*copier)(&copy), S_OK);
    CComPtr<IFlatStroke> copied;
    ASSERT_EQ(copy->GetStrokeOutline(&m, 0, &copied), S_OK);
    EXPECT_EQ(copied.p, made.p);
  }
  EXPECT_EQ(CStrokeGeneratorHook::s_made, 1) << "nothing was stroked again";
  CComPtr<IGraphicPath> fresh = MakeStroked();
  CComPtr<IGraphicPath> copy;
  ASSERT_EQ(fresh->Clone(&copy), S_OK);
  CComPtr<IFlatStroke> own;
  // A copy made before any outline existed has nothing to share, so this request strokes and makes
  // the second generator.
  ASSERT_EQ(copy->GetStrokeOutline(&m, 0, &own), S_OK);
  EXPECT_NE(own.p, made.p);
  EXPECT_EQ(CStrokeGeneratorHook::s_made, 2) << "the copy of a path without an outline strokes its own";
}

TEST_F(PathNode, OutlineIsComparedUnderTheDataTransform) {
  CStrokeGeneratorHook hook;
  const CTransformT<double> scale2(2, 0, 0, 2, 0, 0);
  CComPtr<IGraphicPath> path = MakeStroked(&scale2);
  const CTransformT<double> m(1.5, 0, 0, 1.5, 3, 4);
  CComPtr<IFlatStroke> first, second;
  // The first request has no cached outline to compare with, so it goes straight to the generator;
  // the second one is the comparison examined below.
  ASSERT_EQ(path->GetStrokeOutline(&m, 1, &first), S_OK);
  ASSERT_EQ(path->GetStrokeOutline(&m, 1, &second), S_OK);
  EXPECT_EQ(first.p, second.p);
  CFakeStrokeGenerator* generator = CStrokeGeneratorHook::s_generator;
  ASSERT_EQ(generator->devices.size(), 1u);
  EXPECT_TRUE(SameMatrix(generator->devices[0], m)) << "Generate receives m alone";
  ASSERT_EQ(generator->last->compared.size(), 1u);
  // Data transform first and then m gives scale 3 with offset (3, 4). The other order would give
  // offset (6, 8), so this check also fixes the order. The products are exact in binary, which
  // allows a bitwise comparison.
  CTransformT<double> expected = scale2;
  expected.Multiply(m);
  EXPECT_TRUE(SameMatrix(generator->last->compared[0], expected)) << "compared under data transform x m";
}

TEST_F(PathNode, FailuresLeaveTheCacheEmptyAndAreRetried) {
  CStrokeGeneratorHook hook;
  CComPtr<IGraphicPath> path = MakeStroked();
  const CTransformT<double> m;
  IFlatStroke* outline = nullptr;
  // This failure strikes before Generate is reached: it adds nothing to the generated count
  // checked at the end.
  CStrokeGeneratorHook::s_fail = E_OUTOFMEMORY;
  EXPECT_EQ(path->GetStrokeOutline(&m, 0, &outline), E_OUTOFMEMORY);
  EXPECT_EQ(outline, nullptr);
  CStrokeGeneratorHook::s_fail = S_OK;
  CComPtr<IFlatStroke> made;
  ASSERT_EQ(path->GetStrokeOutline(&m, 0, &made), S_OK);
  CFakeStrokeGenerator* generator = CStrokeGeneratorHook::s_generator;
  const CTransformT<double> doubled(2, 0, 0, 2, 0, 0);
  // This one strikes inside Generate. The doubled scale is needed so that the cached outline does
  // not fit and the generator is asked at all.
  generator->failNext = E_FAIL;
  // Emptied first, so the null check after the failing call shows that not even the earlier
  // outline was handed out.
  made.Release();
  EXPECT_EQ(path->GetStrokeOutline(&doubled, 0, &made), E_FAIL);
  EXPECT_EQ(made.p, nullptr);
  ASSERT_EQ(path->GetStrokeOutline(&doubled, 0, &made), S_OK) << "the next call tries again";
  // The failed attempt counts as well: one for the first outline, one for the failure and one for
  // the retry. The generator itself survives the failure and is used again.
  EXPECT_EQ(generator->generated, 3);
  EXPECT_EQ(CStrokeGeneratorHook::s_made, 1);
}

TEST_F(PathNode, NoStrokeOrZeroThicknessHandsOutNothing) {
  CStrokeGeneratorHook hook;
  CComPtr<IGraphicPath> path = MakeStroked();
  CComPtr<IDataStroke> stroke;
  // GetStroke returns the stroke object the path holds, so setting its thickness changes the path
  // directly.
  ASSERT_EQ(path->GetStroke(&stroke), S_OK);
  ASSERT_EQ(stroke->SetThickness(0), S_OK);
  EXPECT_FALSE(path->HasStroke());
  const CTransformT<double> m;
  IFlatStroke* outline = nullptr;
  // Success with a null outline means there is nothing to draw, so callers have to check the
  // pointer as well as the result code. No generator is made for this.
  EXPECT_EQ(path->GetStrokeOutline(&m, 0, &outline), S_OK);
  EXPECT_EQ(outline, nullptr);
  EXPECT_EQ(CStrokeGeneratorHook::s_made, 0);
}

// Nothing installed: the node strokes with the real generator. The data is
// scaled by 2, so (1,1)-(2,1)-(2,3) is stroked as (2,2)-(4,2)-(4,6), 1 wide,
// with flat caps and a miter join.
TEST_F(PathNode, DefaultGeneratorStrokesAndCachesEndToEnd) {
  const CTransformT<double> scale2(2, 0, 0, 2, 0, 0);
  CComPtr<IGraphicPath> path = MakeStroked(&scale2);
  CComPtr<IDataStroke> stroke;
  ASSERT_EQ(path->GetStroke(&stroke), S_OK);
  // Caps and join are set explicitly because the expected bounds depend on them: a cap that sticks
  // out would move the left and bottom edges.
  ASSERT_EQ(stroke->SetStartLineCap(static_cast<UINT>(ELineCap::Flat)), S_OK);
  ASSERT_EQ(stroke->SetEndLineCap(static_cast<UINT>(ELineCap::Flat)), S_OK);
  ASSERT_EQ(stroke->SetLineJoin(static_cast<UINT>(ELineJoin::Miter)), S_OK);

  const CTransformT<double> unit, moved(1, 0, 0, 1, 25, -3), doubled(2, 0, 0, 2, 0, 0);
  CComPtr<IFlatStroke> first, second, third;
  ASSERT_EQ(path->GetStrokeOutline(&unit, 0, &first), S_OK);
  ASSERT_NE(first, nullptr);
  int type = -1;
  ASSERT_EQ(first->GetType(&type), S_OK);
  EXPECT_EQ(type, 0);
  CComPtr<IDataPath> outline;
  ASSERT_EQ(first->GetDataPath(&outline), S_OK);
  EXPECT_EQ(outline->GetFillRule(), 1u) << "outlines fill NonZero";
  CComPtr<IPointBuffer> geometry;
  ASSERT_EQ(outline->GetGeometry(&geometry), S_OK);
  SRect bounds;
  ASSERT_EQ(geometry->GetBounds(&unit, &bounds), S_OK);
  // Half the width is 0.5. The horizontal part covers y from 1.5 to 2.5 and the vertical part x
  // from 3.5 to 4.5. Flat caps stop at x 2 and y 6, and the miter fills the corner at (4.5, 1.5).
  EXPECT_NEAR(bounds.X, 2, 1e-9);
  EXPECT_NEAR(bounds.Y, 1.5, 1e-9);
  EXPECT_NEAR(bounds.X + bounds.Width, 4.5, 1e-9);
  EXPECT_NEAR(bounds.Y + bounds.Height, 6, 1e-9);

  ASSERT_EQ(path->GetStrokeOutline(&moved, 0, &second), S_OK);
  EXPECT_EQ(first.p, second.p) << "a translation reuses the outline";
  ASSERT_EQ(path->GetStrokeOutline(&doubled, 0, &third), S_OK);
  ASSERT_NE(third, nullptr);
  EXPECT_NE(third.p, second.p) << "a new device scale rebuilds";
  CComPtr<IDataPath> rebuilt;
  ASSERT_EQ(third->GetDataPath(&rebuilt), S_OK);
  // The outline was made again for the doubled scale, yet its segments match the first one because
  // the device scale is not built into the coordinates.
  CComPtr<IPointBuffer> rebuiltGeometry;
  ASSERT_EQ(rebuilt->GetGeometry(&rebuiltGeometry), S_OK);
  EXPECT_TRUE(rebuiltGeometry->IsEqual(geometry)) << "the outline lives before the device transform";
}

TEST_F(PathNode, FillAndStrokePartsAreTheDataOrAReducedCopy) {
  const CTransformT<double> own(1, 0, 0, 1, 3, 0);
  // The same checks run on both buffer precisions. Each buffer is filled at precision 0 and then
  // switched to 1 in the second round.
  for (int precision : {0, 1}) {
    SCOPED_TRACE(precision);
    CComPtr<IGraphicPath> path = Make();
    IDataPath* none = reinterpret_cast<IDataPath*>(1);
    EXPECT_EQ(path->GetStrokeData(&none), S_OK);
    // A path without data has no part to hand out, and that is a success with null, not an error.
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(path->GetFillData(nullptr), E_POINTER);

    CComPtr<IPointBuffer> plainGeometry = MakeGeometry(0, kLines);
    CComPtr<IDataPath> plain = MakeDataPath(factory, plainGeometry);
    if (precision == 1) { ASSERT_EQ(plainGeometry->SetPrecision(1), S_OK); }
    ASSERT_EQ(path->SetData(plain), S_OK);
    CComPtr<IDataPath> stroked, filled;
    ASSERT_EQ(path->GetStrokeData(&stroked), S_OK);
    ASSERT_EQ(path->GetFillData(&filled), S_OK);
    // With no segment marked there is nothing to remove, so both parts are the data path itself
    // and no copy is made.
    EXPECT_EQ(stroked.p, plain.p);
    EXPECT_EQ(filled.p, plain.p);

    // The first figure has one line that is not stroked, the second figure is not filled. So the
    // stroke part and the fill part each have something to drop.
    CComPtr<IPointBuffer> markedGeometry = MakeGeometry(0, {{SegmentMove, {0, 0}},
                                                            {SegmentLine, {5, 0}},
                                                            {SegmentLine | SegmentNotStroked, {5, 5}},
                                                            {SegmentMove | SegmentNotFilled, {9, 9}},
                                                            {SegmentLine, {10, 9}}});
    if (precision == 1) { ASSERT_EQ(markedGeometry->SetPrecision(1), S_OK); }
    CComPtr<IDataPath> marked = MakeDataPath(factory, markedGeometry, 0);
    ASSERT_EQ(marked->SetTransform(&own), S_OK);
    ASSERT_EQ(path->SetData(marked), S_OK);
    CComPtr<IDataPath> s1, s2, f1;
    ASSERT_EQ(path->GetStrokeData(&s1), S_OK);
    ASSERT_EQ(path->GetStrokeData(&s2), S_OK);
    ASSERT_EQ(path->GetFillData(&f1), S_OK);
    EXPECT_NE(s1.p, marked.p);
    EXPECT_NE(s1.p, s2.p) << "made anew at every call";
    EXPECT_NE(f1.p, marked.p);
    for (IDataPath* part : {s1.p, f1.p}) {
      // A reduced copy has to keep the fill rule and the transform of its source, or it would
      // cover a different area or appear elsewhere.
      EXPECT_EQ(part->GetFillRule(), 0u);
      EXPECT_TRUE(SameMatrix(part->GetTransform(), own));
    }
    EXPECT_FALSE(s1->HasUnstrokedSegments());
    EXPECT_FALSE(f1->HasUnfilledFigures());
    CComPtr<IPointBuffer> fillGeometry;
    ASSERT_EQ(f1->GetGeometry(&fillGeometry), S_OK);
    // What remains is the first figure: one move and two lines. The line that is not stroked still
    // bounds the filled area, so it stays.
    EXPECT_EQ(fillGeometry->GetTypeCount(), 3u) << "the unfilled figure is gone";

    CComPtr<IDataPath> unset = MakeDataPath(factory, markedGeometry, 2);
    ASSERT_EQ(path->SetData(unset), S_OK);
    // Taken after the new data is set, so the comparison below covers only the refused call and
    // shows that no half-made copy remains.
    const long before = LiveObjects();
    IDataPath* refused = nullptr;
    EXPECT_EQ(path->GetStrokeData(&refused), E_INVALIDARG);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(LiveObjects(), before);
  }
}

// The data runs from (1, 1) to (2, 3). Scaled by 2 it becomes (2, 2) to (4, 6), and moved by 5 it
// becomes (7, 2) to (9, 6), which is the rectangle (7, 2, 2, 4).
TEST_F(PathNode, BoundsWithoutStrokeUnderDataTransformAndClip) {
  const CTransformT<double> scale2(2, 0, 0, 2, 0, 0);
  const CTransformT<double> m(1, 0, 0, 1, 5, 0);
  // The clip follows m but not the data's scale: (0, 0, 8, 3) lands on (5, 0) to (13, 3) and cuts
  // the height from 4 to 1. A clip beside the path clears the flag, but the unclipped rectangle is
  // still written.
  struct SRow {
    const char* name;
    EClipGeometry clip;
    SRect clipRect;
    BOOL applyClip;
    BOOL has;
    SRect expected;
  } rows[] = {
      {"no clip", EClipGeometry::None, SRect(), TRUE, TRUE, SRect(7, 2, 2, 4)},
      {"clip cuts", EClipGeometry::Rect, SRect(0, 0, 8, 3), TRUE, TRUE, SRect(7, 2, 2, 1)},
      {"clip not applied", EClipGeometry::Rect, SRect(0, 0, 8, 3), FALSE, TRUE, SRect(7, 2, 2, 4)},
      {"clip beside", EClipGeometry::Rect, SRect(100, 100, 5, 5), TRUE, FALSE, SRect(7, 2, 2, 4)},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    CComPtr<IGraphicPath> path = Make();
    CComPtr<IDataPath> data = MakeDataPath(factory, MakeGeometry(1, kLines));
    ASSERT_EQ(data->SetTransform(&scale2), S_OK);
    ASSERT_EQ(path->SetData(data), S_OK);
    if (row.clip != EClipGeometry::None) { ASSERT_EQ(path->SetClip(MakeClip(row.clip, row.clipRect)), S_OK); }
    SRect out(-1, -1, -1, -1);
    // The value 7 is neither TRUE nor FALSE, so the check shows that the call really wrote the
    // flag.
    BOOL has = 7;
    ASSERT_EQ(path->GetBounds(nullptr, &m, row.applyClip, &out, &has), S_OK);
    EXPECT_EQ(has, row.has);
    ExpectRect(out, row.expected.X, row.expected.Y, row.expected.Width, row.expected.Height);
  }
}

TEST_F(PathNode, BoundsEdgeCases) {
  const CTransformT<double> m;
  SRect out(-1, -1, -1, -1);
  BOOL has = 7;
  CComPtr<IGraphicPath> path = Make();
  // No data at all is an error, whereas data with an empty buffer, tried below, succeeds without
  // bounds.
  EXPECT_EQ(path->GetPathBounds(&m, FALSE, &out, &has), E_PENDING);
  EXPECT_EQ(path->GetPathBounds(nullptr, FALSE, &out, &has), E_POINTER);
  EXPECT_EQ(path->GetPathBounds(&m, FALSE, nullptr, &has), E_POINTER);
  EXPECT_EQ(path->GetPathBounds(&m, FALSE, &out, nullptr), E_POINTER);
  ASSERT_EQ(path->SetData(MakeDataPath(factory, MakeGeometry(1, {}))), S_OK);
  ASSERT_EQ(path->GetPathBounds(&m, FALSE, &out, &has), S_OK);
  EXPECT_FALSE(has);
  // With nothing to measure the rectangle keeps the caller's values, so it may be read only when
  // the flag is set.
  ExpectRect(out, -1, -1, -1, -1);

  // A stroke widens the bounds even at thickness 0 (nothing then), here 1.
  CComPtr<IGraphicPath> stroked = MakeStroked();
  CComPtr<IDataStroke> stroke;
  ASSERT_EQ(stroked->GetStroke(&stroke), S_OK);
  ASSERT_EQ(stroke->SetLineJoin(1), S_OK);
  ASSERT_EQ(stroked->GetPathBounds(&m, FALSE, &out, &has), S_OK);
  EXPECT_TRUE(has);
  // The path spans (1, 1) to (2, 3) and grows by the full thickness of 1 on each side, to (0, 0)
  // and (3, 4). This is wider than the half thickness that the exact outline above reaches.
  ExpectRect(out, 0, 0, 3, 4);
}

TEST_F(PathNode, TranslucencyInOrder) {
  CComPtr<IGraphicPath> path = MakeStroked();
  // A stroke that was given no colour does not make the path translucent.
  EXPECT_FALSE(path->IsTranslucent());
  CComPtr<IDataStroke> stroke;
  ASSERT_EQ(path->GetStroke(&stroke), S_OK);
  ASSERT_EQ(stroke->SetColor(MakeColor(true)), S_OK);
  EXPECT_TRUE(path->IsTranslucent()) << "a translucent stroke";
  // Each cause gets a new path, so a positive answer can come only from the one thing that was
  // changed on it.
  CComPtr<IGraphicPath> filled = MakeStroked();
  ASSERT_EQ(filled->SetColor(MakeColor(true)), S_OK);
  BOOL result = FALSE;
  ASSERT_EQ(filled->HasTranslucency(nullptr, &result), S_OK);
  EXPECT_TRUE(result) << "a translucent fill colour";
  EXPECT_EQ(filled->HasTranslucency(nullptr, nullptr), E_POINTER);
  CComPtr<IGraphicPath> faded = MakeStroked();
  ASSERT_EQ(faded->SetOpacity(0.5), S_OK);
  EXPECT_TRUE(faded->IsTranslucent());
}

TEST_F(PathNode, CopiesShareWhatTheTableSays) {
  CStrokeGeneratorHook hook;
  CComPtr<IGraphicPath> source = MakeStroked();
  const CTransformT<double> m;
  CComPtr<IFlatStroke> outline;
  // The outline has to be cached before the copies are made, since a copy can share only what the
  // source already holds.
  ASSERT_EQ(source->GetStrokeOutline(&m, 0, &outline), S_OK);
  CComPtr<IDataBrushSolid> brush;
  ASSERT_EQ(factory->CreateSolidBrush(&brush), S_OK);
  ASSERT_EQ(source->SetFill(brush), S_OK);
  ASSERT_EQ(source->SetSnapsToDevicePixels(true), S_OK);
  ASSERT_EQ(source->SetOpacity(0.25), S_OK);
  CComPtr<IDataPath> data;
  CComPtr<IDataStroke> stroke;
  ASSERT_EQ(source->GetData(&data), S_OK);
  ASSERT_EQ(source->GetStroke(&stroke), S_OK);

  using Copier = HRESULT (IGraphicPath::*)(IGraphicPath**);
  // One row for each kind of copy: which method makes it, and whether the stroke and the fill
  // should arrive in it.
  struct SRow {
    const char* name;
    Copier copy;
    bool stroke;
    bool fill;
  } rows[] = {{"Clone", &IGraphicPath::Clone, true, true},
              {"CloneFill", &IGraphicPath::CloneFill, false, true},
              {"CloneStroke", &IGraphicPath::CloneStroke, true, false}};
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    CComPtr<IGraphicPath> copy;
    ASSERT_EQ((source->*row.copy)(&copy), S_OK);
    EXPECT_NE(copy.p, source.p);
    CComPtr<IDataPath> copyData;
    CComPtr<IDataStroke> copyStroke;
    ASSERT_EQ(copy->GetData(&copyData), S_OK);
    ASSERT_EQ(copy->GetStroke(&copyStroke), S_OK);
    // The copies hold the same data and stroke objects as the source, so a later change to such an
    // object shows in all paths that hold it.
    EXPECT_EQ(copyData.p, data.p);
    EXPECT_EQ(copyStroke.p, row.stroke ? stroke.p : nullptr);
    EXPECT_TRUE(copy->GetSnapsToDevicePixels());
    EXPECT_EQ(copy->GetOpacity(), 0.25);
    CComPtr<IFlatStroke> copyOutline;
    // The call is also made for CloneFill, where it succeeds without an outline as there is no
    // stroke. The pointers are therefore compared only for the rows with one.
    ASSERT_EQ(copy->GetStrokeOutline(&m, 0, &copyOutline), S_OK);
    if (row.stroke) { EXPECT_EQ(copyOutline.p, outline.p) << "the cached outline is shared"; }
    EXPECT_EQ(copy->HasFill() != FALSE, row.fill);
    if (row.fill) {
      CComPtr<IDataBrush> copyBrush;
      ASSERT_EQ(copy->GetFill(&copyBrush), S_OK);
      EXPECT_EQ(copyBrush.p, static_cast<IDataBrush*>(brush.p));
    }
  }
  CComPtr<IGraphicPath> bare = Make();
  // Taken after the bare path exists, so only objects made by the refused copies could change the
  // count.
  const long before = LiveObjects();
  IGraphicPath* none = nullptr;
  // All three copies need data in the source. Without it they fail and leave the output pointer
  // null.
  for (const SRow& row : rows) EXPECT_EQ((bare->*row.copy)(&none), E_POINTER);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(LiveObjects(), before);
}

TEST_F(PathNode, ColourFillReachesTheCopyAsASolidBrush) {
  CComPtr<IGraphicPath> source = Make();
  // The data is needed although only the fill is tested, because a path without data refuses to be
  // cloned.
  ASSERT_EQ(source->SetData(MakeDataPath(factory, MakeGeometry(1, kLines))), S_OK);
  CComPtr<CFakeColor> color = MakeColor();
  ASSERT_EQ(source->SetColor(color), S_OK);
  CComPtr<IGraphicPath> copy;
  ASSERT_EQ(source->Clone(&copy), S_OK);
  CComPtr<IDataBrush> brush;
  ASSERT_EQ(copy->GetFill(&brush), S_OK);
  CComPtr<IDataBrushSolid> solid;
  // The colour was set without a brush, yet the copy holds one. Asking for the solid brush
  // interface proves its kind and gives access to its colour.
  ASSERT_EQ(brush->QueryInterface(IID_IDataBrushSolid, reinterpret_cast<void**>(&solid)), S_OK);
  CComPtr<IColorMatchedColor> carried;
  ASSERT_EQ(solid->GetColor(&carried), S_OK);
  // The brush carries the same colour object, not a duplicate. The cast makes both sides the same
  // interface type before the addresses are compared.
  EXPECT_EQ(carried.p, static_cast<IColorMatchedColor*>(color.p));
}

}  // namespace
}  // namespace Korv::Testing
