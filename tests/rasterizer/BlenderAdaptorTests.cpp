// The blender plug-in adaptor over AGG's pixel formats: the calls a plug-in
// sees for every span, the alphas, the byte counts, its failures and the
// fallback blend.
#include <gtest/gtest.h>

#include <agg_alpha_mask_u8.h>
#include <agg_pixfmt_amask_adaptor.h>
#include <agg_pixfmt_gray.h>
#include <agg_pixfmt_rgba.h>
#include <agg_renderer_base.h>
#include <agg_rendering_buffer.h>

#include <cstdint>
#include <vector>

#include "RecordingBlenderPlugin.h"
#include "TestImage.h"
#include "agg_pixfmt_blender_plugin_adaptor.h"

namespace KorvTest {
namespace {

using Korv::pixfmt_blender_plugin_adaptor;

// Drives the adaptor directly, without a raster context, and compares what a recording plug-in
// receives and what lands in the pixels. A blend call computes one alpha per pixel, calls
// BeginSpan, SetColorFormat and BlendSpan on the attached plug-in, then blends through the wrapped
// AGG format unless the plug-in takes over. Failures leave the adaptor as exceptions, which
// CaughtHr turns into an HRESULT. SRgbaFixture joins image, pixel format, adaptor and plug-in for
// the four-channel 8-bit tests, while the 16-bit tests build their own. The colour format returned
// here only has to arrive unchanged; expected byte counts follow AGG's colour types.
SPixelFormat Rgba8ColorFormat() {
  SPixelFormat f;
  f.ChannelCount = 4;
  f.BytesPerChannel = 1;
  f.DataType = EChannelType::UInt8;
  f.AlphaMode = EAlphaMode::Straight;
  f.AlphaIndex = 3;
  f.ColorModel = EColorModel::RGB;
  return f;
}

// An Rgba32 target of 16 x 3 pixels with AGG's format and the adaptor over it.
struct SRgbaFixture {
  // Members are built in declaration order, and each of the last three refers to the one before
  // it: the buffer points into the image, pixf uses the buffer, the adaptor wraps pixf. The stride
  // of 64 is 16 pixels of 4 bytes.
  SRgbaFixture() : plugin(), image("Rgba8", 16, 3), buffer(image.Bytes(), 16, 3, 64), pixf(buffer), adaptor(pixf, Rgba8ColorFormat()) {
    // The colour varies with x and y, so a blend on the wrong pixel or row changes the snapshot.
    for (std::uint32_t y = 0; y < 3; ++y)
      for (std::uint32_t x = 0; x < 16; ++x) image.SetPixel(x, y, {10.0 * x, 20.0 * y, 90, 200});
  }
  CRecordingBlenderPlugin plugin;  // outlives the adaptor
  CTestImage image;
  agg::rendering_buffer buffer;
  agg::pixfmt_rgba32 pixf;
  pixfmt_blender_plugin_adaptor<agg::pixfmt_rgba32> adaptor;
};

// The unchanged snapshot proves that a missing plug-in is an error and does not fall back to a
// plain AGG draw.
TEST(BlenderAdaptorCalls, NoPluginIsPendingAndDrawsNothing) {
  SRgbaFixture f;
  const auto before = f.image.Snapshot();
  const agg::rgba8 c(255, 0, 0, 255);
  const std::vector<agg::int8u> covers(8, 255);
  const std::vector<agg::rgba8> colors(8, c);
  EXPECT_EQ(CaughtHr([&] { f.adaptor.blend_hline(0, 0, 8, c, 255); }), E_PENDING);
  EXPECT_EQ(CaughtHr([&] { f.adaptor.blend_solid_hspan(0, 0, 8, c, covers.data()); }), E_PENDING);
  EXPECT_EQ(CaughtHr([&] { f.adaptor.blend_color_hspan(0, 0, 8, colors.data(), covers.data(), 255); }), E_PENDING);
  EXPECT_EQ(f.image.Snapshot(), before);
}

TEST(BlenderAdaptorCalls, AttachCountsOneReference) {
  SRgbaFixture f;
  EXPECT_EQ(CaughtHr([&] { f.adaptor.attach(nullptr); }), E_POINTER);
  f.adaptor.attach(&f.plugin);
  // The recorder starts with a count of 1, so 2 means the adaptor holds one reference. Attaching
  // the same plug-in twice must not add a second.
  f.adaptor.attach(&f.plugin);
  EXPECT_EQ(f.plugin.refs, 2u);
  CRecordingBlenderPlugin other;
  f.adaptor.attach(&other);
  EXPECT_EQ(f.plugin.refs, 1u);
  EXPECT_EQ(other.refs, 2u);
  {
    // A second adaptor over the same pixels, to show that its destructor gives the reference back
    // at the end of the block.
    agg::pixfmt_rgba32 pixf(f.buffer);
    pixfmt_blender_plugin_adaptor<agg::pixfmt_rgba32> scoped(pixf, Rgba8ColorFormat());
    scoped.attach(&f.plugin);
    EXPECT_EQ(f.plugin.refs, 2u);
  }
  EXPECT_EQ(f.plugin.refs, 1u);
  // Swapping back releases other. It is destroyed before f, so the adaptor must not still hold it
  // when the test ends.
  f.adaptor.attach(&f.plugin);
  EXPECT_EQ(other.refs, 1u);
}

// Each operation: BeginSpan, SetColorFormat, BlendSpan; the state record, the
// byte count and one alpha per pixel.
TEST(BlenderAdaptorCalls, EverySpanInOrderWithItsAlphas) {
  // The plug-in does not take over here, so the fallback really draws; the span furthest right
  // ends at 4 + 10 = 14, inside the 16 pixels.
  SRgbaFixture f;
  f.adaptor.attach(&f.plugin);
  const agg::rgba8 c(200, 100, 50, 255);
  std::vector<agg::int8u> covers(10);
  for (int i = 0; i < 10; ++i) covers[i] = static_cast<agg::int8u>(i * 28);
  std::vector<agg::rgba8> colors;
  for (int i = 0; i < 10; ++i) colors.emplace_back(i, 2 * i, 3 * i, 25 * i);
  f.adaptor.blend_hline(3, 1, 10, c, 128);
  f.adaptor.blend_solid_hspan(2, 2, 10, c, covers.data());
  // With a covers array the single cover argument is ignored: the 0 must not blank the span. The
  // next call has no array, so its 77 applies to every pixel.
  f.adaptor.blend_color_hspan(1, 0, 10, colors.data(), covers.data(), 0);
  f.adaptor.blend_color_hspan(4, 2, 10, colors.data(), nullptr, 77);
  ASSERT_EQ(f.plugin.calls.size(), 12u);
  const int xs[] = {3, 2, 1, 4}, ys[] = {1, 2, 0, 2};
  for (int span = 0; span < 4; ++span) {
    SCOPED_TRACE(span);
    const auto& begin = f.plugin.calls[3 * span];
    const auto& format = f.plugin.calls[3 * span + 1];
    const auto& blend = f.plugin.calls[3 * span + 2];
    EXPECT_EQ(begin.name, "BeginSpan");
    EXPECT_EQ(begin.start.x, xs[span]);
    EXPECT_EQ(begin.start.y, ys[span]);
    EXPECT_EQ(begin.length, 10u);
    EXPECT_EQ(format.name, "SetColorFormat");
    EXPECT_TRUE(format.format == Rgba8ColorFormat());
    EXPECT_EQ(blend.name, "BlendSpan");
    ASSERT_EQ(blend.alphas.size(), 10u);
    EXPECT_EQ(blend.state.x, xs[span]);
    EXPECT_EQ(blend.state.y, ys[span]);
    EXPECT_TRUE(blend.state.useDefaultBlend);
    // The first eight bytes are read raw because the seven after the flag must be zero too. For
    // the first span x is 3 and y is 1, so neither can lie among them.
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&blend.state);
    EXPECT_EQ(raw[0], 1);
    for (int b = 1; b < 8; ++b) EXPECT_EQ(raw[b], 0) << "byte " << b;
  }
  const auto spans = f.plugin.Spans();
  // A run at cover 128 of an opaque colour: one colour, ten alphas of 128.
  EXPECT_EQ(spans[0].colorBytes, 4u);
  EXPECT_EQ(spans[0].colors, (std::vector<std::uint8_t>{200, 100, 50, 255}));
  // The alpha is ((cover + 1) * colour alpha) >> 8, here 129 * 255 = 32895, shifted to 128. An
  // opaque colour thus gives back the cover itself.
  EXPECT_EQ(spans[0].alphas, std::vector<std::uint32_t>(10, 128));
  EXPECT_EQ(spans[1].colorBytes, 4u);
  EXPECT_EQ(spans[2].colorBytes, 40u);
  EXPECT_EQ(spans[3].colorBytes, 40u);
  for (int i = 0; i < 10; ++i) {
    // For i = 9 the cover is 252 and the colour alpha 225: the solid span gives 252, the next 253
    // * 225 >> 8 = 222, and the last, at cover 77, 78 * 225 >> 8 = 68.
    EXPECT_EQ(spans[1].alphas[i], ((covers[i] + 1u) * 255u) >> 8);
    EXPECT_EQ(spans[2].alphas[i], ((covers[i] + 1u) * (25u * i)) >> 8);
    EXPECT_EQ(spans[3].alphas[i], (78u * (25u * i)) >> 8);
  }
  // A colour of alpha 0 still reaches the plug-in, with alphas 0.
  EXPECT_EQ(spans[2].alphas[0], 0u);
}

TEST(BlenderAdaptorCalls, SixteenBitColours) {
  CRecordingBlenderPlugin plugin;
  CTestImage image("Rgba16", 8, 1);
  agg::rendering_buffer buffer(image.Bytes(), 8, 1, 64);
  agg::pixfmt_rgba64 pixf(buffer);
  pixfmt_blender_plugin_adaptor<agg::pixfmt_rgba64> adaptor(pixf, Rgba8ColorFormat());
  adaptor.attach(&plugin);
  // Needed for memory safety: the runs below are 10 pixels long on a target 8 wide, and the
  // fallback would write past the row.
  plugin.takeOver = true;
  const agg::rgba16 c(1000, 2000, 3000, 65535);
  adaptor.blend_hline(0, 0, 10, c, 128);
  const std::vector<agg::rgba16> colors(5, c);
  adaptor.blend_color_hspan(0, 0, 5, colors.data(), nullptr, 255);
  const auto spans = plugin.Spans();
  // Four channels of 2 bytes, although the format passed to the adaptor describes 1-byte channels:
  // the size comes from AGG's colour type.
  EXPECT_EQ(spans[0].colorBytes, 8u);
  // The 8-bit formula with a 16-bit alpha: 129 * 65535 >> 8 = 33023.
  EXPECT_EQ(spans[0].alphas, std::vector<std::uint32_t>(10, 33023));
  EXPECT_EQ(spans[1].colorBytes, 40u);

  CTestImage grayImage("Gray16", 8, 1);
  agg::rendering_buffer grayBuffer(grayImage.Bytes(), 8, 1, 16);
  agg::pixfmt_gray16 gray(grayBuffer);
  pixfmt_blender_plugin_adaptor<agg::pixfmt_gray16> grayAdaptor(gray, Rgba8ColorFormat());
  grayAdaptor.attach(&plugin);
  grayAdaptor.blend_hline(0, 0, 10, agg::gray16(500, 65535), 128);
  // A gray16 colour is a value and an alpha of 2 bytes each.
  EXPECT_EQ(plugin.Spans().back().colorBytes, 4u);
  EXPECT_EQ(plugin.Spans().back().alphas, std::vector<std::uint32_t>(10, 33023));
}

TEST(BlenderAdaptorCalls, ByteCountBeyondThirtyTwoBitsIsRefusedBeforeBeginSpan) {
  CRecordingBlenderPlugin plugin;
  CTestImage image("Rgba16", 1, 1);
  agg::rendering_buffer buffer(image.Bytes(), 1, 1, 8);
  agg::pixfmt_rgba64 pixf(buffer);
  pixfmt_blender_plugin_adaptor<agg::pixfmt_rgba64> adaptor(pixf, Rgba8ColorFormat());
  adaptor.attach(&plugin);
  const agg::rgba16 one(1, 2, 3, 4);
  // 2^29 colours of 8 bytes: 2^32 bytes. Nothing is read before the refusal.
  EXPECT_EQ(CaughtHr([&] { adaptor.blend_color_hspan(0, 0, 1u << 29, &one, nullptr, 255); }), E_INVALIDARG);
  EXPECT_TRUE(plugin.calls.empty());
}

TEST(BlenderAdaptorBuffer, GrowsWithSlackAndIsReused) {
  SRgbaFixture f;
  f.adaptor.attach(&f.plugin);
  // Taking over keeps these runs, far longer than the 16-pixel rows, from being written to the
  // image.
  f.plugin.takeOver = true;
  EXPECT_EQ(f.adaptor.capacity(), 0u);
  const agg::rgba8 c(1, 2, 3, 255);
  f.adaptor.blend_hline(0, 0, 300, c, 255);
  // Growth adds 256 entries to the length asked for: 300 + 256 = 556.
  EXPECT_EQ(f.adaptor.capacity(), 556u);
  const std::uint32_t* buffer = f.adaptor.alphas();
  // Exactly the capacity, so it must not grow; one pixel more, below, gives 557 + 256 = 813.
  f.adaptor.blend_hline(0, 0, 556, c, 255);
  f.adaptor.blend_hline(0, 0, 10, c, 255);
  EXPECT_EQ(f.adaptor.capacity(), 556u);
  EXPECT_EQ(f.adaptor.alphas(), buffer);
  EXPECT_EQ(f.plugin.Spans().back().alphaBuffer, buffer);
  f.adaptor.blend_hline(0, 0, 557, c, 255);
  EXPECT_EQ(f.adaptor.capacity(), 813u);
}

TEST(BlenderAdaptorBlend, FallbackMatchesThePixelFormatAndTakeOverLeavesTheTarget) {
  std::vector<agg::int8u> covers(12);
  std::vector<agg::rgba8> colors;
  for (int i = 0; i < 12; ++i) {
    covers[i] = static_cast<agg::int8u>(i * 23);
    colors.emplace_back(20 * i, 255 - 20 * i, 7 * i, 21 * i + 3);
  }
  // Generic so that the same calls run on the bare format and on the adaptor. Row 1 is blended
  // twice, which makes the result depend on order as well.
  auto draw = [&](auto& pixf) {
    pixf.blend_hline(1, 0, 9, agg::rgba8(40, 80, 120, 160), 200);
    pixf.blend_solid_hspan(2, 1, 12, agg::rgba8(250, 5, 60, 90), covers.data());
    pixf.blend_color_hspan(3, 2, 12, colors.data(), covers.data(), 0);
    pixf.blend_color_hspan(0, 1, 12, colors.data(), nullptr, 140);
  };
  SRgbaFixture direct;
  draw(direct.pixf);
  for (bool takeOver : {false, true}) {
    SRgbaFixture f;
    const auto before = f.image.Snapshot();
    f.adaptor.attach(&f.plugin);
    f.plugin.takeOver = takeOver;
    draw(f.adaptor);
    EXPECT_EQ(f.image.Snapshot(), takeOver ? before : direct.image.Snapshot());
  }
}

TEST(BlenderAdaptorBlend, FailingBlendSpanStopsAtThatSpan) {
  SRgbaFixture direct;
  SRgbaFixture f;
  f.adaptor.attach(&f.plugin);
  // The third BlendSpan fails, which is the row at y = 2. The reference draws only the first two
  // rows, so a fallback after the failure would show.
  f.plugin.failAt = 3;
  const agg::rgba8 c(255, 255, 255, 255);
  for (int y = 0; y < 3; ++y) {
    const HRESULT hr = CaughtHr([&] { f.adaptor.blend_hline(0, y, 16, c, 255); });
    EXPECT_EQ(hr, y < 2 ? S_OK : E_FAIL);
    if (y < 2) direct.pixf.blend_hline(0, y, 16, c, 255);
  }
  EXPECT_EQ(f.image.Snapshot(), direct.image.Snapshot());
  // A failing BeginSpan or SetColorFormat stops before BlendSpan.
  for (const char* name : {"BeginSpan", "SetColorFormat"}) {
    CRecordingBlenderPlugin plugin;
    plugin.failName = name;
    plugin.failAt = 1;
    plugin.failWith = E_ACCESSDENIED;
    f.adaptor.attach(&plugin);
    EXPECT_EQ(CaughtHr([&] { f.adaptor.blend_hline(0, 0, 4, c, 255); }), E_ACCESSDENIED);
    EXPECT_TRUE(plugin.Spans().empty());
    // Detaches the local recorder before it goes out of scope.
    f.adaptor.attach(&f.plugin);
  }
}

TEST(BlenderAdaptorBlend, ClipMaskCombinesCoversBeforeThePlugin) {
  SRgbaFixture f;
  f.adaptor.attach(&f.plugin);
  std::vector<std::uint8_t> maskBytes(16 * 3);
  for (int i = 0; i < 48; ++i) maskBytes[i] = static_cast<std::uint8_t>(i * 5 + 3);
  agg::rendering_buffer maskBuffer(maskBytes.data(), 16, 3, 16);
  agg::amask_no_clip_gray8 mask(maskBuffer);
  using Adaptor = pixfmt_blender_plugin_adaptor<agg::pixfmt_rgba32>;
  // The mask adaptor sits outside the plug-in adaptor, so covers are already scaled by the mask
  // when the plug-in's alphas are computed.
  agg::pixfmt_amask_adaptor<Adaptor, agg::amask_no_clip_gray8> masked(f.adaptor, mask);
  agg::renderer_base<agg::pixfmt_amask_adaptor<Adaptor, agg::amask_no_clip_gray8>> renderer(masked);
  std::vector<agg::int8u> covers(10);
  for (int i = 0; i < 10; ++i) covers[i] = static_cast<agg::int8u>(i * 27 + 4);
  const agg::rgba8 c(9, 8, 7, 180);
  renderer.blend_solid_hspan(3, 1, 10, c, covers.data());
  const auto spans = f.plugin.Spans();
  ASSERT_EQ(spans.size(), 1u);
  for (std::uint32_t i = 0; i < 10; ++i) {
    const std::uint32_t m = maskBytes[16 + 3 + i];
    // For i = 9 the cover is 247 and the mask byte 143: (247 * 143 + 255) >> 8 = 138, then 139 *
    // 180 >> 8 = 97.
    EXPECT_EQ(spans[0].alphas[i], ((((covers[i] * m + 255) >> 8) + 1) * 180) >> 8) << i;
  }
}

}  // namespace
}  // namespace KorvTest
