// The render core's solid branch: every format's pixels against direct calls
// of that format with the colour and the rasterizer's covers, opacity scaling,
// the choice of renderer and the three scanline rasterizer kinds.
#include <agg_pixfmt_gray.h>
#include <agg_pixfmt_rgb.h>
#include <agg_pixfmt_rgba.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RasterContextTestSupport.h"
#include "pixfmt_alpha8.h"
#include "pixfmt_graya16.h"
#include "pixfmt_graya8.h"

using namespace Korv;
using namespace KorvTest;

namespace {

// The colour given to the paint, as bytes of a format, and as the record the
// context computes in.
template <class Color>
struct SColour;
// The primary template is only declared, so a pixel format whose color_type has no specialization
// here does not compile. In each specialization Bytes() and Record() must state the same colour:
// the paint gets the bytes under FormatName(), the direct calls get the record. The alphas lie
// below full, so the result also depends on what the target held before.
template <>
struct SColour<agg::gray8> {
  static std::vector<std::uint8_t> Bytes() { return {180, 200}; }
  static const char* FormatName() { return "Graya8"; }
  static agg::gray8 Record() { return agg::gray8(180, 200); }
};
template <>
struct SColour<agg::gray16> {
  static std::vector<std::uint8_t> Bytes() { return Words({40000, 50000}); }
  static const char* FormatName() { return "Graya16"; }
  static agg::gray16 Record() { return agg::gray16(40000, 50000); }
  // Copies the words in the machine's own byte order, two bytes each, so {1, 2} becomes four
  // bytes. The rgba16 specialization and the tests below borrow it for their 16-bit colours.
  static std::vector<std::uint8_t> Words(std::vector<std::uint16_t> w) {
    std::vector<std::uint8_t> b(w.size() * 2);
    std::memcpy(b.data(), w.data(), b.size());
    return b;
  }
};
template <>
struct SColour<agg::rgba8> {
  static std::vector<std::uint8_t> Bytes() { return {200, 100, 50, 220}; }
  static const char* FormatName() { return "Rgba8"; }
  static agg::rgba8 Record() { return agg::rgba8(200, 100, 50, 220); }
};
template <>
struct SColour<agg::rgba16> {
  static std::vector<std::uint8_t> Bytes() { return SColour<agg::gray16>::Words({50000, 20000, 10000, 60000}); }
  static const char* FormatName() { return "Rgba16"; }
  static agg::rgba16 Record() { return agg::rgba16(50000, 20000, 10000, 60000); }
};

// One square to draw, with corners (a, a) and (b, b) in pixels. The opacity reaches the context
// alone; the direct calls never read it, so with any value but 1 the caller has to scale the alpha
// of the expected colour itself.
struct SDraw {
  EScanlineRasterizerKind kind = EScanlineRasterizerKind::AntiAliased;
  double a = 1;
  double b = 3;
  double opacity = 1;
};

// Draws the square through a factory-made context and the same square with
// direct blend_pixel calls of PixFmt with the rasterizer's covers; both
// targets start from the same bytes.
template <class PixFmt>
void CompareWithDirect(const SFormatCase& f, const SDraw& d, std::vector<std::uint8_t> colourBytes,
                       const char* colourFormat, typename PixFmt::color_type expectedColour) {
  SRef<IRasterizer> factory;
  ASSERT_EQ(CreateRasterizer(&factory), S_OK);
  const unsigned w = 6, h = 5;
  STarget target(factory.get(), f.name, w, h, f.bytesPerPixel);
  // A background in which neighbouring bytes differ, so that a swapped channel or a shifted pixel
  // shows: byte 0 is 11, byte 1 is 48, and byte 7 is 270, cut to 14.
  for (std::size_t i = 0; i < target.Size(); ++i) target.Pixels()[i] = static_cast<std::uint8_t>(i * 37 + 11);
  // Copied before the context draws; taken later, it would already hold the result it is meant to
  // check.
  std::vector<std::uint8_t> expected = target.Bytes();
  {
    SRef<IRasterContext> context;
    ASSERT_EQ(factory->CreateRasterContext(&target.format, &context), S_OK);
    ASSERT_EQ(context->SetTarget(target.image), S_OK);
    SRef<IScanlineRasterizer> scanline;
    ASSERT_EQ(factory->CreateScanlineRasterizer(d.kind, &scanline), S_OK);
    ASSERT_EQ(context->SetScanlineRasterizer(scanline.get()), S_OK);
    SRef<IRasterPaintSolid> paint;
    paint.p = MakeSolid(factory.get(), colourBytes, colourFormat);
    ASSERT_EQ(context->SetPaint(paint.get(), EDrawPathMode::Fill), S_OK);
    ASSERT_EQ(context->SetOpacity(d.opacity, 0), S_OK);
    SRef<IRasterPath> path;
    ASSERT_EQ(factory->CreateRasterPath(&path), S_OK);
    AddPolygon(path.get(), SquareXY(d.a, d.b));
    ASSERT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), S_OK);
  }
  // The direct calls.
  agg::rendering_buffer rbuf(expected.data(), w, h, static_cast<int>(w * f.bytesPerPixel));
  // Blends straight into expected. The stride given to rbuf is w * bytesPerPixel, 24 bytes for a
  // row of six 4-byte pixels, so the final comparison needs the target's bytes to be packed
  // without row padding too.
  PixFmt pf(rbuf);
  SRef<IScanlineRasterizer> scanline;
  ASSERT_EQ(factory->CreateScanlineRasterizer(d.kind, &scanline), S_OK);
  const SRect box(0, 0, w, h);
  // The loop below checks no coordinates before blending, so this box is what keeps the spans
  // within the w by h pixels of expected.
  scanline->SetClipBox(&box);
  agg::path_storage path;
  path.move_to(d.a, d.a);
  path.line_to(d.b, d.a);
  path.line_to(d.b, d.b);
  path.line_to(d.a, d.b);
  path.close_polygon();
  agg::conv_curve<agg::path_storage> curve(path);
  ASSERT_EQ(scanline->AddPath(&curve), S_OK);
  scanline->SetFillingRule(1);
  int covered = 0;
  if (scanline->RewindScanlines()) {
    agg::scanline32_u8 sl;
    // MinX() and MaxX() are read once RewindScanlines has succeeded, and the scanline has to be
    // sized to them before the first sweep writes covers into it.
    sl.reset(scanline->MinX(), scanline->MaxX());
    while (scanline->SweepScanline(&sl)) {
      auto span = sl.begin();
      for (unsigned n = sl.num_spans(); n > 0; --n, ++span) {
        // A negative length marks a span of one repeated cover: -3 stands for three pixels that
        // all take covers[0]. A positive length has one cover for each pixel.
        const int len = span->len < 0 ? -span->len : span->len;
        for (int i = 0; i < len; ++i) {
          const agg::int8u cover = span->len < 0 ? span->covers[0] : span->covers[i];
          pf.blend_pixel(span->x + i, sl.y(), expectedColour, cover);
          ++covered;
        }
      }
    }
  }
  // Had the sweep given no pixels, expected would still be the plain background, and a context
  // that drew nothing would pass the comparison.
  EXPECT_GT(covered, 0);
  EXPECT_EQ(target.Bytes(), expected);
}

