// The renderer context: memory targets, culling, the used area, masks and the
// image-paint skip.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "CException.h"
#include "CGraphicsTreeRendererContext.h"
#include "IColorMatchedBitmap.h"
#include "IDataBrushImage.h"
#include "RendererTestSupport.h"

namespace Korv::Testing {
namespace {

// One value per axis. Both must be usable, as RefusedArguments shows with a zero in the first
// place.
const double kDpi[2] = {96, 96};

// Supplies the factory, a red brush and common pixel values, while the tests create their own
// contexts. A context local to a test body is destroyed before these members, so the brush and
// factory outlive it. If the ASSERT in SetUp fails, the test body is skipped.
class RendererContext : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGraphicsTreeFactory(&factory), S_OK);
    red = SolidBrush(factory, 1, 0, 0);
  }

  // The context draws path with brush next, anti-aliased, untransformed.
  void Prepare(CGraphicsTreeRendererContext& context, IDataPath* path, IDataBrush* brush,
               const CTransformT<double>& world = CTransformT<double>()) {
    // Callers pass the result of RectPath as a temporary that is gone before DrawObject runs, so
    // the context has to keep the path alive by its own reference.
    context.Path().SetPath(path);
    context.SetTransform(world);
    // The path's own transform is handed over apart from the world transform, because the two are
    // applied one after the other: geometry first, then world.
    context.SetGeometryTransform(path->GetTransform());
    context.Fill().SetBrush(brush);
    context.SetDrawMode(1);
    // A failing ASSERT leaves only Prepare, not the test that called it, and it needs a function
    // returning void.
    ASSERT_EQ(context.SelectScanlineRasterizer(0), S_OK);
  }

  // Does not clear what earlier calls left behind: the used area and the drawn flag carry on from
  // one rectangle to the next until ClearDirtyArea.
  void DrawRect(CGraphicsTreeRendererContext& context, double x, double y, double w, double h) {
    Prepare(context, RectPath(factory, x, y, w, h), red);
    context.DrawObject();
  }

  CComPtr<IGraphicsTreeFactory> factory;
  CComPtr<IDataBrushSolid> red;
  const SPixelFormat bgra = Predefined(EPredefinedPixelFormat::BGRA32);
  const std::vector<std::uint8_t> white{255, 255, 255, 255};
  // Bytes stand in memory order: blue, green, red, alpha. Blue is therefore {255, 0, 0, 255}, and
  // the red of the brush reads back as {0, 0, 255, 255}.
  const std::vector<std::uint8_t> blue{255, 0, 0, 255};
};

// A rasterizer selected for one target, selected again after the target
// changed, clips to the new target (the old one was smaller).
TEST_F(RendererContext, ALargerTargetIsDrawnWhole) {
  CGraphicsTreeRendererContext context;
  context.SetTargetMemory(&bgra, SBitmapSize{8, 8}, kDpi, white.data(), white.size());
  DrawRect(context, 1, 1, 2, 2);
  ASSERT_NE(context.GetTargetBitmap(), nullptr);
  EXPECT_EQ(PixelAt(context.GetTargetBitmap(), 2, 2), (std::vector<std::uint8_t>{0, 0, 255, 255}));
  context.SetTargetMemory(&bgra, SBitmapSize{32, 32}, kDpi, white.data(), white.size());
  // The square spans 20 to 24 on both axes, wholly outside the former 8 x 8 target. With the old
  // clip still in force, pixel (22, 22) would stay white.
  DrawRect(context, 20, 20, 4, 4);
  IBitmap* larger = context.GetTargetBitmap();
  ASSERT_NE(larger, nullptr);
  EXPECT_EQ(PixelAt(larger, 22, 22), (std::vector<std::uint8_t>{0, 0, 255, 255}));
  // This pixel was red on the small target. White shows that the larger bitmap was filled afresh
  // from the clear pixel.
  EXPECT_EQ(PixelAt(larger, 2, 2), white);
  // Another kind and back on the same target.
  Prepare(context, RectPath(factory, 26.5, 2, 3, 3), red);
  // Overrides the kind 0 that Prepare has just selected, so it must come after Prepare and before
  // DrawObject.
  ASSERT_EQ(context.SelectScanlineRasterizer(1), S_OK);
  context.DrawObject();
  EXPECT_EQ(PixelAt(larger, 27, 3), (std::vector<std::uint8_t>{0, 0, 255, 255}));
  // DrawRect goes through Prepare and so selects kind 0 again. The square starts at x = 10.5 and
  // covers half of column 10. Red over white then leaves green near 127, where a rasterizer
  // without anti-aliasing would give 0 or 255.
  DrawRect(context, 10.5, 26, 2, 2);
  const std::vector<std::uint8_t> edge = PixelAt(larger, 10, 27);
  EXPECT_GT(edge[1], 0) << "anti-aliased again: the half-covered column is a blend";
  EXPECT_LT(edge[1], 255);
}

