// The oracle: each scene is drawn aliased at one pixel per unit, flattened
// through the provider with a real colour cache and the sRGB profile, drawn
// again and compared pixel by pixel; the flat tree is checked for paths and
// glyph runs at full opacity without masks. Regions that become images cannot
// be drawn yet (the renderer skips image paints), so scenes that make them are
// checked by their images' structure instead of their pixels.
#include <functional>
#include <limits>
#include <vector>

#include "FlattenTestSupport.h"
#include "IColorMatchedBitmap.h"
#include "IColorMatchingFactory.h"
#include "IPropertyMap.h"
#include "atl/CComVariant.h"

namespace Korv::Testing {
namespace {

// Adds what flattening needs beyond the base fixture: a colour cache, a default profile and the
// property bag that hands both to the provider. Cache() and Profile() override the base's hooks
// with the same objects that go into the bag.
class FlattenRender : public FlattenTest {
 protected:
  void SetUp() override {
    // The base is set up first and torn down last. Within this part the factory must exist before
    // the cache, and both cache and profile before the bag that refers to them.
    FlattenTest::SetUp();
    CComPtr<IColorMatchingFactory> matching;
    ASSERT_EQ(CreateColorMatchingFactory(&matching), S_OK);
    ASSERT_EQ(CreateColorCache(matching, &m_cache), S_OK);
    std::ifstream file(std::string(KORV_SOURCE_DIR) + "/resources/icc/sRGB.icc", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A profile file that can't be opened reads as zero bytes, so a wrong source directory stops
    // the test here and not later inside the flattener.
    ASSERT_FALSE(bytes.empty());
    m_profile = StreamOf(bytes);
    ASSERT_EQ(CreatePropertyBag(&m_bag), S_OK);
    // The casts pick the IUnknown form of the variant for the two objects; the URI goes in as a
    // string.
    CComVariant profile(static_cast<IUnknown*>(m_profile.p)), uri(defaultUri),
        colorCache(static_cast<IUnknown*>(m_cache.p));
    ASSERT_EQ(m_bag->SetSharedValue(u"DefaultProfile", &profile), S_OK);
    ASSERT_EQ(m_bag->SetSharedValue(u"DefaultProfileURI", &uri), S_OK);
    ASSERT_EQ(m_bag->SetSharedValue(u"ColorCache", &colorCache), S_OK);
  }
  void TearDown() override {
    // Releases in the reverse order of SetUp, before the base tears down.
    m_bag.Release();
    m_profile.Release();
    m_cache.Release();
    FlattenTest::TearDown();
  }
  IColorCache* Cache() override { return m_cache; }
  // An image brush over a small opaque RGB bitmap, its viewbox the bitmap.
  CComPtr<IDataBrush> ImageBrush() {
    // The steps use EXPECT and not ASSERT because a fatal assertion returns without a value, which
    // a function returning a brush can't do.
    CComPtr<IBitmap> pixels;
    EXPECT_EQ(CreateBitmap(Format(3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::RGB),
                           SBitmapSize{4, 4}, SResolution{96, 96}, &pixels),
              S_OK);
    // One value per channel for a three-channel, 8-bit format without alpha, so the image itself
    // brings no translucency into the scene.
    const std::uint8_t teal[3] = {0, 128, 128};
    EXPECT_EQ(pixels->Fill(teal, 3), S_OK);
    CComPtr<IColorMatchedBitmap> image;
    EXPECT_EQ(factory->CreateColorMatchedBitmap(m_cache, defaultUri, m_profile, converter, &image), S_OK);
    EXPECT_EQ(image->SetBitmap(pixels), S_OK);
    EXPECT_EQ(image->AddProfile(defaultUri, m_profile), S_OK);
    CComPtr<IDataBrushImage> brush;
    EXPECT_EQ(factory->CreateImageBrush(&brush), S_OK);
    // The 4 by 4 viewbox is stretched over a 60 by 60 viewport, 15 units per pixel; the viewport
    // matches the rectangle that the image-brush scene fills.
    const SRect box(0, 0, 4, 4), port(10, 10, 60, 60);
    EXPECT_EQ(brush->SetViewbox(&box), S_OK);
    EXPECT_EQ(brush->SetViewport(&port), S_OK);
    EXPECT_EQ(brush->SetImage(image), S_OK);
    return CComPtr<IDataBrush>(brush.p);
  }
  ILockStream* Profile() override { return m_profile; }

  // The tree rule; "" when it holds.
  std::string TreeRule(IGraphicsTreeNavigator* out, const SSize& pageSize) {
    // Stops at the first breach and returns it as text, so comparing the result with "" prints
    // which part of the rule broke.
    CComPtr<IGraphic> root = RootOf(out);
    if (root->GetOpacity() != 1.0) return "root opacity";
    if (root->HasOpacityMask()) return "root mask";
    SSize size{};
    As<IGraphicRoot>(root, IID_IGraphicRoot)->GetPageSize(&size);
    // Compared exactly, so the page size has to come through flattening unchanged. A NaN side
    // would be reported as a mismatch even when it was carried over, since NaN never equals
    // itself.
    if (size.Width != pageSize.Width || size.Height != pageSize.Height) return "page size";
    for (const CComPtr<IGraphic>& child : ChildrenOf(out, root)) {
      const EGraphicType type = child->GetType();
      if (type != EGraphicType::Path && type != EGraphicType::Glyphs) return "a child that is not a leaf";
      if (child->GetOpacity() != 1.0) return "child opacity " + std::to_string(child->GetOpacity());
      if (child->HasOpacityMask()) return "child mask";
      if (!ChildrenOf(out, child).empty()) return "a child with children";
    }
    return "";
  }

  // Protected, unlike the cache and profile, because the tests pass it to FlattenTransparency
  // themselves.
  CComPtr<IPropertyMap> m_bag;

 private:
  CComPtr<IColorCache> m_cache;
  CComPtr<ILockStream> m_profile;
};

// Serves both as the page side in units and as the drawing's side in pixels, which gives the one
// pixel per unit.
constexpr std::uint32_t kSize = 120;

TEST_F(FlattenRender, Scenes) {
  const SRgba red{255, 0, 0, 255}, green{0, 160, 0, 255}, blue{0, 0, 255, 255}, yellow{230, 200, 0, 255};
  CComPtr<IDataFont> face;
  CComPtr<IGraphicsTreeNavigator> fontProbe = LoadFontTree(face);
  // One scene: build fills the tree under test, images says which of the two kinds of checking
  // applies, and check, when set, looks further into the flattened tree.
  struct SRow {
    const char* name;
    std::function<void(IGraphicsTreeNavigator*, IGraphicRoot*)> build;
    bool images;  // regions become images: structure, not pixels
    std::function<void(IGraphicsTreeNavigator*)> check;
    // The renderer draws a tree through a bounded copy that keeps only the
    // root's transform; a scene with root attributes is drawn for reference
    // with them on a canvas holding everything.
    std::function<void(IGraphicsTreeNavigator*, IGraphicRoot*)> reference = nullptr;
  } rows[] = {
      {"three squares",
       [&](auto* t, auto* r) {
         Rect(t, r, SRect(10, 10, 40, 40), red);
         Rect(t, r, SRect(60, 10, 40, 40), green);
         // Blue spans 30 to 80 both ways, so it crosses red (30 to 50), green (x 60 to 80, y 30 to
         // 50) and bare page: three different backdrops for one translucent shape.
         Rect(t, r, SRect(30, 30, 50, 50), blue, 0.5);
       },
       false, nullptr},
      {"a translucent fill with an opaque stroke under a render transform",
       [&](auto* t, auto* r) {
         Rect(t, r, SRect(0, 0, 120, 40), green);
         // The translucency sits in the fill colour, alpha 0x3f or 63 of 255, about a quarter. The
         // path's opacity stays 1 and the stroke is opaque, so fill and stroke of one path must be
         // blended differently.
         CComPtr<IGraphicPath> p = Rect(t, r, SRect(10, 10, 40, 40), SRgba{255, 0, 0, 0x3f});
         EXPECT_EQ(p->SetStroke(NewStroke(Solid(blue), 4)), S_OK);
         const CTransformT<double> m(1.2, 0.3, -0.3, 1.2, 30, 10);
         EXPECT_EQ(p->SetTransform(&m), S_OK);
       },
       false, nullptr},
      {"nested translucent canvases with rotations, scales and clips",
       [&](auto* t, auto* r) {
         Rect(t, r, SRect(0, 50, 120, 30), yellow);
         // Both canvases are at 0.5, so red reaches the page at 0.5 and the inner shapes at 0.25.
         CComPtr<IGraphicCanvas> outer = Canvas(t, r, 0.5, CTransformT<double>(0.9, 0.2, -0.2, 0.9, 20, 5));
         EXPECT_EQ(outer->SetClip(ClipRect(SRect(0, 0, 90, 90))), S_OK);
         Rect(t, outer, SRect(5, 5, 50, 50), red);
         CComPtr<IGraphicCanvas> inner = Canvas(t, outer, 0.5, CTransformT<double>(1.5, 0, 0, 1.2, 20, 20));
         EXPECT_EQ(inner->SetClip(ClipRect(SRect(0, 0, 40, 45))), S_OK);
         Rect(t, inner, SRect(10, 10, 40, 40), blue);
         // Green covers blue where they overlap, x 10 to 20 and y 20 to 30, because group opacity
         // applies after the children are composed; multiplying 0.25 into each child separately
         // would let blue show through. The inner clip also cuts off the part of green left of 0.
         Rect(t, inner, SRect(-10, 20, 30, 10), green);
       },
       false, nullptr},
      {"a solid colour brush at opacity 0.5",
       [&](auto* t, auto* r) {
         Rect(t, r, SRect(10, 10, 60, 60), green);
         // Here the opacity belongs to the brush, while the path and its colour are opaque.
         Rect(t, r, SRect(40, 40, 60, 60), Solid(red, 0.5));
       },
       false, nullptr},
      {"a root at 0.5",
       [&](auto* t, auto* r) {
         // The root's 0.5 applies to the finished group, on top of red's own 0.5.
         EXPECT_EQ(r->SetOpacity(0.5), S_OK);
         Rect(t, r, SRect(10, 10, 60, 60), blue);
         Rect(t, r, SRect(40, 40, 60, 60), red, 0.5);
       },
       false, nullptr,
       [&](auto* t, auto* r) {
         // The same two shapes with the group opacity moved from the root to a canvas, which gives
         // the picture the flattened tree has to match.
         CComPtr<IGraphicCanvas> c = Canvas(t, r, 0.5);
         Rect(t, c, SRect(10, 10, 60, 60), blue);
         Rect(t, c, SRect(40, 40, 60, 60), red, 0.5);
       }},
      {"an opaque page of nested transformed clipped canvases",
       [&](auto* t, auto* r) {
         // Nothing here is translucent, yet the tree rule allows only leaves under the root, so
         // the canvases' transforms and clips still have to be worked into the paths.
         CComPtr<IGraphicCanvas> a = Canvas(t, r, 1, CTransformT<double>(1, 0, 0, 1, 10, 10));
         EXPECT_EQ(a->SetClip(ClipRect(SRect(0, 0, 80, 80))), S_OK);
         // Starts at -5 and is cut at 0 by the clip, so 45 by 45 units remain, from 10 to 55 on
         // the page.
         Rect(t, a, SRect(-5, -5, 50, 50), red);
         CComPtr<IGraphicCanvas> b = Canvas(t, a, 1, CTransformT<double>(0.8, 0.4, -0.4, 0.8, 40, 20));
         EXPECT_EQ(b->SetClip(ClipRect(SRect(0, 0, 60, 40))), S_OK);
         Rect(t, b, SRect(0, 0, 70, 70), blue);
         Rect(t, r, SRect(90, 90, 20, 20), green);
       },
       false, nullptr},
      {"a clipped translucent glyph run",
       [&](auto* t, auto* r) {
         Rect(t, r, SRect(0, 0, 120, 70), yellow);
         // Without a font face the row still runs, with only the yellow band.
         if (!face) return;
         CComPtr<IGraphicGlyphs> run = Run(face, u"HOH", 5, 60, 40);
         EXPECT_EQ(run->SetFill(Solid(blue)), S_OK);
         EXPECT_EQ(run->SetOpacity(0.5), S_OK);
         EXPECT_EQ(run->SetClip(ClipRect(SRect(10, 20, 70, 60))), S_OK);
         EXPECT_EQ(t->AppendChild(r, run), S_OK);
       },
       false, nullptr},
      {"a gradient opacity mask on a canvas over an opaque path",
       [&](auto* t, auto* r) {
         Rect(t, r, SRect(0, 0, 80, 80), blue);
         CComPtr<IGraphicCanvas> c = Canvas(t, r);
         // The mask fades from opaque to clear black between 20 and 100, the same span as the red
         // path, so red's coverage changes along its whole length and no single solid colour can
         // stand for it.
         EXPECT_EQ(c->SetOpacityMask(Linear(SRgba{0, 0, 0, 255}, SRgba{0, 0, 0, 0}, 20, 100)), S_OK);
         Rect(t, c, SRect(20, 20, 80, 80), red);
       },
       true, nullptr},
      {"a solid under a gradient in a translucent canvas",
       [&](auto* t, auto* r) {
         CComPtr<IGraphicCanvas> c = Canvas(t, r, 0.5);
         // Green and the gradient overlap from 30 to 70, so the canvas's 0.5 has to apply to the
         // gradient over green, not to each of them alone.
         Rect(t, c, SRect(10, 10, 60, 60), green);
         Rect(t, c, SRect(30, 30, 60, 60), Linear(red, blue, 30, 90));
       },
       true, nullptr},
      {"an image-brush fill under a translucent path",
       [&](auto* t, auto* r) {
         Rect(t, r, SRect(10, 10, 60, 60), ImageBrush());
         Rect(t, r, SRect(40, 40, 60, 60), red, 0.5);
       },
       true,
       [&](IGraphicsTreeNavigator* out) {
         // {image}, {image, red} rendered; {red} alone stays solid.
         int images = 0, solids = 0;
         for (const CComPtr<IGraphic>& child : ChildrenOf(out, RootOf(out))) {
           (FillKind(child) == EBrushType::Image ? images : solids) += 1;
         }
         EXPECT_EQ(images, 2);
         EXPECT_EQ(solids, 1);
       }},
      {"a root with a radial-gradient mask",
       [&](auto* t, auto* r) {
         // The path is a plain solid, so the image can come only from the root's mask. With one
         // path on the page there is one region, hence the single child.
         EXPECT_EQ(r->SetOpacityMask(Radial(SRgba{0, 0, 0, 255}, SRgba{0, 0, 0, 0}, SPoint(60, 60), 60)), S_OK);
         Rect(t, r, SRect(10, 10, 100, 100), blue);
       },
       true,
       [&](IGraphicsTreeNavigator* out) {
         const std::vector<CComPtr<IGraphic>> children = ChildrenOf(out, RootOf(out));
         ASSERT_EQ(children.size(), 1u);
         EXPECT_EQ(FillKind(children[0]), EBrushType::Image);
       }},
      {"a canvas scaled by 4 holding a gradient under a translucent path",
       [&](auto* t, auto* r) {
         CComPtr<IGraphicCanvas> c = Canvas(t, r, 1, CTransformT<double>(4, 0, 0, 4, 0, 0));
         // At scale 4 this covers x 8 to 88 and y 8 to 48 on the page, and the green path x 40 to
         // 80 and y 20 to 100, so both lie inside the 120-unit page.
         Rect(t, c, SRect(2, 2, 20, 10), Linear(red, blue, 2, 22));
         Rect(t, c, SRect(10, 5, 10, 20), green, 0.5);
       },
       true,
       [&](IGraphicsTreeNavigator* out) {
         // Every region image has the page's density: 4 pixels per canvas unit.
         for (const CComPtr<IGraphic>& child : ChildrenOf(out, RootOf(out))) {
           CComPtr<IDataBrush> fill;
           ASSERT_EQ(As<IGraphicPath>(child, IID_IGraphicPath)->GetFill(&fill), S_OK);
           // The part of green that lies off the gradient may stay solid and has no bitmap to
           // measure.
           if (fill->GetType() != EBrushType::Image) continue;
           CComPtr<IDataBrushImage> image = As<IDataBrushImage>(fill, IID_IDataBrushImage);
           const SRect viewbox = image->GetViewbox(), viewport = image->GetViewport();
           EXPECT_NEAR(viewbox.Width, viewport.Width, 1e-9);  // the root level renders in page units
           CComPtr<IColorMatchedBitmap> bitmap;
           ASSERT_EQ(image->GetImage(&bitmap), S_OK);
           CComPtr<IBitmap> raw;
           ASSERT_EQ(bitmap->GetBitmap(&raw), S_OK);
           SBitmapSize size{};
           ASSERT_EQ(raw->GetSize(&size), S_OK);
           // Allows for edges that fall between pixels: a viewport 80 wide may have 80 or 81
           // pixels, one 80.5 wide 80 to 82. An image rendered in canvas units would have about a
           // quarter of that and fail.
           EXPECT_GE(size.Width, std::floor(viewport.Width));
           EXPECT_LE(size.Width, std::ceil(viewport.Width) + 1);
         }
       }},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    CComPtr<IGraphicRoot> root;
    CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
    const SSize page{kSize, kSize};
    ASSERT_EQ(root->SetPageSize(&page), S_OK);
    row.build(tree, root);
    SImage before;
    if (row.reference) {
      CComPtr<IGraphicRoot> referenceRoot;
      CComPtr<IGraphicsTreeNavigator> reference = NewTree(&referenceRoot);
      row.reference(reference, referenceRoot);
      // The drawing for comparison is made before flattening, so it shows the scene as built
      // whatever the provider does afterwards.
      before = RenderImage(reference, kSize, kSize);
    } else {
      before = RenderImage(tree, kSize, kSize);
    }
    CComPtr<IGraphicsTreeNavigator> out;
    ASSERT_EQ(provider->FlattenTransparency(tree, 0, m_bag, &out), S_OK);
    EXPECT_EQ(TreeRule(out, page), "");
    // A failed ASSERT inside check leaves only that lambda; the rest of the row and the later rows
    // still run.
    if (row.check) row.check(out);
    bool images = false;
    for (const CComPtr<IGraphic>& child : ChildrenOf(out, RootOf(out))) {
      if (child->GetType() == EGraphicType::Path && FillKind(child) == EBrushType::Image) images = true;
    }
    // Works both ways: a scene of solids must not produce an image, and a scene marked for images
    // must produce at least one.
    EXPECT_EQ(images, row.images);
    if (row.images) continue;
    const SImage after = RenderImage(out, kSize, kSize);
    EXPECT_EQ(ComparePixels(before, after), "");
  }
}

// A translucent path over a gradient reaching 30,000 units past each side of
// a 120-unit page: only the page is ever drawn, so the region image covers the
// page and two pixels around it, not 60,000 pixels (a hostile page can make a
// region so wide that imaging it takes minutes). The page looks the same.
TEST_F(FlattenRender, ARegionFarPastThePageIsImagedOverThePage) {
  const SRgba red{255, 0, 0, 255}, green{0, 160, 0, 255}, blue{0, 0, 255, 255};
  const auto build = [&](IGraphicsTreeNavigator* t, IGraphicRoot* r) {
    // Starts at -30000 and is 60120 wide, so it ends at 30120, 30,000 past the page's right edge.
    // The green path overlaps it at y 20 to 50, which is where the blended region arises.
    Rect(t, r, SRect(-30000, 10, 60120, 40), Linear(red, blue, -30000, 30120));
    Rect(t, r, SRect(-30000, 20, 60120, 60), green, 0.5);
  };
  // The sizes of the region images among the root's children.
  const auto imageSizes = [&](IGraphicsTreeNavigator* out) {
    std::vector<SBitmapSize> sizes;
    for (const CComPtr<IGraphic>& child : ChildrenOf(out, RootOf(out))) {
      CComPtr<IDataBrush> fill;
      EXPECT_EQ(As<IGraphicPath>(child, IID_IGraphicPath)->GetFill(&fill), S_OK);
      // Only image fills are measured; the part of green clear of the gradient can remain a solid
      // path.
      if (fill == nullptr || fill->GetType() != EBrushType::Image) continue;
      CComPtr<IColorMatchedBitmap> bitmap;
      EXPECT_EQ(As<IDataBrushImage>(fill, IID_IDataBrushImage)->GetImage(&bitmap), S_OK);
      CComPtr<IBitmap> raw;
      // The null guards keep a failed getter from crashing the test: the failure is recorded and
      // the entry stays 0 by 0.
      if (bitmap != nullptr) { EXPECT_EQ(bitmap->GetBitmap(&raw), S_OK); }
      SBitmapSize size{};
      if (raw != nullptr) { EXPECT_EQ(raw->GetSize(&size), S_OK); }
      sizes.push_back(size);
    }
    return sizes;
  };
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  const SSize page{kSize, kSize};
  ASSERT_EQ(root->SetPageSize(&page), S_OK);
  build(tree, root);
  const SImage before = RenderImage(tree, kSize, kSize);
  CComPtr<IGraphicsTreeNavigator> out;
  ASSERT_EQ(provider->FlattenTransparency(tree, 0, m_bag, &out), S_OK);
  EXPECT_EQ(TreeRule(out, page), "");
  const std::vector<SBitmapSize> sizes = imageSizes(out);
  // Without this the size checks below would pass on a tree with no images at all.
  EXPECT_FALSE(sizes.empty());
  for (const SBitmapSize& size : sizes) {
    // 120 pixels of page and two on each side make 124; the fifth leaves room for rounding
    // outwards.
    EXPECT_LE(size.Width, kSize + 5);
    EXPECT_LE(size.Height, kSize + 5);
  }
  EXPECT_EQ(ComparePixels(before, RenderImage(out, kSize, kSize)), "");

  // A page side that is no positive number is drawn one pixel long: the
  // region images are cut to its first unit and the margin.
  for (const double height : {-50.0, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(height);
    CComPtr<IGraphicRoot> badRoot;
    CComPtr<IGraphicsTreeNavigator> bad = NewTree(&badRoot);
    const SSize badPage{kSize, height};
    ASSERT_EQ(badRoot->SetPageSize(&badPage), S_OK);
    build(bad, badRoot);
    CComPtr<IGraphicsTreeNavigator> badOut;
    ASSERT_EQ(provider->FlattenTransparency(bad, 0, m_bag, &badOut), S_OK);
    for (const SBitmapSize& size : imageSizes(badOut)) {
      EXPECT_LE(size.Width, kSize + 5);
      // One unit of page and two pixels on each side make 5, and one more for rounding gives 6.
      // The width is still a proper 120, so its limit stays the same.
      EXPECT_LE(size.Height, 6u);
    }
  }
}

TEST_F(FlattenRender, AThousandTranslucentCanvasesAroundOnePath) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IGraphic> parent(root.p);
  for (int i = 0; i < 1000; ++i) {
    CComPtr<IGraphicCanvas> canvas = Canvas(tree, parent, 0.5);
    parent = canvas.p;
  }
  Rect(tree, parent, SRect(0, 0, 10, 10), SRgba{255, 0, 0, 255});
  CComPtr<IGraphicsTreeNavigator> out;
  ASSERT_EQ(provider->FlattenTransparency(tree, 0, m_bag, &out), S_OK);
  // The path's final opacity is 0.5^1000, about 1e-301: still above zero as a double but far below
  // one step of an 8-bit colour. The flattener may therefore keep one leaf or drop it, and both
  // pass.
  EXPECT_LE(ChildrenOf(out, RootOf(out)).size(), 1u);
  // This test sets no page size, so the flattened root has to report 0 by 0.
  EXPECT_EQ(TreeRule(out, SSize{0, 0}), "");
}

}  // namespace
}  // namespace Korv::Testing
