// Image and visual brushes: viewbox, viewport, units and tile mode, the
// picture, translucency, copies and clones.
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "GraphicsTreeTestSupport.h"

namespace Korv::Testing {
namespace {

using TileBrush = GraphicsTreeTest;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares field by field with SameBits rather than ==, since the table of refused values includes
// a rectangle with a NaN position that must match itself after being stored.
bool SameRect(const SRect& a, const SRect& b) {
  return SameBits(a.X, b.X) && SameBits(a.Y, b.Y) && SameBits(a.Width, b.Width) && SameBits(a.Height, b.Height);
}

TEST_F(TileBrush, NewBrushesHoldTheDefaults) {
  CComPtr<IDataBrushImage> image;
  CComPtr<IDataBrushVisual> visual;
  ASSERT_EQ(factory->CreateImageBrush(&image), S_OK);
  ASSERT_EQ(factory->CreateVisualBrush(&visual), S_OK);
  EXPECT_EQ(image->GetType(), EBrushType::Image);
  EXPECT_EQ(visual->GetType(), EBrushType::Visual);
  // Both kinds are checked through their shared base interface, so one loop covers the boxes and
  // units of the two.
  for (IDataBrushScaleTile* scale : {static_cast<IDataBrushScaleTile*>(image), static_cast<IDataBrushScaleTile*>(visual)}) {
    EXPECT_TRUE(SameRect(scale->GetViewbox(), SRect()));
    EXPECT_TRUE(SameRect(scale->GetViewport(), SRect()));
    EXPECT_EQ(scale->GetViewboxUnits(), EBrushMappingMode::Absolute);
    EXPECT_EQ(scale->GetViewportUnits(), EBrushMappingMode::Absolute);
  }
  EXPECT_EQ(static_cast<IDataBrushTile*>(image)->GetTileMode(), ETileMode::None);
  // Starting from 1 shows that the getter reports a missing picture by writing null and S_OK, not
  // by leaving the output alone or failing.
  IColorMatchedBitmap* bitmap = reinterpret_cast<IColorMatchedBitmap*>(1);
  EXPECT_EQ(image->GetImage(&bitmap), S_OK);
  EXPECT_EQ(bitmap, nullptr);
  IGraphicsTreeNavigator* tree = reinterpret_cast<IGraphicsTreeNavigator*>(1);
  EXPECT_EQ(visual->GetVisual(&tree), S_OK);
  EXPECT_EQ(tree, nullptr);
  EXPECT_EQ(image->GetImage(nullptr), E_POINTER);
  EXPECT_EQ(visual->GetVisual(nullptr), E_POINTER);
}

TEST_F(TileBrush, RefusedValuesLeaveTheOldOnes) {
  // No row of the table equals this rectangle, so a refused value that was stored anyway shows up
  // in the comparison.
  const SRect kept(1, 2, 3, 4);
  struct SBoxRow {
    const char* name;
    SRect box;
    HRESULT expected;
  } boxes[] = {
      {"zero size", SRect(-5, -5, 0, 0), S_OK},
      {"negative width", SRect(0, 0, -1, 5), E_INVALIDARG},
      {"negative height", SRect(0, 0, 5, -1), E_INVALIDARG},
      {"NaN width", SRect(0, 0, kNaN, 5), E_INVALIDARG},
      {"NaN height", SRect(0, 0, 5, kNaN), E_INVALIDARG},
      {"negative zero width", SRect(0, 0, -0.0, 5), S_OK},
      {"NaN position", SRect(kNaN, 0, 5, 5), S_OK},
  };
  CComPtr<IDataBrushImage> image;
  CComPtr<IDataBrushVisual> visual;
  ASSERT_EQ(factory->CreateImageBrush(&image), S_OK);
  ASSERT_EQ(factory->CreateVisualBrush(&visual), S_OK);
  using Setter = std::function<HRESULT(const SRect*)>;
  using Getter = std::function<SRect()>;
  // Pairs a setter with its getter, so that one loop runs the seven boxes over four fields:
  // viewbox and viewport of both brushes. The lambdas hold raw pointers, which stay valid because
  // image and visual live until the end of the test.
  struct SField {
    const char* name;
    Setter set;
    Getter get;
  };
  std::vector<SField> fields;
  for (IDataBrushScaleTile* scale : {static_cast<IDataBrushScaleTile*>(image), static_cast<IDataBrushScaleTile*>(visual)}) {
    fields.push_back({"viewbox", [scale](const SRect* r) { return scale->SetViewbox(r); },
                      [scale] { return scale->GetViewbox(); }});
    fields.push_back({"viewport", [scale](const SRect* r) { return scale->SetViewport(r); },
                      [scale] { return scale->GetViewport(); }});
  }
  for (const SField& field : fields) {
    for (const SBoxRow& row : boxes) {
      SCOPED_TRACE(testing::Message() << field.name << ": " << row.name);
      // Each row starts again from the kept rectangle, so an accepted row such as the NaN position
      // cannot leak into the next one.
      ASSERT_EQ(field.set(&kept), S_OK);
      EXPECT_EQ(field.set(&row.box), row.expected);
      // Just the size is checked by the setter: (-5, -5, 0, 0) and a NaN position are stored as
      // given, and -0.0 passes because it is not below zero. A negative or NaN size leaves the
      // kept rectangle.
      EXPECT_TRUE(SameRect(field.get(), row.expected == S_OK ? row.box : kept));
    }
    EXPECT_EQ(field.set(nullptr), E_POINTER);
  }
  for (IDataBrushScaleTile* scale : {static_cast<IDataBrushScaleTile*>(image), static_cast<IDataBrushScaleTile*>(visual)}) {
    // Absolute is the one unit these tests find accepted; 1 and -1 are refused for both boxes, and
    // the check after the loop shows Absolute still held for the viewbox.
    for (int units : {1, -1}) {
      EXPECT_EQ(scale->SetViewboxUnits(static_cast<EBrushMappingMode>(units)), E_INVALIDARG);
      EXPECT_EQ(scale->SetViewportUnits(static_cast<EBrushMappingMode>(units)), E_INVALIDARG);
    }
    EXPECT_EQ(scale->SetViewboxUnits(EBrushMappingMode::Absolute), S_OK);
    EXPECT_EQ(scale->GetViewboxUnits(), EBrushMappingMode::Absolute);
  }
  for (IDataBrushTile* tile : {static_cast<IDataBrushTile*>(image), static_cast<IDataBrushTile*>(visual)}) {
    ASSERT_EQ(tile->SetTileMode(ETileMode::FlipXY), S_OK);
    // The casts pass numbers that are no valid tile mode, on both sides of the range. Each must be
    // refused and leave FlipXY in place, after which a valid mode is still taken.
    for (int mode : {5, -1, 0x7FFFFFFF}) EXPECT_EQ(tile->SetTileMode(static_cast<ETileMode>(mode)), E_INVALIDARG);
    EXPECT_EQ(tile->GetTileMode(), ETileMode::FlipXY);
    ASSERT_EQ(tile->SetTileMode(ETileMode::Tile), S_OK);
    EXPECT_EQ(tile->GetTileMode(), ETileMode::Tile);
  }
  EXPECT_EQ(image->SetImage(nullptr), E_POINTER);
  EXPECT_EQ(visual->SetVisual(nullptr), E_POINTER);
}

TEST_F(TileBrush, ImageTranslucency) {
  struct SRow {
    const char* name;
    double opacity;
    // The image is consulted only when opacity leaves the question open: at 0.5 the answer is TRUE
    // with an opaque image and even with none.
    int image;  // 0 none, 1 opaque, 2 translucent
    BOOL expected;
  } rows[] = {{"no image", 1.0, 0, FALSE},
              {"no image at 0.5", 0.5, 0, TRUE},
              {"opaque image", 1.0, 1, FALSE},
              {"translucent image", 1.0, 2, TRUE},
              {"opaque image at 0.5", 0.5, 1, TRUE}};
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    CComPtr<IDataBrushImage> brush;
    ASSERT_EQ(factory->CreateImageBrush(&brush), S_OK);
    ASSERT_EQ(brush->SetOpacity(row.opacity), S_OK);
    if (row.image != 0) {
      // The bitmap is a temporary, so from here on the brush's own reference keeps it alive for
      // the translucency question.
      ASSERT_EQ(brush->SetImage(MakeBitmap(row.image == 2)), S_OK);
    }
    EXPECT_EQ(brush->IsTranslucent(), row.expected);
  }
}

// Unlike the image brush, a visual brush without a picture is not translucent even at opacity 0.5.
// Once a sub-tree is set, an opacity below 1 or a translucent node within the sub-tree makes it
// so.
TEST_F(TileBrush, VisualTranslucencyIsTheSubtreesOwn) {
  struct SRow {
    const char* name;
    bool tree;
    double opacity;
    // Used only in rows with a sub-tree, where it goes to the inner canvas.
    double canvasOpacity;
    BOOL expected;
  } rows[] = {{"no sub-tree at 0.5", false, 0.5, 1.0, FALSE},
              {"no sub-tree", false, 1.0, 1.0, FALSE},
              {"opaque sub-tree", true, 1.0, 1.0, FALSE},
              {"opaque sub-tree at 0.5", true, 0.5, 1.0, TRUE},
              {"a translucent canvas deep inside", true, 1.0, 0.5, TRUE}};
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    CComPtr<IDataBrushVisual> brush;
    ASSERT_EQ(factory->CreateVisualBrush(&brush), S_OK);
    ASSERT_EQ(brush->SetOpacity(row.opacity), S_OK);
    if (row.tree) {
      CComPtr<IGraphicRoot> root;
      CComPtr<IGraphicCanvas> outer, inner;
      ASSERT_EQ(factory->CreateRoot(&root), S_OK);
      ASSERT_EQ(factory->CreateCanvas(&outer), S_OK);
      ASSERT_EQ(factory->CreateCanvas(&inner), S_OK);
      // The opacity goes on the inner canvas, two levels below the root, so a check that looked
      // just at the root or its direct child would miss the 0.5.
      ASSERT_EQ(inner->SetOpacity(row.canvasOpacity), S_OK);
      CComPtr<IGraphicsTreeNavigator> nav;
      ASSERT_EQ(factory->CreateNavigator(root, &nav), S_OK);
      ASSERT_EQ(nav->AppendChild(root, outer), S_OK);
      ASSERT_EQ(nav->AppendChild(outer, inner), S_OK);
      // The local pointers to the root, canvases and navigator end with this block. The brush's
      // reference to the navigator must keep the tree alive for the question asked next.
      ASSERT_EQ(brush->SetVisual(nav), S_OK);
    }
    EXPECT_EQ(brush->IsTranslucent(), row.expected);
  }
}

