// The tile pixels and the renderers over them: clipping to the target, the
// clip mask's covers, the pixel address of every span and the missing handler.
#include <gtest/gtest.h>

#include <agg_alpha_mask_u8.h>
#include <agg_rendering_buffer.h>

#include <cstdint>
#include <vector>

#include "CTilePixelsT.h"
#include "CTileRendererT.h"
#include "BlendReference.h"
#include "RecordingBlenderPlugin.h"
#include "TestImage.h"
#include "TileTestSupport.h"

namespace KorvTest {
namespace {

using Korv::CTilePixelsT;
using Korv::CTileRendererT;
using Korv::ETileRendererKind;

// Records every span the tile pixels hand it.
class CRecordingHandler final : public Korv::CTileBlendHandler {
 public:
  // One call as the handler received it. The colour and target pointers are kept raw because the
  // tests compare addresses, while the covers are copied, since the caller's array need not
  // outlive the call.
  struct SCall {
    std::uint32_t len;
    const std::uint8_t* colors;
    std::vector<std::uint8_t> covers;  // copied; empty when null
    bool coverArray;
    std::uint8_t cover;
    float opacity;
    std::uint8_t* target;
  };
  // Stores the arguments and writes nothing to the target, so the target bytes stay as they were.
  // The override is const, which is why the call list is mutable.
  void BlendColorSpan(std::uint32_t len, const void* colors, const std::uint8_t* covers, std::uint8_t cover,
                      float opacity, std::uint8_t* target) const override {
    SCall c{len, static_cast<const std::uint8_t*>(colors), {}, covers != nullptr, cover, opacity, target};
    if (covers != nullptr) c.covers.assign(covers, covers + len);
    calls.push_back(c);
  }
  // A fixed zero is enough here, as the tests over this handler assert on the recorded spans and
  // not on weights.
  float PixelWeight(const void*, float, std::uint32_t) const override { return 0.0f; }
  mutable std::vector<SCall> calls;
};

constexpr int kWidth = 12;
constexpr int kHeight = 4;

// A target of kWidth x kHeight pixels of `PixelSize` bytes, top-down or
// bottom-up, with tile pixels and a recording handler over it.
template <unsigned ColorSize>
struct STileFixture {
  // Maps the source colour size to a target pixel size that differs from it: 2 gives 1, 4 gives 3
  // and 8 gives 6. A span address computed with the colour size instead of the pixel size would
  // therefore not match.
  static constexpr std::uint32_t PixelSize = ColorSize == 2 ? 1 : ColorSize == 4 ? 3 : 6;
  // The tile pixels keep a pointer to this object's own buffer, and the buffer points into its own
  // memory, so a fixture must stay where it was built and not be copied.
  explicit STileFixture(bool bottomUp = false) : memory(PixelSize * kWidth * kHeight) {
    const int stride = static_cast<int>(PixelSize * kWidth);
    // With a negative stride, AGG places row 0 at the last row in memory and walks towards the
    // start, so the same block serves both directions.
    buffer.attach(memory.data(), kWidth, kHeight, bottomUp ? -stride : stride);
    pixels.TargetBuffer = &buffer;
    pixels.TargetPixelSize = PixelSize;
    // One half is exact in both double and float, which lets the tests compare the recorded
    // opacity with 0.5f for equality.
    pixels.Opacity = 0.5;
    // The tile pixels own the handler, and the raw pointer is taken before the move so the tests
    // can still read its calls. It dangles once BlendHandler is reset.
    auto h = std::make_unique<CRecordingHandler>();
    handler = h.get();
    pixels.BlendHandler = std::move(h);
    // Each colour carries its index in the first byte and each cover is 100 plus its index, so
    // covers run from 100 to 139 without repeats and a wrong offset into the array shows. Forty
    // entries exceed the longest span drawn, which is 10.
    for (int i = 0; i < 40; ++i) {
      typename CTilePixelsT<ColorSize>::color_type c{};
      c.bytes[0] = static_cast<std::uint8_t>(i);
      colors.push_back(c);
      covers.push_back(static_cast<std::uint8_t>(100 + i));
    }
  }
  // Goes through row_ptr, so it gives the right address for a stride of either sign. It checks no
  // bounds.
  std::uint8_t* Pixel(int x, int y) { return buffer.row_ptr(y) + x * PixelSize; }

