// The geometry converter and the renderer factory.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CException.h"
#include "CGraphicsTreeRendererPath.h"
#include "IGraphicsTreeRendererFactory.h"
#include "RendererTestSupport.h"

namespace Korv::Testing {
namespace {

// Supplies the factory that builds the data paths. The converters are made inside the tests, so no
// state of a converter passes from one test to another.
class RendererPath : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CreateGraphicsTreeFactory(&factory), S_OK); }
  CComPtr<IGraphicsTreeFactory> factory;
};

TEST_F(RendererPath, FillRuleMustBeSet) {
  CGraphicsTreeRendererPath converter;
  EXPECT_FALSE(converter.HasGeometry());
  // A converter without a path answers 2, the same value that SetPath refuses when a path carries
  // it.
  EXPECT_EQ(converter.GetFillRule(), 2u);
  CComPtr<IDataPath> good = RectPath(factory, 0, 0, 4, 4);
  converter.SetPath(good);
  EXPECT_EQ(converter.GetFillRule(), 1u);
  // Builds an ordinary square whose fill rule is 2, so the rule is the one thing wrong with it.
  CComPtr<IDataPath> unset = DataPath(factory, PolygonGeometry(factory, RectPoints(0, 0, 1, 1)), 2);
  EXPECT_EQ(Catch([&] { converter.SetPath(unset); }), E_INVALIDARG);
  // The rule has to be checked before the old path is let go: a refused call leaves the converter
  // as it was.
  EXPECT_EQ(converter.GetPath(), good.p) << "the previous path stays";
  EXPECT_EQ(Catch([&] { converter.SetPath(nullptr); }), E_POINTER);
  // A data path without geometry: its own answer.
  CComPtr<IPointBuffer> empty;
  ASSERT_EQ(factory->CreatePointBuffer(PointPrecisionDouble, &empty), S_OK);
  CComPtr<IDataPath> noGeometry = DataPath(factory, empty);
  // A path without geometry is accepted, unlike a null path. HasGeometry is what tells callers
  // that there is nothing to draw.
  converter.SetPath(noGeometry);
  EXPECT_FALSE(converter.HasGeometry());
  // With no points to measure, the bounds come back as a rectangle of four zeros.
  const SRect bounds = converter.GetBounds();
  EXPECT_EQ(bounds.X, 0);
  EXPECT_EQ(bounds.Y, 0);
  EXPECT_EQ(bounds.Width, 0);
  EXPECT_EQ(bounds.Height, 0);
}

TEST_F(RendererPath, BoundsApplyGeometryThenWorld) {
  CGraphicsTreeRendererPath converter;
  converter.SetPath(RectPath(factory, 0, 0, 1, 1));
  converter.SetGeometryTransform(CTransformT<double>(2, 0, 0, 2, 0, 0));
  converter.SetWorldTransform(CTransformT<double>(1, 0, 0, 1, 10, 0));
  // Scaling by 2 takes the unit square to 0 to 2, and the world transform then moves it by 10. The
  // result is X 10 and width 2.
  const SRect b = converter.GetBounds();
  EXPECT_DOUBLE_EQ(b.X, 10);
  EXPECT_DOUBLE_EQ(b.Y, 0);
  EXPECT_DOUBLE_EQ(b.Width, 2);
  EXPECT_DOUBLE_EQ(b.Height, 2);
  // The other order would give a translation of 20.
  converter.SetGeometryTransform(CTransformT<double>(1, 0, 0, 1, 10, 0));
  converter.SetWorldTransform(CTransformT<double>(2, 0, 0, 2, 0, 0));
  // With the roles swapped the shift comes first: 0 + 10 = 10, then times 2 is 20. Both halves of
  // the test together fix the order.
  EXPECT_DOUBLE_EQ(converter.GetBounds().X, 20);
}

