// The image paint blender alone: its argument checks, opacity clamp, the
// sweep's start, the renderer kind it picks, failures part-way through the
// sweep with their clean-up, transforms without a usable inverse and source
// descriptors the samplers cannot read. The rasterizer and the plug-in are
// counting doubles; targets are small test images with guard bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "CImageBlenderT.h"
#include "ImageBlenderDoubles.h"
#include "RecordingBlenderPlugin.h"

namespace KorvTest {
namespace {

using Korv::CImageBlenderT;
using Korv::IBlenderPlugin;
using Korv::ERasterColorType;
using Gray8Blender = CImageBlenderT<ERasterColorType::Gray8>;
using Rgba8Blender = CImageBlenderT<ERasterColorType::Rgba8>;

// Drives the image paint blender directly, with no factory or context around it. The fixture holds
// a source, a target and a rasterizer double covering a fixed block, so expected pixels come from
// plain arithmetic. SetUp wires a blender to them, Draw runs one render on a short-lived blender,
// and CaughtHr turns the outcome into an HRESULT to compare. The doubles count references and
// calls, which shows how far a render got before it stopped. The last test checks source
// descriptors without rendering.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A 4 x 3 gray-alpha source of distinct opaque grays and a 6 x 5 gray-alpha
// target of one colour, rows padded with guard bytes; the rasterizer covers
// columns 1..4 of rows 1..3.
class ImageBlender : public ::testing::Test {
 protected:
  // The target has 6 pixels of 2 bytes and 3 bytes of padding, a stride of 15, so code that steps
  // by width instead of stride lands on the wrong bytes.
  ImageBlender() : source("Graya8", 4, 3), target("Graya8", 6, 5, 3) {
    // Grays run from 20 at (0, 0) to 190 at (3, 2). The column step of 50 exceeds the largest row
    // offset of 20, so no two pixels share a value and the closest are 10 apart, well outside the
    // tolerance of 1 used when comparing.
    for (std::uint32_t y = 0; y < 3; ++y)
      for (std::uint32_t x = 0; x < 4; ++x) source.Image.SetPixel(x, y, {20.0 + 50 * x + 10 * y, 255});
    // 200 lies above the largest source gray of 190, so an untouched pixel cannot pass for a drawn
    // one.
    target.Image.Fill({200, 255});
    rasterizer.X0 = 1;
    rasterizer.X1 = 5;
    rasterizer.Y0 = 1;
    rasterizer.Y1 = 4;
  }

  // A blender set up for the source and target above: tile mode Tile over
  // the whole image, identity transform.
  template <class Blender>
  void SetUp(Blender& blender) {
    // A member template cannot override a virtual function, so GoogleTest does not run this as its
    // SetUp hook; tests call it on the blender they made.
    blender.SetSource(&source.Image.PixelFormat(), &source.Rows);
    blender.SetTarget(&target.Image.PixelFormat(), &target.Rows);
    blender.SourceRect = Korv::SRasterRect{0, 0, 4, 3};
    blender.TileRect = Korv::SRect(0, 0, 4, 3);
    blender.SetTileMode(1);
  }

  HRESULT Draw(double opacity = 1.0, IBlenderPlugin* plugin = nullptr, Gray8Blender::Mask* mask = nullptr,
               const agg::trans_affine& transform = agg::trans_affine()) {
    // The blender is destroyed before Draw returns, so reference counts read by the caller must be
    // back at their starting values.
    Gray8Blender blender(&rasterizer, &scanline, mask, plugin);
    SetUp(blender);
    blender.Opacity = opacity;
    blender.PaintTransform = transform;
    return CaughtHr([&] { blender.Render(); });
  }