  std::vector<std::uint8_t> memory;
  agg::rendering_buffer buffer;
  CTilePixelsT<ColorSize> pixels;
  CRecordingHandler* handler = nullptr;
  std::vector<typename CTilePixelsT<ColorSize>::color_type> colors;
  std::vector<std::uint8_t> covers;
};

// A clip mask over the target whose value at (x, y) is 10 x + 7 y + 5.
struct SMaskFixture {
  // The largest value is 10 * 11 + 7 * 3 + 5 = 136, so no byte wraps. The mask keeps a pointer to
  // the buffer member, so this fixture must not be copied either.
  SMaskFixture() : bytes(kWidth * kHeight) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) bytes[y * kWidth + x] = static_cast<std::uint8_t>(10 * x + 7 * y + 5);
    buffer.attach(bytes.data(), kWidth, kHeight, kWidth);
    mask.attach(buffer);
  }
  std::uint8_t At(int x, int y) const { return bytes[y * kWidth + x]; }
  std::vector<std::uint8_t> bytes;
  agg::rendering_buffer buffer;
  // This AGG mask does no bounds checks of its own, so a span has to be clipped before the mask is
  // read.
  agg::amask_no_clip_gray8 mask;
};

// Draws spans over each edge of the 12 x 4 target in turn and checks what reaches the handler. The
// number of recorded calls carries over from one step to the next, so the order of the draws
// matters.
template <unsigned ColorSize, ETileRendererKind Kind>
void CheckClipping() {
  SCOPED_TRACE("colour size " + std::to_string(ColorSize) + (Kind == ETileRendererKind::Mask ? " mask" : " plain"));
  STileFixture<ColorSize> f;
  SMaskFixture m;
  // The Mask kind takes the mask as a second constructor argument. The constexpr branch drops the
  // other return statement, so the lambda has a single return type for each instantiation.
  auto make = [&] {
    if constexpr (Kind == ETileRendererKind::Mask) {
      return std::make_unique<CTileRendererT<ColorSize, Kind>>(f.pixels, m.mask);
    } else {
      return std::make_unique<CTileRendererT<ColorSize, Kind>>(f.pixels);
    }
  };
  auto renderer = make();
  // Expected covers: the span's own, or combined with the mask.
  auto expectCovers = [&](const CRecordingHandler::SCall& c, int x, int y, const std::uint8_t* covers) {
    // A failed ASSERT leaves only this lambda; the rest of CheckClipping still runs.
    ASSERT_TRUE(c.coverArray);
    for (std::uint32_t i = 0; i < c.len; ++i) {
      const unsigned own = covers != nullptr ? covers[i] : 255;
      unsigned want = own;
      if (Kind == ETileRendererKind::Mask) {
        // This is AGG's rounding for combining two covers. At (0, 1) the mask holds 12 and the
        // first visible cover is 103, so the result is (103 * 12 + 255) >> 8 = 5. Without own
        // covers the mask value is used as it is.
        want = covers != nullptr ? (own * m.At(x + int(i), y) + 255) >> 8 : m.At(x + int(i), y);
      }
      EXPECT_EQ(c.covers[i], want) << "pixel " << i;
    }
  };

  // Starts left of the target: the first three pixels are dropped.
  renderer->blend_color_hspan(-3, 1, 10, f.colors.data(), f.covers.data(), 255);
  ASSERT_EQ(f.handler->calls.size(), 1u);
  {
    // The reference points into the vector of calls, which may reallocate on the next draw, so it
    // is confined to this block.
    const auto& c = f.handler->calls[0];
    // Ten pixels from column -3 leave seven, and the colours and covers must advance by the same
    // three entries as the target.
    EXPECT_EQ(c.len, 7u);
    EXPECT_EQ(c.colors, f.colors[3].bytes);
    EXPECT_EQ(c.target, f.Pixel(0, 1));
    EXPECT_EQ(c.opacity, 0.5f);
    expectCovers(c, 0, 1, f.covers.data() + 3);
  }
  // Rows outside the target and spans wholly outside draw nothing.
  renderer->blend_color_hspan(2, -1, 5, f.colors.data(), f.covers.data(), 255);
  renderer->blend_color_hspan(2, kHeight, 5, f.colors.data(), f.covers.data(), 255);
  // This span covers columns -20 to -16, and the next starts at column 12, the first one past the
  // edge. The count must stay at one: an empty span may not reach the handler either.
  renderer->blend_color_hspan(-20, 2, 5, f.colors.data(), f.covers.data(), 255);
  renderer->blend_color_hspan(kWidth, 2, 5, f.colors.data(), f.covers.data(), 255);
  EXPECT_EQ(f.handler->calls.size(), 1u);
  // Past the right edge: cut at the last column.
  renderer->blend_color_hspan(kWidth - 4, 3, 10, f.colors.data(), f.covers.data(), 255);
  ASSERT_EQ(f.handler->calls.size(), 2u);
  // Columns 8 to 11 remain out of ten. The colours and covers start at their first entry, since
  // nothing was cut on the left.
  EXPECT_EQ(f.handler->calls[1].len, 4u);
  EXPECT_EQ(f.handler->calls[1].target, f.Pixel(kWidth - 4, 3));
  expectCovers(f.handler->calls[1], kWidth - 4, 3, f.covers.data());
  // No cover array: plain passes the single cover, the mask its own row.
  renderer->blend_color_hspan(2, 2, 6, f.colors.data(), nullptr, 77);
  ASSERT_EQ(f.handler->calls.size(), 3u);
  const auto& c = f.handler->calls[2];
  EXPECT_EQ(c.len, 6u);
  if (Kind == ETileRendererKind::Mask) {
    // The expected covers are the mask values alone, starting with 39 at (2, 2). The single cover
    // of 77 is still handed on beside them but is not multiplied into the array.
    expectCovers(c, 2, 2, nullptr);
    EXPECT_EQ(c.cover, 77);
  } else {
    EXPECT_FALSE(c.coverArray);
    EXPECT_EQ(c.cover, 77);
  }
}

