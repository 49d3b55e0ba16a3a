// A raster context drawing through a blender plug-in: every format with solid
// and linear-gradient fills, with and without the clip mask; the renderer
// choice; the colour format the plug-in is told; binding and failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ERasterColorType.h"
#include "IRasterPaintImage.h"
#include "IRasterPaintLinear.h"
#include "IRasterPaintGradient.h"
#include "RasterContextTestSupport.h"
#include "RecordingBlenderPlugin.h"

namespace KorvTest {
namespace {

// Draws small polygons through the public context interface and compares target bytes and recorded
// plug-in calls between runs that differ only in plug-in, mask, paint or format. SContextDraw
// builds one complete scene with fixed starting pixels, so two instances for the same format begin
// alike. A test then calls Paint, Mask, optionally SetBlenderPlugin, and Draw, in that order. The
// draw without a plug-in is the reference for a plug-in that lets the default blend run, and the
// starting bytes are the reference for one that takes over. The last two tests build their
// contexts by hand to control binding order and lifetime.
enum class EPaint { Solid, Linear };
// The values index the results array in the all-formats test, so None, Pass and TakeOver must stay
// 0, 1 and 2.
enum class EPlugin { None, Pass, TakeOver };

// Copies the 16-bit values in the machine's own byte order, so each two bytes read back as the
// same channel value.
std::vector<std::uint8_t> Words(std::vector<std::uint16_t> w) {
  std::vector<std::uint8_t> b(w.size() * 2);
  std::memcpy(b.data(), w.data(), b.size());
  return b;
}

// Colour bytes of the context's colour type with the given alpha fraction.
struct SColourSet {
  // Name of the pixel format that describes the bytes of both colours.
  const char* format;
  std::vector<std::uint8_t> first;
  std::vector<std::uint8_t> second;
};
// Only the first colour depends on opaque; the second, used as the far gradient stop, has full
// alpha in each case. The casts are required because a conditional int inside braces would be a
// narrowing conversion.
SColourSet ColoursFor(ERasterPixelFormat f, bool opaque) {
  switch (RasterColorTypeOf(f)) {
    case ERasterColorType::Gray8:
      return {"Graya8", {180, std::uint8_t(opaque ? 255 : 200)}, {20, 255}};
    case ERasterColorType::Gray16:
      return {"Graya16", Words({40000, std::uint16_t(opaque ? 65535 : 50000)}), Words({3000, 65535})};
    case ERasterColorType::Rgba8:
      return {"Rgba8", {200, 100, 50, std::uint8_t(opaque ? 255 : 220)}, {10, 240, 90, 255}};
    default:
      return {"Rgba16", Words({50000, 20000, 10000, std::uint16_t(opaque ? 65535 : 60000)}),
              Words({1000, 64000, 30000, 65535})};
  }
}

constexpr unsigned kW = 7, kH = 5;

struct SContextDraw {
  // Factory() creates the rasterizer while target is being initialised, and mask then uses it.
  // This works because factory is declared before target and target before mask; reordering the
  // members would break it. Checks are EXPECT because ASSERT returns from the function, which a
  // constructor does not allow.
  SContextDraw(const SFormatCase& f, std::uint8_t fill = 0)
      : target(Factory(), f.name, kW, kH, f.bytesPerPixel), mask(factory.get(), "Alpha8", kW, kH, 1) {
    // Bytes wrap modulo 256 and depend only on the index and fill, which gives every run of a
    // format the same uneven background.
    for (std::size_t i = 0; i < target.Size(); ++i) target.Pixels()[i] = static_cast<std::uint8_t>(i * 37 + 11 + fill);
    for (unsigned i = 0; i < kW * kH; ++i) mask.Pixels()[i] = static_cast<std::uint8_t>(i * 53 + 9);
    EXPECT_EQ(factory->CreateRasterContext(&target.format, &context), S_OK);
    EXPECT_EQ(context->SetTarget(target.image), S_OK);
    EXPECT_EQ(factory->CreateScanlineRasterizer(EScanlineRasterizerKind::AntiAliased, &scanline), S_OK);
    EXPECT_EQ(context->SetScanlineRasterizer(scanline.get()), S_OK);
    EXPECT_EQ(factory->CreateRasterPath(&path), S_OK);
    // Corners at fractions of a pixel give partly covered edge pixels, so covers between 0 and 255
    // reach the blend.
    AddPolygon(path.get(), {0.3, 0.2, 6.6, 1.1, 5.2, 4.7, 0.9, 3.9});
  }
  IRasterizer* Factory() {
    EXPECT_EQ(CreateRasterizer(&factory), S_OK);
    return factory.get();
  }
  // Replaces the fill paint; a test may call it again between draws. The local reference ends
  // here, so the context has to keep the paint alive until Draw.
  void Paint(ERasterPixelFormat f, EPaint kind, bool opaque = false) {
    const SColourSet c = ColoursFor(f, opaque);
    const SPixelFormat format = Format(c.format);
    if (kind == EPaint::Solid) {
      SRef<IRasterPaintSolid> solid;
      solid.p = MakeSolid(factory.get(), c.first, c.format);
      EXPECT_EQ(context->SetPaint(solid.get(), EDrawPathMode::Fill), S_OK);
      return;
    }
    SRef<IRasterPaintLinear> linear;
    EXPECT_EQ(factory->CreateLinearGradientPaint(&linear), S_OK);
    auto* stops = dynamic_cast<IRasterPaintGradient*>(linear.get());
    // A failure leaves only Paint, not the test that called it. The method returns void because
    // ASSERT needs that.
    ASSERT_NE(stops, nullptr);
    EXPECT_EQ(stops->AddStop(0, c.first.data(), c.first.size(), &format), S_OK);
    EXPECT_EQ(stops->AddStop(1, c.second.data(), c.second.size(), &format), S_OK);
    // The gradient runs at a slant, so colour and alpha change along rows as well as between them.
    const SPoint start(0, 0), end(7, 3);
    EXPECT_EQ(linear->SetPoints(&start, &end), S_OK);
    EXPECT_EQ(context->SetPaint(linear.get(), EDrawPathMode::Fill), S_OK);
  }
  // The enable call is made in both cases, so an unmasked run switches the mask off explicitly and
  // does not rely on a default.
  void Mask(bool on) {
    if (on) {
      EXPECT_EQ(context->SetClipMask(mask.image, 2, nullptr), S_OK);
    }
    EXPECT_EQ(context->EnableClipMask(on ? 1 : 0), S_OK);
  }
  HRESULT Draw() { return context->DrawPath(path.get(), EDrawPathMode::Fill); }

