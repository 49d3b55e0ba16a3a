// The tree walk: pixels against the geometry, aliasing, clips, masks, groups,
// the page entry point, memory targets, glyph runs and Abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "CGraphicT.h"
#include "CGraphicsTreeRenderer.h"
#include "CPropertyBag.h"
#include "CreateStrokeGenerator.h"
#include "IDataBrushImage.h"
#include "IDataBrushLinearGradient.h"
#include "IDataBrushVisual.h"
#include "IDataFont.h"
#include "IDataGlyph.h"
#include "IDataGradientStop.h"
#include "IDataGradientStops.h"
#include "IDataStroke.h"
#include "IGraphicGlyphs.h"
#include "ILockStream.h"
#include "IPageGraphics.h"
#include "RendererTestSupport.h"
#include "SGlyphIndex.h"
#include "atl/CComVariant.h"

namespace Korv::Testing {
namespace {

using Pixel = std::vector<std::uint8_t>;

// A node of a kind the walk does not know.
class COddNode final : public CGraphicT<IGraphic> {
 public:
  explicit COddNode(IGraphicsTreeFactory* factory) : CGraphicT<IGraphic>(factory) {}
  HRESULT GetBounds(IGraphicsTreeNavigator*, const CTransformT<double>*, BOOL, SRect* bounds,
                    BOOL* hasBounds) override {
    *bounds = SRect(0, 0, 1, 1);
    *hasBounds = TRUE;
    return S_OK;
  }
  EGraphicType GetType() override { return static_cast<EGraphicType>(7); }
  BOOL IsTranslucent() override { return FALSE; }
  HRESULT HasTranslucency(IGraphicsTreeNavigator*, BOOL* result) override {
    *result = FALSE;
    return S_OK;
  }
};

class GraphicsTreeRenderer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGraphicsTreeFactory(&factory), S_OK);
    tree = MakeTree(factory);
    ASSERT_EQ(CreateGraphicsTreeRenderer(&renderer), S_OK);
    black = SolidBrush(factory, 0, 0, 0);
  }

  CGraphicsTreeRenderer* Impl() const { return static_cast<CGraphicsTreeRenderer*>(renderer.p); }

  CComPtr<IBitmap> Draw(std::uint32_t w, std::uint32_t h, const SPixelFormat& format = Bgr24(), HRESULT hr = S_OK) {
    CComPtr<IBitmap> target = MakeBitmap(format, w, h);
    EXPECT_EQ(renderer->RenderTree(tree.nav, TRUE, target), hr);
    return target;
  }

  static SPixelFormat Bgr24() { return Predefined(EPredefinedPixelFormat::BGR24); }

  // The reference tree drawn by a renderer of its own, as the expected pixels.
  CComPtr<IBitmap> DrawApart(IGraphicsTreeNavigator* reference, std::uint32_t w, std::uint32_t h) {
    CComPtr<IGraphicsTreeRenderer> other;
    EXPECT_EQ(CreateGraphicsTreeRenderer(&other), S_OK);
    CComPtr<IBitmap> want = MakeBitmap(Bgr24(), w, h);
    EXPECT_EQ(other->RenderTree(reference, TRUE, want), S_OK);
    return want;
  }

  // The tree drawn twice by the fixture's renderer gives want's pixels both times.
  void ExpectTwoDrawsLike(IBitmap* want, std::uint32_t w, std::uint32_t h) {
    for (int draw = 0; draw < 2; ++draw) {
      CComPtr<IBitmap> got = Draw(w, h);
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) EXPECT_EQ(PixelAt(got, x, y), PixelAt(want, x, y)) << x << "," << y;
    }
  }

  CComPtr<IGraphicPath> Rect(double x, double y, double w, double h, IDataBrush* brush = nullptr) {
    return FillPath(factory, RectPath(factory, x, y, w, h), brush != nullptr ? brush : black.p);
  }

  void Stroke(IGraphicPath* path, IDataBrush* brush, double thickness) {
    CComPtr<IDataStroke> stroke;
    ASSERT_EQ(factory->CreateStroke(&stroke), S_OK);
    ASSERT_EQ(stroke->SetThickness(thickness), S_OK);
    ASSERT_EQ(stroke->SetFill(brush), S_OK);
    ASSERT_EQ(path->SetStroke(stroke), S_OK);
  }

  // Pixels of a region that are neither 0 nor 255 in channel 0.
  static int Intermediate(IBitmap* bitmap, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    int count = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) {
        const std::uint8_t v = ChannelAt(bitmap, x, y, 0);
        count += v != 0 && v != 255;
      }
    return count;
  }
  static int Inked(IBitmap* bitmap, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    int count = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) count += ChannelAt(bitmap, x, y, 0) < 255;
    return count;
  }

  CComPtr<IDataBrushLinearGradient> AlphaGradient(SPoint start, SPoint end, std::vector<std::pair<double, double>> stops) {
    CComPtr<IDataGradientStops> list;
    EXPECT_EQ(factory->CreateGradientStops(&list), S_OK);
    for (const auto& [offset, alpha] : stops) {
      CComPtr<IDataGradientStop> stop;
      EXPECT_EQ(factory->CreateGradientStop(&stop), S_OK);
      EXPECT_EQ(stop->SetOffset(offset), S_OK);
      CComPtr<CTestColor> color;
      color.Attach(new CTestColor(0, 0, 0, alpha));
      EXPECT_EQ(stop->SetColor(color), S_OK);
      EXPECT_EQ(list->AddStop(stop), S_OK);
    }
    CComPtr<IDataBrushLinearGradient> brush;
    EXPECT_EQ(factory->CreateLinearGradientBrush(&brush), S_OK);
    EXPECT_EQ(brush->SetGradientStops(list), S_OK);
    EXPECT_EQ(brush->SetStartPoint(&start), S_OK);
    EXPECT_EQ(brush->SetEndPoint(&end), S_OK);
    return brush;
  }

  CProviderScope provider;
  CComPtr<IGraphicsTreeFactory> factory;
  STree tree;
  CComPtr<IGraphicsTreeRenderer> renderer;
  CComPtr<IDataBrushSolid> black;
};