TEST_F(RendererContext, MemoryTargetIsMadeOnFirstDrawAndKeptForTheSameDescription) {
  CGraphicsTreeRendererContext context;
  context.SetTargetMemory(&bgra, SBitmapSize{8, 8}, kDpi, white.data(), white.size());
  EXPECT_EQ(context.GetTargetBitmap(), nullptr) << "nothing drawn, no bitmap";
  DrawRect(context, 1, 1, 2, 2);
  // A borrowed pointer, good as long as the context keeps this target. Once the blue clear pixel
  // below discards the target, it must not be used again.
  IBitmap* made = context.GetTargetBitmap();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(PixelAt(made, 6, 6), white) << "made filled with the clear pixel";
  EXPECT_EQ(PixelAt(made, 2, 2), (std::vector<std::uint8_t>{0, 0, 255, 255}));
  context.SetTargetMemory(&bgra, SBitmapSize{8, 8}, kDpi, white.data(), white.size());
  EXPECT_EQ(context.GetTargetBitmap(), made) << "the same description keeps the target";
  // The red square survives, so repeating the description neither rebuilds the bitmap nor clears
  // it.
  EXPECT_EQ(PixelAt(made, 2, 2), (std::vector<std::uint8_t>{0, 0, 255, 255}));
  context.SetTargetMemory(&bgra, SBitmapSize{8, 8}, kDpi, blue.data(), blue.size());
  EXPECT_EQ(context.GetTargetBitmap(), nullptr) << "another clear pixel discards it";
  // Asking for the raster context is enough to make the pending target, without any draw. That is
  // why the pixel where the red square used to be reads plain blue.
  context.GetRasterContext();
  ASSERT_NE(context.GetTargetBitmap(), nullptr);
  EXPECT_EQ(PixelAt(context.GetTargetBitmap(), 2, 2), blue);
}

TEST_F(RendererContext, CallersBitmapKeepsItsContents) {
  CGraphicsTreeRendererContext context;
  // Gives the context a white clear pixel first. If it were still applied after SetTarget, the
  // blue bitmap would turn white.
  context.SetTargetMemory(&bgra, SBitmapSize{4, 4}, kDpi, white.data(), white.size());
  CComPtr<IBitmap> own = MakeBitmap(bgra, 4, 4, blue);
  context.SetTarget(own);
  context.GetRasterContext();
  EXPECT_EQ(PixelAt(own, 1, 1), blue) << "binding a bitmap forgets the clear pixel";
  // Binding the bitmap that is already the target is allowed and leaves it in place.
  context.SetTarget(own);
  EXPECT_EQ(context.GetTargetBitmap(), own.p);
  context.ReleaseTarget();
  EXPECT_EQ(context.GetTargetBitmap(), nullptr);
  // The context gave back its lock: the bitmap can be locked and unlocked freely.
  EXPECT_EQ(Catch([&] { context.SetTarget(nullptr); }), E_POINTER);
  EXPECT_EQ(Catch([&] { context.BindTarget(nullptr); }), E_POINTER);
}