TEST(TileRendererClip, SpansReachTheHandlerClippedForEveryKindAndSize) {
  CheckClipping<2, ETileRendererKind::Plain>();
  CheckClipping<4, ETileRendererKind::Plain>();
  CheckClipping<8, ETileRendererKind::Plain>();
  CheckClipping<2, ETileRendererKind::Mask>();
  CheckClipping<4, ETileRendererKind::Mask>();
  CheckClipping<8, ETileRendererKind::Mask>();
}

// Calls the tile pixels directly, with spans that already lie inside the target, so only the
// address computation is under test.
TEST(TileRendererPixels, AddressFollowsAStrideOfEitherSign) {
  for (bool bottomUp : {false, true}) {
    STileFixture<8> f(bottomUp);
    f.pixels.blend_color_hspan(5, 0, 2, f.colors.data(), nullptr, 255);
    f.pixels.blend_color_hspan(3, kHeight - 1, 2, f.colors.data(), nullptr, 255);
    ASSERT_EQ(f.handler->calls.size(), 2u);
    const std::size_t rowBytes = 6 * kWidth;
    // A row is 72 bytes, so in the bottom-up case row 0 begins at byte 216 and pixel 5 of it at
    // 246. The offsets are worked out from the memory block and not with Pixel(), which would rely
    // on the same row_ptr arithmetic.
    const std::size_t firstRow = bottomUp ? rowBytes * (kHeight - 1) : 0;
    const std::size_t lastRow = bottomUp ? 0 : rowBytes * (kHeight - 1);
    EXPECT_EQ(f.handler->calls[0].target, f.memory.data() + firstRow + 5 * 6);
    EXPECT_EQ(f.handler->calls[1].target, f.memory.data() + lastRow + 3 * 6);
  }
}