// Fills a raster path into an 8 x 8 alpha mask and counts the pixels covered
// more than half.
int CoveredPixels(IRasterPath* path) {
  // The checks in this helper are EXPECT and not ASSERT, because ASSERT cannot be used in a
  // function that returns a value.
  CComPtr<IRasterizer> rasterizer;
  EXPECT_EQ(CreateRasterizer(&rasterizer), S_OK);
  SPixelFormat mask = AlphaOnly8();
  CComPtr<IRasterContext> context;
  EXPECT_EQ(rasterizer->CreateRasterContext(&mask, &context), S_OK);
  // One byte per pixel, all zero at the start. SetBuffer is given this memory directly, so the
  // result of the drawing is read from the vector afterwards.
  std::vector<std::uint8_t> pixels(64, 0);
  CComPtr<IRasterImage> image;
  EXPECT_EQ(rasterizer->CreateRasterImage(&mask, &image), S_OK);
  SBitmapSize size{8, 8};
  EXPECT_EQ(image->SetBuffer(pixels.data(), pixels.size(), &size, 8, &mask), S_OK);
  EXPECT_EQ(context->SetTarget(image), S_OK);
  CComPtr<IScanlineRasterizer> scanline;
  EXPECT_EQ(rasterizer->CreateScanlineRasterizer(EScanlineRasterizerKind::AntiAliased, &scanline), S_OK);
  EXPECT_EQ(context->SetScanlineRasterizer(scanline), S_OK);
  CComPtr<IRasterPaintSolid> paint;
  EXPECT_EQ(rasterizer->CreateSolidPaint(&paint), S_OK);
  const std::uint8_t full = 255;
  // Full paint over zeros makes the byte left in a pixel follow its coverage.
  EXPECT_EQ(paint->SetColor(&full, 1, &mask), S_OK);
  EXPECT_EQ(context->SetPaint(paint, EDrawPathMode::Fill), S_OK);
  EXPECT_EQ(context->SetFillRule(EFillRule::NonZero), S_OK);
  EXPECT_EQ(context->DrawPath(path, EDrawPathMode::Fill), S_OK);
  int covered = 0;
  // The comparison adds 1 or 0 per pixel. Anything a path covers outside the 8 x 8 mask is not
  // counted, so the shapes in these tests are chosen to fit inside it.
  for (std::uint8_t p : pixels) covered += p > 127;

  return covered;
}

TEST_F(RendererPath, RasterPathOfEitherPrecisionWithItsOwnTransform) {
  // The same square is stored as float points and as double points, and both must lead to the same
  // pixels.
  for (EPointPrecision precision : {PointPrecisionFloat, PointPrecisionDouble}) {
    CGraphicsTreeRendererPath converter;
    converter.SetPath(RectPath(factory, 0, 0, 2, 2, precision));
    ASSERT_TRUE(converter.HasGeometry());
    CComPtr<IRasterPath> plain;
    // CreateRasterPath hands its reference to the caller, hence Attach here and in the steps
    // below.
    plain.Attach(converter.CreateRasterPath(converter.GetGeometry()));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(CoveredPixels(plain), 4) << "precision " << precision;
    // A geometry transform differing from the identity in one value is applied.
    converter.SetGeometryTransform(CTransformT<double>(1, 0, 0, 1, 0, 3));
    CComPtr<IRasterPath> moved;
    moved.Attach(converter.CreateRasterPath(converter.GetGeometry()));
    EXPECT_EQ(CoveredPixels(moved), 4);
    // Different factors per axis: the 2 x 2 square becomes 6 wide and 4 high, which is 24 pixels.
    // Swapped factors would give the same count, but a factor left out would not.
    converter.SetGeometryTransform(CTransformT<double>(3, 0, 0, 2, 0, 0));
    CComPtr<IRasterPath> scaled;
    scaled.Attach(converter.CreateRasterPath(converter.GetGeometry()));
    EXPECT_EQ(CoveredPixels(scaled), 24);
    // The world transform is the raster context's business, not the path's.
    converter.SetGeometryTransform(CTransformT<double>());
    converter.SetWorldTransform(CTransformT<double>(4, 0, 0, 4, 0, 0));
    CComPtr<IRasterPath> world;
    world.Attach(converter.CreateRasterPath(converter.GetGeometry()));
    // Had the world transform been applied as well, the square would fill all 64 pixels. Staying
    // at 4 keeps it from being applied twice, once here and once by the raster context.
    EXPECT_EQ(CoveredPixels(world), 4);
  }
  CGraphicsTreeRendererPath converter;
  // No geometry gives no raster path and no exception, so callers have to check the result for
  // null.
  EXPECT_EQ(converter.CreateRasterPath(nullptr), nullptr);
}

