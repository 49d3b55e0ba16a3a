// The flattening processor's walk: construction, the visibility and white
// tests, the flat output of opaque pages, dropped nodes, the root's own
// attributes, and the re-basing of nodes through canvases checked by point
// sampling.
#include <functional>

#include "FlattenTestSupport.h"
#include "IDataBrushVisual.h"
#include "IPropertyMap.h"
#include "atl/CComVariant.h"

namespace Korv::Testing {
namespace {

// Adds to the fixture a way to turn a throwing call into an HRESULT and a brush over raw colour
// bytes. Most tests here are tables: each row builds a small input, and one loop runs the
// processor and compares, with the row's name in the failure message.
class OpacityFlatten : public FlattenTest {
 protected:
  // Gives S_OK when the call returns and the exception's code when it throws a CException, so
  // success and failure rows can be compared in one way. Results of the call itself must be
  // carried out through the lambda's captures.
  template <class TCall>
  static HRESULT Catch(TCall call) {
    try {
      call();
      return S_OK;
    } catch (const CException& e) {
      return e.hr;
    }
  }
  CComPtr<IDataBrush> RawSolid(std::vector<std::uint8_t> bytes, const SPixelFormat& format) {
    CComPtr<IDataBrushSolid> brush;
    EXPECT_EQ(factory->CreateSolidBrush(&brush), S_OK);
    CComPtr<IColorMatchedColor> color;
    // Attach takes over the reference the new object starts with; plain assignment would add a
    // second one and leak the object.
    color.Attach(new CRawColor(std::move(bytes), format));
    EXPECT_EQ(brush->SetColor(color), S_OK);
    return CComPtr<IDataBrush>(brush.p);
  }
};

TEST_F(OpacityFlatten, ConstructorRefusesMissingServices) {
  CComPtr<IGraphicsTreeNavigator> tree = NewTree();
  CComBSTR empty(u"");
  // Each row breaks a single argument and keeps the others good, so the expected code can only
  // come from that argument. The constructors run later, inside Catch, since the lambdas only
  // capture the services by reference. The last row proves that the shared arguments themselves
  // are accepted.
  struct SRow {
    const char* name;
    std::function<void()> make;
    HRESULT expected;
  } rows[] = {
      {"tree", [&] { COpacityGraphicsTreeProcessor p(nullptr, factory, cache, defaultUri, defaultProfile, converter, 0); },
       E_POINTER},
      {"cache", [&] { COpacityGraphicsTreeProcessor p(tree, factory, nullptr, defaultUri, defaultProfile, converter, 0); },
       E_POINTER},
      {"profile", [&] { COpacityGraphicsTreeProcessor p(tree, factory, cache, defaultUri, nullptr, converter, 0); },
       E_POINTER},
      {"converter",
       [&] { COpacityGraphicsTreeProcessor p(tree, factory, cache, defaultUri, defaultProfile, nullptr, 0); },
       E_POINTER},
      {"empty uri", [&] { COpacityGraphicsTreeProcessor p(tree, factory, cache, empty, defaultProfile, converter, 0); },
       E_INVALIDARG},
      {"null uri", [&] { COpacityGraphicsTreeProcessor p(tree, factory, cache, nullptr, defaultProfile, converter, 0); },
       E_INVALIDARG},
      {"good", [&] { COpacityGraphicsTreeProcessor p(tree, factory, cache, defaultUri, defaultProfile, converter, 1); },
       S_OK},
  };
  for (const SRow& row : rows) EXPECT_EQ(Catch(row.make), row.expected) << row.name;
}

// Both brushes must exist right after construction, before any Run(). The transparent one carries
// four premultiplied channels; the white one has three and no alpha at all, so it is opaque by its
// format and not by an alpha value.
TEST_F(OpacityFlatten, TheStartBrushesAreTransparentAndWhite) {
  CComPtr<IGraphicsTreeNavigator> tree = NewTree();
  auto p = Processor(tree);
  const struct {
    IDataBrushSolid* brush;
    std::vector<std::uint8_t> bytes;
    EAlphaMode alpha;
  } rows[] = {{p->TransparentStart(), {0, 0, 0, 0}, EAlphaMode::Premultiplied},
              {p->WhiteStart(), {255, 255, 255}, EAlphaMode::None}};
  for (const auto& row : rows) {
    CComPtr<IColorMatchedColor> color;
    ASSERT_EQ(row.brush->GetColor(&color), S_OK);
    const void* data = nullptr;
    std::size_t size = 0;
    SPixelFormat format{};
    ASSERT_EQ(color->GetColor(&data, &size, &format), S_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(data),
                                        static_cast<const std::uint8_t*>(data) + size),
              row.bytes);
    EXPECT_EQ(format.AlphaMode, row.alpha);
    EXPECT_EQ(format.ColorModel, EColorModel::RGB);
    BSTR* uris = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(color->GetProfileUris(&uris, &count), S_OK);
    // Stops the test before uris[0] is read if the list is empty, and also pins that the colour
    // carries a single profile, the default one.
    ASSERT_EQ(count, 1u);
    EXPECT_TRUE(SameProfileUriText(uris[0], defaultUri));
  }
}

// Each row gives a raw value and what the two colour tests must answer. Transparency needs just
// the alpha channel, while whiteness looks at the colour channels and ignores alpha: {255, 255,
// 255, 0} is both transparent and white. The tests therefore fail in different places. Half
// channels without alpha are simply not transparent, yet asking whether they are white gives
// E_NOTIMPL.
TEST_F(OpacityFlatten, ColourTestsByFormat) {
  CComPtr<IGraphicsTreeNavigator> tree = NewTree();
  auto p = Processor(tree);
  const auto f = [](std::uint64_t n, std::uint64_t bytes, EChannelType type, EAlphaMode alpha, std::uint64_t index,
                    EColorModel model) { return Format(n, bytes, type, alpha, index, model); };
  const std::uint8_t hf = 0x3C;  // the high byte of half 1.0
  const float one = 1.0f, zero = 0.0f, nearOne = 0.99f;
  // Four floats of 4 bytes each. fwhite is 1.0 throughout; fclear is 0.99, 0.99, 0.99 with alpha
  // 0, so it is transparent but just short of white.
  std::vector<std::uint8_t> fwhite(16), fclear(16);
  for (int i = 0; i < 4; ++i) {
    std::memcpy(&fwhite[i * 4], &one, 4);
    std::memcpy(&fclear[i * 4], i == 3 ? &zero : &nearOne, 4);
  }
  // Multi-byte channels are written low byte first. In "rgba16 alpha 1" the bytes 255, 254 make
  // blue 0xFEFF, one step of the high byte below full, so not white, and 1, 0 make alpha 1 of
  // 65535, so not transparent. CMYK is the reverse of RGB: no ink is white, and full ink is not.
  struct SRow {
    const char* name;
    std::vector<std::uint8_t> bytes;
    SPixelFormat format;
    HRESULT transparent;  // S_OK = TRUE, S_FALSE = FALSE, else the failure
    HRESULT white;
  } rows[] = {
      {"rgba8 clear", {255, 255, 255, 0}, f(4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::RGB), S_OK, S_OK},
      {"rgba8 red", {255, 0, 0, 255}, f(4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::RGB), S_FALSE, S_FALSE},
      {"argb8 premul clear", {0, 255, 255, 255}, f(4, 1, EChannelType::UInt8, EAlphaMode::Premultiplied, 0, EColorModel::RGB), S_OK, S_OK},
      {"bgr8 white", {255, 255, 255}, f(3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::BGR), S_FALSE, S_OK},
      {"gray8 254", {254}, f(1, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::Gray), S_FALSE, S_FALSE},
      {"rgb16 white", {255, 255, 255, 255, 255, 255}, f(3, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::RGB), S_FALSE, S_OK},
      {"rgba16 alpha 0", {255, 255, 255, 255, 255, 255, 0, 0}, f(4, 2, EChannelType::UInt16, EAlphaMode::Straight, 3, EColorModel::RGB), S_OK, S_OK},
      {"rgba16 alpha 1", {255, 255, 255, 255, 255, 254, 1, 0}, f(4, 2, EChannelType::UInt16, EAlphaMode::Straight, 3, EColorModel::RGB), S_FALSE, S_FALSE},
      {"float white", fwhite, f(4, 4, EChannelType::Float, EAlphaMode::Straight, 3, EColorModel::RGB), S_FALSE, S_OK},
      {"float clear", fclear, f(4, 4, EChannelType::Float, EAlphaMode::Straight, 3, EColorModel::RGB), S_OK, S_FALSE},
      {"cmyk no ink", {0, 0, 0, 0}, f(4, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::CMYK), S_FALSE, S_OK},
      {"cmyk black", {0, 0, 0, 255}, f(4, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::CMYK), S_FALSE, S_FALSE},
      {"cmyk all full", {255, 255, 255, 255}, f(4, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::CMYK), S_FALSE, S_FALSE},
      {"nchannel full", {255, 255, 255, 255, 255}, f(5, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::NChannel), S_FALSE, S_FALSE},
      {"half with alpha", {0, hf, 0, hf, 0, hf, 0, 0}, f(4, 2, EChannelType::Half, EAlphaMode::Straight, 3, EColorModel::RGB), E_NOTIMPL, E_NOTIMPL},
      {"half without alpha", {0, hf, 0, hf, 0, hf}, f(3, 2, EChannelType::Half, EAlphaMode::None, 0, EColorModel::RGB), S_FALSE, E_NOTIMPL},
      {"fixed 2.13", {0, 0, 0, 0}, f(2, 2, EChannelType::Fixed2_13, EAlphaMode::Straight, 1, EColorModel::Gray), E_NOTIMPL, E_NOTIMPL},
      {"fixed 7.24", {0, 0, 0, 0, 0, 0, 0, 0}, f(2, 4, EChannelType::Fixed7_24, EAlphaMode::Straight, 1, EColorModel::Gray), E_NOTIMPL, E_NOTIMPL},
      {"type 6", {0, 0}, f(2, 1, EChannelType::Unset, EAlphaMode::Straight, 1, EColorModel::Gray), E_UNEXPECTED, E_UNEXPECTED},
      {"alpha mode 3", {0, 0}, f(2, 1, EChannelType::UInt8, EAlphaMode::Unset, 1, EColorModel::Gray), E_UNEXPECTED, E_UNEXPECTED},
      {"model 5", {255, 255}, f(2, 1, EChannelType::UInt8, EAlphaMode::Straight, 1, EColorModel::AlphaOnly), S_FALSE, E_UNEXPECTED},
      {"alpha in the middle", {255, 0, 255, 255}, f(4, 1, EChannelType::UInt8, EAlphaMode::Straight, 1, EColorModel::RGB), S_OK, E_NOTIMPL},
      {"short value", {255, 255}, f(4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::RGB), E_UNEXPECTED, E_UNEXPECTED},
      {"alpha past the end", {255, 255, 255, 255}, f(4, 1, EChannelType::UInt8, EAlphaMode::Straight, 9, EColorModel::RGB), E_UNEXPECTED, E_NOTIMPL},
  };
  for (const SRow& row : rows) {
    CComPtr<IColorMatchedColor> color;
    // A fresh raw colour for each row, since the factory's own colours might not accept formats
    // that are malformed on purpose.
    color.Attach(new CRawColor(row.bytes, row.format));
    BOOL answer = FALSE;
    HRESULT hr = Catch([&] { answer = p->IsTransparentColor(color); });
    // Folds answer and failure into one code: TRUE becomes S_OK, FALSE becomes S_FALSE, and a
    // thrown code stands for itself. The answer is looked at only on success, so a value left by
    // an earlier call does no harm.
    EXPECT_EQ(SUCCEEDED(hr) ? (answer ? S_OK : S_FALSE) : hr, row.transparent) << row.name << " transparent";
    hr = Catch([&] { answer = p->IsWhiteColor(color); });
    EXPECT_EQ(SUCCEEDED(hr) ? (answer ? S_OK : S_FALSE) : hr, row.white) << row.name << " white";
  }
}

// Whiteness is granted to solid brushes only: a radial gradient whose stops are all white is still
// not white. Transparency covers every kind in the table, and a gradient is transparent only if
// all its stops are, so a single visible one is enough to keep it.
TEST_F(OpacityFlatten, BrushTestsByKind) {
  CComPtr<IGraphicsTreeNavigator> tree = NewTree();
  auto p = Processor(tree);
  // The clear colour has channels 1, 2, 3 so that it cannot pass as white; its rows then show the
  // transparency test alone.
  const SRgba clear{1, 2, 3, 0}, red{255, 0, 0, 255}, white{255, 255, 255, 255};
  CComPtr<IDataBrushImage> image, emptyImage;
  ASSERT_EQ(factory->CreateImageBrush(&image), S_OK);
  ASSERT_EQ(factory->CreateImageBrush(&emptyImage), S_OK);
  // One side of zero length is enough to make a viewbox empty. This one has no height, and the one
  // for the visual brush below has no width.
  const SRect box(0, 0, 4, 4), flat(0, 0, 4, 0);
  ASSERT_EQ(image->SetViewbox(&box), S_OK);
  ASSERT_EQ(emptyImage->SetViewbox(&flat), S_OK);
  CComPtr<IDataBrush> visual = VisualBrush(SmallVisual());
  CComPtr<IDataBrushVisual> emptyVisual;
  ASSERT_EQ(factory->CreateVisualBrush(&emptyVisual), S_OK);
  const SRect thin(0, 0, 0, 3);
  ASSERT_EQ(emptyVisual->SetViewbox(&thin), S_OK);
  CComPtr<IDataBrush> noStops;
  {
    CComPtr<IDataBrushLinearGradient> linear;
    ASSERT_EQ(factory->CreateLinearGradientBrush(&linear), S_OK);
    CComPtr<IDataGradientStops> stops;
    ASSERT_EQ(factory->CreateGradientStops(&stops), S_OK);
    ASSERT_EQ(linear->SetGradientStops(stops), S_OK);
    noStops = linear.p;
  }
  struct SRow {
    const char* name;
    CComPtr<IDataBrush> brush;
    HRESULT transparent, white;
  } rows[] = {
      {"solid red", Solid(red), S_FALSE, S_FALSE},
      {"solid white", Solid(white), S_FALSE, S_OK},
      {"solid clear", Solid(clear), S_OK, S_FALSE},
      {"solid at opacity 0", Solid(red, 0), S_OK, S_FALSE},
      {"image", CComPtr<IDataBrush>(image.p), S_FALSE, S_FALSE},
      {"image, empty viewbox", CComPtr<IDataBrush>(emptyImage.p), S_OK, S_FALSE},
      {"visual", visual, S_FALSE, S_FALSE},
      {"visual, empty viewbox", CComPtr<IDataBrush>(emptyVisual.p), S_OK, S_FALSE},
      {"linear, all clear", Linear(clear, clear, 0, 1), S_OK, S_FALSE},
      {"linear, one visible", Linear(clear, red, 0, 1), S_FALSE, S_FALSE},
      {"radial, all clear", Radial(clear, clear, SPoint(0, 0), 1), S_OK, S_FALSE},
      {"radial white", Radial(white, white, SPoint(0, 0), 1), S_FALSE, S_FALSE},
      {"gradient without stops", noStops, S_OK, S_FALSE},
  };
  for (const SRow& row : rows) {
    BOOL answer = FALSE;
    HRESULT hr = Catch([&] { answer = p->IsTransparentBrush(row.brush); });
    EXPECT_EQ(SUCCEEDED(hr) ? (answer ? S_OK : S_FALSE) : hr, row.transparent) << row.name;
    hr = Catch([&] { answer = p->IsWhiteBrush(row.brush); });
    EXPECT_EQ(SUCCEEDED(hr) ? (answer ? S_OK : S_FALSE) : hr, row.white) << row.name;
  }
}

// Canvases vanish from the output and their transforms and clips move into the paths. Inner shifts
// by 5, then outer doubles and shifts by 100 in x, which gives 5 * 2 + 100 = 110 and 5 * 2 + 0 =
// 10. The paths overlap but are opaque, so they are not cut up.
TEST_F(OpacityFlatten, AnOpaquePageBecomesFlatWithComposedTransformsAndClips) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  const SRgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  Rect(tree, root, SRect(0, 0, 10, 10), red);
  CComPtr<IGraphicCanvas> outer = Canvas(tree, root, 1, CTransformT<double>(2, 0, 0, 2, 100, 0));
  ASSERT_EQ(outer->SetClip(ClipRect(SRect(0, 0, 50, 50))), S_OK);
  CComPtr<IGraphicCanvas> inner = Canvas(tree, outer, 1, CTransformT<double>(1, 0, 0, 1, 5, 5));
  CComPtr<IGraphicPath> a = Rect(tree, inner, SRect(0, 0, 10, 10), blue);
  ASSERT_EQ(a->SetClip(ClipRect(SRect(2, 2, 100, 100))), S_OK);
  CComPtr<IGraphicPath> b = Rect(tree, inner, SRect(5, 5, 10, 10), red);  // overlaps a, both opaque
  CComPtr<IGraphicsTreeNavigator> out = Flattened(tree);
  EXPECT_EQ(NodeLines(Dump(out)),
            "root\n"
            "  path\n"
            "  path transform=2,0,0,2,110,10\n"
            "  path transform=2,0,0,2,110,10\n");
  const std::vector<CComPtr<IGraphic>> children = ChildrenOf(out, RootOf(out));
  ASSERT_EQ(children.size(), 3u);
  // The output holds the very path objects of the input, not copies. Flattening thus uses up its
  // input tree.
  EXPECT_TRUE(SameObject(children[1], a));
  EXPECT_TRUE(SameObject(children[2], b));
  // a's clip is its own intersected with the outer canvas's, in a's space:
  // the outer clip (0..50 in outer space) is -5..45 in a's space.
  SRect clipBox;
  const CTransformT<double> identity;
  ASSERT_EQ(children[1]->GetClipBounds(&identity, &clipBox), S_OK);
  // a's own clip spans 2..102 and the outer one -5..45 in this space; they share 2..45, which is
  // 43 wide. b has no clip of its own and so gets the outer clip alone, 50 wide from -5.
  ExpectRect(clipBox, 2, 2, 43, 43);
  ASSERT_EQ(children[2]->GetClipBounds(&identity, &clipBox), S_OK);
  ExpectRect(clipBox, -5, -5, 50, 50);
}