TEST(TileRendererPixels, NoHandlerIsPending) {
  STileFixture<4> f;
  // This destroys the recording handler, so f.handler must not be used from here on.
  f.pixels.BlendHandler.reset();
  const auto before = f.memory;
  EXPECT_EQ(CaughtHr([&] { f.pixels.blend_color_hspan(0, 0, 3, f.colors.data(), nullptr, 255); }), E_PENDING);
  // The error has to pass through the renderer unchanged as well, and neither route may touch the
  // target.
  CTileRendererT<4, ETileRendererKind::Plain> renderer(f.pixels);
  EXPECT_EQ(CaughtHr([&] { renderer.blend_color_hspan(0, 0, 3, f.colors.data(), f.covers.data(), 255); }),
            E_PENDING);
  EXPECT_EQ(f.memory, before);
}

TEST(TileRendererPixels, BlendsThroughTheChosenHandler) {
  // A Gray8 target, a straight (200, 255) colour at full cover: every pixel 200.
  CTestImage target("Gray8", 5, 2);
  target.Fill({10});
  agg::rendering_buffer buffer(target.Bytes(), 5, 2, 5);
  CTilePixelsT<2> pixels;
  // Both formats are set before the handler is selected. Opacity keeps its initial value, and the
  // exact result of 200 relies on that being full opacity.
  pixels.TargetFormat = target.PixelFormat();
  pixels.TargetBuffer = &buffer;
  pixels.TargetPixelSize = 1;
  pixels.SourceFormat = Format("Graya8");
  pixels.SelectBlendHandlerGray8();
  CTileRendererT<2, ETileRendererKind::Plain> renderer(pixels);
  std::vector<CTilePixelsT<2>::color_type> colors(8, CTilePixelsT<2>::color_type{{200, 255}});
  // The span covers columns -2 to 5, so two pixels are cut on the left and one on the right. Row 0
  // must keep its 10.
  renderer.blend_color_hspan(-2, 1, 8, colors.data(), nullptr, 255);
  for (std::uint32_t x = 0; x < 5; ++x) {
    EXPECT_EQ(target.Get(x, 0, 0), 10);
    EXPECT_EQ(target.Get(x, 1, 0), 200);
  }
}

// Tile pixels over a real target, with the handler of the given source kind.
template <unsigned ColorSize>
struct SPluginFixture {
  // Members are built in declaration order: the image before the buffer over it, and the pixels
  // before the adaptor that refers to them. The plug-in comes first, so it also outlives the
  // adaptor. Reordering the fields would break this.
  SPluginFixture(const char* targetName, ERasterColorType type, bool premultiplied)
      : image(targetName, 10, 2),
        buffer(image.Bytes(), 10, 2, static_cast<int>(image.Stride())),
        adaptor(pixels, SPixelFormat{}) {
    // The fixed seed gives fixtures of the same target format the same starting bytes, so their
    // images can be compared after drawing.
    std::mt19937 rng(5);
    RandomFill(image, rng);
    pixels.TargetFormat = image.PixelFormat();
    pixels.TargetBuffer = &buffer;
    pixels.TargetPixelSize = static_cast<std::uint32_t>(image.PixelFormat().ChannelCount * image.PixelFormat().BytesPerChannel);
    pixels.BlendHandler = ChooseHandler(type, image.PixelFormat(), premultiplied);
    adaptor.attach(&plugin);
  }
  CRecordingBlenderPlugin plugin;
  CTestImage image;
  agg::rendering_buffer buffer;
  CTilePixelsT<ColorSize> pixels;
  Korv::pixfmt_blender_plugin_adaptor<CTilePixelsT<ColorSize>> adaptor;
};