template <class PixFmt>
void CompareFormat(const SFormatCase& f, const SDraw& d) {
  using Color = typename PixFmt::color_type;
  // The record goes in with its alpha unscaled, so this helper fits only draws with opacity 1.
  CompareWithDirect<PixFmt>(f, d, SColour<Color>::Bytes(), SColour<Color>::FormatName(), SColour<Color>::Record());
}

void CompareAll(const SDraw& d) {
  for (const SFormatCase& f : kFormatCases) {
    SCOPED_TRACE(f.name);
    // The switch has no default: a format added to kFormatCases needs its own case here to be
    // compared.
    switch (f.format) {
      case ERasterPixelFormat::Alpha8: CompareFormat<pixfmt_alpha8>(f, d); break;
      case ERasterPixelFormat::Gray8: CompareFormat<agg::pixfmt_gray8>(f, d); break;
      case ERasterPixelFormat::Gray16: CompareFormat<agg::pixfmt_gray16>(f, d); break;
      case ERasterPixelFormat::GrayAlpha8: CompareFormat<pixfmt_graya8>(f, d); break;
      case ERasterPixelFormat::GrayAlpha16: CompareFormat<pixfmt_graya16>(f, d); break;
      case ERasterPixelFormat::Rgb24: CompareFormat<agg::pixfmt_rgb24>(f, d); break;
      case ERasterPixelFormat::Bgr24: CompareFormat<agg::pixfmt_bgr24>(f, d); break;
      case ERasterPixelFormat::Rgb48: CompareFormat<agg::pixfmt_rgb48>(f, d); break;
      case ERasterPixelFormat::Bgr48: CompareFormat<agg::pixfmt_bgr48>(f, d); break;
      case ERasterPixelFormat::Rgba32: CompareFormat<agg::pixfmt_rgba32>(f, d); break;
      case ERasterPixelFormat::Bgra32: CompareFormat<agg::pixfmt_bgra32>(f, d); break;
      case ERasterPixelFormat::Rgba64: CompareFormat<agg::pixfmt_rgba64>(f, d); break;
      case ERasterPixelFormat::Bgra64: CompareFormat<agg::pixfmt_bgra64>(f, d); break;
    }
  }
}

}  // namespace