// Every level bounds and orders its nodes in its own parent's space: a canvas
// that flips its children puts the lower one first, and a node a canvas clip
// leaves nothing of is dropped a level up, however the levels below saw them.
TEST_F(OpacityFlatten, EachLevelBoundsItsNodesInItsParentsSpace) {
  const SRgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  struct SRow {
    const char* name;
    CTransformT<double> outer;  // under the root
    // The clip to y 0..45 keeps all of a and misses b, which starts at 50.
    bool clipped;               // the inner canvas clipped to y 0..45
    CTransformT<double> inner;
    std::vector<int> order;  // of the paths a (0) and b (1) in the output
  } rows[] = {
      {"plain", {}, false, {}, {0, 1}},
      {"outer flip", {1, 0, 0, -1, 0, 100}, false, {}, {1, 0}},
      {"inner flip", {}, false, {1, 0, 0, -1, 0, 100}, {1, 0}},
      {"both flip", {1, 0, 0, -1, 0, 100}, false, {1, 0, 0, -1, 0, 100}, {0, 1}},
      {"inner shift, outer half turn", {-1, 0, 0, -1, 100, 100}, false, {1, 0, 0, 1, 0, -25}, {1, 0}},
      {"clip leaves a only", {}, true, {}, {0}},
      {"clip under a flip", {1, 0, 0, -1, 0, 100}, true, {}, {0}},
  };
  // The input order is a, then b in every row, so an output of {1, 0} shows that the order follows
  // the positions after transformation and not the order of insertion.
  for (const SRow& row : rows) {
    CComPtr<IGraphicRoot> root;
    CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
    CComPtr<IGraphicCanvas> outer = Canvas(tree, root, 1, row.outer);
    CComPtr<IGraphicCanvas> inner = Canvas(tree, outer, 1, row.inner);
    if (row.clipped) { ASSERT_EQ(inner->SetClip(ClipRect(SRect(0, 0, 100, 45))), S_OK); }
    const CComPtr<IGraphicPath> paths[2] = {Rect(tree, inner, SRect(0, 0, 10, 40), red),
                                            Rect(tree, inner, SRect(20, 50, 10, 10), blue)};
    CComPtr<IGraphicsTreeNavigator> out = Flattened(tree);
    ASSERT_TRUE(out) << row.name;
    const std::vector<CComPtr<IGraphic>> children = ChildrenOf(out, RootOf(out));
    // Must stop the row on a mismatch, because the loop below indexes row.order by the number of
    // children.
    ASSERT_EQ(children.size(), row.order.size()) << row.name;
    for (std::size_t i = 0; i < children.size(); ++i) {
      EXPECT_TRUE(SameObject(children[i], paths[row.order[i]])) << row.name << ", child " << i;
    }
  }
}