TEST_F(TileBrush, ClonesAndCopiesShareThePicture) {
  const CTransformT<double> transform(0, 1, -1, 0, 0, 0);
  const SRect viewbox(0, 0, 10, 10), viewport(5, 5, 20, 20);
  CComPtr<IGraphicRoot> root;
  ASSERT_EQ(factory->CreateRoot(&root), S_OK);
  CComPtr<IGraphicsTreeNavigator> nav;
  ASSERT_EQ(factory->CreateNavigator(root, &nav), S_OK);
  CComPtr<CFakeBitmap> bitmap = MakeBitmap();

  CComPtr<IDataBrushVisual> visual;
  CComPtr<IDataBrushImage> image;
  ASSERT_EQ(factory->CreateVisualBrush(&visual), S_OK);
  ASSERT_EQ(factory->CreateImageBrush(&image), S_OK);
  ASSERT_EQ(visual->SetVisual(nav), S_OK);
  ASSERT_EQ(image->SetImage(bitmap), S_OK);
  IDataBrush* brushes[] = {visual, image};
  for (IDataBrush* brush : brushes) {
    ASSERT_EQ(brush->SetOpacity(0.3), S_OK);
    ASSERT_EQ(brush->SetTransform(&transform), S_OK);
  }
  for (IDataBrushScaleTile* scale : {static_cast<IDataBrushScaleTile*>(visual), static_cast<IDataBrushScaleTile*>(image)}) {
    ASSERT_EQ(scale->SetViewbox(&viewbox), S_OK);
    ASSERT_EQ(scale->SetViewport(&viewport), S_OK);
  }
  // The two brushes get different tile modes, so a copy that fell back to a default or to a fixed
  // mode would fail for at least one of them.
  ASSERT_EQ(visual->SetTileMode(ETileMode::FlipXY), S_OK);
  ASSERT_EQ(image->SetTileMode(ETileMode::FlipY), S_OK);

  // Compares a clone or copy with the values set above. An ASSERT inside leaves just this lambda,
  // so the test goes on with the next brush after a failure.
  auto check = [&](IDataBrush* result, IDataBrush* source) {
    EXPECT_EQ(result->GetType(), source->GetType());
    EXPECT_EQ(result->GetOpacity(), 0.3);
    EXPECT_TRUE(SameMatrix(result->GetTransform(), transform));
    // The source's type picks the interface to ask the result for; the tile values and the picture
    // are then read through it.
    if (source->GetType() == EBrushType::Visual) {
      CComPtr<IDataBrushVisual> v;
      ASSERT_EQ(result->QueryInterface(IID_IDataBrushVisual, reinterpret_cast<void**>(&v)), S_OK);
      EXPECT_TRUE(SameRect(v->GetViewbox(), viewbox));
      EXPECT_TRUE(SameRect(v->GetViewport(), viewport));
      EXPECT_EQ(v->GetTileMode(), ETileMode::FlipXY);
      CComPtr<IGraphicsTreeNavigator> held;
      ASSERT_EQ(v->GetVisual(&held), S_OK);
      // Pointer equality is the point: changing the tree through the navigator affects the source
      // and its clones alike, since they hold one navigator between them.
      EXPECT_EQ(held.p, nav.p) << "the same navigator, not a copy";
    } else {
      CComPtr<IDataBrushImage> i;
      ASSERT_EQ(result->QueryInterface(IID_IDataBrushImage, reinterpret_cast<void**>(&i)), S_OK);
      EXPECT_TRUE(SameRect(i->GetViewbox(), viewbox));
      EXPECT_TRUE(SameRect(i->GetViewport(), viewport));
      EXPECT_EQ(i->GetTileMode(), ETileMode::FlipY);
      CComPtr<IColorMatchedBitmap> held;
      ASSERT_EQ(i->GetImage(&held), S_OK);
      EXPECT_EQ(held.p, static_cast<IColorMatchedBitmap*>(bitmap.p)) << "the same bitmap, not a copy";
    }
  };
  for (IDataBrush* source : brushes) {
    CComPtr<IDataBrush> clone;
    ASSERT_EQ(source->Clone(&clone), S_OK);
    check(clone, source);
  }
  // Fresh targets start with empty boxes and no tile mode, so what the check finds must have come
  // from CopyTo.
  CComPtr<IDataBrushVisual> visualTarget;
  CComPtr<IDataBrushImage> imageTarget;
  ASSERT_EQ(factory->CreateVisualBrush(&visualTarget), S_OK);
  ASSERT_EQ(factory->CreateImageBrush(&imageTarget), S_OK);
  ASSERT_EQ(visual->CopyTo(visualTarget), S_OK);
  ASSERT_EQ(image->CopyTo(imageTarget), S_OK);
  check(visualTarget, visual);
  check(imageTarget, image);
  EXPECT_EQ(visual->CopyTo(nullptr), E_POINTER);
  EXPECT_EQ(image->CopyTo(nullptr), E_POINTER);
}