// The coverage sweep samples 16 x 16 per pixel and gives the top row of an
// integer-edged shape 240 of 255: that row is allowed 15 off.
TEST_F(GraphicsTreeRenderer, RectangleEdgesAgainstTheGeometry) {
  tree.Append(Rect(2, 2, 8, 8));
  tree.Append(Rect(12.5, 2, 3, 8));
  CComPtr<IBitmap> target = Draw(20, 12);
  for (std::uint32_t y = 1; y < 11; ++y) {
    for (std::uint32_t x = 0; x < 12; ++x) {
      const bool inside = x >= 2 && x < 10 && y >= 2 && y < 10;
      const Pixel p = PixelAt(target, x, y);
      for (std::size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(p[c], inside ? 0 : 255, inside && y == 2 ? 15 : 0) << x << "," << y;
    }
  }
  // Half-pixel edges: half coverage.
  for (std::uint32_t y = 3; y < 9; ++y) {
    EXPECT_NEAR(ChannelAt(target, 12, y, 1), 128, 1);
    EXPECT_EQ(ChannelAt(target, 13, y, 1), 0);
    EXPECT_NEAR(ChannelAt(target, 15, y, 1), 128, 1);
    EXPECT_EQ(ChannelAt(target, 16, y, 1), 255);
  }
}

// Paths of one colour share a paint within a draw; a colour changed after
// the draw is drawn in its new value by the next.
TEST_F(GraphicsTreeRenderer, AColourChangedBetweenDrawsIsDrawnAnew) {
  CComPtr<CTestColor> color;
  CComPtr<IDataBrushSolid> brush = SolidBrush(factory, 1, 0, 0, 1, &color);
  CComPtr<IDataBrushSolid> other;
  ASSERT_EQ(factory->CreateSolidBrush(&other), S_OK);
  ASSERT_EQ(other->SetColor(color), S_OK);
  tree.Append(Rect(0, 0, 4, 4, brush));
  tree.Append(Rect(4, 0, 4, 4, black));
  tree.Append(Rect(8, 0, 4, 4, other));
  struct SDraw {
    double rgb[3];
    Pixel expected;
  } draws[] = {{{1, 0, 0}, {0, 0, 255}}, {{0, 1, 0}, {0, 255, 0}}, {{0, 0, 1}, {255, 0, 0}}};
  for (const SDraw& draw : draws) {
    color->Set(draw.rgb[0], draw.rgb[1], draw.rgb[2], 1);
    CComPtr<IBitmap> target = Draw(12, 4);
    EXPECT_EQ(PixelAt(target, 1, 2), draw.expected);
    EXPECT_EQ(PixelAt(target, 5, 2), (Pixel{0, 0, 0}));
    EXPECT_EQ(PixelAt(target, 9, 2), draw.expected);
  }
}

// Fills holding a colour alone share one solid brush from object to object;
// each object must be drawn exactly as with a brush of its own, whatever the
// objects before it held (other colours, a translucent transformed brush, the
// same colour) and across draws.
TEST_F(GraphicsTreeRenderer, ColourFillsAreDrawnAsWithABrushOfTheirOwn) {
  struct SObject {
    double rgba[4];
    bool brushOfItsOwn;  // the colour set as a brush with opacity 0.5 and a transform
  };
  const std::vector<SObject> objects = {
      {{1, 0, 0, 1}, false}, {{0, 0, 1, 1}, true},     {{0, 1, 0, 1}, false}, {{0, 1, 0, 1}, false},
      {{1, 0, 0, 0.5}, false}, {{0, 0, 0, 1}, false}, {{1, 1, 0, 1}, true},     {{0, 1, 1, 1}, false}};
  STree reference = MakeTree(factory);
  for (int i = 0; i < static_cast<int>(objects.size()); ++i) {
    const SObject& o = objects[static_cast<std::size_t>(i)];
    const double x = 3.0 * i;
    CComPtr<IDataBrushSolid> own = SolidBrush(factory, o.rgba[0], o.rgba[1], o.rgba[2], o.rgba[3]);
    if (o.brushOfItsOwn) {
      ASSERT_EQ(own->SetOpacity(0.5), S_OK);
      const CTransformT<double> shift(2, 0, 0, 2, 5, 5);
      ASSERT_EQ(own->SetTransform(&shift), S_OK);
      tree.Append(Rect(x, 0, 4, 4, own));
    } else {
      CComPtr<IGraphicPath> path = FillPath(factory, RectPath(factory, x, 0, 4, 4), nullptr);
      CComPtr<IColorMatchedColor> color;
      ASSERT_EQ(own->GetColor(&color), S_OK);
      ASSERT_EQ(path->SetColor(color), S_OK);
      tree.Append(path);
    }
    reference.Append(FillPath(factory, RectPath(factory, x, 0, 4, 4), own));
  }
  const std::uint32_t width = 3 * static_cast<std::uint32_t>(objects.size()) + 1;
  ExpectTwoDrawsLike(DrawApart(reference.nav, width, 4), width, 4);
}

// A run of fills of one colour sets their brush and paint once; whatever sets
// the main fill's brush in between (a stroke, a gradient, a brush of its own,
// another colour) must leave the next fill of the colour drawn in it.
TEST_F(GraphicsTreeRenderer, RunsOfOneColourAreDrawnAsWithBrushesOfTheirOwn) {
  enum EKind { kColour, kColourStroked, kOwnBrush, kGradient };
  struct SObject {
    EKind kind;
    int colour;  // index into rgb
  };
  const double rgb[3][3] = {{1, 0, 0}, {0, 0.5, 0}, {1, 1, 0}};
  const std::vector<SObject> objects = {
      {kColour, 0}, {kColour, 0},   {kColourStroked, 0}, {kColour, 0}, {kGradient, 0}, {kColour, 0},
      {kColour, 1}, {kColour, 0},   {kOwnBrush, 0},      {kColour, 0}, {kColour, 2},   {kColourStroked, 2},
      {kColour, 2}, {kOwnBrush, 2}, {kColour, 2}};
  // One colour object per colour, as a page's fills of one colour share it.
  CComPtr<CTestColor> colours[3];
  CComPtr<IDataBrushSolid> brushes[3];
  for (int k = 0; k < 3; ++k) brushes[k] = SolidBrush(factory, rgb[k][0], rgb[k][1], rgb[k][2], 1, &colours[k]);
  CComPtr<IDataBrushSolid> blue = SolidBrush(factory, 0, 0, 1);
  CComPtr<IDataBrushLinearGradient> gradient = AlphaGradient(SPoint{0, 0}, SPoint{40, 0}, {{0, 1}, {1, 0.25}});
  STree reference = MakeTree(factory);
  for (int i = 0; i < static_cast<int>(objects.size()); ++i) {
    const SObject& o = objects[static_cast<std::size_t>(i)];
    const double x = 3.0 * i + 1;
    const double* c = rgb[o.colour];
    CComPtr<IDataBrushSolid> own = SolidBrush(factory, c[0], c[1], c[2]);
    CComPtr<IGraphicPath> path;
    CComPtr<IGraphicPath> want;
    if (o.kind == kGradient) {
      path = Rect(x, 1, 4, 4, gradient);
      want = Rect(x, 1, 4, 4, gradient);
    } else if (o.kind == kOwnBrush) {
      path = Rect(x, 1, 4, 4, own);
      want = Rect(x, 1, 4, 4, own);
    } else {
      path = FillPath(factory, RectPath(factory, x, 1, 4, 4), nullptr);
      ASSERT_EQ(path->SetColor(colours[o.colour]), S_OK);
      want = Rect(x, 1, 4, 4, brushes[o.colour]);
      if (o.kind == kColourStroked) {
        Stroke(path, blue, 2);
        Stroke(want, blue, 2);
      }
    }
    tree.Append(path);
    reference.Append(want);
  }
  const std::uint32_t width = 3 * static_cast<std::uint32_t>(objects.size()) + 3;
  CComPtr<IBitmap> want = DrawApart(reference.nav, width, 6);
  // The fills and strokes show where they should: red, green and yellow
  // fills, a blue stroke edge over the red fill before it.
  EXPECT_EQ(PixelAt(want, 3, 3), (Pixel{0, 0, 255}));
  EXPECT_EQ(PixelAt(want, 3 * 6 + 3, 3), (Pixel{0, 128, 0}));
  EXPECT_EQ(PixelAt(want, 3 * 10 + 2, 3), (Pixel{0, 255, 255}));
  EXPECT_EQ(PixelAt(want, 3 * 2, 3), (Pixel{255, 0, 0}));
  ExpectTwoDrawsLike(want, width, 6);
}

// A stroke holding a colour alone is drawn with the renderer's solid brush of
// that colour: it must draw as a stroke with a brush of its own of the colour,
// whether the fill before it (of the same path or not) is of the same colour,
// another colour or none, and whatever its opacity.
TEST_F(GraphicsTreeRenderer, ColourStrokesDrawAsStrokesWithBrushesOfTheirOwn) {
  struct SObject {
    int fill;    // index into rgb, or -1 for none
    int stroke;  // index into rgb
    double thickness;
  };
  const double rgb[3][4] = {{1, 0, 0, 1}, {0, 0.5, 0, 1}, {0, 0, 1, 0.5}};
  const std::vector<SObject> objects = {{0, 0, 2},  {-1, 0, 1}, {1, 0, 2}, {-1, 1, 3}, {1, 1, 1},
                                        {2, 2, 2},  {-1, 2, 1}, {0, 2, 3}, {-1, 0, 2}, {0, 1, 1}};
  CComPtr<CTestColor> colours[3];
  CComPtr<IDataBrushSolid> brushes[3];
  for (int k = 0; k < 3; ++k)
    brushes[k] = SolidBrush(factory, rgb[k][0], rgb[k][1], rgb[k][2], rgb[k][3], &colours[k]);
  STree reference = MakeTree(factory);
  for (int i = 0; i < static_cast<int>(objects.size()); ++i) {
    const SObject& o = objects[static_cast<std::size_t>(i)];
    const double x = 6.0 * i + 2;
    CComPtr<IGraphicPath> path = FillPath(factory, RectPath(factory, x, 2, 3, 4), nullptr);
    CComPtr<IGraphicPath> want = FillPath(factory, RectPath(factory, x, 2, 3, 4), nullptr);
    if (o.fill >= 0) {
      ASSERT_EQ(path->SetColor(colours[o.fill]), S_OK);
      ASSERT_EQ(want->SetFill(brushes[o.fill]), S_OK);
    }
    CComPtr<IDataStroke> stroke;
    ASSERT_EQ(factory->CreateStroke(&stroke), S_OK);
    ASSERT_EQ(stroke->SetThickness(o.thickness), S_OK);
    ASSERT_EQ(stroke->SetColor(colours[o.stroke]), S_OK);
    ASSERT_EQ(path->SetStroke(stroke), S_OK);
    Stroke(want, brushes[o.stroke], o.thickness);
    tree.Append(path);
    reference.Append(want);
  }
  const std::uint32_t width = 6 * static_cast<std::uint32_t>(objects.size()) + 4;
  CComPtr<IBitmap> want = DrawApart(reference.nav, width, 9);
  // The strokes show: the red edge of the first, the green of the fourth.
  EXPECT_EQ(PixelAt(want, 2, 4), (Pixel{0, 0, 255}));
  EXPECT_EQ(PixelAt(want, 6 * 3 + 2, 4), (Pixel{0, 128, 0}));
  ExpectTwoDrawsLike(want, width, 9);
}

// With the real tree provider, a root holding only paths is drawn without
// copying its structure; what is drawn must be what the bounded copy draws,
// which the same paths under a plain canvas still take: objects meeting the
// target (touching counts) are kept, objects beyond any edge are left out,
// and the root gives its transform only, not its opacity or clip.
TEST_F(GraphicsTreeRenderer, PathsUnderTheRootAreCulledAsTheBoundedCopyCullsThem) {
  {
    const CreateGraphicTreeProviderFunction previous = g_createGraphicTreeProvider;
    g_createGraphicTreeProvider = &CreateGraphicTreeProvider;
    renderer.Release();
    const HRESULT made = CreateGraphicsTreeRenderer(&renderer);
    g_createGraphicTreeProvider = previous;
    ASSERT_EQ(made, S_OK);
  }
  struct SCase {
    const char* name;
    CTransformT<double> rootTransform;
    double rootOpacity;
    bool rootClip;
    std::vector<SRect> rects;
    bool inkedAtFullOpacity = false;
    // The paths' own transforms, in turn (none when empty): runs of one
    // transform and changes between them.
    std::vector<CTransformT<double>> transforms = {};
  };
  const CTransformT<double> shift(1, 0, 0, 1, 0.5, 0.25);
  const CTransformT<double> scale(0.5, 0, 0, 0.75, 1, 1);
  const std::vector<SRect> mixed = {{2, 2, 3, 3},  {-5, 1, 3, 3}, {13, 1, 2, 2}, {1, -4, 2, 2}, {1, 9, 2, 2},
                                    {10, 6, 4, 4}, {12, 0, 2, 2}, {-2, 3, 2, 2}, {6.5, 1, 1, 6}};
  const SCase cases[] = {
      {"mixed", {}, 1.0, false, mixed, true},
      {"root transform", CTransformT<double>(1, 0, 0, 1, -3, 2), 1.0, false, mixed},
      {"root opacity and clip are not drawn", {}, 0.25, true, mixed, true},
      {"nothing meets the target", {}, 1.0, false, {{-5, 1, 3, 3}, {13, 1, 2, 2}, {1, 9, 2, 2}}},
      {"nothing at all", {}, 1.0, false, {}},
      {"paths with transforms of their own", {}, 1.0, false, mixed, false, {shift, shift, scale, scale, shift, {}, shift}},
      {"paths with transforms of their own under the root's", CTransformT<double>(1, 0, 0, 1, -3, 2), 1.0, false, mixed,
       false, {scale, scale, scale, shift, {}, {}, scale}},
  };
  const auto pixels = [](IBitmap* bitmap) {
    std::vector<Pixel> all;
    for (std::uint32_t y = 0; y < 8; ++y)
      for (std::uint32_t x = 0; x < 12; ++x) all.push_back(PixelAt(bitmap, x, y));
    return all;
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CComPtr<IGraphicPath>> paths;
    for (const SRect& r : c.rects) paths.push_back(Rect(r.X, r.Y, r.Width, r.Height));
    for (std::size_t i = 0; i < paths.size() && !c.transforms.empty(); ++i)
      ASSERT_EQ(paths[i]->SetTransform(&c.transforms[i % c.transforms.size()]), S_OK);
    // One translucent fill and stroke among them: drawn as a group of its own.
    CComPtr<IGraphicPath> grouped = Rect(3, 5, 4, 2);
    Stroke(grouped, black, 1);
    ASSERT_EQ(grouped->SetOpacity(0.5), S_OK);
    paths.push_back(grouped);
    CComPtr<IBitmap> results[2];
    for (int wrapped = 0; wrapped < 2; ++wrapped) {
      tree = MakeTree(factory);
      ASSERT_EQ(tree.root->SetTransform(&c.rootTransform), S_OK);
      ASSERT_EQ(tree.root->SetOpacity(c.rootOpacity), S_OK);
      if (c.rootClip) { ASSERT_EQ(tree.root->SetClip(RectPath(factory, 0, 0, 2, 2)), S_OK); }
      IGraphic* parent = tree.root;
      CComPtr<IGraphicCanvas> canvas;
      if (wrapped != 0) {
        canvas = Canvas(factory);
        tree.Append(canvas);
        parent = canvas;
      }
      for (IGraphicPath* path : paths) tree.Append(parent, path);
      results[wrapped] = Draw(12, 8);
    }
    EXPECT_EQ(pixels(results[0]), pixels(results[1]));
    if (c.inkedAtFullOpacity) {
      EXPECT_EQ(PixelAt(results[0], 3, 3), (Pixel{0, 0, 0})) << "drawn at full opacity, unclipped";
      EXPECT_EQ(PixelAt(results[0], 11, 7), (Pixel{0, 0, 0})) << "partly outside";
    }
  }
}

TEST_F(GraphicsTreeRenderer, TranslucentFillAndStrokeAreOneGroup) {
  CComPtr<IGraphicPath> path = Rect(4, 4, 12, 12, SolidBrush(factory, 1, 0, 0));
  Stroke(path, SolidBrush(factory, 0, 0, 1), 2);
  ASSERT_EQ(path->SetOpacity(0.5), S_OK);
  tree.Append(path);
  CComPtr<IBitmap> target = Draw(20, 20);
  // Fill only: half red over white.
  const Pixel fill = PixelAt(target, 10, 10);
  EXPECT_NEAR(fill[0], 127, 2);
  EXPECT_NEAR(fill[1], 127, 2);
  EXPECT_NEAR(fill[2], 255, 2);
  // The stroke over the fill: half blue, no red under it.
  const Pixel stroke = PixelAt(target, 4, 10);
  EXPECT_NEAR(stroke[0], 255, 2);
  EXPECT_NEAR(stroke[1], 127, 2);
  EXPECT_NEAR(stroke[2], 127, 2);
  EXPECT_EQ(PixelAt(target, 1, 1), (Pixel{255, 255, 255}));
}

TEST_F(GraphicsTreeRenderer, TranslucentStrokeOnlyIsDrawnDirectly) {
  SPluginLog log;
  CComPtr<CRecordingPluginFactory> plugins;
  plugins.Attach(new CRecordingPluginFactory(&log));
  ASSERT_EQ(renderer->SetBlenderPluginFactory(plugins), S_OK);
  CComPtr<IGraphicPath> path = FillPath(factory, RectPath(factory, 4, 4, 12, 12), nullptr);
  Stroke(path, SolidBrush(factory, 0, 0, 1), 2);
  ASSERT_EQ(path->SetOpacity(0.5), S_OK);
  tree.Append(path);
  CComPtr<IBitmap> target = Draw(20, 20);
  EXPECT_EQ(log.createdOptions, (std::vector<std::uint32_t>{0})) << "no group, no sub-renderer";
  EXPECT_TRUE(log.layerOpacities.empty());
  const Pixel stroke = PixelAt(target, 4, 10);
  EXPECT_NEAR(stroke[0], 255, 2);
  EXPECT_NEAR(stroke[2], 127, 2);
  EXPECT_EQ(PixelAt(target, 10, 10), (Pixel{255, 255, 255}));
}

TEST_F(GraphicsTreeRenderer, AliasedCanvasAndItsSiblings) {
  CComPtr<IGraphicCanvas> aliased = Canvas(factory);
  ASSERT_EQ(aliased->SetEdgeModeAliased(TRUE), S_OK);
  CComPtr<IGraphicCanvas> inner = Canvas(factory);  // default edge mode
  tree.Append(aliased);
  const auto triangle = [&](double x, double y) {
    return FillPath(factory, DataPath(factory, PolygonGeometry(factory, {x, y, x + 7, y + 2, x + 1, y + 6.3})),
                    black);
  };
  tree.Append(aliased, triangle(0.3, 1.2));
  tree.Append(aliased, inner);
  tree.Append(inner, triangle(8.3, 1.2));
  tree.Append(triangle(0.3, 9.2));  // after the aliased canvas
  CComPtr<IBitmap> target = Draw(16, 16);
  EXPECT_GT(Inked(target, 0, 0, 8, 8), 5);
  EXPECT_EQ(Intermediate(target, 0, 0, 8, 8), 0) << "aliased: only 0 or full coverage";
  EXPECT_GT(Inked(target, 8, 0, 16, 8), 5);
  EXPECT_EQ(Intermediate(target, 8, 0, 16, 8), 0) << "a default canvas inside stays aliased";
  EXPECT_GT(Intermediate(target, 0, 8, 8, 16), 2) << "the later sibling is anti-aliased again";
}

TEST_F(GraphicsTreeRenderer, HairlinesOnlyWhenAliased) {
  CComPtr<IPointBuffer> line;
  ASSERT_EQ(factory->CreatePointBuffer(PointPrecisionDouble, &line), S_OK);
  const double a[2] = {1.3, 1.4}, b[2] = {14.6, 9.7};
  ASSERT_EQ(line->AddSegment(a, sizeof(a), 2, SegmentMove), S_OK);
  ASSERT_EQ(line->AddSegment(b, sizeof(b), 2, SegmentLine), S_OK);
  CComPtr<IGraphicPath> path = FillPath(factory, DataPath(factory, line), nullptr);
  Stroke(path, black, 0.05);
  tree.Append(path);
  CComPtr<IBitmap> smooth = Draw(16, 12);
  int darkest = 255;
  for (std::uint32_t y = 0; y < 12; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) darkest = std::min<int>(darkest, ChannelAt(smooth, x, y, 0));
  EXPECT_GT(darkest, 200) << "option 0: a thin outline, never a hairline";
  ASSERT_EQ(renderer->SetAliasing(1), S_OK);
  CComPtr<IBitmap> hair = Draw(16, 12);
  EXPECT_EQ(ChannelAt(hair, 1, 1, 0), 0);
  EXPECT_EQ(ChannelAt(hair, 8, 5, 0), 0);
  EXPECT_EQ(Intermediate(hair, 0, 0, 16, 12), 0);
  EXPECT_GE(Inked(hair, 0, 0, 16, 12), 13) << "one pixel per column at least";
}

TEST_F(GraphicsTreeRenderer, ClipsOutsideTheTargetAndSharedClips) {
  CComPtr<IGraphicCanvas> away = Canvas(factory);
  ASSERT_EQ(away->SetClip(RectPath(factory, 100, 100, 5, 5)), S_OK);
  tree.Append(away);
  tree.Append(away, Rect(0, 0, 10, 10));
  CComPtr<IDataPath> shared = RectPath(factory, 2, 2, 4, 4);
  CComPtr<IGraphicPath> first = Rect(1, 1, 3, 3);
  CComPtr<IGraphicPath> second = Rect(4, 4, 4, 4);
  ASSERT_EQ(first->SetClip(shared), S_OK);
  ASSERT_EQ(second->SetClip(shared), S_OK);
  tree.Append(first);
  tree.Append(second);
  CComPtr<IBitmap> target = Draw(12, 12);
  const std::uint64_t afterFirst = Impl()->GetClipRasterCount();
  EXPECT_EQ(afterFirst, 2u) << "the far clip, then the shared one once";
  EXPECT_EQ(PixelAt(target, 0, 8), (Pixel{255, 255, 255})) << "the far clip hides its canvas";
  EXPECT_EQ(PixelAt(target, 3, 3), (Pixel{0, 0, 0}));
  EXPECT_EQ(PixelAt(target, 5, 5), (Pixel{0, 0, 0}));
  EXPECT_EQ(PixelAt(target, 1, 1), (Pixel{255, 255, 255})) << "outside the clip";
  EXPECT_EQ(PixelAt(target, 7, 7), (Pixel{255, 255, 255}));
  // A second render rasterises the far clip again (another clip came between)
  // and keeps the shared one's cache from one node to the next.
  Draw(12, 12);
  EXPECT_EQ(Impl()->GetClipRasterCount(), afterFirst + 2);
  ASSERT_EQ(renderer->Reset(), S_OK);
  tree.nav->RemoveChild(tree.root, away);
  Draw(12, 12);
  EXPECT_EQ(Impl()->GetClipRasterCount(), afterFirst + 3) << "after Reset the shared clip is drawn again";
  Draw(12, 12);
  EXPECT_EQ(Impl()->GetClipRasterCount(), afterFirst + 3) << "and then kept across renders";
}

// A new target size re-makes the clip mask, so the clip is drawn again even
// though it is the same object under the same transform.
TEST_F(GraphicsTreeRenderer, NewTargetSizeDrawsTheClipAgain) {
  CComPtr<IGraphicPath> clipped = Rect(1, 1, 6, 6);
  ASSERT_EQ(clipped->SetClip(RectPath(factory, 2, 2, 3, 3)), S_OK);
  tree.Append(clipped);
  Draw(8, 8);
  CComPtr<IBitmap> bigger = Draw(10, 10);
  EXPECT_EQ(Impl()->GetClipRasterCount(), 2u);
  EXPECT_EQ(ChannelAt(bigger, 3, 3, 0), 0);
  EXPECT_EQ(ChannelAt(bigger, 6, 6, 0), 255);
}

// The walk hands a hairline of no area (a horizontal line) to the rasterizer
// only when something with area was drawn before it: the used area of the
// context is empty otherwise.
TEST_F(GraphicsTreeRenderer, HorizontalHairline) {
  CComPtr<IPointBuffer> line;
  ASSERT_EQ(factory->CreatePointBuffer(PointPrecisionDouble, &line), S_OK);
  const double a[2] = {1, 3.5}, b[2] = {9, 3.5};
  ASSERT_EQ(line->AddSegment(a, sizeof(a), 2, SegmentMove), S_OK);
  ASSERT_EQ(line->AddSegment(b, sizeof(b), 2, SegmentLine), S_OK);
  CComPtr<IGraphicPath> path = FillPath(factory, DataPath(factory, line), nullptr);
  Stroke(path, black, 0.05);
  tree.Append(path);
  ASSERT_EQ(renderer->SetAliasing(1), S_OK);
  CComPtr<IBitmap> alone = Draw(12, 8);
  EXPECT_EQ(Inked(alone, 0, 0, 12, 8), 0);
  tree.nav->InsertChild(tree.root, path, Rect(10, 6, 1, 1));
  CComPtr<IBitmap> after = Draw(12, 8);
  EXPECT_GE(Inked(after, 0, 0, 10, 8), 8);
}

TEST_F(GraphicsTreeRenderer, LeftEdgeGroupAndPremultipliedComposite) {
  SPluginLog log;
  CComPtr<CRecordingPluginFactory> plugins;
  plugins.Attach(new CRecordingPluginFactory(&log));
  ASSERT_EQ(renderer->SetBlenderPluginFactory(plugins), S_OK);
  CComPtr<IGraphicCanvas> canvas = Canvas(factory);
  ASSERT_EQ(canvas->SetOpacity(0.5), S_OK);
  tree.Append(canvas);
  tree.Append(canvas, Rect(-10.5, 2, 30.75, 6, SolidBrush(factory, 1, 0, 0)));
  CComPtr<IBitmap> target = Draw(40, 10);
  ASSERT_EQ(log.layerSources.size(), 1u);
  EXPECT_EQ(log.layerSources[0].width, 21u);
  EXPECT_EQ(log.layerDestinations[0].x, 0);
  EXPECT_EQ(log.layerDestinations[0].y, 2);
  EXPECT_EQ(log.layerOpacities[0], 127);
  // BGR24 target: a BGRA group composited as premultiplied colour.
  const Pixel half = PixelAt(target, 5, 5);
  EXPECT_NEAR(half[0], 127, 2);
  EXPECT_NEAR(half[1], 127, 2);
  EXPECT_NEAR(half[2], 255, 2);
  EXPECT_EQ(PixelAt(target, 25, 5), (Pixel{255, 255, 255}));
}

TEST_F(GraphicsTreeRenderer, ClipAndMaskBothApply) {
  CComPtr<IGraphicCanvas> canvas = Canvas(factory);
  ASSERT_EQ(canvas->SetClip(RectPath(factory, 0, 4, 16, 8)), S_OK);
  // Opaque left of x 8, transparent right of it.
  ASSERT_EQ(canvas->SetOpacityMask(AlphaGradient(SPoint(0, 0), SPoint(16, 0), {{0, 1}, {0.5, 1}, {0.5, 0}, {1, 0}})),
            S_OK);
  tree.Append(canvas);
  tree.Append(canvas, Rect(0, 0, 16, 16));
  tree.Append(canvas, Rect(1, 1, 1, 1));  // a second child: the canvas is drawn as a group
  CComPtr<IBitmap> target = Draw(16, 16);
  for (std::uint32_t y : {1u, 5u, 10u, 14u}) {
    for (std::uint32_t x : {2u, 6u, 10u, 14u}) {
      const bool shown = x < 8 && y >= 4 && y < 12;
      EXPECT_EQ(ChannelAt(target, x, y, 0), shown ? 0 : 255) << x << "," << y;
    }
  }
}

// A visual brush as opacity mask: an opaque rectangle over the left half of
// its viewport keeps the left half of the masked fill and clears the right
// half. The mask is drawn into the alpha-only mask target, whose tile blend
// handler is the Alpha8 one.
TEST_F(GraphicsTreeRenderer, VisualBrushAsOpacityMask) {
  STree visual = MakeTree(factory);
  visual.Append(FillPath(factory, RectPath(factory, 0, 0, 10, 20), SolidBrush(factory, 0, 0, 1)));
  CComPtr<IDataBrushVisual> mask;
  ASSERT_EQ(factory->CreateVisualBrush(&mask), S_OK);
  const SRect box(0, 0, 20, 20);
  const SRect port(0, 0, 16, 16);
  ASSERT_EQ(mask->SetViewbox(&box), S_OK);
  ASSERT_EQ(mask->SetViewport(&port), S_OK);
  ASSERT_EQ(mask->SetVisual(visual.nav), S_OK);
  CComPtr<IGraphicPath> path = Rect(0, 0, 16, 16);
  ASSERT_EQ(path->SetOpacityMask(mask), S_OK);
  tree.Append(path);
  CComPtr<IBitmap> target = Draw(16, 16);
  for (std::uint32_t y = 1; y < 15; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      if (x >= 6 && x < 10) continue;  // two pixels either side of the seam
      EXPECT_EQ(ChannelAt(target, x, y, 0), x < 8 ? 0 : 255) << x << "," << y;
    }
  }
}