  CRecordingBlenderPlugin plugin;  // outlives the context
  SRef<IRasterizer> factory;
  STarget target;
  STarget mask;
  SRef<IRasterContext> context;
  SRef<IScanlineRasterizer> scanline;
  SRef<IRasterPath> path;
};

// Pass must equal the plain draw byte for byte, which shows that routing spans through the adaptor
// does not change the fallback's result.
TEST(BlenderAdaptorContext, AllFormatsMatchTheDrawWithoutPluginOrStayUntouched) {
  for (const SFormatCase& f : kFormatCases) {
    for (EPaint paint : {EPaint::Solid, EPaint::Linear}) {
      for (bool masked : {false, true}) {
        SCOPED_TRACE(std::string(f.name) + (paint == EPaint::Solid ? " solid" : " linear") +
                     (masked ? " masked" : ""));
        std::vector<std::uint8_t> results[3];
        std::vector<std::uint8_t> initial;
        for (EPlugin mode : {EPlugin::None, EPlugin::Pass, EPlugin::TakeOver}) {
          // A fresh scene for each mode: blending is cumulative, so a reused target would start
          // from different bytes.
          SContextDraw d(f);
          initial = d.target.Bytes();
          d.Paint(f.format, paint);
          d.Mask(masked);
          if (mode != EPlugin::None) {
            d.plugin.takeOver = mode == EPlugin::TakeOver;
            ASSERT_EQ(d.context->SetBlenderPlugin(&d.plugin), S_OK);
          }
          ASSERT_EQ(d.Draw(), S_OK);
          results[static_cast<int>(mode)] = d.target.Bytes();
          if (mode != EPlugin::None) {
            // The polygon spans all five rows; the bound asks for at least four spans, leaving
            // room for one row without any.
            EXPECT_GE(d.plugin.Spans().size(), kH - 1);
          }
        }
        // Guards the other two checks: if the plain draw changed nothing, an empty draw would pass
        // them both.
        EXPECT_NE(results[0], initial);
        EXPECT_EQ(results[1], results[0]);
        EXPECT_EQ(results[2], initial);
      }
    }
  }
}

// The spans a plug-in sees for an opaque solid colour (whose alphas are then
// the covers themselves) and for alpha 220.
std::vector<CRecordingBlenderPlugin::SCall> SpansOf(const SFormatCase& f, bool opaque, bool masked) {
  SContextDraw d(f);
  d.Paint(f.format, EPaint::Solid, opaque);
  d.Mask(masked);
  EXPECT_EQ(d.context->SetBlenderPlugin(&d.plugin), S_OK);
  EXPECT_EQ(d.Draw(), S_OK);
  return d.plugin.Spans();
}

TEST(BlenderAdaptorContext, MaskedAlphasCombineCoverMaskAndColourAlpha) {
  const SFormatCase& f = kFormatCases[9];  // Rgba32
  ASSERT_EQ(f.format, ERasterPixelFormat::Rgba32);
  // Used only for its mask bytes; nothing is drawn with it.
  SContextDraw maskSource(f);  // the same mask bytes as every draw
  const auto covers = SpansOf(f, true, false);
  const auto masked = SpansOf(f, false, true);
  ASSERT_EQ(covers.size(), masked.size());
  ASSERT_FALSE(covers.empty());
  for (std::size_t s = 0; s < covers.size(); ++s) {
    // The spans must pair up one to one before alphas can be compared: the mask scales covers but
    // must not split, shorten or move a span.
    ASSERT_EQ(covers[s].state.x, masked[s].state.x);
    ASSERT_EQ(covers[s].state.y, masked[s].state.y);
    ASSERT_EQ(covers[s].alphas.size(), masked[s].alphas.size());
    for (std::size_t i = 0; i < covers[s].alphas.size(); ++i) {
      const std::uint32_t cover = covers[s].alphas[i];
      const std::uint32_t m = maskSource.mask.Pixels()[masked[s].state.y * kW + masked[s].state.x + i];
      // A cover of 255 over a mask byte of 177 gives (255 * 177 + 255) >> 8 = 177, then 178 * 220
      // >> 8 = 152.
      EXPECT_EQ(masked[s].alphas[i], ((((cover * m + 255) >> 8) + 1) * 220) >> 8) << "span " << s << " pixel " << i;
    }
  }
}

TEST(RenderCorePlugin, RendererChoiceByPluginAndMask) {
  const SFormatCase& f = kFormatCases[6];  // Bgr24
  struct SRow {
    bool plugin;
    bool mask;
  } rows[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  std::vector<std::uint8_t> plain, masked;
  // The rows without a plug-in come first because they fill plain and masked, which the plug-in
  // rows are compared with.
  for (const SRow& row : rows) {
    SCOPED_TRACE(std::string(row.plugin ? "plug-in" : "no plug-in") + (row.mask ? ", mask" : ""));
    SContextDraw d(f);
    d.Paint(f.format, EPaint::Solid, true);
    d.Mask(row.mask);
    if (row.plugin) {
      ASSERT_EQ(d.context->SetBlenderPlugin(&d.plugin), S_OK);
    }
    ASSERT_EQ(d.Draw(), S_OK);
    // Spans must be recorded exactly when a plug-in is bound, so equal pixels alone cannot hide a
    // renderer that skips it.
    EXPECT_EQ(d.plugin.Spans().empty(), !row.plugin);
    if (!row.plugin) (row.mask ? masked : plain) = d.target.Bytes();
    if (row.plugin) {
      EXPECT_EQ(d.target.Bytes(), row.mask ? masked : plain);
    }
  }
  // If the mask had no effect, the comparisons above could not tell the masked renderers from the
  // unmasked ones.
  EXPECT_NE(plain, masked);
  // A clip mask that failed to set is off: the draw takes the unmasked pair.
  SContextDraw d(f);
  d.Paint(f.format, EPaint::Solid, true);
  d.Mask(true);
  STarget wrong(d.factory.get(), "Gray16", kW, kH, 2);
  // A working mask was enabled just before, so matching plain below shows that the refused call
  // also turned the old one off.
  EXPECT_EQ(d.context->SetClipMask(wrong.image, 2, nullptr), E_INVALIDARG);
  ASSERT_EQ(d.context->SetBlenderPlugin(&d.plugin), S_OK);
  ASSERT_EQ(d.Draw(), S_OK);
  EXPECT_EQ(d.target.Bytes(), plain);
}

// The expected format follows the context's colour type, not the target's channel order: 16-bit
// colour types need 2 bytes per channel and UInt16, the others 1 byte and UInt8.
TEST(RenderCorePlugin, ColourFormatIsStraightForSolidAndGradientFills) {
  for (const SFormatCase& f : {kFormatCases[1], kFormatCases[2], kFormatCases[5], kFormatCases[12]}) {
    SCOPED_TRACE(f.name);
    const ERasterColorType type = RasterColorTypeOf(f.format);
    const bool gray = type == ERasterColorType::Gray8 || type == ERasterColorType::Gray16;
    const bool wide = type == ERasterColorType::Gray16 || type == ERasterColorType::Rgba16;
    SContextDraw d(f);
    d.Paint(f.format, EPaint::Solid);
    ASSERT_EQ(d.context->SetBlenderPlugin(&d.plugin), S_OK);
    ASSERT_EQ(d.Draw(), S_OK);
    // Only the paint changes; the plug-in stays bound and its list goes on growing, so the loop
    // below checks both draws.
    d.Paint(f.format, EPaint::Linear);
    ASSERT_EQ(d.Draw(), S_OK);
    int formats = 0;
    for (const auto& c : d.plugin.calls) {
      if (c.name != "SetColorFormat") continue;
      ++formats;
      EXPECT_EQ(c.format.AlphaMode, EAlphaMode::Straight);
      EXPECT_EQ(c.format.ChannelCount, gray ? 1u : 4u);
      EXPECT_EQ(c.format.BytesPerChannel, wide ? 2u : 1u);
      EXPECT_EQ(c.format.DataType, wide ? EChannelType::UInt16 : EChannelType::UInt8);
      EXPECT_EQ(c.format.AlphaIndex, gray ? 0u : 3u);
      EXPECT_EQ(c.format.ColorModel, gray ? EColorModel::Gray : EColorModel::RGB);
    }
    // Without this, a list holding no SetColorFormat call would pass with nothing checked.
    EXPECT_GT(formats, 0);
  }
}

TEST(RenderCorePlugin, BindingNullAndImagePaints) {
  SRef<IRasterizer> factory;
  ASSERT_EQ(CreateRasterizer(&factory), S_OK);
  CRecordingBlenderPlugin plugin;
  const SFormatCase& f = kFormatCases[3];  // GrayAlpha8
  STarget target(factory.get(), f.name, kW, kH, f.bytesPerPixel, 0x40);
  {
    SRef<IRasterContext> context;
    ASSERT_EQ(factory->CreateRasterContext(&target.format, &context), S_OK);
    // A plug-in can be bound only once the context has a target; the same call succeeds after
    // SetTarget.
    EXPECT_EQ(context->SetBlenderPlugin(&plugin), E_PENDING);
    ASSERT_EQ(context->SetTarget(target.image), S_OK);
    EXPECT_EQ(context->SetBlenderPlugin(&plugin), S_OK);
    SRef<IScanlineRasterizer> scanline;
    ASSERT_EQ(factory->CreateScanlineRasterizer(EScanlineRasterizerKind::Aliased, &scanline), S_OK);
    ASSERT_EQ(context->SetScanlineRasterizer(scanline.get()), S_OK);
    SRef<IRasterPaintSolid> solid;
    solid.p = MakeSolid(factory.get(), {200, 255}, "Graya8");
    ASSERT_EQ(context->SetPaint(solid.get(), EDrawPathMode::Fill), S_OK);
    SRef<IRasterPath> path;
    ASSERT_EQ(factory->CreateRasterPath(&path), S_OK);
    // Covers the whole 7 x 5 target on pixel borders, so each row gives one span and the count is
    // kH.
    AddPolygon(path.get(), {0, 0, 7, 0, 7, 5, 0, 5});
    ASSERT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), S_OK);
    const std::size_t seen = plugin.Spans().size();
    EXPECT_EQ(seen, kH);
    // Null: the next draw bypasses the plug-in.
    EXPECT_EQ(context->SetBlenderPlugin(nullptr), S_OK);
    ASSERT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), S_OK);
    EXPECT_EQ(plugin.Spans().size(), seen);
    // An image paint without an image is refused, with or without a plug-in,
    // before any span reaches the plug-in.
    SRef<IRasterPaintImage> image;
    const SPixelFormat imageFormat = Format("Graya8");
    ASSERT_EQ(factory->CreateImagePaint(&imageFormat, &image), S_OK);
    ASSERT_EQ(context->SetPaint(image.get(), EDrawPathMode::Fill), S_OK);
    // Clears away the two earlier draws, so that any pixel written by the refused draws shows
    // against the uniform 0x40.
    std::memset(target.Pixels(), 0x40, target.Size());
    EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), E_NOINTERFACE);
    EXPECT_EQ(context->SetBlenderPlugin(&plugin), S_OK);
    EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), E_NOINTERFACE);
    EXPECT_EQ(target.Bytes(), std::vector<std::uint8_t>(target.Size(), 0x40));
    EXPECT_EQ(plugin.Spans().size(), seen);
  }
  // The block has destroyed the context, which must have returned its reference; the recorder's
  // own is left.
  EXPECT_EQ(plugin.refs, 1u);
}