// Each row builds a small page and gives the number of children left under the output root. White
// paths go only at the very start of the root, where they would paint white on white; after
// another node, or inside a canvas, they may cover something and stay. Invisible nodes go wherever
// they stand.
TEST_F(OpacityFlatten, DroppedNodes) {
  const SRgba red{255, 0, 0, 255}, white{255, 255, 255, 255}, whiteClear{255, 255, 255, 0}, clear{9, 9, 9, 0};
  struct SRow {
    const char* name;
    std::function<void(IGraphicsTreeNavigator*, IGraphic*)> build;
    std::size_t children;
  } rows[] = {
      {"white first root path", [&](auto* t, auto* r) { Rect(t, r, SRect(0, 0, 5, 5), white); Rect(t, r, SRect(20, 0, 5, 5), red); }, 1},
      {"white first root path of any alpha, white stroke",
       [&](auto* t, auto* r) {
         // The fill counts as white by its colour channels although its alpha is 0. The stroke is
         // opaque white, so the path is not invisible, and it can be dropped only by the white
         // test.
         CComPtr<IGraphicPath> p = Rect(t, r, SRect(0, 0, 5, 5), Solid(whiteClear));
         EXPECT_EQ(p->SetStroke(NewStroke(Solid(white), 2)), S_OK);
       },
       0},
      {"white path with a red stroke stays",
       [&](auto* t, auto* r) {
         // The red stroke alone keeps the path: to be dropped as white, fill and stroke must both
         // be white.
         CComPtr<IGraphicPath> p = Rect(t, r, SRect(0, 0, 5, 5), white);
         EXPECT_EQ(p->SetStroke(NewStroke(Solid(red), 2)), S_OK);
       },
       1},
      {"white path after another stays", [&](auto* t, auto* r) { Rect(t, r, SRect(20, 0, 5, 5), red); Rect(t, r, SRect(0, 0, 5, 5), white); }, 2},
      {"white path in a canvas stays", [&](auto* t, auto* r) { Rect(t, Canvas(t, r), SRect(0, 0, 5, 5), white); }, 1},
      {"path without fill or stroke stays", [&](auto* t, auto* r) { Rect(t, r, SRect(20, 0, 5, 5), red); Rect(t, r, SRect(0, 0, 5, 5), nullptr); }, 2},
      {"clear fill, clear stroke", [&](auto* t, auto* r) {
         // The colour 9, 9, 9 at alpha 0 is not white, so this path goes because nothing of it can
         // be seen and not because it comes first.
         CComPtr<IGraphicPath> p = Rect(t, r, SRect(0, 0, 5, 5), clear);
         EXPECT_EQ(p->SetStroke(NewStroke(Solid(clear), 2)), S_OK);
       }, 0},
      {"visible fill, clear stroke", [&](auto* t, auto* r) {
         CComPtr<IGraphicPath> p = Rect(t, r, SRect(0, 0, 5, 5), red);
         EXPECT_EQ(p->SetStroke(NewStroke(Solid(clear), 2)), S_OK);
       }, 3},  // the translucent stroke cuts the path into fill, fill under stroke, stroke alone
      {"path at opacity 0", [&](auto* t, auto* r) { Rect(t, r, SRect(0, 0, 5, 5), red, 0); }, 0},
      {"path under a clear mask", [&](auto* t, auto* r) {
         CComPtr<IGraphicPath> p = Rect(t, r, SRect(0, 0, 5, 5), red);
         EXPECT_EQ(p->SetOpacityMask(Solid(clear)), S_OK);
       }, 0},
      // The children of invisible canvases would fail every query if visited.
      {"canvas at opacity 0", [&](auto* t, auto* r) {
         CComPtr<IGraphicCanvas> c = Canvas(t, r, 0);
         CComPtr<IGraphicPath> p = Rect(t, c, SRect(0, 0, 5, 5), nullptr);
         // A path with a colour but no fill makes a run fail with E_NOTIMPL when it is processed,
         // so the expected S_OK proves that the walk never went into the canvas.
         EXPECT_EQ(p->SetColor(MakeColor()), S_OK);
       }, 0},
      {"canvas under a clear gradient mask", [&](auto* t, auto* r) {
         CComPtr<IGraphicCanvas> c = Canvas(t, r);
         EXPECT_EQ(c->SetOpacityMask(Linear(clear, clear, 0, 5)), S_OK);
         CComPtr<IGraphicPath> p = Rect(t, c, SRect(0, 0, 5, 5), nullptr);
         EXPECT_EQ(p->SetColor(MakeColor()), S_OK);
       }, 0},
      {"clips that do not meet", [&](auto* t, auto* r) {
         CComPtr<IGraphicCanvas> c = Canvas(t, r);
         EXPECT_EQ(c->SetClip(ClipRect(SRect(0, 0, 5, 5))), S_OK);
         // The path itself covers both clips. It is dropped because the clips, 0..5 and 10..15,
         // have no point in common.
         CComPtr<IGraphicPath> p = Rect(t, c, SRect(0, 0, 50, 50), red);
         EXPECT_EQ(p->SetClip(ClipRect(SRect(10, 10, 5, 5))), S_OK);
       }, 0},
      {"glyphs without fill first", [&](auto* t, auto* r) {
         CComPtr<IGraphicGlyphs> g;
         EXPECT_EQ(factory->CreateGlyphs(&g), S_OK);
         EXPECT_EQ(t->AppendChild(r, g), S_OK);
       }, 0},
      {"singular transform", [&](auto* t, auto* r) {
         CComPtr<IGraphicCanvas> c = Canvas(t, r);
         EXPECT_EQ(c->SetClip(ClipRect(SRect(0, 0, 5, 5))), S_OK);
         CComPtr<IGraphicPath> p = Rect(t, c, SRect(0, 0, 5, 5), red);
         // The determinant is 0 * 1 - 0 * 0 = 0: all x values collapse to 0 and the matrix has no
         // inverse with which to bring the canvas's clip into the path's space. The node must be
         // dropped without an error.
         const CTransformT<double> zero(0, 0, 0, 1, 0, 0);
         EXPECT_EQ(p->SetTransform(&zero), S_OK);
       }, 0},
  };
  for (const SRow& row : rows) {
    CComPtr<IGraphicRoot> root;
    CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
    row.build(tree, root);
    CComPtr<IGraphicsTreeNavigator> out;
    ASSERT_EQ(Flatten(tree, out), S_OK) << row.name;
    EXPECT_EQ(ChildrenOf(out, RootOf(out)).size(), row.children) << row.name;
  }
}