TEST_F(RendererPath, RasterPathIsKeptUntilTheNextPath) {
  CGraphicsTreeRendererPath converter;
  converter.SetPath(RectPath(factory, 0, 0, 2, 2));
  // Borrowed from the converter, which keeps the reference; the caller must not release it.
  IRasterPath* first = converter.GetRasterPath();
  EXPECT_EQ(converter.GetRasterPath(), first);
  converter.SetPath(RectPath(factory, 0, 0, 3, 3));
  // Nine pixels belong to the new 3 x 3 square. A raster path kept over from the old one would
  // give 4.
  EXPECT_EQ(CoveredPixels(converter.GetRasterPath()), 9);
  converter.Reset();
  EXPECT_EQ(converter.GetPath(), nullptr);
  EXPECT_EQ(converter.GetFillRule(), 2u);
  // Reset returns the geometry transform to the identity as well, so the next object does not
  // inherit it.
  EXPECT_TRUE(converter.GetGeometryTransform().IsIdentity());
}

// The raster path of one object serves the next one emptied, with neither its
// vertices nor its geometry transform; one still held elsewhere is left alone.
TEST_F(RendererPath, RasterPathOfAnEarlierObjectServesTheNextOneEmptied) {
  CGraphicsTreeRendererPath converter;
  converter.SetPath(RectPath(factory, 0, 0, 2, 2));
  // Loads the raster path with both things that must not leak into the next object: vertices, and
  // a transform that is not the identity.
  converter.SetGeometryTransform(CTransformT<double>(3, 0, 0, 2, 0, 0));
  IRasterPath* first = converter.GetRasterPath();
  EXPECT_EQ(CoveredPixels(first), 24);
  converter.SetGeometryTransform(CTransformT<double>());
  converter.SetPath(RectPath(factory, 5, 5, 1, 1));
  EXPECT_EQ(converter.GetRasterPath(), first) << "the storage is reused";
  // One pixel rules out both kinds of leftovers. The old 2 x 2 square would add four more, and the
  // old scale would push this square to (15, 10), outside the mask.
  EXPECT_EQ(CoveredPixels(converter.GetRasterPath()), 1);
  // After Reset too.
  converter.Reset();
  converter.SetPath(RectPath(factory, 0, 0, 1, 3));
  // Reset lets go of the path but not of the storage, so the address is the same as before.
  EXPECT_EQ(converter.GetRasterPath(), first);
  EXPECT_EQ(CoveredPixels(converter.GetRasterPath()), 3);
  // Held by a caller: not reused, and the caller's path keeps its vertices.
  CComPtr<IRasterPath> held = converter.GetRasterPath();
  converter.SetPath(RectPath(factory, 0, 0, 3, 3));
  EXPECT_NE(converter.GetRasterPath(), held.p);
  EXPECT_EQ(CoveredPixels(converter.GetRasterPath()), 9);
  // The caller's path still has the three pixels of the 1 x 3 rectangle after the converter has
  // moved on to another shape.
  EXPECT_EQ(CoveredPixels(held), 3);
  // A path handed out by CreateRasterPath is the caller's alone.
  CComPtr<IRasterPath> made;
  made.Attach(converter.CreateRasterPath(converter.GetGeometry()));
  converter.SetPath(RectPath(factory, 0, 0, 2, 1));
  // A path that came from CreateRasterPath does not become the converter's storage, so later
  // objects do not overwrite it.
  EXPECT_NE(converter.GetRasterPath(), made.p);
  EXPECT_EQ(CoveredPixels(made), 9);
  EXPECT_EQ(CoveredPixels(converter.GetRasterPath()), 2);
}