// A tiled visual brush under a 0.9 scale, set up like a line of glyphs 102
// units wide and 8 high: the tile is 92 x 7 pixels, so a tile pixel spans
// 0.9 / (92 / 102) device pixels across, and the tiles repeat every 91.8
// device pixels from the path's origin. A black bar one device pixel wide in
// the visual lands in tile column 9 (98 %) and 10 (2 %); the image sampler
// then spreads it with its tent of one tile pixel's radius centred half a
// tile pixel left of each device pixel's centre, so the bar, sharp when
// filled directly, shows as two partly inked columns in every tile copy.
TEST_F(GraphicsTreeRenderer, TiledVisualBrushPlacesAndSpreadsItsTiles) {
  STree visual = MakeTree(factory);
  visual.Append(FillPath(factory, RectPath(factory, 10, -8, 1.0 / 0.9, 8), black));
  CComPtr<IDataBrushVisual> brush;
  ASSERT_EQ(factory->CreateVisualBrush(&brush), S_OK);
  const SRect box(0, -8, 102, 8);
  const SRect port(0, 0, 102, 8);
  ASSERT_EQ(brush->SetViewbox(&box), S_OK);
  ASSERT_EQ(brush->SetViewport(&port), S_OK);
  ASSERT_EQ(brush->SetTileMode(ETileMode::Tile), S_OK);
  ASSERT_EQ(brush->SetVisual(visual.nav), S_OK);
  CComPtr<IGraphicPath> path = Rect(0, 0, 204, 16, brush);
  const CTransformT<double> place(0.9, 0, 0, 0.9, 6, 4);
  ASSERT_EQ(path->SetTransform(&place), S_OK);
  tree.Append(path);
  CComPtr<IBitmap> target = Draw(200, 20);

  const double across = 0.9 / (92.0 / 102.0);  // device pixels per tile pixel
  const double bar0 = 10 * 92.0 / 102.0;        // the bar's left edge in tile pixels
  auto ink = [&](double column) {  // share of tile column `column` the bar covers
    const double k = std::fmod(column, 92.0);
    return std::max(0.0, std::min(k + 1, bar0 + 92.0 / 102.0 / 0.9) - std::max(k, bar0));
  };
  int checked = 0;
  for (std::uint32_t x = 8; x < 190; ++x) {
    const double centre = (x + 0.5 - 6) / across - 0.5;
    double expected = 0;
    for (int k = static_cast<int>(std::floor(centre)) - 1; k <= static_cast<int>(std::floor(centre)) + 1; ++k)
      expected += ink(k) * std::max(0.0, 1.0 - std::fabs(k + 0.5 - centre));
    for (std::uint32_t y : {7u, 10u, 13u}) {
      // The model tent has radius 1; the sampler's is 257/256 tile pixels
      // with table weights, a few steps off. A column's shift costs > 100.
      EXPECT_NEAR(ChannelAt(target, x, y, 1), 255.0 * (1.0 - expected), 8.0) << x << "," << y;
    }
    if (expected > 0.2) ++checked;
  }
  EXPECT_EQ(checked, 4) << "two spread columns in each of two tile copies";
  EXPECT_NEAR(ChannelAt(target, 15, 10, 1), 255 * 0.48, 8);
  EXPECT_NEAR(ChannelAt(target, 16, 10, 1), 255 * 0.52, 8);
}