// Without alpha, a half colour fails only as the first node of the root, because only there is the
// white test applied. With alpha it fails in either position, since the transparency test has to
// read the alpha channel.
TEST_F(OpacityFlatten, HalfChannelsFailWhereTheyAreRead) {
  const std::uint8_t hf = 0x3C;
  const SPixelFormat withAlpha = Format(4, 2, EChannelType::Half, EAlphaMode::Straight, 3, EColorModel::RGB);
  const SPixelFormat without = Format(3, 2, EChannelType::Half, EAlphaMode::None, 0, EColorModel::RGB);
  struct SRow {
    const char* name;
    bool alpha, first;
    HRESULT expected;
  } rows[] = {{"alpha, first", true, true, E_NOTIMPL},
              {"alpha, later", true, false, E_NOTIMPL},
              {"no alpha, first", false, true, E_NOTIMPL},
              {"no alpha, later", false, false, S_OK}};
  for (const SRow& row : rows) {
    CComPtr<IGraphicRoot> root;
    CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
    // An opaque path that is not white takes the first place, so that the path under test is no
    // longer a candidate for the white test.
    if (!row.first) Rect(tree, root, SRect(50, 50, 5, 5), SRgba{1, 2, 3, 255});
    // Each channel is the half 1.0, two bytes with the low one first. The value is therefore
    // opaque white, but the processor has to fail or pass by the format.
    const std::vector<std::uint8_t> bytes = row.alpha ? std::vector<std::uint8_t>{0, hf, 0, hf, 0, hf, 0, hf}
                                                      : std::vector<std::uint8_t>{0, hf, 0, hf, 0, hf};
    Rect(tree, root, SRect(0, 0, 5, 5), RawSolid(bytes, row.alpha ? withAlpha : without));
    CComPtr<IGraphicsTreeNavigator> out;
    EXPECT_EQ(Flatten(tree, out), row.expected) << row.name;
  }
}