// A borrowed path takes no reference; a held one takes one, and HoldPath
// turns the borrowed path held. Each step's reference counts of a and b (the
// test's own reference included) and the path then held.
TEST_F(RendererPath, BorrowedPathTakesNoReferenceUntilHeld) {
  CComPtr<IDataPath> a = RectPath(factory, 0, 0, 2, 2);
  CComPtr<IDataPath> b = RectPath(factory, 1, 1, 3, 3);
  CComPtr<IDataPath> unset = DataPath(factory, PolygonGeometry(factory, RectPoints(0, 0, 1, 1)), 2);
  // Release returns the count that remains, so taking a reference and giving it back reads the
  // count without changing it. A result of 1 means that nobody but the test holds the object.
  const auto count = [](IUnknown* object) {
    object->AddRef();
    return object->Release();
  };
  // The steps run in order on a single converter, and each starts from the state the previous one
  // left. Adding or moving a step therefore changes what the later ones must expect.
  struct SStep {
    const char* what;
    std::function<void(CGraphicsTreeRendererPath&)> step;
    ULONG a;
    ULONG b;
    char path;  // 'a', 'b' or 0 for none
  };
  // Holding b raises its count to 2, and borrowing a afterwards drops it to 1 again. Borrowing the
  // held b also gives up the converter's reference, so from then on the test's own one keeps b
  // alive. Holding a twice stays at 2, because the second call replaces the first reference.
  const std::vector<SStep> steps = {
      {"borrow a", [&](auto& c) { c.SetBorrowedPath(a); }, 1, 1, 'a'},
      {"hold b after borrowed a", [&](auto& c) { c.SetPath(b); }, 1, 2, 'b'},
      {"borrow a after held b", [&](auto& c) { c.SetBorrowedPath(a); }, 1, 1, 'a'},
      {"borrow b after borrowed a", [&](auto& c) { c.SetBorrowedPath(b); }, 1, 1, 'b'},
      {"a refused rule keeps borrowed b",
       [&](auto& c) { EXPECT_EQ(Catch([&] { c.SetBorrowedPath(unset); }), E_INVALIDARG); }, 1, 1, 'b'},
      {"HoldPath takes one on b", [&](auto& c) { c.HoldPath(); }, 1, 2, 'b'},
      {"HoldPath of a held path", [&](auto& c) { c.HoldPath(); }, 1, 2, 'b'},
      {"borrow the held b", [&](auto& c) { c.SetBorrowedPath(b); }, 1, 1, 'b'},
      {"Reset after borrowed b", [&](auto& c) { c.Reset(); }, 1, 1, 0},
      {"HoldPath of none", [&](auto& c) { c.HoldPath(); }, 1, 1, 0},
      {"hold a", [&](auto& c) { c.SetPath(a); }, 2, 1, 'a'},
      {"hold a again", [&](auto& c) { c.SetPath(a); }, 2, 1, 'a'},
      {"borrow b after held a", [&](auto& c) { c.SetBorrowedPath(b); }, 1, 1, 'b'},
  };
  {
    CGraphicsTreeRendererPath converter;
    for (const SStep& s : steps) {
      s.step(converter);
      EXPECT_EQ(count(a), s.a) << s.what;
      EXPECT_EQ(count(b), s.b) << s.what;
      IDataPath* expected = s.path == 'a' ? a.p : s.path == 'b' ? b.p : nullptr;
      EXPECT_EQ(converter.GetPath(), expected) << s.what;
    }
    // The borrowed path draws as a held one would.
    EXPECT_TRUE(converter.HasGeometry());
    // The last step borrowed b, a 3 x 3 square from 1 to 4, so nine pixels are covered.
    EXPECT_EQ(CoveredPixels(converter.GetRasterPath()), 9);
  }
  // The converter ended holding b borrowed: no reference dropped.
  EXPECT_EQ(count(b), 1u);
  {
    CGraphicsTreeRendererPath converter;
    // Begins borrowed and becomes held, so the converter's destructor has exactly one reference to
    // give back when the block ends.
    converter.SetBorrowedPath(a);
    converter.HoldPath();
    EXPECT_EQ(count(a), 2u);
  }
  EXPECT_EQ(count(a), 1u) << "a path held through HoldPath is released with the converter";
}