// A fill+stroke path at 0.5 with a render transform and a gradient mask:
// the mask lies where the path lies.
TEST_F(GraphicsTreeRenderer, MaskOfATranslucentStrokedPathFollowsThePath) {
  CComPtr<IGraphicPath> path = Rect(0, 2, 50, 12);
  Stroke(path, black, 1);
  ASSERT_EQ(path->SetOpacity(0.5), S_OK);
  const CTransformT<double> move(1, 0, 0, 1, 100, 0);
  ASSERT_EQ(path->SetTransform(&move), S_OK);
  ASSERT_EQ(path->SetOpacityMask(AlphaGradient(SPoint(0, 0), SPoint(50, 0), {{0, 1}, {1, 0}})), S_OK);
  tree.Append(path);
  CComPtr<IBitmap> target = Draw(160, 16);
  for (int u : {5, 15, 25, 35, 45}) {
    const double alpha = 1.0 - (u + 0.5) / 50.0;
    const double expected = 255.0 * (1.0 - 0.5 * alpha);
    EXPECT_NEAR(ChannelAt(target, 100 + u, 8, 1), expected, 3) << "u " << u;
  }
  EXPECT_EQ(ChannelAt(target, 50, 8, 1), 255) << "nothing where the untransformed path would be";
}

TEST_F(GraphicsTreeRenderer, ClearingAndMemoryTargets) {
  CComPtr<IBitmap> white = Draw(3, 3);
  EXPECT_EQ(PixelAt(white, 1, 1), (Pixel{255, 255, 255}));
  CComPtr<IBitmap> clear = MakeBitmap(Predefined(EPredefinedPixelFormat::BGRA32), 3, 3, Pixel{9, 9, 9, 9});
  CComPtr<IBitmapEx> ex;
  ASSERT_EQ(clear->QueryInterface(IID_IBitmapEx, reinterpret_cast<void**>(&ex)), S_OK);
  ASSERT_EQ(ex->MarkPremultiplied(), S_OK);
  // The rasterizer draws into no premultiplied four-channel target; its
  // refusal is the render's, and the clear value itself is a PixelColor case.
  EXPECT_EQ(renderer->RenderTree(tree.nav, TRUE, clear), E_INVALIDARG);
  EXPECT_EQ(PixelAt(clear, 1, 1), (Pixel{9, 9, 9, 9}));
  CComPtr<IBitmap> kept = MakeBitmap(Bgr24(), 3, 3, Pixel{1, 2, 3});
  ASSERT_EQ(renderer->RenderTree(tree.nav, FALSE, kept), S_OK);
  EXPECT_EQ(PixelAt(kept, 1, 1), (Pixel{1, 2, 3}));
  EXPECT_EQ(renderer->RenderTree(nullptr, FALSE, kept), E_POINTER);
  EXPECT_EQ(renderer->RenderTree(tree.nav, FALSE, nullptr), E_POINTER);

  const SPixelFormat bgra = Predefined(EPredefinedPixelFormat::BGRA32);
  const Pixel green{0, 255, 0, 255};
  const double dpi[2] = {96, 96};
  const double noDpi[2] = {96, 0};
  IBitmap* none = reinterpret_cast<IBitmap*>(1);
  ASSERT_EQ(renderer->RenderToMemory(tree.nav, &bgra, SBitmapSize{4, 4}, dpi, green.data(), 4, &none), S_OK);
  EXPECT_EQ(none, nullptr) << "nothing drawn, no bitmap";
  IBitmap* out = nullptr;
  EXPECT_EQ(renderer->RenderToMemory(tree.nav, nullptr, SBitmapSize{4, 4}, dpi, green.data(), 4, &out), E_POINTER);
  EXPECT_EQ(renderer->RenderToMemory(tree.nav, &bgra, SBitmapSize{4, 4}, dpi, green.data(), 3, &out), E_INVALIDARG);
  EXPECT_EQ(renderer->RenderToMemory(tree.nav, &bgra, SBitmapSize{4, 4}, noDpi, green.data(), 4, &out),
            E_INVALIDARG);
  EXPECT_EQ(renderer->RenderToMemory(tree.nav, &bgra, SBitmapSize{0, 4}, dpi, green.data(), 4, &out), E_INVALIDARG);
  EXPECT_EQ(renderer->RenderToMemory(tree.nav, &bgra, SBitmapSize{4, 4}, dpi, nullptr, 4, &out), E_POINTER);
  EXPECT_EQ(renderer->RenderToMemory(nullptr, &bgra, SBitmapSize{4, 4}, dpi, green.data(), 4, &out), E_POINTER);
  EXPECT_EQ(renderer->RenderToMemory(tree.nav, &bgra, SBitmapSize{4, 4}, dpi, green.data(), 4, nullptr), E_POINTER);
  EXPECT_EQ(out, nullptr);
  tree.Append(Rect(1, 1, 1, 1));
  CComPtr<IBitmap> made;
  ASSERT_EQ(renderer->RenderToMemory(tree.nav, &bgra, SBitmapSize{4, 4}, dpi, green.data(), 4, &made), S_OK);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(PixelAt(made, 3, 3), green);
  EXPECT_EQ(PixelAt(made, 1, 1), (Pixel{0, 15, 0, 255})) << "black over green at 240 of 255";
}