TEST(RenderCore, SolidSquaresOnEveryFormat) {
  SDraw d;
  CompareAll(d);
  // The first square, from 1 to 3, covers its pixels whole. From 1.5 to 3.5, pixel 1 and pixel 3
  // are half covered on each axis and the corners a quarter, so partial covers are blended as
  // well.
  d.a = 1.5;
  d.b = 3.5;
  CompareAll(d);
}

TEST(RenderCore, AliasedAndHairlineKindsThroughTheSameLoops) {
  for (EScanlineRasterizerKind kind : {EScanlineRasterizerKind::Aliased, EScanlineRasterizerKind::Hairline}) {
    SCOPED_TRACE(static_cast<int>(kind));
    SDraw d;
    d.kind = kind;
    d.a = 1.5;
    // 4.5 falls in row 4, the last of the target's five, so the square stays inside the target.
    d.b = 4.5;
    CompareAll(d);
  }
}

TEST(RenderCore, OpacityScalesAlpha) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double opacity;
    unsigned alpha8;
    unsigned alpha16;
  };
  // The scaled alpha is cut, not rounded: 0.5 * 255 = 127.5 gives 127, and 0.999 * 65535 =
  // 65469.465 gives 65469. Opacity above 1 counts as 1; a negative one or a NaN counts as 0, which
  // leaves the background as it was.
  const Case cases[] = {{0.5, 127, 32767}, {0.999, 254, 65469}, {1.5, 255, 65535}, {-0.2, 0, 0}, {nan, 0, 0}};
  // Picked by position, so these two indices must follow the table if its order changes; the
  // template arguments below have to match the entries.
  const SFormatCase rgba32 = kFormatCases[9];
  const SFormatCase rgba64 = kFormatCases[11];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opacity);
    SDraw d;
    d.opacity = c.opacity;
    // The paint's own alpha is full, so the expected alpha comes from the opacity alone.
    CompareWithDirect<agg::pixfmt_rgba32>(rgba32, d, {10, 20, 30, 255}, "Rgba8",
                                          agg::rgba8(10, 20, 30, c.alpha8));
    CompareWithDirect<agg::pixfmt_rgba64>(rgba64, d, SColour<agg::gray16>::Words({1000, 2000, 3000, 65535}),
                                          "Rgba16", agg::rgba16(1000, 2000, 3000, c.alpha16));
  }
}

