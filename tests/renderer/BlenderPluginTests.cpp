// The renderer's side of the blender plug-in: one plug-in per walk, an object
// announcement per drawn fill, stroke outline and glyph, group hand-over and
// the failures of each call.
#include <gtest/gtest.h>

#include <vector>

#include "CreateStrokeGenerator.h"
#include "IDataBrushLinearGradient.h"
#include "IDataGradientStop.h"
#include "IDataGradientStops.h"
#include "IDataStroke.h"
#include "IGraphicsTreeRenderer.h"
#include "RendererTestSupport.h"

namespace Korv::Testing {
namespace {

class BlenderPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateGraphicsTreeFactory(&factory), S_OK);
    tree = MakeTree(factory);
    ASSERT_EQ(CreateGraphicsTreeRenderer(&renderer), S_OK);
    plugins.Attach(new CRecordingPluginFactory(&log));
    ASSERT_EQ(renderer->SetBlenderPluginFactory(plugins), S_OK);
    black = SolidBrush(factory, 0, 0, 0);
  }

  HRESULT Draw(std::uint32_t w = 12, std::uint32_t h = 12) {
    target = MakeBitmap(Predefined(EPredefinedPixelFormat::BGR24), w, h);
    return renderer->RenderTree(tree.nav, TRUE, target);
  }

  CComPtr<IGraphicPath> Rect(double x, double y, double w, double h, IDataBrush* brush = nullptr) {
    return FillPath(factory, RectPath(factory, x, y, w, h), brush != nullptr ? brush : black.p);
  }

  CProviderScope provider;
  SPluginLog log;
  CComPtr<CRecordingPluginFactory> plugins;
  CComPtr<IGraphicsTreeFactory> factory;
  STree tree;
  CComPtr<IGraphicsTreeRenderer> renderer;
  CComPtr<IDataBrushSolid> black;
  CComPtr<IBitmap> target;
};

TEST_F(BlenderPlugin, OnePluginPerWalkWithTheTarget) {
  tree.Append(Rect(1, 1, 2, 2));
  ASSERT_EQ(renderer->SetBlenderPluginOption(2), S_OK);
  EXPECT_EQ(renderer->SetBlenderPluginOption(3), E_INVALIDARG);
  EXPECT_EQ(renderer->SetAliasing(2), E_INVALIDARG);
  ASSERT_EQ(Draw(12, 7), S_OK);
  ASSERT_EQ(Draw(12, 7), S_OK);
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
  EXPECT_EQ(log.createdOptions.size(), 2u);
}

TEST_F(BlenderPlugin, NullPluginIsNoPlugin) {
  log.nullPlugin = true;
  tree.Append(Rect(1, 1, 2, 2));
  ASSERT_EQ(Draw(), S_OK);
  EXPECT_TRUE(log.beginObjects.empty());
  EXPECT_EQ(ChannelAt(target, 2, 2, 0), 0);
  IUnknown* none = nullptr;
  EXPECT_EQ(renderer->GetBlenderPluginResult(&none), E_PENDING);
}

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
  EXPECT_EQ(log.beginObjects, (std::vector<std::vector<std::uint32_t>>{{0, 0, 0}, {0, 0, 0}, {0, 0, 3}}));
}

TEST_F(BlenderPlugin, GroupsGetASubPluginAndBlendLayer) {
  CComPtr<IGraphicCanvas> canvas = Canvas(factory);
  ASSERT_EQ(canvas->SetOpacity(0.5), S_OK);
  tree.Append(canvas);
  tree.Append(canvas, Rect(2, 3, 4, 5));
  ASSERT_EQ(Draw(), S_OK);
  EXPECT_EQ(log.createdOptions, (std::vector<std::uint32_t>{0, 1})) << "the group's sub-renderer uses option 1";
  ASSERT_EQ(log.layerOpacities, (std::vector<std::int32_t>{127}));
  EXPECT_EQ(log.layerSources[0].width, 4u);
  EXPECT_EQ(log.layerSources[0].height, 5u);
  EXPECT_EQ(log.layerDestinations[0].x, 2);
  EXPECT_EQ(log.layerDestinations[0].y, 3);
  EXPECT_NE(log.layerResults[0], nullptr) << "the sub-plug-in's result";
  EXPECT_FALSE(log.layerMasked[0]);
  EXPECT_NEAR(ChannelAt(target, 4, 5, 0), 127, 2) << "left to the renderer, the group is composited";
}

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
                         {"GroupResult", &SPluginLog::failGetResult}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    log = SPluginLog{};
    log.*c.field = E_ACCESSDENIED;
    EXPECT_EQ(Draw(), E_ACCESSDENIED);
  }
}

}  // namespace
}  // namespace Korv::Testing