TEST_F(GraphicsTreeRenderer, GlyphRunsDrawEveryOutline) {
  SPluginLog log;
  CComPtr<CRecordingPluginFactory> plugins;
  plugins.Attach(new CRecordingPluginFactory(&log));
  ASSERT_EQ(renderer->SetBlenderPluginFactory(plugins), S_OK);
  CComPtr<IGraphicGlyphs> run;
  ASSERT_EQ(factory->CreateGlyphs(&run), S_OK);
  CComPtr<CPlacedFont> font;
  font.Attach(new CPlacedFont());
  ASSERT_EQ(run->SetFont(font), S_OK);
  ASSERT_EQ(run->SetFill(black), S_OK);
  SGlyphIndex records[2];
  records[0].outline = RectPath(factory, 1, 1, 2, 4);
  records[1].outline = RectPath(factory, 0, 0, 2, 4);
  const CTransformT<double> placed(1, 0, 0, 1, 4, 1);  // the glyph's own placement
  ASSERT_EQ(records[1].outline->SetTransform(&placed), S_OK);
  CComPtr<IDataGlyph> data;
  ASSERT_EQ(factory->CreateGlyphData(&data), S_OK);
  ASSERT_EQ(data->SetGlyphs(records, 2), S_OK);
  ASSERT_EQ(run->SetGlyphData(data), S_OK);
  tree.Append(run);
  CComPtr<IBitmap> target = Draw(10, 8);
  EXPECT_EQ(PixelAt(target, 2, 3), (Pixel{0, 0, 0}));
  EXPECT_EQ(PixelAt(target, 5, 3), (Pixel{0, 0, 0}));
  EXPECT_EQ(PixelAt(target, 3, 3), (Pixel{255, 255, 255}));
  EXPECT_EQ(log.beginObjects, (std::vector<std::vector<std::uint32_t>>{{1, 0, 0}, {1, 0, 0}}));
  // A record without an outline fails the render.
  SGlyphIndex bare[1];
  CComPtr<IDataGlyph> broken;
  ASSERT_EQ(factory->CreateGlyphData(&broken), S_OK);
  ASSERT_EQ(broken->SetGlyphs(bare, 1), S_OK);
  ASSERT_EQ(run->SetGlyphData(broken), S_OK);
  Draw(10, 8, Bgr24(), E_FAIL);
}