TEST_F(TileBrush, WithoutAPictureClonesAndCopiesFailAfterTheTileValues) {
  const SRect viewbox(0, 0, 8, 8);
  CComPtr<IDataBrushImage> image, imageTarget;
  CComPtr<IDataBrushVisual> visual, visualTarget;
  ASSERT_EQ(factory->CreateImageBrush(&image), S_OK);
  ASSERT_EQ(factory->CreateImageBrush(&imageTarget), S_OK);
  ASSERT_EQ(factory->CreateVisualBrush(&visual), S_OK);
  ASSERT_EQ(factory->CreateVisualBrush(&visualTarget), S_OK);
  // The viewbox is the probe that shows how far a failing copy gets, as it differs from the empty
  // rectangle a new target holds.
  ASSERT_EQ(image->SetViewbox(&viewbox), S_OK);
  ASSERT_EQ(visual->SetViewbox(&viewbox), S_OK);
  // The missing picture fails the copy with E_POINTER, the same code SetImage and SetVisual give
  // for null. The viewbox has reached the target by then, so a failed copy leaves a partly changed
  // target.
  EXPECT_EQ(image->CopyTo(imageTarget), E_POINTER);
  EXPECT_EQ(visual->CopyTo(visualTarget), E_POINTER);
  EXPECT_TRUE(SameRect(imageTarget->GetViewbox(), viewbox)) << "copied before the picture";
  EXPECT_TRUE(SameRect(visualTarget->GetViewbox(), viewbox));
  const long before = LiveObjects();
  for (IDataBrush* brush : {static_cast<IDataBrush*>(image), static_cast<IDataBrush*>(visual)}) {
    IDataBrush* clone = nullptr;
    EXPECT_EQ(brush->Clone(&clone), E_POINTER);
    EXPECT_EQ(clone, nullptr);
  }
  // The failed clones must have been destroyed by now; one left over per brush would raise the
  // count by 2.
  EXPECT_EQ(LiveObjects(), before);
}

}  // namespace
}  // namespace Korv::Testing