TEST_F(RendererContext, ObjectsOutsideTheTargetAreCulled) {
  CGraphicsTreeRendererContext context;
  CComPtr<IBitmap> target = MakeBitmap(bgra, 8, 8, white);
  context.SetTarget(target);
  // Spans x from 12 to 14 on a target 8 wide. The next rectangle spans y from -5 to -2, so it lies
  // wholly above the target.
  DrawRect(context, 12, 1, 2, 2);
  EXPECT_FALSE(context.IsDrawn());
  EXPECT_TRUE(context.GetUsedArea().IsEmpty());
  DrawRect(context, 1, -5, 2, 3);
  EXPECT_FALSE(context.IsDrawn());
  // Touching the right edge is still handed to the rasterizer.
  DrawRect(context, 8, 1, 2, 2);
  EXPECT_TRUE(context.IsDrawn());
  // The left edge equals the target width. Culling leaves such an object in, so the drawn flag and
  // the used area change although no pixel of the target is covered.
  EXPECT_EQ(context.GetUsedArea().Left, 8);
  // Bounds that are not finite are culled before any comparison.
  context.ClearDirtyArea(white.data(), white.size());
  // Comparisons with NaN are false, so a test of the form "left is beyond the width" would let
  // this object through. The ClearDirtyArea before it drops the flag set by the previous draw,
  // which makes the false below meaningful.
  Prepare(context, RectPath(factory, 1, 1, 2, 2), red,
          CTransformT<double>(std::numeric_limits<double>::quiet_NaN(), 0, 0, 1, 0, 0));
  EXPECT_EQ(Catch([&] { context.DrawObject(); }), S_OK);
  EXPECT_FALSE(context.IsDrawn());
  EXPECT_EQ(context.GetDirtyRect().width, 0u);
  // The values are finite but the bounds are not: x = 1 maps to 1e308 + 1e308, which is past the
  // largest double and becomes infinity.
  Prepare(context, RectPath(factory, 1, 1, 2, 2), red, CTransformT<double>(1e308, 0, 0, 1e308, 1e308, 0));
  EXPECT_EQ(Catch([&] { context.DrawObject(); }), S_OK);
  EXPECT_FALSE(context.IsDrawn());
}

TEST_F(RendererContext, DirtyRectInWholePixels) {
  CGraphicsTreeRendererContext context;
  context.SetTarget(MakeBitmap(bgra, 32, 32, white));
  EXPECT_EQ(context.GetDirtyRect().width, 0u);
  // The rectangle spans x from 10.2 to 20.7 and y from 3.5 to 4.5. Rounding outwards gives 10 to
  // 21 and 3 to 5, hence a width of 11 and a height of 2.
  DrawRect(context, 10.2, 3.5, 10.5, 1);
  const SMaskRect r = context.GetDirtyRect();
  EXPECT_EQ(r.x, 10u);
  EXPECT_EQ(r.width, 11u);
  EXPECT_EQ(r.y, 3u);
  EXPECT_EQ(r.height, 2u);
  // Cut to the target.
  DrawRect(context, 30, 30, 10, 10);
  const SMaskRect cut = context.GetDirtyRect();
  // Checks the far edges, not x and width by themselves, because the area also takes in the
  // earlier rectangle. The new one reaches 40 and is cut at 32.
  EXPECT_EQ(cut.x + cut.width, 32u);
  EXPECT_EQ(cut.y + cut.height, 32u);
}

