// The renderer's side of the blender plug-in: one plug-in per walk, an object
// announcement per drawn fill, stroke outline and glyph, group hand-over and
// the spans of solid and gradient fills, and the failures of each call.
#include <gtest/gtest.h>

#include <vector>

#include "CGraphicsTreeRenderer.h"
#include "CreateStrokeGenerator.h"
#include "IDataBrushImage.h"
#include "IDataBrushLinearGradient.h"
#include "IDataGlyph.h"
#include "IDataGradientStop.h"
#include "IDataGradientStops.h"
#include "IDataStroke.h"
#include "IGraphicGlyphs.h"
#include "IGraphicsTreeRenderer.h"
#include "RendererTestSupport.h"
#include "SGlyphIndex.h"

namespace Korv::Testing {
namespace {

// GoogleTest builds a new fixture for each test, so the tree, the log and the renderer's options
// start afresh. A test fills the tree, calls Draw, then reads what the plug-in recorded in the log
// and what reached the target bitmap.
class BlenderPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGraphicsTreeFactory(&factory), S_OK);
    tree = MakeTree(factory);
    ASSERT_EQ(CreateGraphicsTreeRenderer(&renderer), S_OK);
    // Attach takes over the reference that new created, without adding one. The plug-in factory
    // gets the address of log, so tests must reset the log in place.
    plugins.Attach(new CRecordingPluginFactory(&log));
    ASSERT_EQ(renderer->SetBlenderPluginFactory(plugins), S_OK);
    black = SolidBrush(factory, 0, 0, 0);
  }

  // Returns the result of RenderTree unchecked, so tests can expect failures as well as S_OK. Each
  // call makes a new bitmap, so pixels of an earlier draw cannot satisfy a later check.
  HRESULT Draw(std::uint32_t w = 12, std::uint32_t h = 12) {
    target = MakeBitmap(Predefined(EPredefinedPixelFormat::BGR24), w, h);
    return renderer->RenderTree(tree.nav, TRUE, target);
  }

  // Without a brush the path is filled black, which stands out in every channel against the white
  // page.
  CComPtr<IGraphicPath> Rect(double x, double y, double w, double h, IDataBrush* brush = nullptr) {
    return FillPath(factory, RectPath(factory, x, y, w, h), brush != nullptr ? brush : black.p);
  }

  // A black glyph run of one outline, the rectangle (x, y, w, h).
  CComPtr<IGraphicGlyphs> Glyph(double x, double y, double w, double h) {
    CComPtr<IGraphicGlyphs> run;
    // The helpers that return a value use EXPECT, because the ASSERT macros only compile in
    // functions returning void.
    EXPECT_EQ(factory->CreateGlyphs(&run), S_OK);
    CComPtr<CPlacedFont> font;
    font.Attach(new CPlacedFont());
    EXPECT_EQ(run->SetFont(font), S_OK);
    EXPECT_EQ(run->SetFill(black), S_OK);
    SGlyphIndex record[1];
    record[0].outline = RectPath(factory, x, y, w, h);
    CComPtr<IDataGlyph> data;
    EXPECT_EQ(factory->CreateGlyphData(&data), S_OK);
    EXPECT_EQ(data->SetGlyphs(record, 1), S_OK);
    EXPECT_EQ(run->SetGlyphData(data), S_OK);
    return run;
  }

  // The offset doubles as the first colour component, so the ramp runs from (0, 0, 0) to (1, 0,
  // 0), both opaque. Neither end is white, which lets Inked count gradient pixels.
  CComPtr<IDataBrushLinearGradient> Gradient() {
    CComPtr<IDataGradientStops> stops;
    EXPECT_EQ(factory->CreateGradientStops(&stops), S_OK);
    for (double offset : {0.0, 1.0}) {
      CComPtr<IDataGradientStop> stop;
      EXPECT_EQ(factory->CreateGradientStop(&stop), S_OK);
      EXPECT_EQ(stop->SetOffset(offset), S_OK);
      CComPtr<CTestColor> color;
      color.Attach(new CTestColor(offset, 0, 0, 1));
      EXPECT_EQ(stop->SetColor(color), S_OK);
      EXPECT_EQ(stops->AddStop(stop), S_OK);
    }
    CComPtr<IDataBrushLinearGradient> gradient;
    EXPECT_EQ(factory->CreateLinearGradientBrush(&gradient), S_OK);
    EXPECT_EQ(gradient->SetGradientStops(stops), S_OK);
    return gradient;
  }

  // Counts pixels that differ from three bytes of 255, so it suits the BGR24 target of Draw only:
  // a pixel of four channels would never compare equal. The width and height must lie within the
  // bitmap last drawn.
  int Inked(std::uint32_t w, std::uint32_t h) const {
    int count = 0;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) count += PixelAt(target, x, y) != std::vector<std::uint8_t>{255, 255, 255};
    return count;
  }

  CProviderScope provider;
  // Declared before plugins and renderer, and so destroyed after them: the recording factory holds
  // a pointer to it.
  SPluginLog log;
  CComPtr<CRecordingPluginFactory> plugins;
  CComPtr<IGraphicsTreeFactory> factory;
  STree tree;
  CComPtr<IGraphicsTreeRenderer> renderer;
  CComPtr<IDataBrushSolid> black;
  CComPtr<IBitmap> target;
};

