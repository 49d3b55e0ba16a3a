// Flattening an image onto a colour, and a colour onto an image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BlendReference.h"
#include "CBitmapConverter.h"
#include "CTestBitmap.h"
#include "TestFormats.h"
#include "TestImage.h"

namespace {

using Korv::CBitmapConverter;
using Korv::EAlphaMode;
using Korv::SPixelFormat;
using Korv::IBitmap;
using Korv::SBitmapSize;
using Korv::SResolution;
using Korv::Test::CTestBitmap;
using KorvTest::CTestImage;

SPixelFormat Fmt(const std::string& name) { return KorvTest::Format(name); }

// Multiplies without an overflow check, so it suits ordinary formats; the overflow test below
// hands its format directly to the converter.
std::uint64_t PixelSize(const SPixelFormat& f) { return f.ChannelCount * f.BytesPerChannel; }

// A padded-row bitmap holding the test image's pixels, so that strides are
// taken from the bitmap and not computed.
struct SImage {
  // A Bgra8 image 3 pixels wide has 12-byte rows, and the default padding makes the stride 15, so
  // two rows take 30 bytes. The last row is padded too. Rows are copied one at a time because the
  // test image has a stride of its own.
  SImage(const CTestImage& pixels, std::uint64_t padding = 3)
      : Bitmap(new CTestBitmap(pixels.PixelFormat(), SBitmapSize{pixels.Width(), pixels.Height()},
                               PixelSize(pixels.PixelFormat()) * pixels.Width() + padding,
                               (PixelSize(pixels.PixelFormat()) * pixels.Width() + padding) * pixels.Height())) {
    const std::uint64_t stride = PixelSize(pixels.PixelFormat()) * pixels.Width() + padding;
    for (std::uint32_t y = 0; y < pixels.Height(); ++y) {
      std::memcpy(Bitmap->Pixels.data() + y * stride, pixels.Bytes() + y * pixels.Stride(),
                  PixelSize(pixels.PixelFormat()) * pixels.Width());
      // Padding bytes carry a pattern that must never reach the result.
      std::memset(Bitmap->Pixels.data() + y * stride + stride - padding, 0xEE, padding);
    }
  }
  // The bitmap starts with the one reference held here, so the pointer must not be used once this
  // object has gone.
  ~SImage() { Bitmap->Release(); }
  CTestBitmap* Bitmap;
};

// A bitmap's pixels as a test image (rows packed).
CTestImage Pixels(IBitmap* bitmap) {
  // Reads the stride from the bitmap and copies just the pixel part of each row, so results with
  // and without padding compare alike. The returned image is a copy, which lets callers release
  // the bitmap straight afterwards.
  SPixelFormat format;
  SBitmapSize size;
  std::uint64_t stride = 0;
  EXPECT_EQ(bitmap->GetPixelFormat(&format), S_OK);
  EXPECT_EQ(bitmap->GetSize(&size), S_OK);
  EXPECT_EQ(bitmap->GetStride(&stride), S_OK);
  CTestImage image(format, size.Width, size.Height);
  void* data = nullptr;
  std::uint64_t bytes = 0;
  EXPECT_EQ(bitmap->Lock(&data, &bytes), S_OK);
  for (std::uint32_t y = 0; y < size.Height; ++y)
    std::memcpy(image.Bytes() + y * image.Stride(), static_cast<std::uint8_t*>(data) + y * stride,
                PixelSize(format) * size.Width);
  bitmap->Unlock();
  return image;
}

CTestImage RandomImage(const std::string& name, std::uint32_t w, std::uint32_t h, unsigned seed) {
  CTestImage image(name, w, h);
  // Seeding a new generator on each call makes an image independent of the order in which tests
  // run.
  std::mt19937 rng(seed);
  KorvTest::RandomFill(image, rng);
  return image;
}

// One pixel of a format, as the colour argument.
std::vector<std::uint8_t> ColourBytes(const std::string& name, std::initializer_list<double> values) {
  // Storing the values through a one-pixel image encodes them just as images are encoded, so
  // 16-bit formats need no special handling. The vector is as long as one pixel, for example 4
  // bytes for Bgra8.
  CTestImage pixel(name, 1, 1);
  pixel.Fill(values);
  return pixel.Snapshot();
}

struct SEdgeCase {
  const char* label;
  const char* image;
  const char* colour;
  std::initializer_list<double> colourValues;
  // Added to the colour's true pixel size to form the size claimed in the call: -1, 0 or 1.
  int colourSizeDelta;
  // Chooses the layering. FALSE puts the image over a background of the colour; TRUE converts the
  // image to the output format and puts the colour over it.
  BOOL convertImage;
  const char* output;
  HRESULT expected;
  Korv::EAlphaMode resultAlpha;  // for successes
};

// Covers the result's format and the errors. A wrong colour size is reported according to the path
// taken: one byte too many gives ERROR_INVALID_USER_BUFFER where the colour is used in its own
// format, but E_FAIL where it must first be converted from Bgra8 to Bgr8. The relabelled case asks
// for straight alpha and gets a premultiplied bitmap.
TEST(BlendOnColor, EdgeCases) {
  const SEdgeCase cases[] = {
      {"white BGR, output BGR", "Bgra8", "Bgr8", {255, 255, 255}, 0, FALSE, "Bgr8", S_OK, EAlphaMode::None},
      {"white BGRA, output BGR", "Bgra8", "Bgra8", {255, 255, 255, 255}, 0, FALSE, "Bgr8", S_OK, EAlphaMode::None},
      {"straight output relabelled", "Bgra8", "Bgr8", {255, 255, 255}, 0, FALSE, "Bgra8", S_OK,
       EAlphaMode::Premultiplied},
      {"copy of the image", "Bgr8", "Bgra8", {10, 20, 30, 128}, 0, TRUE, "Bgr8", S_OK, EAlphaMode::None},
      {"converted image", "Rgb8", "Bgra8", {10, 20, 30, 128}, 0, TRUE, "Bgr16", S_OK, EAlphaMode::None},
      {"colour one byte long, image side", "Bgr8", "Bgra8", {1, 2, 3, 4}, 1, TRUE, "Bgr8",
       HRESULT_FROM_WIN32(ERROR_INVALID_USER_BUFFER), EAlphaMode::None},
      {"colour one byte long, same format", "Bgra8", "Bgr8", {1, 2, 3}, 1, FALSE, "Bgr8",
       HRESULT_FROM_WIN32(ERROR_INVALID_USER_BUFFER), EAlphaMode::None},
      {"colour one byte long, converted", "Bgra8", "Bgra8", {1, 2, 3, 4}, 1, FALSE, "Bgr8", E_FAIL,
       EAlphaMode::None},
      {"colour one byte short", "Bgra8", "Bgr8", {1, 2, 3}, -1, FALSE, "Bgr8", STRSAFE_E_INSUFFICIENT_BUFFER,
       EAlphaMode::None},
      {"half output", "Bgra8", "Bgr8", {1, 2, 3}, 0, FALSE, "BgrH", E_NOTIMPL, EAlphaMode::None},
      {"half colour over the image", "Bgr8", "BgraH", {0, 0, 0, 0}, 0, TRUE, "Bgr8", E_NOTIMPL, EAlphaMode::None},
      {"gray into RGB", "Gray8", "Rgb8", {1, 2, 3}, 0, FALSE, "Rgb8", E_INVALIDARG, EAlphaMode::None},
  };
  for (const SEdgeCase& c : cases) {
    SCOPED_TRACE(c.label);
    const CTestImage source = RandomImage(c.image, 3, 2, 7);
    SImage image(source);
    const std::vector<std::uint8_t> before = image.Bitmap->Pixels;
    const SPixelFormat colourFormat = Fmt(c.colour);
    const SPixelFormat output = Fmt(c.output);
    std::vector<std::uint8_t> colour = ColourBytes(c.colour, c.colourValues);
    // One spare byte keeps the buffer at least as large as the claimed size. A Bgr8 colour has 3
    // bytes, the vector 4, and the cases claim 2, 3 or 4.
    colour.resize(colour.size() + 1, 0);
    const std::uint64_t colourSize = PixelSize(colourFormat) + c.colourSizeDelta;
    // Marks the output as unwritten. It is not a real object, so it must not be dereferenced or
    // released.
    IBitmap* sentinel = reinterpret_cast<IBitmap*>(0x1234);
    IBitmap* out = sentinel;
    CBitmapConverter converter;
    EXPECT_EQ(converter.BlendOnColor(image.Bitmap, colour.data(), colourSize, &colourFormat, 0.75, c.convertImage,
                                     &output, &out),
              c.expected);
    // The comparison covers the padding as well, so a stray write between the source's rows would
    // also show.
    EXPECT_EQ(image.Bitmap->Pixels, before);
    EXPECT_EQ(image.Bitmap->Locks, 0);
    if (c.expected != S_OK) {
      EXPECT_EQ(out, sentinel);
      // Skips the checks below, which call methods on out and would dereference the marker.
      continue;
    }
    // ASSERT, because continuing with the marker after a reported success would crash the test
    // run.
    ASSERT_NE(out, sentinel);
    SPixelFormat got;
    SBitmapSize size;
    SResolution resolution;
    EXPECT_EQ(out->GetPixelFormat(&got), S_OK);
    EXPECT_EQ(out->GetSize(&size), S_OK);
    EXPECT_EQ(out->GetResolution(&resolution), S_OK);
    SPixelFormat want = output;
    // The alpha label is the one part of the format allowed to differ from the request.
    want.AlphaMode = c.resultAlpha;
    EXPECT_EQ(got, want);
    EXPECT_EQ(size.Width, 3u);
    EXPECT_EQ(size.Height, 2u);
    // Unequal values on the two axes reveal a swap. They come from the source bitmap, as the call
    // takes no resolution.
    EXPECT_EQ(resolution.X, 72.0);
    EXPECT_EQ(resolution.Y, 144.0);
    out->Release();
  }
}

// Each call nulls one pointer and keeps the other arguments valid, so E_POINTER can be traced to
// that argument.
TEST(BlendOnColor, NullArguments) {
  const CTestImage source = RandomImage("Bgra8", 2, 2, 1);
  SImage image(source);
  const SPixelFormat format = Fmt("Bgr8");
  const std::uint8_t colour[3] = {1, 2, 3};
  IBitmap* out = nullptr;
  CBitmapConverter converter;
  EXPECT_EQ(converter.BlendOnColor(nullptr, colour, 3, &format, 1.0, FALSE, &format, &out), E_POINTER);
  EXPECT_EQ(converter.BlendOnColor(image.Bitmap, nullptr, 3, &format, 1.0, FALSE, &format, &out), E_POINTER);
  EXPECT_EQ(converter.BlendOnColor(image.Bitmap, colour, 3, nullptr, 1.0, FALSE, &format, &out), E_POINTER);
  EXPECT_EQ(converter.BlendOnColor(image.Bitmap, colour, 3, &format, 1.0, FALSE, nullptr, &out), E_POINTER);
  EXPECT_EQ(converter.BlendOnColor(image.Bitmap, colour, 3, &format, 1.0, FALSE, &format, nullptr), E_POINTER);
  // out began as null, so this shows that none of the five calls handed a bitmap out.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(image.Bitmap->Locks, 0);
}

// A colour format whose pixel size overflows 64 bits is refused, not wrapped.
TEST(BlendOnColor, PixelSizeOverflow) {
  const CTestImage source = RandomImage("Bgra8", 2, 2, 1);
  SImage image(source);
  SPixelFormat huge = Fmt("Bgr8");
  // Three channels of 2^63 bytes come to 3 * 2^63, which exceeds 2^64. The other arguments are
  // ordinary, so the refusal is due to this format.
  huge.BytesPerChannel = std::uint64_t{1} << 63;
  const SPixelFormat output = Fmt("Bgr8");
  const std::uint8_t colour[3] = {1, 2, 3};
  IBitmap* out = nullptr;
  CBitmapConverter converter;
  EXPECT_EQ(converter.BlendOnColor(image.Bitmap, colour, 3, &huge, 1.0, FALSE, &output, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
}

struct SPixelCase {
  const char* label;
  const char* image;
  const char* colour;
  std::initializer_list<double> colourValues;
  BOOL convertImage;
  double opacity;
};

// The result against the double-precision model of source-over compositing.
TEST(BlendOnColor, PixelsMatchReference) {
  const SPixelCase cases[] = {
      {"straight BGRA over white", "Bgra8", "Bgr8", {255, 255, 255}, FALSE, 1.0},
      {"straight BGRA over grey at 0.6", "Bgra8", "Bgr8", {90, 120, 200}, FALSE, 0.6},
      {"half-opaque colour over BGR", "Bgr8", "Bgra8", {40, 160, 220, 200}, TRUE, 0.5},
      {"16-bit straight over a colour", "Bgra16", "Bgr16", {1000, 30000, 65535}, FALSE, 0.8},
      {"16-bit colour layer over 16-bit BGR", "Bgr16", "Rgba16", {50000, 100, 2000, 40000}, TRUE, 0.7},
  };
  for (const SPixelCase& c : cases) {
    SCOPED_TRACE(c.label);
    const CTestImage source = RandomImage(c.image, 5, 3, 11);
    SImage image(source);
    const SPixelFormat colourFormat = Fmt(c.colour);
    const std::vector<std::uint8_t> colour = ColourBytes(c.colour, c.colourValues);
    // The output takes the format of whichever layer lies underneath. In these cases that is Bgr8
    // or Bgr16, so the result is opaque.
    const SPixelFormat output = c.convertImage ? source.PixelFormat() : colourFormat;
    IBitmap* out = nullptr;
    CBitmapConverter converter;
    ASSERT_EQ(converter.BlendOnColor(image.Bitmap, colour.data(), colour.size(), &colourFormat, c.opacity,
                                     c.convertImage, &output, &out),
              S_OK);
    const CTestImage result = Pixels(out);
    out->Release();

    // The model blends two images, so the single colour is repeated over all 15 pixels to stand as
    // a full layer.
    CTestImage layer(colourFormat, 5, 3);
    for (std::uint32_t y = 0; y < 3; ++y)
      for (std::uint32_t x = 0; x < 5; ++x) std::memcpy(layer.ElementAddress(x, y, 0), colour.data(), colour.size());
    const Korv::SRasterRect whole{0, 0, 5, 3};
    // ReferenceBlend takes the upper layer first and the one beneath second, so the arguments swap
    // with convertImage. Opacity applies to the upper layer, which is the colour when convertImage
    // is TRUE. It is narrowed to float to suit the model, while the converter receives the double.
    const std::vector<double> expected =
        c.convertImage ? KorvTest::ReferenceBlend(layer, source, static_cast<float>(c.opacity), whole, POINT{0, 0},
                                                  nullptr)
                       : KorvTest::ReferenceBlend(source, layer, static_cast<float>(c.opacity), whole, POINT{0, 0},
                                                  nullptr);
    KorvTest::ExpectMatchesReference(result, expected);
  }
}

// Opacity goes to the compositing unchanged, which clamps it: above 1 acts as
// 1, below 0 and NaN as 0 (the colour alone).
TEST(BlendOnColor, OpacityOutsideRange) {
  const CTestImage source = RandomImage("Bgra8", 4, 2, 5);
  SImage image(source);
  const SPixelFormat format = Fmt("Bgr8");
  const std::vector<std::uint8_t> colour = ColourBytes("Bgr8", {9, 99, 199});
  const Korv::SRasterRect whole{0, 0, 4, 2};
  CTestImage background(format, 4, 2);
  // The same colour as the argument, spread over an image. With an effective opacity of 0 the
  // expected result is just this background.
  background.Fill({9, 99, 199});
  const struct {
    double given;
    // The opacity given to the model, already clamped by hand, so the test does not depend on how
    // the model treats values outside 0 to 1.
    float effective;
  } cases[] = {{1.7, 1.0f}, {-0.5, 0.0f}, {std::nan(""), 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    IBitmap* out = nullptr;
    CBitmapConverter converter;
    ASSERT_EQ(converter.BlendOnColor(image.Bitmap, colour.data(), 3, &format, c.given, FALSE, &format, &out), S_OK);
    const CTestImage result = Pixels(out);
    out->Release();
    KorvTest::ExpectMatchesReference(
        result, KorvTest::ReferenceBlend(source, background, c.effective, whole, POINT{0, 0}, nullptr));
  }
}

// An image whose lock is shorter than its rows say is refused before any
// compositing, and is left unlocked.
TEST(BlendOnColor, ShortImageLockRefused) {
  const SPixelFormat format = Fmt("Bgra8");
  // Rows of 16 bytes with no padding need 64 bytes for four rows; the lock offers 16 * 3 + 15 =
  // 63, one short.
  auto* image = new CTestBitmap(format, SBitmapSize{4, 4}, 16, 16 * 3 + 15);
  const SPixelFormat output = Fmt("Bgr8");
  const std::uint8_t colour[3] = {1, 2, 3};
  IBitmap* out = nullptr;
  CBitmapConverter converter;
  // The colour already has the output format and the right size, which leaves the image's lock as
  // the cause of the error.
  EXPECT_EQ(converter.BlendOnColor(image, colour, 3, &output, 1.0, FALSE, &output, &out),
            STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(image->Locks, 0);
  image->Release();
}

}  // namespace