// The root's transform, clip, page size and aliasing stay on the output root, while its opacity is
// worked into the colours of the children and set back to 1. Were the transform also put on the
// child, the shift of 30, 40 would count twice and place it at 60, 80.
TEST_F(OpacityFlatten, TheRootsAttributesApplyOnce) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  const CTransformT<double> place(1, 0, 0, 1, 30, 40);
  ASSERT_EQ(root->SetTransform(&place), S_OK);
  ASSERT_EQ(root->SetClip(ClipRect(SRect(0, 0, 8, 8))), S_OK);
  ASSERT_EQ(root->SetAliased(TRUE), S_OK);
  const SSize size{100, 200};
  ASSERT_EQ(root->SetPageSize(&size), S_OK);
  ASSERT_EQ(root->SetOpacity(0.5), S_OK);
  Rect(tree, root, SRect(0, 0, 10, 10), SRgba{0, 0, 255, 255});
  CComPtr<IGraphicsTreeNavigator> out = Flattened(tree);
  CComPtr<IGraphic> outRoot = RootOf(out);
  EXPECT_TRUE(SameMatrix(outRoot->GetTransform(), place));
  EXPECT_EQ(outRoot->GetOpacity(), 1.0);
  EXPECT_FALSE(outRoot->HasOpacityMask());
  EXPECT_TRUE(outRoot->HasClip());
  EXPECT_TRUE(outRoot->IsAliased());
  SSize outSize{};
  ASSERT_EQ(As<IGraphicRoot>(outRoot, IID_IGraphicRoot)->GetPageSize(&outSize), S_OK);
  EXPECT_EQ(outSize.Width, 100);
  EXPECT_EQ(outSize.Height, 200);
  const std::vector<CComPtr<IGraphic>> children = ChildrenOf(out, outRoot);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0]->GetOpacity(), 1.0);
  EXPECT_TRUE(children[0]->GetTransform().IsIdentity());  // in the root's own space
  // Blue at half over the white page.
  const std::vector<std::uint8_t> bytes = SolidBytes(children[0]);
  // At least three, since the stored format may or may not have an alpha byte; only the colour
  // bytes are read.
  ASSERT_GE(bytes.size(), 3u);
  // Red and green are 0.5 * 0 + 0.5 * 255 = 127.5, so rounding either way is accepted. Blue is 255
  // in both the path and the page and must come out exact.
  EXPECT_NEAR(bytes[0], 128, 1);
  EXPECT_NEAR(bytes[1], 128, 1);
  EXPECT_EQ(bytes[2], 255);
}