TEST(RenderCorePlugin, FailingBlendSpanEndsTheDrawKeepingEarlierRows) {
  SRef<IRasterizer> factory;
  ASSERT_EQ(CreateRasterizer(&factory), S_OK);
  CRecordingBlenderPlugin plugin;
  // With one span per row, the third failing call belongs to row 2.
  plugin.failAt = 3;
  const SFormatCase& f = kFormatCases[10];  // Bgra32
  STarget reference(factory.get(), f.name, kW, kH, f.bytesPerPixel, 0x10);
  STarget target(factory.get(), f.name, kW, kH, f.bytesPerPixel, 0x10);
  // Builds the same scene for either target and releases its context on return, so the plug-in is
  // no longer bound when the results are compared.
  auto draw = [&](STarget& t, IBlenderPlugin* p) {
    SRef<IRasterContext> context;
    EXPECT_EQ(factory->CreateRasterContext(&t.format, &context), S_OK);
    EXPECT_EQ(context->SetTarget(t.image), S_OK);
    if (p != nullptr) {
      EXPECT_EQ(context->SetBlenderPlugin(p), S_OK);
    }
    SRef<IScanlineRasterizer> scanline;
    EXPECT_EQ(factory->CreateScanlineRasterizer(EScanlineRasterizerKind::AntiAliased, &scanline), S_OK);
    EXPECT_EQ(context->SetScanlineRasterizer(scanline.get()), S_OK);
    SRef<IRasterPaintSolid> solid;
    solid.p = MakeSolid(factory.get(), {255, 255, 255, 255}, "Rgba8");
    EXPECT_EQ(context->SetPaint(solid.get(), EDrawPathMode::Fill), S_OK);
    SRef<IRasterPath> path;
    EXPECT_EQ(factory->CreateRasterPath(&path), S_OK);
    AddPolygon(path.get(), {0, 0, 7, 0, 7, 5, 0, 5});
    return context->DrawPath(path.get(), EDrawPathMode::Fill);
  };
  EXPECT_EQ(draw(reference, nullptr), S_OK);
  EXPECT_EQ(draw(target, &plugin), E_FAIL);
  // One span per row: rows 0 and 1 drawn, the rest untouched.
  ASSERT_EQ(plugin.Spans().size(), 3u);
  for (unsigned y = 0; y < kH; ++y) {
    for (unsigned x = 0; x < kW; ++x) {
      for (unsigned k = 0; k < 4; ++k) {
        EXPECT_EQ(target.At(x, y, 4)[k], y < 2 ? reference.At(x, y, 4)[k] : 0x10) << x << "," << y;
      }
    }
  }
  // White over 0x10 must change the reference, or the untouched rows could not be told from drawn
  // ones.
  EXPECT_NE(reference.At(3, 3, 4)[0], 0x10);
}

}  // namespace
}  // namespace KorvTest