TEST_F(RendererContext, ClearDirtyAreaClearsOnlyWhatWasDrawn) {
  CGraphicsTreeRendererContext context;
  const SPixelFormat mask = AlphaOnly8();
  const std::uint8_t zero = 0;
  context.SetTargetMemory(&mask, SBitmapSize{8, 8}, kDpi, &zero, 1);
  CComPtr<IRasterPaint> full;
  const std::uint8_t ff = 255;
  // CreateColorPaint returns a reference that the caller owns, so Attach takes it without adding
  // another.
  full.Attach(context.Fill().CreateColorPaint(&ff, 1, &mask));
  context.Path().SetPath(RectPath(factory, 1, 1, 2, 2));
  // A ready paint takes the place of a brush, which is why this test sets up the context by hand
  // and does not use Prepare.
  context.Fill().SetPaint(full);
  context.SetDrawMode(1);
  ASSERT_EQ(context.SelectScanlineRasterizer(0), S_OK);
  context.DrawObject();
  IBitmap* bitmap = context.GetTargetBitmap();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(ChannelAt(bitmap, 2, 2, 0), 255);
  // A clear of the whole target with 7 marks what ClearDirtyArea must not touch.
  const std::uint8_t seven = 7;
  // Writes pixels without widening the used area. Pixel (5, 5) lies in this square and outside the
  // drawn one, so it keeps its 7 through the next call.
  context.ClearRect(&seven, 1, SMaskRect{4, 4, 4, 4});
  context.ClearDirtyArea(&zero, 1);
  EXPECT_EQ(ChannelAt(bitmap, 2, 2, 0), 0);
  EXPECT_EQ(ChannelAt(bitmap, 5, 5, 0), 7);
  EXPECT_FALSE(context.IsDrawn());
  EXPECT_TRUE(context.GetUsedArea().IsEmpty());
  // Without the drawn flag nothing is cleared, and the used area is emptied.
  context.ClearRect(&seven, 1, SMaskRect{0, 0, 8, 8});
  // The first ClearDirtyArea dropped the drawn flag and nothing has been drawn since, so this call
  // leaves the sevens alone.
  context.ClearDirtyArea(&zero, 1);
  EXPECT_EQ(ChannelAt(bitmap, 2, 2, 0), 7);
  EXPECT_TRUE(context.GetUsedArea().IsEmpty());
}

TEST_F(RendererContext, ObjectOutsideTheMaskIsNotDrawn) {
  CGraphicsTreeRendererContext maskContext;
  const SPixelFormat mask = AlphaOnly8();
  const std::uint8_t zero = 0;
  maskContext.SetTargetMemory(&mask, SBitmapSize{8, 8}, kDpi, &zero, 1);
  // Makes the pending memory target, so that there is a bitmap behind the raster image handed to
  // the other context as its mask.
  maskContext.GetRasterContext();
  CGraphicsTreeRendererContext context;
  context.SetTarget(MakeBitmap(bgra, 8, 8, white));
  // The mask rectangle covers 0 to 2 and the object 4 to 6. They do not meet, so the object is
  // dropped even though it lies inside the target.
  context.SetMask(maskContext.GetRasterImage(), SMaskRect{0, 0, 2, 2});
  context.SetMaskMode(1);
  DrawRect(context, 4, 4, 2, 2);
  EXPECT_FALSE(context.IsDrawn());
  EXPECT_EQ(context.GetDirtyRect().width, 0u);
  EXPECT_EQ(context.Mask().GetRect().width, 2u);
  context.SetMask(nullptr, SMaskRect{1, 1, 1, 1});
  EXPECT_EQ(context.Mask().GetRect().width, 0u) << "no image, no rectangle";
}

TEST_F(RendererContext, RefusedArguments) {
  CGraphicsTreeRendererContext context;
  const std::uint8_t zero = 0;
  // One bad axis is enough for a refusal.
  const double noDpi[2] = {0, 96};
  const SPixelFormat mask = AlphaOnly8();
  EXPECT_EQ(Catch([&] { context.SetTargetMemory(&mask, SBitmapSize{8, 8}, noDpi, &zero, 1); }), E_INVALIDARG);
  EXPECT_EQ(Catch([&] { context.SetTargetMemory(&mask, SBitmapSize{0, 8}, kDpi, &zero, 1); }), E_INVALIDARG);
  // 0x80000000 is 2147483648, one more than a signed 32-bit integer can hold.
  EXPECT_EQ(Catch([&] { context.SetTargetMemory(&mask, SBitmapSize{0x80000000u, 1}, kDpi, &zero, 1); }),
            E_INVALIDARG);
  EXPECT_EQ(Catch([&] { context.SetDrawMode(4); }), E_INVALIDARG);
  EXPECT_EQ(Catch([&] { context.SetAliasing(2); }), E_INVALIDARG);
  EXPECT_EQ(Catch([&] { context.SetMaskMode(2); }), E_INVALIDARG);
  // Reports through its return value where the setters around it throw, so it is called without
  // Catch.
  EXPECT_EQ(context.SelectScanlineRasterizer(3), E_INVALIDARG);
  EXPECT_EQ(Catch([&] { context.DrawImage(nullptr, SRasterRect{}, POINT{0, 0}, 1); }), E_POINTER);
}