TEST_F(GraphicsTreeRenderer, UnknownNodeKindIsRefused) {
  CComPtr<COddNode> odd;
  odd.Attach(new COddNode(factory));
  tree.Append(odd);
  Draw(4, 4, Bgr24(), E_INVALIDARG);
}

TEST_F(GraphicsTreeRenderer, AbortEndsEveryLevelAfterItsChild) {
  // root -> [canvas -> [a, b], c]
  CComPtr<IGraphicCanvas> canvas = Canvas(factory);
  tree.Append(canvas);
  tree.Append(canvas, Rect(1, 1, 2, 2));
  tree.Append(canvas, Rect(4, 1, 2, 2));
  tree.Append(Rect(7, 1, 2, 2));
  SPluginLog log;
  log.onBeginObject = [&](std::size_t count) {
    if (count == 1) {
      EXPECT_EQ(renderer->Abort(), S_OK);
    }
  };
  CComPtr<CRecordingPluginFactory> plugins;
  plugins.Attach(new CRecordingPluginFactory(&log));
  ASSERT_EQ(renderer->SetBlenderPluginFactory(plugins), S_OK);
  CComPtr<IBitmap> target = Draw(10, 4);
  EXPECT_EQ(ChannelAt(target, 2, 2, 0), 0);
  EXPECT_EQ(ChannelAt(target, 5, 2, 0), 255) << "the canvas's next child is not drawn";
  EXPECT_EQ(ChannelAt(target, 8, 2, 0), 255) << "nor the root's";
  EXPECT_EQ(renderer->Abort(), S_FALSE);
  log.onBeginObject = nullptr;
  CComPtr<IBitmap> later = Draw(10, 4);
  EXPECT_EQ(ChannelAt(later, 2, 2, 0), 0);
  EXPECT_EQ(ChannelAt(later, 5, 2, 0), 255) << "an aborted renderer draws the first-child chain";
  // An abort from another thread.
  CComPtr<IGraphicsTreeRenderer> other;
  ASSERT_EQ(CreateGraphicsTreeRenderer(&other), S_OK);
  HRESULT fromThread = E_FAIL;
  std::thread stopper([&] { fromThread = other->Abort(); });
  stopper.join();
  EXPECT_EQ(fromThread, S_OK);
  CComPtr<IBitmap> third = MakeBitmap(Bgr24(), 10, 4);
  ASSERT_EQ(other->RenderTree(tree.nav, TRUE, third), S_OK);
  EXPECT_EQ(ChannelAt(third, 2, 2, 0), 0);
  EXPECT_EQ(ChannelAt(third, 8, 2, 0), 255);
}