// Flattening still yields a tree with its root; only the content is gone, so callers need no
// special case for an invisible page.
TEST_F(OpacityFlatten, ARootAtOpacityZeroGivesNoChildren) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  ASSERT_EQ(root->SetOpacity(0), S_OK);
  Rect(tree, root, SRect(0, 0, 10, 10), SRgba{0, 0, 255, 255});
  CComPtr<IGraphicsTreeNavigator> out = Flattened(tree);
  EXPECT_EQ(NodeLines(Dump(out)), "root\n");
}

// Runs the same flattening through the provider, which takes the default profile, its URI and the
// colour cache from a property bag by name. The half opaque canvas leaves a single path directly
// under the root.
TEST_F(OpacityFlatten, TheProviderHandsOutTheFlatTree) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  Rect(tree, Canvas(tree, root, 0.5), SRect(0, 0, 10, 10), SRgba{255, 0, 0, 255});
  CComPtr<IPropertyMap> bag;
  ASSERT_EQ(CreatePropertyBag(&bag), S_OK);
  // The casts to IUnknown pick the variant's interface constructor. The cache goes through
  // IColorCache first, so that the IUnknown stored is the one of that interface.
  CComVariant profile(static_cast<IUnknown*>(defaultProfile.p)), uri(defaultUri),
      colorCache(static_cast<IUnknown*>(static_cast<IColorCache*>(cache.p)));
  ASSERT_EQ(bag->SetSharedValue(u"DefaultProfile", &profile), S_OK);
  ASSERT_EQ(bag->SetSharedValue(u"DefaultProfileURI", &uri), S_OK);
  ASSERT_EQ(bag->SetSharedValue(u"ColorCache", &colorCache), S_OK);
  CComPtr<IGraphicsTreeNavigator> out;
  ASSERT_EQ(provider->FlattenTransparency(tree, 7, bag, &out), S_OK);
  EXPECT_EQ(NodeLines(Dump(out)), "root\n  path\n");
  // A failing run writes nothing.
  CComPtr<IGraphicRoot> badRoot;
  CComPtr<IGraphicsTreeNavigator> bad = NewTree(&badRoot);
  Rect(bad, badRoot, SRect(0, 0, 10, 10), nullptr)->SetColor(MakeColor());
  // A plain pointer and not a CComPtr, because the marker is not a real object and must not be
  // released at the end of the scope.
  IGraphicsTreeNavigator* untouched = kUntouched;
  EXPECT_EQ(provider->FlattenTransparency(bad, 0, bag, &untouched), E_NOTIMPL);
  EXPECT_EQ(untouched, kUntouched);
}