TEST(RendererFactory, InterfacesAndMade) {
  EXPECT_EQ(CreateGraphicsTreeRendererFactory(nullptr), E_POINTER);
  CComPtr<IGraphicsTreeRendererFactory> made;
  ASSERT_EQ(CreateGraphicsTreeRendererFactory(&made), S_OK);
  struct SCase {
    const IID* iid;
    HRESULT hr;
  };
  const SCase cases[] = {{&IID_IUnknown, S_OK},
                         {&IID_IGraphicsTreeRendererFactory, S_OK},
                         {&IID_IGraphicsTreeRenderer, E_NOINTERFACE},
                         {&IID_IBitmap, E_NOINTERFACE}};
  for (const SCase& c : cases) {
    // Starts from a junk value that is not null, so a refused query passes only if it writes null
    // itself. The junk is not dereferenced.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(made->QueryInterface(*c.iid, &out), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(out, static_cast<void*>(made.p));
      // A successful query adds a reference, which is given back here so that the loop leaves the
      // count as it found it.
      made->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(made->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  const SPixelFormat bgra = Predefined(EPredefinedPixelFormat::BGRA32);
  // Different values for the two axes, so a swap on the way to the bitmap would show up in the
  // resolution.
  const double dpi[2] = {72, 144};
  CComPtr<IBitmap> bitmap;
  ASSERT_EQ(made->CreateBitmap(&bgra, SBitmapSize{5, 3}, dpi, &bitmap), S_OK);
  SBitmapSize size{};
  SResolution resolution{};
  ASSERT_EQ(bitmap->GetSize(&size), S_OK);
  ASSERT_EQ(bitmap->GetResolution(&resolution), S_OK);
  EXPECT_EQ(size.Width, 5u);
  EXPECT_EQ(size.Height, 3u);
  EXPECT_EQ(resolution.X, 72);
  EXPECT_EQ(resolution.Y, 144);
  // A refusal of the bitmap maker comes back unchanged.
  CComPtr<IBitmap> none;
  // Asks the bitmap maker directly and compares the factory with that answer. The test thus fixes
  // that the code is passed on, not which code it is.
  const HRESULT direct = CreateBitmap(bgra, SBitmapSize{0, 3}, SResolution{72, 144}, &none);
  EXPECT_EQ(made->CreateBitmap(&bgra, SBitmapSize{0, 3}, dpi, &none), direct);
  EXPECT_EQ(made->CreateBitmap(nullptr, SBitmapSize{5, 3}, dpi, &none), E_POINTER);
  EXPECT_EQ(made->CreateRenderer(nullptr), E_POINTER);
  {
    // Declared before the renderer, so it is destroyed after it: the provider stays in place for
    // the renderer's whole life, its release included.
    CProviderScope provider;
    CComPtr<IGraphicsTreeRenderer> renderer;
    ASSERT_EQ(made->CreateRenderer(&renderer), S_OK);
    void* out = nullptr;
    // The renderer answers its class id as if it were an interface id. EXPECT lets the test go on
    // after a failure, which is why the pointer is checked before it is released.
    EXPECT_EQ(renderer->QueryInterface(CLSID_GraphicsTreeRenderer, &out), S_OK);
    if (out != nullptr) static_cast<IUnknown*>(out)->Release();
  }
}

}  // namespace
}  // namespace Korv::Testing