// The refused option 3 must leave the accepted 2 in force, which the log shows as {2, 2}: one
// plug-in for each of the two draws. The target is 12 by 7 so that a swapped width and height
// would show.
TEST_F(BlenderPlugin, OnePluginPerWalkWithTheTarget) {
  tree.Append(Rect(1, 1, 2, 2));
  ASSERT_EQ(renderer->SetBlenderPluginOption(2), S_OK);
  EXPECT_EQ(renderer->SetBlenderPluginOption(3), E_INVALIDARG);
  EXPECT_EQ(renderer->SetAliasing(2), E_INVALIDARG);
  ASSERT_EQ(Draw(12, 7), S_OK);
  ASSERT_EQ(Draw(12, 7), S_OK);
  // An ASSERT, since the next checks index the first entry of the log.
  ASSERT_EQ(log.createdOptions, (std::vector<std::uint32_t>{2, 2}));
  EXPECT_EQ(log.createdSizes[0].Width, 12u);
  EXPECT_EQ(log.createdSizes[0].Height, 7u);
  EXPECT_EQ(log.createdFormats[0], Predefined(EPredefinedPixelFormat::BGR24));
  CComPtr<IUnknown> result;
  EXPECT_EQ(renderer->GetBlenderPluginResult(&result), S_OK);
  EXPECT_NE(result, nullptr);
  EXPECT_EQ(renderer->GetBlenderPluginResult(nullptr), E_POINTER);
  // Dropping the factory drops the plug-in at the next walk.
  ASSERT_EQ(renderer->SetBlenderPluginFactory(nullptr), S_OK);
  ASSERT_EQ(Draw(), S_OK);
  IUnknown* none = nullptr;
  EXPECT_EQ(renderer->GetBlenderPluginResult(&none), E_PENDING);
  // Still the two plug-ins of the first draws: the third draw succeeded without asking the old
  // factory for one.
  EXPECT_EQ(log.createdOptions.size(), 2u);
}

// A factory may succeed and yet hand back no plug-in. The draw then goes on as if no factory were
// set: nothing is announced, the rectangle is still painted black, and there is no result to
// fetch.
TEST_F(BlenderPlugin, NullPluginIsNoPlugin) {
  log.nullPlugin = true;
  tree.Append(Rect(1, 1, 2, 2));
  ASSERT_EQ(Draw(), S_OK);
  EXPECT_TRUE(log.beginObjects.empty());
  EXPECT_EQ(ChannelAt(target, 2, 2, 0), 0);
  IUnknown* none = nullptr;
  EXPECT_EQ(renderer->GetBlenderPluginResult(&none), E_PENDING);
}