TEST_F(GraphicsTreeRenderer, ImageBrushPageShowsItsImageAndDeepNestingRenders) {
  CComPtr<IDataBrushImage> image;
  ASSERT_EQ(factory->CreateImageBrush(&image), S_OK);
  // Without an image the brush paints nothing.
  tree.Append(Rect(1, 1, 4, 4, image));
  CComPtr<IBitmap> target = Draw(6, 6);
  EXPECT_EQ(PixelAt(target, 2, 2), (Pixel{255, 255, 255}));
  // With one, the page shows it: a tiled 2 x 2 image of one colour over a
  // 4 x 4 viewport. Blending truncates, so a channel may come one step low;
  // the shape's top row has the coverage sweep's 240 of 255.
  CComPtr<CTestImage> pixels;
  pixels.Attach(new CTestImage(Bgr24(), 2, 2));
  pixels->fill = {10, 120, 230};
  ASSERT_EQ(image->SetImage(pixels), S_OK);
  ASSERT_EQ(image->SetTileMode(ETileMode::Tile), S_OK);
  const SRect box(0, 0, 2, 2);
  const SRect port(1, 1, 4, 4);
  ASSERT_EQ(image->SetViewbox(&box), S_OK);
  ASSERT_EQ(image->SetViewport(&port), S_OK);
  target = Draw(6, 6);
  for (std::uint32_t y = 1; y < 5; ++y) {
    for (std::uint32_t x = 1; x < 5; ++x) {
      const Pixel p = PixelAt(target, x, y);
      const Pixel want{10, 120, 230};
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(p[k], want[k], y == 1 ? 16 : 1) << x << "," << y << " " << k;
    }
  }
  EXPECT_EQ(PixelAt(target, 0, 2), (Pixel{255, 255, 255}));
  EXPECT_EQ(PixelAt(target, 5, 5), (Pixel{255, 255, 255}));

  STree deep = MakeTree(factory);
  IGraphic* parent = deep.root;
  std::vector<CComPtr<IGraphicCanvas>> canvases;
  for (int i = 0; i < 1024; ++i) {
    canvases.push_back(Canvas(factory));
    deep.Append(parent, canvases.back());
    parent = canvases.back();
  }
  deep.Append(parent, Rect(1, 1, 2, 2));
  CComPtr<IBitmap> nested = MakeBitmap(Bgr24(), 4, 4);
  ASSERT_EQ(renderer->RenderTree(deep.nav, TRUE, nested), S_OK);
  EXPECT_EQ(PixelAt(nested, 2, 2), (Pixel{0, 0, 0}));
}