  SImageRows source;
  SImageRows target;
  // GoogleTest builds a new fixture for each test, so the counters start afresh. Release in the
  // double just counts down and deletes nothing, which lets it live here as a plain member.
  CCountingRasterizer rasterizer;
  agg::scanline32_u8 scanline;
};

// Follows the order in which a blender becomes usable: construction, source, target, tile mode.
// Render answers E_PENDING until both source and target are set, and here the target never gets
// its rows.
TEST_F(ImageBlender, ArgumentChecks) {
  CRecordingBlenderPlugin plugin;
  // The plug-in is passed along with the null rasterizer so that a reference taken before the
  // check would show in the count below. A constructor that throws gets no destructor call to give
  // it back.
  EXPECT_EQ(CaughtHr([&] { Gray8Blender blender(nullptr, &scanline, nullptr, &plugin); }), E_POINTER);
  EXPECT_EQ(plugin.refs, 1u) << "nothing kept";

  Gray8Blender blender(&rasterizer, &scanline, nullptr, &plugin);
  // Both doubles start at one reference, so 2 means the blender holds exactly one of its own.
  EXPECT_EQ(rasterizer.refs, 2u);
  EXPECT_EQ(plugin.refs, 2u);
  EXPECT_EQ(CaughtHr([&] { blender.Render(); }), E_PENDING) << "fresh";
  EXPECT_EQ(CaughtHr([&] { blender.SetSource(&source.Image.PixelFormat(), nullptr); }), E_POINTER);
  EXPECT_EQ(CaughtHr([&] { blender.SetTarget(&target.Image.PixelFormat(), nullptr); }), E_POINTER);
  EXPECT_EQ(CaughtHr([&] { blender.SetSource(&source.Image.PixelFormat(), &source.Rows); }), S_OK);
  EXPECT_EQ(CaughtHr([&] { blender.Render(); }), E_PENDING) << "no target yet";
  // 5 is the first value past the accepted range 0 to 4. The refused call must leave the mode as
  // it was, here the initial 0.
  EXPECT_EQ(CaughtHr([&] { blender.SetTileMode(5); }), E_INVALIDARG);
  EXPECT_EQ(blender.TileMode, 0u);
  for (std::uint32_t mode = 0; mode <= 4; ++mode) {
    EXPECT_EQ(CaughtHr([&] { blender.SetTileMode(mode); }), S_OK);
    EXPECT_EQ(blender.TileMode, mode);
  }
  EXPECT_EQ(rasterizer.rewinds, 0);
  EXPECT_TRUE(plugin.calls.empty());
}

// The inner block ends the blender's life before the last two counts are read. Inside it the
// plug-in count is 2, the starting reference and the blender's; 3 after Render would mean that a
// reference taken for the sweep was kept.
TEST_F(ImageBlender, ReleasesItsReferencesWhenDestroyed) {
  CRecordingBlenderPlugin plugin;
  {
    Gray8Blender blender(&rasterizer, &scanline, nullptr, &plugin);
    SetUp(blender);
    EXPECT_EQ(CaughtHr([&] { blender.Render(); }), S_OK);
    EXPECT_EQ(plugin.refs, 2u) << "the adaptor's own reference is gone after the render";
  }
  EXPECT_EQ(plugin.refs, 1u);
  EXPECT_EQ(rasterizer.refs, 1u);
}

TEST_F(ImageBlender, DrawsTheTiledImageOverTheCoverage) {
  ASSERT_EQ(Draw(), S_OK);
  EXPECT_EQ(rasterizer.rewinds, 1);
  for (std::uint32_t y = 0; y < 5; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) {
      // Example: (1, 1) expects 20 + 50 + 10 = 80, and (4, 3) wraps to image pixel (0, 0) and
      // expects 20. Pixels outside the covered block must still hold the fill of 200.
      const bool inside = x >= 1 && x <= 4 && y >= 1 && y <= 3;
      // Identity: target pixel (x, y) samples image pixel (x mod 4, y mod 3).
      const double want = inside ? 20.0 + 50 * (x % 4) + 10 * (y % 3) : 200.0;
      EXPECT_NEAR(target.Image.Get(x, y, 0), want, 1) << x << "," << y;
      EXPECT_EQ(target.Image.Get(x, y, 1), 255);
    }
  }
}

// Pins both ends of the clamp by comparing whole images. NaN compares false with everything, so a
// clamp written as two plain comparisons would let it through; here it has to behave like 0.
TEST_F(ImageBlender, OpacityIsClamped) {
  const std::vector<std::uint8_t> before = target.Image.Snapshot();
  ASSERT_EQ(Draw(1.0), S_OK);
  const std::vector<std::uint8_t> full = target.Image.Snapshot();
  // Without this check a blender that drew nothing at all would pass both loops.
  EXPECT_NE(full, before);
  for (double opacity : {1.7, kInf}) {
    target.Image.Fill({200, 255});
    ASSERT_EQ(Draw(opacity), S_OK);
    EXPECT_EQ(target.Image.Snapshot(), full) << "opacity " << opacity << " draws as 1";
  }
  for (double opacity : {-0.2, kNaN, -kInf, 0.0}) {
    target.Image.Fill({200, 255});
    ASSERT_EQ(Draw(opacity), S_OK);
    EXPECT_EQ(target.Image.Snapshot(), before) << "opacity " << opacity << " draws nothing";
  }
}

TEST_F(ImageBlender, NoCoverageNoSweep) {
  CRecordingBlenderPlugin plugin;
  // The double's RewindScanlines returns this flag while its SweepScanline ignores it, so a sweep
  // made regardless would still produce spans and show in the target.
  rasterizer.Covered = false;
  const std::vector<std::uint8_t> before = target.Image.Snapshot();
  ASSERT_EQ(Draw(1.0, &plugin), S_OK);
  EXPECT_EQ(rasterizer.rewinds, 1);
  EXPECT_EQ(rasterizer.sweeps, 0) << "no loop call";
  EXPECT_TRUE(plugin.calls.empty());
  EXPECT_EQ(target.Image.Snapshot(), before);
  EXPECT_EQ(plugin.refs, 1u);
}

TEST_F(ImageBlender, GrayImageOnAColourTargetIsRefused) {
  SImageRows colour("Rgba8", 6, 5, 3);
  colour.Image.Fill({1, 2, 3, 255});
  const std::vector<std::uint8_t> before = colour.Image.Snapshot();
  // SetSource and SetTarget accept the two formats one by one; the mismatch comes out in Render,
  // when the pair is looked at together.
  Rgba8Blender blender(&rasterizer, &scanline, nullptr, nullptr);
  blender.SetSource(&source.Image.PixelFormat(), &source.Rows);
  blender.SetTarget(&colour.Image.PixelFormat(), &colour.Rows);
  EXPECT_EQ(CaughtHr([&] { blender.Render(); }), E_NOTIMPL);
  EXPECT_EQ(colour.Image.Snapshot(), before);
  EXPECT_EQ(rasterizer.rewinds, 0) << "refused before the sweep";
}

// The plug-in with the clip mask enabled: the plug-in sees the spans through
// the mask, its alphas combined with the mask's, and the colours described
// with the source's alpha mode.
TEST_F(ImageBlender, PluginUnderTheClipMask) {
  std::vector<std::uint8_t> maskBytes(6 * 5, 255);
  for (std::uint32_t y = 0; y < 5; ++y) maskBytes[y * 6 + 2] = 128;  // column 2 half
  // Written after the column so that (2, 2) ends at 0 and not 128; the expected mask value below
  // depends on this order.
  for (std::uint32_t x = 0; x < 6; ++x) maskBytes[2 * 6 + x] = 0;    // row 2 none
  agg::rendering_buffer maskRows(maskBytes.data(), 6, 5, 6);
  Gray8Blender::Mask mask(maskRows);
  for (auto alphaMode : {Korv::EAlphaMode::Straight, Korv::EAlphaMode::Premultiplied}) {
    SCOPED_TRACE(static_cast<int>(alphaMode));
    CRecordingBlenderPlugin plugin;
    // A uniform opaque source reads the same as straight or premultiplied, so the two passes
    // differ in the described format and not in pixel values.
    source.Image.Fill({90, 255});
    SPixelFormat format = source.Image.PixelFormat();
    format.AlphaMode = alphaMode;
    Gray8Blender blender(&rasterizer, &scanline, &mask, &plugin);
    SetUp(blender);
    // Replaces the format that SetUp has just set with the copy carrying this pass's alpha mode,
    // so it has to follow SetUp.
    blender.SetSource(&format, &source.Rows);
    ASSERT_EQ(CaughtHr([&] { blender.Render(); }), S_OK);
    const auto spans = plugin.Spans();
    // Row 2 is masked out completely yet still arrives as a span, with alphas of 0.
    ASSERT_EQ(spans.size(), 3u) << "one span per covered row";
    for (const auto& span : spans) {
      ASSERT_EQ(span.length, 4u);
      EXPECT_EQ(span.state.x, 1);
      const std::uint32_t rowMask = span.state.y == 2 ? 0 : 255;
      for (std::uint32_t i = 0; i < 4; ++i) {
        // Spans start at column 1, so i == 1 is column 2, the half-masked one. Mask 128 gives
        // (32640 + 255) >> 8 = 128, mask 255 gives 65280 >> 8 = 255 and mask 0 gives 255 >> 8 = 0.
        const std::uint32_t m = i == 1 ? (rowMask == 0 ? 0 : 128) : rowMask;
        // Cover 255 through the mask: (m x 255 + 255) >> 8, then 255 x weight.
        const std::uint32_t cover = (m * 255 + 255) >> 8;
        EXPECT_NEAR(span.alphas[i], cover, 1) << "row " << span.state.y << " pixel " << i;
      }
    }
    // The loop skips other calls and would pass with no SetColorFormat call, so the flag proves
    // there was one.
    bool sawFormat = false;
    for (const auto& call : plugin.calls) {
      if (call.name != "SetColorFormat") continue;
      sawFormat = true;
      EXPECT_EQ(call.format.ChannelCount, 1u);
      EXPECT_EQ(call.format.BytesPerChannel, 1u);
      EXPECT_EQ(call.format.DataType, EChannelType::UInt8);
      EXPECT_EQ(call.format.AlphaMode, alphaMode);
      EXPECT_EQ(call.format.AlphaIndex, 0u);
      EXPECT_EQ(call.format.ColorModel, EColorModel::Gray);
    }
    EXPECT_TRUE(sawFormat);
  }
}

// BlendSpan fails on the k-th span: its HRESULT comes back, the rows before
// stay drawn, the rows from k on are untouched, and every reference is back.
TEST_F(ImageBlender, PluginFailurePartWay) {
  // Coverage on rows 1 to 3 gives one span per row, so span k is row k. For k = 2, row 1 shows the
  // image while rows 2 and 3 keep the fill of 200.
  for (std::size_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    target.Image.Fill({200, 255});
    CRecordingBlenderPlugin plugin;
    plugin.failAt = k;
    // A code used nowhere else in these tests, so getting it back shows that the plug-in's own
    // result was passed on and not replaced by a general failure.
    plugin.failWith = static_cast<HRESULT>(0x80041234);
    {
      Gray8Blender blender(&rasterizer, &scanline, nullptr, &plugin);
      SetUp(blender);
      EXPECT_EQ(CaughtHr([&] { blender.Render(); }), static_cast<HRESULT>(0x80041234));
      EXPECT_EQ(plugin.refs, 2u) << "the adaptor's reference is released on the way out";
      EXPECT_EQ(rasterizer.refs, 2u);
    }
    EXPECT_EQ(plugin.refs, 1u);
    EXPECT_EQ(rasterizer.refs, 1u);
    // The failing call is recorded as well and no span follows it, hence exactly k.
    EXPECT_EQ(plugin.Spans().size(), k);
    for (std::uint32_t y = 1; y <= 3; ++y) {
      const bool drawn = y < k;  // row y is span y
      for (std::uint32_t x = 1; x <= 4; ++x) {
        const double want = drawn ? 20.0 + 50 * (x % 4) + 10 * (y % 3) : 200.0;
        EXPECT_NEAR(target.Image.Get(x, y, 0), want, 1) << x << "," << y;
      }
    }
  }
}

// Transforms without a finite inverse draw nothing and succeed; the handler
// choice before them still refuses.
TEST_F(ImageBlender, TransformsWithoutAUsableInverse) {
  struct SCase {
    const char* name;
    agg::trans_affine m;
  };
  // The rank one matrix has determinant 1 x 4 - 2 x 2 = 0. With 1e200 twice the determinant is
  // infinite; with 1e-160 twice it is about 1e-320, not zero, but its reciprocal is infinite. In
  // the last entry the determinant is 1 and the inverse scales are finite, yet the inverse offset
  // is -1e300 x 1e300, which overflows. Testing the determinant for zero would miss these last
  // three.
  const SCase cases[] = {
      {"zero", agg::trans_affine(0, 0, 0, 0, 0, 0)},
      {"rank one", agg::trans_affine(1, 2, 2, 4, 3, 3)},
      {"NaN scale", agg::trans_affine(kNaN, 0, 0, 1, 0, 0)},
      {"infinite offset", agg::trans_affine(1, 0, 0, 1, kInf, 0)},
      {"NaN offset", agg::trans_affine(1, 0, 0, 1, 0, kNaN)},
      {"determinant overflows", agg::trans_affine(1e200, 0, 0, 1e200, 0, 0)},
      {"inverse overflows", agg::trans_affine(1e-160, 0, 0, 1e-160, 0, 0)},
      {"inverse offset overflows", agg::trans_affine(1e-300, 0, 0, 1e300, 1e300, 0)},
  };
  const std::vector<std::uint8_t> before = target.Image.Snapshot();
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRecordingBlenderPlugin plugin;
    EXPECT_EQ(Draw(1.0, &plugin, nullptr, c.m), S_OK);
    EXPECT_EQ(target.Image.Snapshot(), before);
    EXPECT_TRUE(plugin.calls.empty());
    EXPECT_EQ(plugin.refs, 1u);
  }
  // Summed over the eight cases: the render ends before the rasterizer is asked for coverage.
  EXPECT_EQ(rasterizer.rewinds, 0);