TEST_F(RendererContext, ResetForgetsTheObjectButKeepsTheTarget) {
  CGraphicsTreeRendererContext context;
  CComPtr<IBitmap> target = MakeBitmap(bgra, 8, 8, white);
  context.SetTarget(target);
  DrawRect(context, 1, 1, 2, 2);
  // Moves the setting away from 0; otherwise the check after Reset would pass without a reset.
  context.SetAliasing(1);
  context.Reset();
  EXPECT_EQ(context.GetTargetBitmap(), target.p);
  // The drawn flag describes the target, which stays bound, so it outlives Reset together with the
  // target.
  EXPECT_TRUE(context.IsDrawn());
  EXPECT_EQ(context.GetAliasing(), 0u);
  EXPECT_EQ(context.Path().GetPath(), nullptr);
  EXPECT_EQ(context.Fill().GetBrush(), nullptr);
  // Nothing to draw after a reset.
  context.ClearDirtyArea(white.data(), white.size());
  // The flag had survived Reset and was dropped by the ClearDirtyArea just before, so a false
  // afterwards is the result of this call. Without a path or brush the call returns quietly.
  context.DrawObject();
  EXPECT_FALSE(context.IsDrawn());
}

TEST_F(RendererContext, DrawImageWidensTheUsedAreaOnly) {
  CGraphicsTreeRendererContext context;
  CComPtr<IBitmap> target = MakeBitmap(bgra, 8, 8, white);
  context.SetTarget(target);
  CComPtr<IBitmap> image = MakeBitmap(bgra, 2, 2, std::vector<std::uint8_t>{0, 255, 0, 255});
  // A 2 x 2 image placed at (3, 4) covers x from 3 to 5 and y from 4 to 6, with the far edges
  // exclusive. This gives the Left of 3 and the Bottom of 6 below.
  context.DrawImage(image, SRasterRect{0, 0, 2, 2}, POINT{3, 4}, 1.0);
  // Since the drawn flag stays off, ClearDirtyArea on its own would not erase an image placed this
  // way.
  EXPECT_FALSE(context.IsDrawn());
  EXPECT_EQ(context.GetUsedArea().Left, 3);
  EXPECT_EQ(context.GetUsedArea().Bottom, 6);
  EXPECT_EQ(PixelAt(target, 4, 5), (std::vector<std::uint8_t>{0, 255, 0, 255}));
  EXPECT_EQ(PixelAt(target, 2, 5), white);
}

// An image brush draws its image over the path.
TEST_F(RendererContext, ImagePaintDrawsTheImage) {
  CGraphicsTreeRendererContext context;
  CComPtr<IBitmap> target = MakeBitmap(bgra, 8, 8, white);
  context.SetTarget(target);
  CComPtr<IDataBrushImage> brush;
  ASSERT_EQ(factory->CreateImageBrush(&brush), S_OK);
  CComPtr<CTestImage> image;
  image.Attach(new CTestImage(bgra, 4, 4));
  image->fill = {0, 128, 255, 255};
  ASSERT_EQ(brush->SetImage(image), S_OK);
  const SRect box(0, 0, 4, 4);
  // Viewbox and viewport are the same 4 x 4 box, so the image is neither scaled nor shifted.
  ASSERT_EQ(brush->SetViewbox(&box), S_OK);
  ASSERT_EQ(brush->SetViewport(&box), S_OK);
  Prepare(context, RectPath(factory, 1, 1, 4, 4), brush);
  EXPECT_EQ(Catch([&] { context.DrawObject(); }), S_OK);
  EXPECT_TRUE(context.IsDrawn());
  EXPECT_EQ(PixelAt(target, 2, 2), (std::vector<std::uint8_t>{0, 128, 255, 255}));
  EXPECT_EQ(PixelAt(target, 3, 3), (std::vector<std::uint8_t>{0, 128, 255, 255}));
  EXPECT_EQ(PixelAt(target, 6, 6), white);
  // This pixel lies inside the viewport but left of the path, which starts at x = 1. White shows
  // that the path bounds what the image covers; (6, 6) is outside both.
  EXPECT_EQ(PixelAt(target, 0, 2), white);
}

}  // namespace
}  // namespace Korv::Testing