// The page entry point.
class GraphicsTreeRendererPage : public GraphicsTreeRenderer {
 protected:
  void SetUp() override {
    GraphicsTreeRenderer::SetUp();
    bag.Attach(new CPropertyBag());
    ASSERT_EQ(CreateLockStream(0, &profile), S_OK);
    CComVariant p(static_cast<IUnknown*>(profile.p));
    ASSERT_EQ(bag->SetSharedValue(u"DefaultProfile", &p), S_OK);
    CComVariant uri(u"StdResICCsRGB");
    ASSERT_EQ(bag->SetSharedValue(u"DefaultProfileURI", &uri), S_OK);
    page = MakePage(tree.nav);
  }
  CComPtr<IPageGraphics> MakePage(IGraphicsTreeNavigator* nav) {
    CComPtr<IPageGraphics> made;
    EXPECT_EQ(CreatePageGraphics(bag, &made), S_OK);
    if (nav != nullptr) {
      EXPECT_EQ(made->SetGraphicsTree(nav), S_OK);
    }
    return made;
  }
  void Set(const WCHAR* name, const CComVariant& value) { ASSERT_EQ(bag->SetProperty(name, &value), S_OK); }

  CComPtr<IPropertyMap> bag;
  CComPtr<ILockStream> profile;
  CComPtr<IPageGraphics> page;
};

TEST_F(GraphicsTreeRendererPage, RefusedPagesAndSettings) {
  CComPtr<IBitmap> target = MakeBitmap(Bgr24(), 4, 4);
  EXPECT_EQ(renderer->Render(nullptr, target), E_NOINTERFACE);
  EXPECT_EQ(renderer->Render(tree.nav, target), E_NOINTERFACE) << "not a page";
  CComPtr<IPageGraphics> treeless = MakePage(nullptr);
  EXPECT_EQ(renderer->Render(treeless, target), E_INVALIDARG) << "a page without a navigator";
  struct SCase {
    const char* name;
    CComVariant value;
    HRESULT hr;
  };
  CComVariant wide;
  wide.vt = VT_UI8;
  wide.ullVal = 1;
  CComVariant text(u"1");
  const SCase cases[] = {
      {"Two", CComVariant(2), E_INVALIDARG},
      {"Negative", CComVariant(-1), E_INVALIDARG},
      {"Double", CComVariant(1.0), E_INVALIDARG},
      {"Text", text, E_INVALIDARG},
      {"One", CComVariant(1), S_OK},
      {"UnsignedEightBytes", wide, S_OK},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Set(u"DefaultAliasing", c.value);
    EXPECT_EQ(renderer->Render(page, target), c.hr);
  }
  ASSERT_EQ(bag->RemoveProperty(u"DefaultAliasing"), S_OK);
  // A bag factory that is not one.
  Set(u"BlenderPluginFactory", CComVariant(static_cast<IUnknown*>(target.p)));
  EXPECT_EQ(renderer->Render(page, target), E_NOINTERFACE);
  Set(u"BlenderPluginFactory", CComVariant(5));
  EXPECT_EQ(renderer->Render(page, target), E_NOINTERFACE);
  ASSERT_EQ(bag->RemoveProperty(u"BlenderPluginFactory"), S_OK);
  EXPECT_EQ(renderer->Render(page, target), S_OK);
}

TEST_F(GraphicsTreeRendererPage, PageTransformForTheWalkOnly) {
  const CTransformT<double> own(1, 0, 0, 1, 1, 0);
  ASSERT_EQ(tree.root->SetTransform(&own), S_OK);
  const CTransformT<double> view(2, 0, 0, 2, 0, 0);
  ASSERT_EQ(page->SetTransform(&view), S_OK);
  tree.Append(Rect(1, 1, 2, 2));
  CComPtr<IBitmap> target = MakeBitmap(Bgr24(), 8, 8, Pixel{255, 255, 255});
  ASSERT_EQ(renderer->Render(page, target), S_OK);
  EXPECT_EQ(ChannelAt(target, 3, 3, 0), 0);
  EXPECT_EQ(ChannelAt(target, 5, 5, 0), 0) << "drawn under the page transform";
  EXPECT_EQ(ChannelAt(target, 1, 3, 0), 255) << "not under the root's own transform";
  EXPECT_EQ(ChannelAt(target, 6, 2, 0), 255);
  EXPECT_EQ(tree.root->GetTransform(), own) << "the root's own transform is back";
}

TEST_F(GraphicsTreeRendererPage, ResetsOnlyOnAPageChange) {
  CComPtr<IGraphicPath> clipped = Rect(1, 1, 4, 4);
  ASSERT_EQ(clipped->SetClip(RectPath(factory, 0, 0, 3, 3)), S_OK);
  tree.Append(clipped);
  CComPtr<IBitmap> target = MakeBitmap(Bgr24(), 8, 8);
  ASSERT_EQ(renderer->Render(page, target), S_OK);
  ASSERT_EQ(renderer->Render(page, target), S_OK);
  EXPECT_EQ(Impl()->GetClipRasterCount(), 1u) << "the same page keeps its clip";
  CComPtr<IPageGraphics> other = MakePage(tree.nav);
  ASSERT_EQ(renderer->Render(other, target), S_OK);
  EXPECT_EQ(Impl()->GetClipRasterCount(), 2u) << "another page resets";
}

TEST_F(GraphicsTreeRendererPage, PluginResultOnTheTarget) {
  SPluginLog log;
  CComPtr<CRecordingPluginFactory> plugins;
  plugins.Attach(new CRecordingPluginFactory(&log));
  tree.Append(Rect(1, 1, 2, 2));
  Set(u"BlenderPluginFactory", CComVariant(static_cast<IUnknown*>(plugins.p)));
  CComPtr<IBitmap> target = MakeBitmap(Bgr24(), 4, 4);
  ASSERT_EQ(renderer->Render(page, target), S_OK);
  CComVariant result;
  ASSERT_EQ(target->GetProperty(u"BlenderPluginResult", &result), S_OK);
  EXPECT_EQ(result.vt, VT_UNKNOWN);
  EXPECT_NE(result.punkVal, nullptr);
  // Without the key the factory is dropped and the result removed.
  ASSERT_EQ(bag->RemoveProperty(u"BlenderPluginFactory"), S_OK);
  ASSERT_EQ(renderer->Render(page, target), S_OK);
  CComVariant gone;
  EXPECT_EQ(target->GetProperty(u"BlenderPluginResult", &gone), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(log.createdOptions.size(), 1u);
  // A factory that makes a null plug-in: the result is removed as well.
  log.nullPlugin = true;
  Set(u"BlenderPluginFactory", CComVariant(static_cast<IUnknown*>(plugins.p)));
  ASSERT_EQ(target->SetProperty(u"BlenderPluginResult", &result), S_OK);
  ASSERT_EQ(renderer->Render(page, target), S_OK);
  EXPECT_EQ(target->GetProperty(u"BlenderPluginResult", &gone), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  IUnknown* none = nullptr;
  EXPECT_EQ(renderer->GetBlenderPluginResult(&none), E_PENDING);
  // A failing GetResult is the render's result.
  log.nullPlugin = false;
  log.failGetResult = E_ACCESSDENIED;
  EXPECT_EQ(renderer->Render(page, target), E_ACCESSDENIED);
}

}  // namespace
}  // namespace Korv::Testing