TEST(TileRendererPlugin, AlphasAreWeightsOutOf255) {
  using Color8 = CTilePixelsT<8>::color_type;
  // A straight Rgba16 colour of alpha 65535 at cover 255: alpha 255.
  {
    SPluginFixture<8> f("Rgba16", ERasterColorType::Rgba16, false);
    CTileRendererT<8, ETileRendererKind::Plugin> renderer(f.adaptor);
    CColorRecords colors(ERasterColorType::Rgba16);
    for (int i = 0; i < 4; ++i) colors.Add({1000u * i, 2, 3, 65535});
    // The cast needs records exactly as large as the renderer's colour type, 8 bytes here, which
    // is why four colours count as 32 bytes below.
    renderer.blend_color_hspan(1, 0, 4, reinterpret_cast<const Color8*>(colors.Data()), nullptr, 255);
    const auto spans = f.plugin.Spans();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].alphas, std::vector<std::uint32_t>(4, 255));
    EXPECT_EQ(spans[0].colorBytes, 32u);
  }
  // A premultiplied source at cover 128: 128 whatever the colour.
  {
    SPluginFixture<4> f("Rgb8", ERasterColorType::Rgba8, true);
    CTileRendererT<4, ETileRendererKind::Plugin> renderer(f.adaptor);
    CColorRecords colors(ERasterColorType::Rgba8);
    // The alphas run from 0 to 250, so a weight that wrongly included the source alpha would
    // differ from pixel to pixel.
    for (std::uint32_t i = 0; i < 6; ++i) colors.Add({i * 40, i, 255 - i * 40, i * 50});
    const std::vector<std::uint8_t> covers(6, 128);
    using Color4 = CTilePixelsT<4>::color_type;
    // The single cover is 0 while the array holds 128, so the expected 128 also shows that the
    // array takes precedence.
    renderer.blend_color_hspan(2, 1, 6, reinterpret_cast<const Color4*>(colors.Data()), covers.data(), 0);
    const auto spans = f.plugin.Spans();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].alphas, std::vector<std::uint32_t>(6, 128));
    EXPECT_EQ(spans[0].colorBytes, 24u);
    EXPECT_EQ(spans[0].state.x, 2);
    EXPECT_EQ(spans[0].state.y, 1);
  }
}