// The last number of a record follows the brush, 0 for solid and 3 for the linear gradient. The
// fill and the stroke of the first path give equal records, so their order is not tested.
TEST_F(BlenderPlugin, OneAnnouncementPerFillAndStrokeWithTheBrushType) {
  CComPtr<IGraphicPath> path = Rect(2, 2, 6, 6);
  CComPtr<IDataStroke> stroke;
  ASSERT_EQ(factory->CreateStroke(&stroke), S_OK);
  ASSERT_EQ(stroke->SetThickness(1), S_OK);
  ASSERT_EQ(stroke->SetFill(black), S_OK);
  ASSERT_EQ(path->SetStroke(stroke), S_OK);
  tree.Append(path);
  // A gradient fill announces its own kind.
  CComPtr<IDataGradientStops> stops;
  ASSERT_EQ(factory->CreateGradientStops(&stops), S_OK);
  for (double offset : {0.0, 1.0}) {
    CComPtr<IDataGradientStop> stop;
    ASSERT_EQ(factory->CreateGradientStop(&stop), S_OK);
    ASSERT_EQ(stop->SetOffset(offset), S_OK);
    CComPtr<CTestColor> color;
    color.Attach(new CTestColor(offset, 0, 0, 1));
    ASSERT_EQ(stop->SetColor(color), S_OK);
    ASSERT_EQ(stops->AddStop(stop), S_OK);
  }
  CComPtr<IDataBrushLinearGradient> gradient;
  ASSERT_EQ(factory->CreateLinearGradientBrush(&gradient), S_OK);
  ASSERT_EQ(gradient->SetGradientStops(stops), S_OK);
  tree.Append(Rect(9, 9, 2, 2, gradient));
  tree.Append(Rect(40, 40, 2, 2));  // culled: never announced
  ASSERT_EQ(Draw(), S_OK);
  // Three records for three paths: the first path gives two, the gradient one, and the path at
  // (40, 40) lies outside the 12 by 12 target.
  EXPECT_EQ(log.beginObjects, (std::vector<std::vector<std::uint32_t>>{{0, 0, 0}, {0, 0, 0}, {0, 0, 3}}));
}

// The rectangle's four numbers all differ, so a mix-up of position and size would show: the layer
// must be 4 by 5 and land at (2, 3), the bounds of the group's content and not of the page.
TEST_F(BlenderPlugin, GroupsGetASubPluginAndBlendLayer) {
  CComPtr<IGraphicCanvas> canvas = Canvas(factory);
  ASSERT_EQ(canvas->SetOpacity(0.5), S_OK);
  tree.Append(canvas);
  tree.Append(canvas, Rect(2, 3, 4, 5));
  ASSERT_EQ(Draw(), S_OK);
  EXPECT_EQ(log.createdOptions, (std::vector<std::uint32_t>{0, 1})) << "the group's sub-renderer uses option 1";
  // Opacity 0.5 of 255 is 127.5, passed on as 127.
  ASSERT_EQ(log.layerOpacities, (std::vector<std::int32_t>{127}));
  EXPECT_EQ(log.layerSources[0].width, 4u);
  EXPECT_EQ(log.layerSources[0].height, 5u);
  EXPECT_EQ(log.layerDestinations[0].x, 2);
  EXPECT_EQ(log.layerDestinations[0].y, 3);
  EXPECT_NE(log.layerResults[0], nullptr) << "the sub-plug-in's result";
  EXPECT_FALSE(log.layerMasked[0]);
  EXPECT_NEAR(ChannelAt(target, 4, 5, 0), 127, 2) << "left to the renderer, the group is composited";
}

// The same group as in the test before, but the plug-in claims the layer. BlendLayer is still
// called once, and pixel (4, 5), about 127 when the renderer composites, must stay white.
TEST_F(BlenderPlugin, TakenOverGroupsAreNotComposited) {
  log.takeOverLayers = true;
  CComPtr<IGraphicCanvas> canvas = Canvas(factory);
  ASSERT_EQ(canvas->SetOpacity(0.5), S_OK);
  tree.Append(canvas);
  tree.Append(canvas, Rect(2, 3, 4, 5));
  ASSERT_EQ(Draw(), S_OK);
  EXPECT_EQ(log.layerOpacities.size(), 1u);
  EXPECT_EQ(ChannelAt(target, 4, 5, 0), 255);
}