TEST(RenderCore, RgbAndBgrDifferOnlyInOrder) {
  SRef<IRasterizer> factory;
  ASSERT_EQ(CreateRasterizer(&factory), S_OK);
  std::vector<std::vector<std::uint8_t>> results;
  for (const char* name : {"Rgb8", "Bgr8"}) {
    // Every byte starts at 40. With a background that varied by channel, the two targets would not
    // begin as mirror images and the swapped comparison below would fail.
    STarget target(factory.get(), name, 5, 5, 3, 40);
    SRef<IRasterContext> context;
    ASSERT_EQ(factory->CreateRasterContext(&target.format, &context), S_OK);
    ASSERT_EQ(context->SetTarget(target.image), S_OK);
    SRef<IScanlineRasterizer> scanline;
    ASSERT_EQ(factory->CreateScanlineRasterizer(EScanlineRasterizerKind::AntiAliased, &scanline), S_OK);
    ASSERT_EQ(context->SetScanlineRasterizer(scanline.get()), S_OK);
    SRef<IRasterPaintSolid> paint;
    paint.p = MakeSolid(factory.get(), {250, 120, 10, 200}, "Rgba8");
    context->SetPaint(paint.get(), EDrawPathMode::Fill);
    SRef<IRasterPath> path;
    ASSERT_EQ(factory->CreateRasterPath(&path), S_OK);
    // Slanted edges give many different partial covers, and the colour's three channels all
    // differ, so a wrong order cannot go unnoticed.
    AddPolygon(path.get(), {0.3, 0.2, 4.6, 1.1, 2.2, 4.8});
    ASSERT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), S_OK);
    results.push_back(target.Bytes());
  }
  // Steps one three-byte pixel at a time: the first and third bytes trade places between the two
  // results, and the middle one stays.
  for (std::size_t i = 0; i < results[0].size(); i += 3) {
    EXPECT_EQ(results[0][i], results[1][i + 2]);
    EXPECT_EQ(results[0][i + 1], results[1][i + 1]);
    EXPECT_EQ(results[0][i + 2], results[1][i]);
  }
  // Two untouched targets would also pass the loop above, so this makes sure something was drawn.
  EXPECT_NE(results[0], std::vector<std::uint8_t>(results[0].size(), 40));
}

TEST(RenderCore, EmptyPathAndFailures) {
  SRef<IRasterizer> factory;
  ASSERT_EQ(CreateRasterizer(&factory), S_OK);
  STarget target(factory.get(), "Gray16", 4, 4, 2, 9);
  SRef<IRasterContext> context;
  ASSERT_EQ(factory->CreateRasterContext(&target.format, &context), S_OK);
  ASSERT_EQ(context->SetTarget(target.image), S_OK);
  SRef<IScanlineRasterizer> scanline;
  ASSERT_EQ(factory->CreateScanlineRasterizer(EScanlineRasterizerKind::AntiAliased, &scanline), S_OK);
  ASSERT_EQ(context->SetScanlineRasterizer(scanline.get()), S_OK);
  SRef<IRasterPaintSolid> paint;
  paint.p = MakeSolid(factory.get(), SColour<agg::gray16>::Words({1, 2}), "Graya16");
  context->SetPaint(paint.get(), EDrawPathMode::Fill);
  SRef<IRasterPath> empty;
  ASSERT_EQ(factory->CreateRasterPath(&empty), S_OK);
  // A path without vertices is a successful draw, not an error.
  EXPECT_EQ(context->DrawPath(empty.get(), EDrawPathMode::Fill), S_OK);
  // Outside the target: no cells, nothing drawn.
  SRef<IRasterPath> outside;
  ASSERT_EQ(factory->CreateRasterPath(&outside), S_OK);
  AddPolygon(outside.get(), SquareXY(10, 12));
  EXPECT_EQ(context->DrawPath(outside.get(), EDrawPathMode::Fill), S_OK);
  // 4 * 4 pixels of two bytes make the 32 bytes; one check covers both draws above.
  EXPECT_EQ(target.Bytes(), std::vector<std::uint8_t>(32, 9));
  // A colour of another model fails the draw with the conversion's answer.
  SRef<IRasterPaintSolid> rgb;
  rgb.p = MakeSolid(factory.get(), {1, 2, 3}, "Rgb8");
  // Replaces the gray paint on the same context. The mismatch with the gray target is looked for
  // in the answer of DrawPath below, so the path must be one that really covers pixels.
  context->SetPaint(rgb.get(), EDrawPathMode::Fill);
  SRef<IRasterPath> square;
  ASSERT_EQ(factory->CreateRasterPath(&square), S_OK);
  AddPolygon(square.get(), SquareXY(0, 2));
  EXPECT_EQ(context->DrawPath(square.get(), EDrawPathMode::Fill), E_INVALIDARG);
  // The failed draw must not have written any pixel before it returned.
  EXPECT_EQ(target.Bytes(), std::vector<std::uint8_t>(32, 9));
}