// With the flag left set, Plugin and MaskPlugin give the bytes of Plain and
// Mask; a plug-in that takes the spans over leaves the target alone.
template <unsigned ColorSize>
void CheckPluginFallback(const char* targetName, ERasterColorType type) {
  SCOPED_TRACE(targetName);
  SMaskFixture m;
  std::mt19937 rng(9);
  CColorRecords colors(type);
  // Wide records draw from the full 16-bit range. The covers share this distribution and keep only
  // the low byte, so 300 becomes 44.
  std::uniform_int_distribution<std::uint32_t> v(0, IsWide(type) ? 65535 : 255);
  std::vector<std::uint8_t> covers;
  for (int i = 0; i < 14; ++i) {
    std::vector<std::uint32_t> c;
    for (std::uint32_t k = 0; k < RecordChannels(type); ++k) c.push_back(v(rng));
    colors.Add(c);
    covers.push_back(static_cast<std::uint8_t>(v(rng)));
  }
  using Color = typename CTilePixelsT<ColorSize>::color_type;
  const auto* spanColors = reinterpret_cast<const Color*>(colors.Data());
  // On the 10-pixel row the first span is cut on both sides and starts at colour 2; the second
  // keeps nine pixels from column 1. Together they exercise the cover array and the single cover.
  auto draw = [&](auto& renderer) {
    renderer.blend_color_hspan(-2, 0, 14, spanColors, covers.data(), 0);
    renderer.blend_color_hspan(1, 1, 14, spanColors, nullptr, 150);
  };
  for (bool premultiplied : {false, true}) {
    // Each renderer draws on its own image, and all five start from equal bytes, so any difference
    // comes from the renderer.
    SPluginFixture<ColorSize> plain(targetName, type, premultiplied), masked(targetName, type, premultiplied),
        plugin(targetName, type, premultiplied), maskPlugin(targetName, type, premultiplied),
        takeOver(targetName, type, premultiplied);
    for (auto* f : {&plain, &masked, &plugin, &maskPlugin, &takeOver}) f->pixels.Opacity = 0.8;
    const auto before = takeOver.image.Snapshot();
    takeOver.plugin.takeOver = true;
    CTileRendererT<ColorSize, ETileRendererKind::Plain> r1(plain.pixels);
    CTileRendererT<ColorSize, ETileRendererKind::Mask> r2(masked.pixels, m.mask);
    CTileRendererT<ColorSize, ETileRendererKind::Plugin> r3(plugin.adaptor);
    CTileRendererT<ColorSize, ETileRendererKind::MaskPlugin> r4(maskPlugin.adaptor, m.mask);
    CTileRendererT<ColorSize, ETileRendererKind::MaskPlugin> r5(takeOver.adaptor, m.mask);
    draw(r1);
    draw(r2);
    draw(r3);
    draw(r4);
    draw(r5);
    EXPECT_EQ(plugin.image.Snapshot(), plain.image.Snapshot());
    EXPECT_EQ(maskPlugin.image.Snapshot(), masked.image.Snapshot());
    // Guards the two comparisons above: if the mask had no effect, they would say nothing about
    // it.
    EXPECT_NE(masked.image.Snapshot(), plain.image.Snapshot());
    EXPECT_EQ(takeOver.image.Snapshot(), before);
    // Without a cover array the masked plug-in's alphas weigh the mask row.
    const auto spans = maskPlugin.plugin.Spans();
    ASSERT_EQ(spans.size(), 2u);
    // Nine pixels are visible from column 1, and nothing is cut on the left, so colour i belongs
    // to column 1 + i.
    for (std::uint32_t i = 0; i < 10 - 1; ++i) {
      const unsigned maskCover = m.At(1 + int(i), 1);
      const float w = maskPlugin.pixels.BlendHandler->PixelWeight(colors.Data() + i * RecordSize(type), 0.8f, maskCover);
      // The conversion truncates: a weight of 0.5 gives 127.5 and is passed as 127.
      EXPECT_EQ(spans[1].alphas[i], static_cast<std::uint32_t>(255.0f * w)) << i;
    }
  }
}

// The template argument is the size of a source record in bytes. Rgba8 and Gray16 share size 4, so
// both are run to show that the colour type, and not the size, picks the handler.
TEST(TileRendererPlugin, FlagLeftSetMatchesThePlainStacks) {
  CheckPluginFallback<2>("Graya8", ERasterColorType::Gray8);
  CheckPluginFallback<4>("Rgba8", ERasterColorType::Rgba8);
  CheckPluginFallback<4>("Gray16", ERasterColorType::Gray16);
  CheckPluginFallback<8>("Bgr16", ERasterColorType::Rgba16);
}

// The alphas are computed from the handler's weights before the plug-in is called, so a missing
// handler must raise the error with no span recorded and no pixel changed.
TEST(TileRendererPlugin, NoHandlerIsPendingInTheAlphaStep) {
  SPluginFixture<4> f("Rgba8", ERasterColorType::Rgba8, false);
  f.pixels.BlendHandler.reset();
  const auto before = f.image.Snapshot();
  CTileRendererT<4, ETileRendererKind::Plugin> renderer(f.adaptor);
  std::vector<CTilePixelsT<4>::color_type> colors(3);
  EXPECT_EQ(CaughtHr([&] { renderer.blend_color_hspan(0, 0, 3, colors.data(), nullptr, 255); }), E_PENDING);
  EXPECT_EQ(f.plugin.Spans().size(), 0u);
  EXPECT_EQ(f.image.Snapshot(), before);
}

}  // namespace
}  // namespace KorvTest