// The tree holds a translucent group because BlendLayer and the sub-plug-in's result come into
// play only with one. All cases share one renderer, so each failed walk is followed by another on
// the same object.
TEST_F(BlenderPlugin, EachFailingCallIsTheRendersResult) {
  CComPtr<IGraphicCanvas> canvas = Canvas(factory);
  ASSERT_EQ(canvas->SetOpacity(0.5), S_OK);
  tree.Append(canvas);
  tree.Append(canvas, Rect(2, 3, 4, 5));
  struct SCase {
    const char* name;
    HRESULT SPluginLog::*field;
  };
  const SCase cases[] = {{"CreatePlugin", &SPluginLog::failCreate},
                         {"BeginObject", &SPluginLog::failBeginObject},
                         {"BlendLayer", &SPluginLog::failBlendLayer},
                         {"GroupResult", &SPluginLog::failGetResult},
                         {"BlendSpan", &SPluginLog::failBlendSpan}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning a fresh log clears the failure of the case before while keeping the address that
    // the plug-in factory holds.
    log = SPluginLog{};
    log.*c.field = E_ACCESSDENIED;
    EXPECT_EQ(Draw(), E_ACCESSDENIED);
  }
}

// Each object is announced before its spans, and every span lies on its own
// object's geometry: two rectangles (solid, gradient) and a glyph outline.
TEST_F(BlenderPlugin, ObjectsAreBegunBeforeTheirSpans) {
  struct SBox {
    std::int32_t x, y, w, h;
  };
  // In the order of the Append calls below: a span's objects field counts the objects begun so
  // far, so object 2 is checked against the box at (6, 4).
  const SBox boxes[] = {{1, 1, 3, 2}, {6, 4, 4, 3}, {2, 8, 3, 3}};
  tree.Append(Rect(1, 1, 3, 2));
  tree.Append(Rect(6, 4, 4, 3, Gradient()));
  tree.Append(Glyph(2, 8, 3, 3));
  ASSERT_EQ(Draw(), S_OK);
  ASSERT_EQ(log.beginObjects, (std::vector<std::vector<std::uint32_t>>{{0, 0, 0}, {0, 0, 3}, {1, 0, 0}}));
  std::vector<int> rows(3, 0);
  for (const SPluginLog::SSpan& span : log.spans) {
    // Has to stop the test, since a count of 0 would wrap round in the index below.
    ASSERT_GE(span.objects, 1u) << "a span before any object";
    const SBox& box = boxes[span.objects - 1];
    SCOPED_TRACE(testing::Message() << "object " << span.objects << " span " << span.x << "," << span.y << " +"
                                    << span.length);
    EXPECT_GE(span.y, box.y);
    EXPECT_LT(span.y, box.y + box.h);
    EXPECT_GE(span.x, box.x);
    EXPECT_LE(span.x + static_cast<std::int32_t>(span.length), box.x + box.w);
    EXPECT_EQ(span.alphas, span.length) << "one alpha per pixel";
    EXPECT_EQ(span.stateX, span.x);
    EXPECT_EQ(span.stateY, span.y);
    // Counts spans, not rows. A row may arrive in several pieces, so the check after the loop asks
    // for at least as many spans as the box has rows.
    ++rows[span.objects - 1];
  }
  for (std::size_t k = 0; k < 3; ++k) EXPECT_GE(rows[k], boxes[k].h) << "every row of object " << k + 1;
  // The flag left set, the fills are the renderer's own.
  EXPECT_EQ(PixelAt(target, 2, 2), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(PixelAt(target, 3, 9), (std::vector<std::uint8_t>{0, 0, 0}));
}

// A plug-in that blends every span itself and draws nothing leaves the page
// white: fills, strokes, gradients, glyphs and groups alike.
TEST_F(BlenderPlugin, PluginBlendingEverySpanLeavesThePageWhite) {
  CComPtr<IGraphicPath> stroked = Rect(1, 1, 4, 4);
  CComPtr<IDataStroke> stroke;
  ASSERT_EQ(factory->CreateStroke(&stroke), S_OK);
  ASSERT_EQ(stroke->SetThickness(1), S_OK);
  ASSERT_EQ(stroke->SetFill(black), S_OK);
  ASSERT_EQ(stroked->SetStroke(stroke), S_OK);
  tree.Append(stroked);
  tree.Append(Rect(6, 1, 5, 4, Gradient()));
  tree.Append(Glyph(1, 7, 3, 4));
  CComPtr<IGraphicCanvas> canvas = Canvas(factory);
  ASSERT_EQ(canvas->SetOpacity(0.5), S_OK);
  tree.Append(canvas);
  tree.Append(canvas, Rect(6, 7, 5, 4));
  ASSERT_EQ(Draw(), S_OK);
  // The control draw: the four fills alone cover 16 + 20 + 12 + 20 = 68 pixels, so an empty page
  // in the second draw can only come from the plug-in.
  EXPECT_GT(Inked(12, 12), 40) << "left to the renderer, the objects show";
  log = SPluginLog{};
  log.clearFlag = true;
  ASSERT_EQ(Draw(), S_OK);
  // The four fills have 16 rows in all, so one span for each of those rows would not be enough to
  // pass.
  EXPECT_GT(log.spans.size(), 20u);
  // Zero also requires that compositing the half-opaque group adds nothing to the page.
  EXPECT_EQ(Inked(12, 12), 0);
}

// The clip and the opacity mask are drawn without the plug-in: it sees only
// the object's own spans, begun once, and the page shows both applied.
TEST_F(BlenderPlugin, ClipAndMaskAreDrawnWithoutThePlugin) {
  // The path covers rows 2 to 9 and the clip rows 4 to 7, so the page should show only rows 4 to
  // 7, at the mask's half strength.
  CComPtr<IGraphicPath> path = Rect(2, 2, 6, 8);
  ASSERT_EQ(path->SetClip(RectPath(factory, 0, 4, 12, 4)), S_OK);
  ASSERT_EQ(path->SetOpacityMask(SolidBrush(factory, 0, 0, 0, 0.5)), S_OK);
  tree.Append(path);
  ASSERT_EQ(Draw(), S_OK);
  ASSERT_EQ(log.beginObjects.size(), 1u);
  // Without this the loop below would pass on an empty list.
  ASSERT_FALSE(log.spans.empty());
  for (const SPluginLog::SSpan& span : log.spans) {
    SCOPED_TRACE(testing::Message() << "span " << span.x << "," << span.y << " +" << span.length);
    EXPECT_EQ(span.objects, 1u);
    EXPECT_GE(span.y, 2);
    // The bounds are those of the path, not of the clip: spans in rows 2 and 3 are allowed, though
    // the page must not show them.
    EXPECT_LT(span.y, 10);
    EXPECT_GE(span.x, 2);
    EXPECT_LE(span.x + static_cast<std::int32_t>(span.length), 8);
  }
  EXPECT_NEAR(ChannelAt(target, 4, 5, 0), 127, 2) << "half the mask";
  EXPECT_EQ(ChannelAt(target, 4, 3, 0), 255) << "outside the clip";
  // This pixel lies inside the clip, so only the path's edge at x = 8 keeps it white.
  EXPECT_EQ(ChannelAt(target, 10, 5, 0), 255) << "outside the path";
}

// Image paints reach the plug-in span by span as RGBA 8-bit records, then
// the target.
TEST_F(BlenderPlugin, ImagePaintsReachThePlugin) {
  CComPtr<IDataBrushImage> brush;
  ASSERT_EQ(factory->CreateImageBrush(&brush), S_OK);
  CComPtr<CTestImage> image;
  image.Attach(new CTestImage(Predefined(EPredefinedPixelFormat::BGRA32), 4, 4));
  image->fill = {0, 0, 0, 255};
  ASSERT_EQ(brush->SetImage(image), S_OK);
  // One box serves as viewbox and viewport, so the image is drawn unscaled at the page origin
  // while the path starts at (1, 1).
  const SRect box(0, 0, 4, 4);
  ASSERT_EQ(brush->SetViewbox(&box), S_OK);
  ASSERT_EQ(brush->SetViewport(&box), S_OK);
  tree.Append(Rect(1, 1, 4, 4, brush));
  ASSERT_EQ(Draw(), S_OK);
  EXPECT_EQ(log.beginObjects.size(), 1u);
  // Row 4 gets its span too, although the image ends at row 3 and nothing shows there.
  ASSERT_EQ(log.spans.size(), 4u) << "one span per row";
  for (const SPluginLog::SSpan& span : log.spans) {
    EXPECT_EQ(span.x, 1);
    EXPECT_EQ(span.length, 4u);
    // Four pixels of four bytes each, although the BGR24 target stores three.
    EXPECT_EQ(span.colourBytes, 16u);
    EXPECT_EQ(span.alphas, 4u);
  }
  // The untiled image covers device pixels 0..3: column and row 4 of the
  // path sample outside it.
  EXPECT_EQ(Inked(12, 12), 9);
}

}  // namespace
}  // namespace Korv::Testing