// Whether point (x, y) of the root's space lies inside the node's clip
// (none: everywhere), by the clip's geometry under its transforms.
bool InsideClip(IGraphic* node, const CTransformT<double>& toRoot, double x, double y) {
  if (!node->HasClip()) return true;
  CComPtr<IDataPath> clip;
  EXPECT_EQ(node->GetClip(&clip), S_OK);
  CTransformT<double> m = clip->GetTransform();
  // The clip's own transform applies first, then the way to the root; the product is used to move
  // the geometry, so the point itself can stay in root space.
  m.Multiply(toRoot);
  CComPtr<IPointBuffer> g;
  EXPECT_EQ(clip->GetGeometry(&g), S_OK);
  CComPtr<IPointBuffer> moved;
  EXPECT_EQ(clip->GetTransformedGeometry(&m, &moved), S_OK);
  // Even-odd crossing test over the polygon's segments.
  void* points = nullptr;
  std::size_t size = 0, count = 0;
  EXPECT_EQ(moved->GetPoints(&points, &size, &count), S_OK);
  const std::uint8_t* types = nullptr;
  std::size_t typeCount = 0;
  EXPECT_EQ(moved->GetTypes(&types, &typeCount), S_OK);
  const bool isDouble = moved->GetPrecision() == PointPrecisionDouble;
  // Points may be stored as float or double. The index counts single numbers and not points, so a
  // point's y is at i + 1 and each segment with a point moves v on by 2.
  auto value = [&](std::size_t i) {
    return isDouble ? static_cast<const double*>(points)[i] : double(static_cast<const float*>(points)[i]);
  };
  bool inside = false;
  std::size_t v = 0;
  double startX = 0, startY = 0, lastX = 0, lastY = 0;
  auto edge = [&](double x0, double y0, double x1, double y1) {
    // Flips inside for each edge crossed by a ray going right from the point. For the square 0..10
    // and the point (5, 5), the edge at x = 10 flips it once and the edge at x = 0 does not, so
    // the point is inside. The first condition counts a shared corner once only and skips
    // horizontal edges, so y1 - y0 is never zero in the division.
    if ((y0 > y) != (y1 > y) && x < x0 + (y - y0) * (x1 - x0) / (y1 - y0)) inside = !inside;
  };
  for (std::size_t t = 0; t < typeCount; ++t) {
    const unsigned kind = types[t] & 0x3F & ~0x40u;
    if (kind == SegmentMove) {
      // A new figure closes the one before it. If that was closed already, last equals start and
      // this edge has no height, so it flips nothing.
      if (t > 0) edge(lastX, lastY, startX, startY);
      startX = lastX = value(v);
      startY = lastY = value(v + 1);
      v += 2;
    } else if (kind == SegmentLine) {
      edge(lastX, lastY, value(v), value(v + 1));
      lastX = value(v);
      lastY = value(v + 1);
      v += 2;
    } else if (kind == SegmentClose) {
      edge(lastX, lastY, startX, startY);
      lastX = startX;
      lastY = startY;
    }
  }
  // Closes the last figure in the same way, for a polygon that ends without a close segment.
  edge(lastX, lastY, startX, startY);
  return inside;
}