  SImageRows colour("Rgba8", 6, 5);
  Rgba8Blender blender(&rasterizer, &scanline, nullptr, nullptr);
  blender.SetSource(&source.Image.PixelFormat(), &source.Rows);
  blender.SetTarget(&colour.Image.PixelFormat(), &colour.Rows);
  // Two reasons to stop meet here, an unsupported pairing and a zero matrix. E_NOTIMPL instead of
  // S_OK shows which is looked at first.
  blender.PaintTransform = agg::trans_affine(0, 0, 0, 0, 0, 0);
  EXPECT_EQ(CaughtHr([&] { blender.Render(); }), E_NOTIMPL) << "the handler's refusal comes first";
}

// Source descriptors that do not fit the layout the samplers read are refused
// before anything is read or drawn. The sources hold exactly their bytes.
TEST_F(ImageBlender, SourceDescriptorRefusals) {
  struct SCase {
    const char* name;
    const char* base;
    void (*change)(SPixelFormat&);
    HRESULT expected;
  };
  // Extra channels are accepted as long as alpha stays at element 1. An unset alpha mode counts as
  // having alpha, so one channel is too few for it. Half floats are turned down with E_NOTIMPL and
  // not as a bad layout.
  const SCase cases[] = {
      {"UInt8 with two bytes per channel", "Graya8", [](SPixelFormat& f) { f.BytesPerChannel = 2; }, E_INVALIDARG},
      {"UInt16 with one byte per channel", "Graya16", [](SPixelFormat& f) { f.BytesPerChannel = 1; }, E_INVALIDARG},
      {"UInt8 with no bytes per channel", "Gray8", [](SPixelFormat& f) { f.BytesPerChannel = 0; }, E_INVALIDARG},
      {"gray with alpha in one channel", "Graya8", [](SPixelFormat& f) { f.ChannelCount = 1; }, E_INVALIDARG},
      {"gray with alpha first", "Graya8", [](SPixelFormat& f) { f.AlphaIndex = 0; }, E_INVALIDARG},
      {"gray without channels", "Gray8", [](SPixelFormat& f) { f.ChannelCount = 0; }, E_INVALIDARG},
      {"alpha-only without channels", "Alpha8", [](SPixelFormat& f) { f.ChannelCount = 0; }, E_INVALIDARG},
      {"gray with an unset alpha mode in one channel", "Gray8",
       [](SPixelFormat& f) { f.AlphaMode = Korv::EAlphaMode::Unset; }, E_INVALIDARG},
      {"a wider gray source is fine", "Graya8", [](SPixelFormat& f) { f.ChannelCount = 3; }, S_OK},
      {"half floats stay the samplers' refusal", "GrayaH", [](SPixelFormat&) {}, E_NOTIMPL},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SPixelFormat format = Format(c.base);
    c.change(format);
    // Storage is sized from the altered format, so a sampler assuming the usual layout would read
    // beyond it: 4 x 3 pixels of one byte take 12 bytes where 8-bit gray with alpha needs 24.
    SImageRows image(format, 4, 3);
    std::fill_n(image.Image.Bytes(), image.Image.DataSize(), std::uint8_t{0x90});
    target.Image.Fill({200, 255});
    const std::vector<std::uint8_t> before = target.Image.Snapshot();
    Gray8Blender blender(&rasterizer, &scanline, nullptr, nullptr);
    SetUp(blender);
    blender.SetSource(&format, &image.Rows);
    EXPECT_EQ(CaughtHr([&] { blender.Render(); }), c.expected);
    if (c.expected != S_OK) { EXPECT_EQ(target.Image.Snapshot(), before); }
  }
}