// Checks with random rotations, scales and shifts that the clip a path gets after leaving its
// canvas covers the same points of the page as the two input clips did together. The comparison is
// by membership of sampled points, so it does not depend on how the processor builds or orders the
// new polygon.
TEST_F(OpacityFlatten, RebasingKeepsWhatTheClipsCover) {
  // The fixed seed makes a failing round repeatable. All values come from this one generator, so
  // adding or moving a draw changes every round after it.
  std::mt19937 rng(1236);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_real_distribution<double> scale(0.5, 2);
  int sampled = 0;
  for (int round = 0; round < 120; ++round) {
    CComPtr<IGraphicRoot> root;
    CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
    const double angle = unit(rng) * 3;
    const double s = scale(rng);
    // A rotation by angle with the even scale s from 0.5 to 2, and a shift to between 30 and 70.
    // Such a matrix always has an inverse, so no round falls under the singular case.
    const CTransformT<double> canvasT(s * std::cos(angle), s * std::sin(angle), -s * std::sin(angle),
                                      s * std::cos(angle), 50 + unit(rng) * 20, 50 + unit(rng) * 20);
    CComPtr<IGraphicCanvas> canvas = Canvas(tree, root, 1, canvasT);
    const SRect canvasClip(unit(rng) * 20 - 10, unit(rng) * 20 - 10, 10 + scale(rng) * 10, 10 + scale(rng) * 10);
    ASSERT_EQ(canvas->SetClip(ClipRect(canvasClip)), S_OK);
    // Dark grey and opaque, so that neither the white test nor the transparency test can remove
    // the node.
    CComPtr<IGraphicPath> node = Rect(tree, canvas, SRect(-30, -30, 60, 60), SRgba{9, 9, 9, 255});
    const double a2 = unit(rng) * 3, s2 = scale(rng);
    const CTransformT<double> nodeT(s2 * std::cos(a2), s2 * std::sin(a2), -s2 * std::sin(a2), s2 * std::cos(a2),
                                    unit(rng) * 5, unit(rng) * 5);
    ASSERT_EQ(node->SetTransform(&nodeT), S_OK);
    // The clip starts between -15 and 5 and is 9 to 21 long, so it ends at 26 at most and stays
    // within the path's -30..30.
    const SRect nodeClip(unit(rng) * 10 - 5, unit(rng) * 10 - 5, 5 + scale(rng) * 8, 5 + scale(rng) * 8);
    // Every fourth round leaves the node without a clip, so that the canvas's clip has to be
    // handed down alone.
    const bool nodeClipped = round % 4 != 0;
    if (nodeClipped) { ASSERT_EQ(node->SetClip(ClipRect(nodeClip)), S_OK); }

    // The facts of the input, before the run changes its nodes.
    CComPtr<IGraphicPath> before = NewPath(SRect(0, 0, 1, 1));
    ASSERT_EQ(before->SetClip(ClipRect(canvasClip)), S_OK);
    CComPtr<IGraphicPath> beforeNode = NewPath(SRect(0, 0, 1, 1));
    if (nodeClipped) { ASSERT_EQ(beforeNode->SetClip(ClipRect(nodeClip)), S_OK); }
    CTransformT<double> nodeToRoot = nodeT;
    // The node's transform first, then the canvas's. The other order would rotate the node about
    // the wrong origin.
    nodeToRoot.Multiply(canvasT);

    CComPtr<IGraphicsTreeNavigator> out;
    ASSERT_EQ(Flatten(tree, out), S_OK);
    const std::vector<CComPtr<IGraphic>> children = ChildrenOf(out, RootOf(out));
    // No child at all is right when the two clips do not meet; the samples below then expect every
    // point to be outside.
    ASSERT_LE(children.size(), 1u);
    for (int k = 0; k < 20; ++k) {
      const double x = 50 + unit(rng) * 40, y = 50 + unit(rng) * 40;
      // Points near an edge are left out: they are where rounding decides.
      bool nearEdge = false;
      for (double dx : {-0.01, 0.01}) {
        for (double dy : {-0.01, 0.01}) {
          // If any of the four points 0.01 away diagonally gives another answer than the point
          // itself, an edge runs close by and the sample is skipped.
          const bool a = InsideClip(before, canvasT, x + dx, y + dy) &&
                         InsideClip(beforeNode, nodeToRoot, x + dx, y + dy);
          const bool b = InsideClip(before, canvasT, x, y) && InsideClip(beforeNode, nodeToRoot, x, y);
          nearEdge = nearEdge || a != b;
        }
      }
      if (nearEdge) continue;
      const bool expected = InsideClip(before, canvasT, x, y) && InsideClip(beforeNode, nodeToRoot, x, y);
      const bool got = !children.empty() && InsideClip(children[0], children[0]->GetTransform(), x, y);
      EXPECT_EQ(got, expected) << "round " << round << " point " << x << "," << y;
      ++sampled;
    }
    if (!children.empty()) { EXPECT_TRUE(SameMatrix(children[0]->GetTransform(), nodeToRoot)) << round; }
  }
  // Of 120 * 20 = 2400 points more than 1000 must have been compared, so the test cannot pass
  // because most samples were skipped.
  EXPECT_GT(sampled, 1000);
}

// Matrices at the limits must neither fail nor throw. Each is run with and without a clip on the
// canvas, while the path always has its own, so both ways of handing clips down are covered.
TEST_F(OpacityFlatten, ExtremeCanvasTransforms) {
  // Marks a row in which only the result code matters and the number of children is left open.
  constexpr std::size_t kAny = ~std::size_t{0};
  struct SRow {
    const char* name;
    CTransformT<double> transform;
    HRESULT expected;
    std::size_t children;
  } rows[] = {
      {"zero scale", CTransformT<double>(0, 0, 0, 0, 5, 5), S_OK, kAny},
      {"1e308 x 1e308", CTransformT<double>(1e308, 0, 0, 1e308, 0, 0), S_OK, 0},
  };
  for (const SRow& row : rows) {
    for (bool clipped : {false, true}) {
      CComPtr<IGraphicRoot> root;
      CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
      CComPtr<IGraphicCanvas> canvas = Canvas(tree, root, 1, row.transform);
      if (clipped) { ASSERT_EQ(canvas->SetClip(ClipRect(SRect(0, 0, 5, 5))), S_OK); }
      CComPtr<IGraphicPath> node = Rect(tree, canvas, SRect(0, 0, 10, 10), SRgba{1, 2, 3, 255});
      ASSERT_EQ(node->SetClip(ClipRect(SRect(1, 1, 3, 3))), S_OK);
      CComPtr<IGraphicsTreeNavigator> out;
      EXPECT_EQ(Flatten(tree, out), row.expected) << row.name << clipped;
      if (out && row.children != kAny) { EXPECT_EQ(ChildrenOf(out, RootOf(out)).size(), row.children) << row.name; }
    }
  }
}

}  // namespace
}  // namespace Korv::Testing