// The colour sources the samplers read: alpha at element 3 with four
// channels at least, three channels without alpha.
TEST(ImageBlenderLayout, ColourSourceDescriptors) {
  struct SCase {
    const char* name;
    const char* base;
    void (*change)(SPixelFormat&);
    bool accepted;
  };
  // Passing this check does not mean that a source can be drawn. The float entry passes even with
  // a byte count of 1, because the sizes are checked for the integer layouts and other kinds are
  // left to a later step.
  const SCase cases[] = {
      {"RGB with alpha", "Rgba8", [](SPixelFormat&) {}, true},
      {"BGR 16-bit with alpha", "Bgra16 premul", [](SPixelFormat&) {}, true},
      {"RGB", "Rgb8", [](SPixelFormat&) {}, true},
      {"BGR 16-bit", "Bgr16", [](SPixelFormat&) {}, true},
      {"RGB with alpha in three channels", "Rgba8", [](SPixelFormat& f) { f.ChannelCount = 3; }, false},
      {"RGB with alpha first", "Argb8", [](SPixelFormat&) {}, false},
      {"BGR 16-bit with alpha first", "Abgr16", [](SPixelFormat&) {}, false},
      {"RGB in two channels", "Rgb8", [](SPixelFormat& f) { f.ChannelCount = 2; }, false},
      {"RGB 16-bit with one byte per channel", "Rgb16", [](SPixelFormat& f) { f.BytesPerChannel = 1; }, false},
      {"RGB 8-bit with four bytes per channel", "Rgb8", [](SPixelFormat& f) { f.BytesPerChannel = 4; }, false},
      {"CMYK is left to the samplers", "Cmyk8", [](SPixelFormat&) {}, true},
      {"float is left to the samplers", "RgbaF", [](SPixelFormat& f) { f.BytesPerChannel = 1; }, true},
  };
  for (const SCase& c : cases) {
    SPixelFormat format = Format(c.base);
    c.change(format);
    // Called as a static function on the descriptor alone, so no blender object, rasterizer or
    // pixels are needed.
    EXPECT_EQ(CaughtHr([&] { Gray8Blender::CheckSourceLayout(format); }), c.accepted ? S_OK : E_INVALIDARG)
        << c.name;
  }
}

}  // namespace
}  // namespace KorvTest
