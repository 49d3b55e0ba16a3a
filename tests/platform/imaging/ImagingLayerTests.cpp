// The imaging layer on its own: signatures, each reader against known pixels,
// profiles, metadata, the format converter, memory bitmaps and the decode limit.
#include <gtest/gtest.h>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>

#include "ImagingTestSupport.h"
#include "TestProfiles.h"
#include "imaging/ImagingCommon.h"
#include "imaging/Wic.h"

using namespace ImagingTest;
using TestImages::Bytes;

namespace {

// Swaps in another decode limit for one scope. The old limit is read in the initialiser list
// before the body sets the new one, and the destructor puts it back even when an ASSERT returns
// early, so later tests run under the limit they expect.
struct LimitGuard {
  explicit LimitGuard(ULONGLONG limit) : previous(WICGetDecodeLimit()) { WICSetDecodeLimit(limit); }
  ~LimitGuard() { WICSetDecodeLimit(previous); }
  ULONGLONG previous;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Six sample bytes for two pixels make this an 8-bit, three-channel image. Other tests reuse it as
// a valid file whose header can be patched.
Bytes SmallPng() {
  TestImages::PngOptions o;
  return TestImages::Png(2, 1, o, {1, 2, 3, 4, 5, 6});
}

// ---- signatures ----

TEST(ImagingSniff, RecognisedSignaturesReachTheirReaders) {
  struct Case {
    const char* name;
    Bytes bytes;
    GUID container;
  };
  // 24 bytes of 0x5A follow each signature, so a reader gets past the signature check and then
  // finds nothing it can parse.
  const Bytes garbage(24, 0x5A);
  const Case cases[] = {
      {"bmp", Concat({{'B', 'M'}, garbage}), GUID_ContainerFormatBmp},
      {"png", Concat({{0x89, 'P', 'N', 'G', 13, 10, 26, 10}, garbage}), GUID_ContainerFormatPng},
      {"jpeg", Concat({{0xFF, 0xD8, 0xFF}, garbage}), GUID_ContainerFormatJpeg},
      {"tiff-le", Concat({{'I', 'I', 42, 0}, garbage}), GUID_ContainerFormatTiff},
      {"tiff-be", Concat({{'M', 'M', 0, 42}, garbage}), GUID_ContainerFormatTiff},
      {"bigtiff", Concat({{'I', 'I', 43, 0}, garbage}), GUID_ContainerFormatTiff},
  };
  for (const Case& c : cases) {
    // Recognised but broken: the reader refuses it, never "unknown format".
    const SDecoded d = Decode(c.bytes);
    // The exact failure code is left open. Together the two checks accept any failing HRESULT
    // except the unknown-format one, which would mean the signature was not matched.
    EXPECT_TRUE(FAILED(d.Hr)) << c.name;
    EXPECT_NE(d.Hr, WINCODEC_ERR_COMPONENTNOTFOUND) << c.name;
  }
  // Valid files report their container.
  EXPECT_EQ(Decode(SmallPng()).Container, GUID_ContainerFormatPng);
}

// These two formats get a decoder that can name its container but has no frames to give. The
// factory call must therefore succeed while both frame calls fail.
TEST(ImagingSniff, GifAndIcoAnswerOnlyTheirContainer) {
  for (const auto& [bytes, container] : {std::pair<Bytes, GUID>{{'G', 'I', 'F', '8', '9', 'a', 0, 0}, GUID_ContainerFormatGif},
                                         std::pair<Bytes, GUID>{{0, 0, 1, 0, 1, 0}, GUID_ContainerFormatIco}}) {
    IWICImagingFactory* factory = nullptr;
    ASSERT_EQ(WICCreateImagingFactory(IID_IWICImagingFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IStream* stream = MakeStream(bytes);
    IWICBitmapDecoder* decoder = nullptr;
    ASSERT_EQ(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder), S_OK);
    GUID format{};
    EXPECT_EQ(decoder->GetContainerFormat(&format), S_OK);
    EXPECT_EQ(format, container);
    UINT count = 0;
    EXPECT_TRUE(FAILED(decoder->GetFrameCount(&count)));
    IWICBitmapFrameDecode* frame = nullptr;
    EXPECT_TRUE(FAILED(decoder->GetFrame(0, &frame)));
    // A failed GetFrame must leave the pointer null, or a caller that releases whatever it finds
    // there would touch a bad pointer.
    EXPECT_EQ(frame, nullptr);
    decoder->Release();
    stream->Release();
    factory->Release();
  }
}

TEST(ImagingSniff, GarbageAndEmptyStreamsAreUnknown) {
  // The sizes cover an empty stream, one shorter than the longer signatures, and one long enough
  // to compare against all of those used above. The bytes count up from 0x30, so 3 gives 30 31 32,
  // which starts none of them.
  for (std::size_t size : {0u, 3u, 16u}) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(0x30 + i);
    EXPECT_EQ(Decode(bytes).Hr, WINCODEC_ERR_COMPONENTNOTFOUND) << size;
  }
  // HD Photo is recognised: a broken one is refused by its reader.
  EXPECT_EQ(Decode({'I', 'I', 0xBC, 1, 8, 0, 0, 0}).Hr, WINCODEC_ERR_BADIMAGE);
}

TEST(ImagingSniff, StreamOverTheLimitIsRefusedBeforeReading) {
  // The stream is 65 bytes against a limit of 64, one byte over. Its zeros match no signature, so
  // the expected code has to come from the size check and not from the search for a reader.
  LimitGuard limit(64);
  EXPECT_EQ(Decode(Bytes(65, 0)).Hr, WINCODEC_ERR_COMPONENTINITIALIZEFAILURE);
}

// ---- PNG ----

struct PngCase {
  const char* name;
  std::uint32_t width, height;
  TestImages::PngOptions options;
  // Scanlines as handed to the PNG helper, top row first, in PNG sample order: RGB, and big-endian
  // for 16-bit samples.
  Bytes rows;
  GUID format;
  // The decoded rows without stride padding, in the byte order of the WIC format: BGR for 8-bit
  // colour, little-endian RGB for 16-bit.
  Bytes expected;
};

// The colour types are the PNG standard's numbers: 0 gray, 2 RGB, 3 palette, 4 gray with alpha, 6
// RGB with alpha. The remaining options keep their defaults, and callers add to the returned copy.
TestImages::PngOptions PngOpt(int colorType, int depth) {
  TestImages::PngOptions o;
  o.ColorType = colorType;
  o.Depth = depth;
  return o;
}

// Table test over colour type and depth. Each row is encoded by the helper, decoded through the
// layer and compared byte for byte, so padding bits, channel order and sample byte order are all
// fixed by the expected column.
TEST(ImagingPng, EmittedFormatsAndPixels) {
  auto trnsRgb = PngOpt(2, 8);
  trnsRgb.TrnsColor = true;
  // The transparent colour equals the first pixel of the rgb8-trns case, so that pixel must come
  // out with alpha 0 and the second, 4 5 6, with alpha 255.
  trnsRgb.TrnsRed = 1, trnsRgb.TrnsGreen = 2, trnsRgb.TrnsBlue = 3;
  auto trnsGray = PngOpt(0, 8);
  trnsGray.TrnsColor = true;
  trnsGray.TrnsGray = 7;
  auto trnsGray2 = PngOpt(0, 2);
  trnsGray2.TrnsColor = true;
  // The key is in raw 2-bit units, not scaled to 8 bits. The row 0x70 holds the samples 1 and 3: 1
  // matches and becomes gray 85 with alpha 0, while 3 becomes 255 with alpha 255.
  trnsGray2.TrnsGray = 1;
  auto interlaced = PngOpt(2, 8);
  interlaced.Interlace = true;
  Bytes rgb9;
  // Nine pixels of three bytes. The largest value is 26 * 9 = 234, so nothing wraps and all 27
  // bytes differ, which shows up any pixel that interlacing puts in the wrong place.
  for (int i = 0; i < 27; ++i) rgb9.push_back(static_cast<std::uint8_t>(i * 9));
  Bytes bgr9 = rgb9;
  for (int p = 0; p < 9; ++p) std::swap(bgr9[3 * p], bgr9[3 * p + 2]);
  // Unused bits at the end of a packed row are expected to be zero. gray1 is 10 pixels wide, so
  // its second byte keeps two bits and 0x7F becomes 0x40; gray2 uses six bits, so 0x1B becomes
  // 0x18. For 16-bit samples the bytes swap: 0x12 0x34 comes back as 0x34 0x12.
  const PngCase cases[] = {
      {"gray1", 10, 2, PngOpt(0, 1), {0xB0, 0x7F, 0x5F, 0xC0}, GUID_WICPixelFormatBlackWhite, {0xB0, 0x40, 0x5F, 0xC0}},
      {"gray2", 3, 2, PngOpt(0, 2), {0x1B, 0xE4}, GUID_WICPixelFormat2bppGray, {0x18, 0xE4}},
      {"gray4", 3, 1, PngOpt(0, 4), {0x0F, 0x7A}, GUID_WICPixelFormat4bppGray, {0x0F, 0x70}},
      {"gray8", 3, 1, PngOpt(0, 8), {0, 128, 255}, GUID_WICPixelFormat8bppGray, {0, 128, 255}},
      {"gray16", 2, 1, PngOpt(0, 16), {0x12, 0x34, 0xAB, 0xCD}, GUID_WICPixelFormat16bppGray, {0x34, 0x12, 0xCD, 0xAB}},
      {"rgb8", 2, 1, PngOpt(2, 8), {1, 2, 3, 4, 5, 6}, GUID_WICPixelFormat24bppBGR, {3, 2, 1, 6, 5, 4}},
      {"rgb16", 1, 1, PngOpt(2, 16), {1, 2, 3, 4, 5, 6}, GUID_WICPixelFormat48bppRGB, {2, 1, 4, 3, 6, 5}},
      {"rgba8", 1, 1, PngOpt(6, 8), {1, 2, 3, 4}, GUID_WICPixelFormat32bppBGRA, {3, 2, 1, 4}},
      {"rgba16", 1, 1, PngOpt(6, 16), {1, 2, 3, 4, 5, 6, 7, 8}, GUID_WICPixelFormat64bppRGBA, {2, 1, 4, 3, 6, 5, 8, 7}},
      {"grayalpha8", 1, 1, PngOpt(4, 8), {10, 200}, GUID_WICPixelFormat32bppBGRA, {10, 10, 10, 200}},
      {"grayalpha16", 1, 1, PngOpt(4, 16), {1, 2, 3, 4}, GUID_WICPixelFormat64bppRGBA, {2, 1, 2, 1, 2, 1, 4, 3}},
      {"rgb8-trns", 2, 1, trnsRgb, {1, 2, 3, 4, 5, 6}, GUID_WICPixelFormat32bppBGRA, {3, 2, 1, 0, 6, 5, 4, 255}},
      {"gray8-trns", 2, 1, trnsGray, {7, 9}, GUID_WICPixelFormat32bppBGRA, {7, 7, 7, 0, 9, 9, 9, 255}},
      {"gray2-trns", 2, 1, trnsGray2, {0x70}, GUID_WICPixelFormat32bppBGRA, {85, 85, 85, 0, 255, 255, 255, 255}},
      {"interlaced", 3, 3, interlaced, rgb9, GUID_WICPixelFormat24bppBGR, bgr9},
  };
  for (const PngCase& c : cases) {
    const SDecoded d = Decode(TestImages::Png(c.width, c.height, c.options, c.rows));
    ASSERT_EQ(d.Hr, S_OK) << c.name;
    EXPECT_EQ(d.Width, c.width) << c.name;
    EXPECT_EQ(d.Height, c.height) << c.name;
    EXPECT_EQ(d.Format, c.format) << c.name;
    EXPECT_EQ(d.Rows, c.expected) << c.name;
    // The stride must be a multiple of 4 although Rows is compared without padding: the 6-byte
    // rgb8 row needs a stride of at least 8.
    EXPECT_EQ(d.Stride % 4, 0u) << c.name;
  }
}

TEST(ImagingPng, PaletteCarriesTrnsAlpha) {
  auto o = PngOpt(3, 2);
  o.Palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  // Two alpha values for three colours. Entries beyond the end of tRNS are opaque, which is why
  // the third one is expected with alpha 0xFF.
  o.TrnsAlpha = {0, 128};
  // 0x24 is 00 10 01 00 in binary: indices 0, 2 and 1, then two unused bits. The indices must come
  // back as they are, with the colours in the palette.
  const SDecoded d = Decode(TestImages::Png(3, 1, o, {0x24}));
  ASSERT_EQ(d.Hr, S_OK);
  EXPECT_EQ(d.Format, GUID_WICPixelFormat2bppIndexed);
  EXPECT_EQ(d.Rows, Bytes({0x24}));
  ASSERT_EQ(d.Palette.size(), 3u);
  // Palette entries read as 0xAARRGGBB. Entry 0 keeps its red although its alpha is 0, so the
  // colour is not premultiplied.
  EXPECT_EQ(d.Palette[0], 0x00FF0000u);
  EXPECT_EQ(d.Palette[1], 0x8000FF00u);
  EXPECT_EQ(d.Palette[2], 0xFF0000FFu);
}

TEST(ImagingPng, ResolutionFromPhys) {
  auto o = PngOpt(0, 8);
  o.PhysX = 11811;  // 300 dpi
  o.PhysY = 3937;   // 100 dpi
  const SDecoded d = Decode(TestImages::Png(1, 1, o, {5}));
  // pHYs counts pixels per metre, so dpi is the value times 0.0254: 11811 * 0.0254 = 299.9994. The
  // whole-number field cannot hold exactly 300 dpi.
  EXPECT_NEAR(d.DpiX, 299.9994, 1e-3);
  EXPECT_NEAR(d.DpiY, 99.9998, 1e-3);
  const SDecoded none = Decode(TestImages::Png(1, 1, PngOpt(0, 8), {5}));
  // A file without pHYs reports 0, which lets a caller tell a missing resolution from a real one.
  EXPECT_EQ(none.DpiX, 0.0);
  EXPECT_EQ(none.DpiY, 0.0);
}

// The file itself is tiny and passes the stream limit. What must be refused is the image size
// claimed by its header, before memory is set aside for it.
TEST(ImagingPng, HugeHeaderFailsBySizeBeforeDecoding) {
  LimitGuard limit(16u << 20);
  Bytes png = SmallPng();
  // Rewrite IHDR's width and height to 1,000,000 (the CRC is not checked first).
  for (int at : {16, 20}) {
    // The signature takes 8 bytes, and the chunk length and type 4 each, so the width starts at 16
    // and the height at 20. Both are big-endian, and 0x000F4240 is 1,000,000.
    png[at] = 0x00, png[at + 1] = 0x0F, png[at + 2] = 0x42, png[at + 3] = 0x40;
  }
  EXPECT_EQ(Decode(png).Hr, WINCODEC_ERR_COMPONENTINITIALIZEFAILURE);
}

// ---- JPEG ----

Bytes Picture(std::uint32_t w, std::uint32_t h, int components) {
  // Builds a smooth interleaved test image. Smooth content survives JPEG compression with little
  // loss, which the comparison with the source depends on.
  Bytes out(static_cast<std::size_t>(w) * h * components);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (int c = 0; c < components; ++c) {
        // The two waves move at most 110 away from 128, so values stay within 18 to 238 and the
        // cast to a byte never wraps. The channel number shifts the phase, which makes the
        // channels differ and a swap visible.
        const double v = 128 + 60 * std::sin((x + 2 * c) * 0.3) + 50 * std::cos((y + c) * 0.2);
        out[(static_cast<std::size_t>(y) * w + x) * components + c] = static_cast<std::uint8_t>(std::lround(v));
      }
    }
  }
  return out;
}

// libjpeg-turbo called directly, as the reference.
Bytes ReferenceDecode(const Bytes& jpeg, J_COLOR_SPACE space, int components) {
  jpeg_decompress_struct c{};
  jpeg_error_mgr err{};
  // The standard error manager ends the process on a fatal error, so this function is meant for
  // intact files. err must live as long as c, which points to it.
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&c, TRUE);
  // The output colour space has to be set between these two calls: reading the header fills in a
  // default that would overwrite an earlier choice, and starting the decompression fixes it.
  c.out_color_space = space;
  jpeg_start_decompress(&c);
  Bytes out(static_cast<std::size_t>(c.output_width) * c.output_height * components);
  while (c.output_scanline < c.output_height) {
    // The row pointer goes straight into the packed output. jpeg_read_scanlines advances
    // output_scanline, which both moves the pointer and ends the loop.
    JSAMPROW row = out.data() + static_cast<std::size_t>(c.output_scanline) * c.output_width * components;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return out;
}

// Peak signal-to-noise ratio in decibels for 8-bit samples. b must be at least as long as a, and a
// must not be empty. Identical input would divide by zero, so it returns 99. A mean squared error
// of 1 gives about 48.1 dB.
double Psnr(const Bytes& a, const Bytes& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
  const double mse = sum / a.size();
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Two separate checks: the layer must equal a direct libjpeg-turbo decode exactly, and it must
// also stay close to the source. The second one catches a mistake that both decodes would share.
TEST(ImagingJpeg, MatchesLibjpegTurboAndTheSource) {
  struct Case {
    const char* name;
    int components;
    bool progressive;
    GUID format;
  };
  const Case cases[] = {
      {"rgb", 3, false, GUID_WICPixelFormat24bppBGR},
      {"rgb-progressive", 3, true, GUID_WICPixelFormat24bppBGR},
      {"gray", 1, false, GUID_WICPixelFormat8bppGray},
  };
  for (const Case& c : cases) {
    // Neither side is a multiple of 8, so the last blocks in both directions are only partly used
    // and the decoder has to crop them.
    const std::uint32_t w = 37, h = 21;
    const Bytes source = Picture(w, h, c.components);
    TestImages::JpegOptions o;
    o.Components = c.components;
    o.Progressive = c.progressive;
    o.Quality = 95;
    const Bytes jpeg = TestImages::Jpeg(w, h, o, source);
    const SDecoded d = Decode(jpeg);
    ASSERT_EQ(d.Hr, S_OK) << c.name;
    EXPECT_EQ(d.Format, c.format) << c.name;
    // JCS_EXT_BGR is libjpeg-turbo's own extension. It gives the channel order of 24bppBGR, so the
    // rows can be compared without reordering.
    EXPECT_EQ(d.Rows, ReferenceDecode(jpeg, c.components == 3 ? JCS_EXT_BGR : JCS_GRAYSCALE, c.components)) << c.name;
    Bytes ours = d.Rows;
    if (c.components == 3) {
      // The source picture is in RGB order, so red and blue are swapped back before the two are
      // compared.
      for (std::size_t p = 0; p < ours.size(); p += 3) std::swap(ours[p], ours[p + 2]);
    }
    // 35 dB allows a mean squared error of about 20.6, or roughly 4.5 levels per sample. A swapped
    // channel or shifted row is meant to fall below that, while normal loss at quality 95 stays
    // above.
    EXPECT_GE(Psnr(ours, source), 35.0) << c.name;
  }
}

TEST(ImagingJpeg, CmykUnderAdobeMarkerIsInverted) {
  const Bytes source = Picture(8, 8, 4);
  TestImages::JpegOptions o;
  o.Components = 4;
  o.Quality = 100;
  const Bytes jpeg = TestImages::Jpeg(8, 8, o, source);
  const SDecoded d = Decode(jpeg);
  ASSERT_EQ(d.Hr, S_OK);
  EXPECT_EQ(d.Format, GUID_WICPixelFormat32bppCMYK);
  // The reference holds the CMYK samples as stored. The layer must return 255 minus each of them,
  // so a stored 200 is expected as 55.
  const Bytes plain = ReferenceDecode(jpeg, JCS_CMYK, 4);
  ASSERT_EQ(d.Rows.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(d.Rows[i], 255 - plain[i]) << i;
}

TEST(ImagingJpeg, DensityGivesResolution) {
  struct Case {
    int unit, x, y;
    double dpiX, dpiY;
  };
  // Unit 1 is dots per inch and passes through. Unit 2 is dots per centimetre, so 100 becomes 100
  // * 2.54 = 254. Unit 0 gives just an aspect ratio, so the resolution is reported as 0.
  for (const Case& c : {Case{1, 300, 150, 300, 150}, Case{2, 100, 50, 254, 127}, Case{0, 1, 1, 0, 0}}) {
    TestImages::JpegOptions o;
    o.Components = 1;
    o.DensityUnit = c.unit;
    o.XDensity = c.x;
    o.YDensity = c.y;
    const SDecoded d = Decode(TestImages::Jpeg(8, 8, o, Bytes(64, 100)));
    EXPECT_NEAR(d.DpiX, c.dpiX, 1e-9);
    EXPECT_NEAR(d.DpiY, c.dpiY, 1e-9);
  }
}

// A valid baseline file is patched in two places to claim a coding the reader does not take. The
// rest stays intact, so the refusal is due to the frame header.
TEST(ImagingJpeg, TwelveBitAndLosslessFail) {
  TestImages::JpegOptions o;
  o.Components = 1;
  const Bytes jpeg = TestImages::Jpeg(8, 8, o, Bytes(64, 90));
  std::size_t sof = 0;
  // Looks for the first baseline frame header, FF C0. Position 0 can stand for "not found" because
  // a JPEG starts with FF D8.
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  }
  ASSERT_NE(sof, 0u);
  Bytes twelve = jpeg;
  // Two marker bytes and two length bytes come before the precision, hence the offset of 4.
  twelve[sof + 4] = 12;  // sample precision
  EXPECT_EQ(Decode(twelve).Hr, WINCODEC_ERR_BADIMAGE);
  Bytes lossless = jpeg;
  lossless[sof + 1] = 0xC3;  // SOF3: lossless
  EXPECT_EQ(Decode(lossless).Hr, WINCODEC_ERR_BADIMAGE);
}

TEST(ImagingJpeg, TruncatedFileStillDecodes) {
  TestImages::JpegOptions o;
  const Bytes jpeg = TestImages::Jpeg(64, 64, o, Picture(64, 64, 3));
  // The headers sit at the front and survive the cut; the compressed data stops in the middle.
  // libjpeg fills in what is missing with a warning, so the result is a full-size image.
  const Bytes half(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  const SDecoded d = Decode(half);
  EXPECT_EQ(d.Hr, S_OK);
  // The size alone is checked, since the content of the missing part is not fixed by this test.
  EXPECT_EQ(d.Rows.size(), 64u * 64u * 3u);
}

// ---- TIFF ----

TestImages::TiffFrame TiffOf(std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t bps,
                             std::uint16_t photometric, Bytes data) {
  // Fields not passed here keep the defaults of TiffFrame. Callers that need tiles, planes, float
  // samples or a colour map set them on the returned copy.
  TestImages::TiffFrame f;
  f.Width = w;
  f.Height = h;
  f.SamplesPerPixel = spp;
  f.BitsPerSample = bps;
  f.Photometric = photometric;
  f.Data = std::move(data);
  return f;
}

Bytes Floats(std::initializer_list<float> values) {
  Bytes out(values.size() * 4);
  // Copies the floats in the machine's own byte order. The same helper builds both the file data
  // and the expected rows.
  std::memcpy(out.data(), values.begin(), out.size());
  return out;
}

TEST(ImagingTiff, EmittedFormatsAndPixels) {
  struct Case {
    const char* name;
    TestImages::TiffFrame frame;
    GUID format;
    Bytes expected;
  };
  // Takes the frame by value, so the argument stays as it was. In TIFF, extra sample 1 is alpha
  // already multiplied into the colours and 2 is separate alpha, which is why the cases expect
  // PBGRA and BGRA.
  auto withExtra = [](TestImages::TiffFrame f, std::uint16_t extra) {
    f.ExtraSamples = {extra};
    return f;
  };
  auto palette = TiffOf(3, 1, 1, 4, 3, {0x01, 0x20});
  // A TIFF colour map holds all reds, then all greens, then all blues. With 16 entries that makes
  // 48 values, and 16 + 2 is the green of entry 2. This test checks just the indices; the colours
  // are checked in PaletteAndResolution.
  palette.ColorMap.assign(48, 0);
  palette.ColorMap[1] = 0xFF00;
  palette.ColorMap[16 + 2] = 0x8000;
  auto floatGray = TiffOf(2, 1, 1, 32, 1, Floats({0.25f, 1.5f}));
  // Sample format 3 means IEEE floating point. Without it a 32-bit sample would be read as an
  // integer.
  floatGray.SampleFormat = 3;
  auto floatRgb = TiffOf(1, 1, 3, 32, 2, Floats({0.1f, 0.2f, 0.3f}));
  floatRgb.SampleFormat = 3;
  // 20 x 17 with 16-pixel tiles needs two tiles each way, and those on the right and bottom edges
  // are only partly used. A reader that ignored the crop or mixed up the tile order would give
  // other rows.
  auto tiled = TiffOf(20, 17, 3, 8, 2, {});
  for (int i = 0; i < 20 * 17 * 3; ++i) tiled.Data.push_back(static_cast<std::uint8_t>(i * 7));
  tiled.TileSize = 16;
  Bytes tiledBgr = tiled.Data;
  for (std::size_t p = 0; p < tiledBgr.size(); p += 3) std::swap(tiledBgr[p], tiledBgr[p + 2]);
  auto planar = TiffOf(2, 1, 3, 8, 2, {10, 20, 30, 40, 50, 60});
  // Planar configuration 2 stores each channel in a plane of its own. Data is still given pixel by
  // pixel: the first expected pixel, 30 20 10 255, is 10 20 30 turned to BGR with opaque alpha
  // added.
  planar.Planar = 2;
  // White-is-zero samples are expected inverted: 200 becomes 55. In the 1-bit case the unused bits
  // are inverted too, 0x40 to 0xBF, so padding is not cleared as it is for PNG. RGB floats gain a
  // fourth value of 0, because the 128-bit format has four slots per pixel.
  const Case cases[] = {
      {"gray8", TiffOf(3, 1, 1, 8, 1, {0, 100, 255}), GUID_WICPixelFormat8bppGray, {0, 100, 255}},
      {"white-is-zero-1bit", TiffOf(10, 1, 1, 1, 0, {0xF0, 0x40}), GUID_WICPixelFormatBlackWhite, {0x0F, 0xBF}},
      {"white-is-zero-8bit", TiffOf(2, 1, 1, 8, 0, {0, 200}), GUID_WICPixelFormat8bppGray, {255, 55}},
      {"gray16", TiffOf(1, 1, 1, 16, 1, {0x34, 0x12}), GUID_WICPixelFormat16bppGray, {0x34, 0x12}},
      {"gray4", TiffOf(3, 1, 1, 4, 1, {0x1F, 0x80}), GUID_WICPixelFormat4bppGray, {0x1F, 0x80}},
      {"palette4", palette, GUID_WICPixelFormat4bppIndexed, {0x01, 0x20}},
      {"float-gray", floatGray, GUID_WICPixelFormat32bppGrayFloat, Floats({0.25f, 1.5f})},
      {"rgb8", TiffOf(2, 1, 3, 8, 2, {1, 2, 3, 4, 5, 6}), GUID_WICPixelFormat24bppBGR, {3, 2, 1, 6, 5, 4}},
      {"rgb16", TiffOf(1, 1, 3, 16, 2, {1, 2, 3, 4, 5, 6}), GUID_WICPixelFormat48bppRGB, {1, 2, 3, 4, 5, 6}},
      {"rgb-float", floatRgb, GUID_WICPixelFormat128bppRGBFloat, Floats({0.1f, 0.2f, 0.3f, 0.0f})},
      {"rgba8", withExtra(TiffOf(1, 1, 4, 8, 2, {1, 2, 3, 4}), 2), GUID_WICPixelFormat32bppBGRA, {3, 2, 1, 4}},
      {"rgba8-associated", withExtra(TiffOf(1, 1, 4, 8, 2, {1, 2, 3, 4}), 1), GUID_WICPixelFormat32bppPBGRA, {3, 2, 1, 4}},
      {"rgba16", withExtra(TiffOf(1, 1, 4, 16, 2, {1, 2, 3, 4, 5, 6, 7, 8}), 2), GUID_WICPixelFormat64bppRGBA,
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"cmyk8", TiffOf(1, 1, 4, 8, 5, {1, 2, 3, 4}), GUID_WICPixelFormat32bppCMYK, {1, 2, 3, 4}},
      {"cmyka8", withExtra(TiffOf(1, 1, 5, 8, 5, {1, 2, 3, 4, 5}), 2), GUID_WICPixelFormat40bppCMYKAlpha, {1, 2, 3, 4, 5}},
      {"tiled", tiled, GUID_WICPixelFormat24bppBGR, tiledBgr},
      {"planar-through-rgba", planar, GUID_WICPixelFormat32bppBGRA, {30, 20, 10, 255, 60, 50, 40, 255}},
  };
  for (const Case& c : cases) {
    const SDecoded d = Decode(TestImages::Tiff({c.frame}));
    ASSERT_EQ(d.Hr, S_OK) << c.name;
    EXPECT_EQ(d.Format, c.format) << c.name;
    EXPECT_EQ(d.Rows, c.expected) << c.name;
  }
  // The big-endian file gives the same little-endian samples.
  const SDecoded be = Decode(TestImages::Tiff({TiffOf(1, 1, 1, 16, 1, {0x34, 0x12})}, true));
  ASSERT_EQ(be.Hr, S_OK);
  EXPECT_EQ(be.Rows, Bytes({0x34, 0x12}));
}

TEST(ImagingTiff, PaletteAndResolution) {
  auto palette = TiffOf(2, 1, 1, 8, 3, {0, 1});
  palette.ColorMap.assign(256 * 3, 0);
  // Map values have 16 bits and the palette 8: 0xFFFF becomes 0xFF and 0x8000 becomes 0x80, giving
  // the opaque 0xFFFF8000 for entry 1.
  palette.ColorMap[1] = 0xFFFF;        // red of entry 1
  palette.ColorMap[256 + 1] = 0x8000;  // green of entry 1
  palette.XResolution = 100;
  palette.YResolution = 50;
  palette.ResolutionUnit = 3;  // per centimetre
  const SDecoded d = Decode(TestImages::Tiff({palette}));
  ASSERT_EQ(d.Hr, S_OK);
  EXPECT_EQ(d.Format, GUID_WICPixelFormat8bppIndexed);
  ASSERT_EQ(d.Palette.size(), 256u);
  EXPECT_EQ(d.Palette[0], 0xFF000000u);
  EXPECT_EQ(d.Palette[1], 0xFFFF8000u);
  // 100 pixels per centimetre times 2.54 is 254 dpi, and 50 gives 127. The two axes differ so that
  // a swap would show.
  EXPECT_NEAR(d.DpiX, 254.0, 1e-4);
  EXPECT_NEAR(d.DpiY, 127.0, 1e-4);
}

TEST(ImagingTiff, FramePerDirectory) {
  // The frames differ in width and content, so a reader that went on using the first directory for
  // frame 1 would be noticed.
  const Bytes file = TestImages::Tiff({TiffOf(1, 1, 1, 8, 1, {11}), TiffOf(2, 1, 1, 8, 1, {22, 33})});
  const SDecoded first = Decode(file, 0), second = Decode(file, 1);
  ASSERT_EQ(second.Hr, S_OK);
  EXPECT_EQ(first.FrameCount, 2u);
  EXPECT_EQ(first.Rows, Bytes({11}));
  EXPECT_EQ(second.Rows, Bytes({22, 33}));
  // The index one past the last frame is a caller's mistake and is reported as such, not as a
  // broken file.
  EXPECT_EQ(Decode(file, 2).Hr, E_INVALIDARG);
}

// ---- BMP ----

struct BmpSpec {
  std::uint32_t headerSize = 40;
  // A positive height stores the bottom row first, a negative one the top row first.
  std::int32_t width = 1, height = 1;
  std::uint16_t bits = 24;
  // The standard BMP codes: 0 uncompressed, 1 RLE8, 2 RLE4, 3 channel masks.
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
  Bytes palette;  // 4 bytes (3 for the core header) per entry
  Bytes masks;    // written after a 40-byte header, or inside a larger one
  Bytes pixels;
  std::int32_t ppm = 0;
};

// Builds a BMP in file order: 14-byte file header, info header, masks, palette, pixels. Values are
// written without any check, so that tests can describe broken files as easily as valid ones.
Bytes Bmp(const BmpSpec& s) {
  // The buffer has at least 40 bytes so that the fixed offsets below stay inside it for shorter
  // headers as well. It is cut to the stated size afterwards, which is how the 20-byte header of
  // the broken case comes about.
  Bytes header(std::max<std::size_t>(s.headerSize, 40), 0);
  // Writes the low n bytes of v in little-endian order. Negative sizes arrive as unsigned values
  // and keep their two's complement bits.
  auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) header[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(0, s.headerSize, 4);
  // The 12-byte core header has 16-bit width and height, which moves the plane count and bit depth
  // to other offsets. It has no compression, resolution or colour count.
  if (s.headerSize == 12) {
    put(4, static_cast<std::uint32_t>(s.width), 2);
    put(6, static_cast<std::uint32_t>(s.height), 2);
    put(8, 1, 2);
    put(10, s.bits, 2);
  } else {
    put(4, static_cast<std::uint32_t>(s.width), 4);
    put(8, static_cast<std::uint32_t>(s.height), 4);
    put(12, 1, 2);
    put(14, s.bits, 2);
    put(16, s.compression, 4);
    put(24, static_cast<std::uint32_t>(s.ppm), 4);
    put(28, static_cast<std::uint32_t>(s.ppm), 4);
    put(32, s.colorsUsed, 4);
    // A larger header holds its masks inside, from offset 40 on. The copy is capped so that a long
    // mask list cannot run past the header.
    if (s.headerSize > 40) std::memcpy(&header[40], s.masks.data(), std::min<std::size_t>(s.masks.size(), s.headerSize - 40));
  }
  header.resize(s.headerSize);
  // With a 40-byte header the masks follow it as a block of their own and must count towards the
  // pixel offset.
  Bytes extra = s.headerSize == 40 ? s.masks : Bytes();
  // Where the pixels begin, counted from the start of the file. For a plain 40-byte header without
  // masks or palette it is 14 + 40 = 54.
  const std::uint32_t offset = static_cast<std::uint32_t>(14 + header.size() + extra.size() + s.palette.size());
  // The file size and reserved fields stay zero; the offset completes the 14 bytes.
  Bytes file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
  return Concat({file, header, extra, s.palette, s.pixels});
}

TEST(ImagingBmp, EmittedFormatsAndPixels) {
  struct Case {
    const char* name;
    BmpSpec desc;
    GUID format;
    Bytes expected;
  };
  BmpSpec bgr24;  // 2x2 bottom-up, rows padded to 8 bytes
  bgr24.width = 2, bgr24.height = 2;
  bgr24.pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  BmpSpec bgr32;
  bgr32.bits = 32;
  bgr32.pixels = {1, 2, 3, 4};
  BmpSpec bgra32;  // a 124-byte header with an alpha mask
  bgra32.headerSize = 124, bgra32.bits = 32, bgra32.compression = 3;
  bgra32.masks = TestImages::U32({0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000});
  bgra32.pixels = {1, 2, 3, 4};
  BmpSpec bgr555;
  bgr555.bits = 16, bgr555.width = 2;
  // As a little-endian word the first pixel is 0x7C1F, full red and full blue in 5-5-5. The word
  // is expected unchanged, since the format has a WIC counterpart.
  bgr555.pixels = {0x1F, 0x7C, 0x00, 0x00};
  BmpSpec bgr565;
  bgr565.bits = 16, bgr565.compression = 3;
  bgr565.masks = TestImages::U32({0xF800, 0x07E0, 0x001F});
  // One 16-bit pixel plus two bytes that pad the row to 4. The padding must not appear in the
  // expected rows.
  bgr565.pixels = {0x1F, 0xF8, 0, 0};
  BmpSpec indexed8;  // top-down, 3 palette entries
  // The negative height makes the first stored row the top one, so the rows come back in file
  // order. Each 3-byte row is padded to 4 bytes.
  indexed8.bits = 8, indexed8.width = 3, indexed8.height = -2, indexed8.colorsUsed = 3;
  indexed8.palette = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
  indexed8.pixels = {0, 1, 2, 0, 2, 1, 0, 0};
  BmpSpec core1;  // core header, 3-byte palette entries
  core1.headerSize = 12, core1.bits = 1, core1.width = 9, core1.height = 1;
  core1.palette = {0, 0, 0, 255, 255, 255};
  // Nine 1-bit pixels take two bytes, and the row is padded to four. The last pixel is the top bit
  // of 0x80.
  core1.pixels = {0xA5, 0x80, 0, 0};
  BmpSpec rle8;  // 4x3: run, delta, literal, end of line and of bitmap
  rle8.bits = 8, rle8.compression = 1, rle8.width = 4, rle8.height = 3, rle8.colorsUsed = 4;
  rle8.palette.assign(16, 0);
  // RLE data starts at the bottom row, so the run 1 1 1 ends up last in the expected output and
  // the literal 2 3 1 first. A literal of odd length is followed by a pad byte, and a reader that
  // missed it would take the wrong byte as the next code.
  rle8.pixels = {3, 1, 0, 0,           // bottom row: 1 1 1 0, end of line
                 0, 2, 1, 1,           // delta: x 0 -> 1, skipping the middle row
                 0, 3, 2, 3, 1, 0,     // top row from x 1: literal 2 3 1 (padded)
                 0, 1};                // end of bitmap; skipped pixels are index 0
  BmpSpec rle4;
  rle4.bits = 4, rle4.compression = 2, rle4.width = 5, rle4.height = 1, rle4.colorsUsed = 16;
  rle4.palette.assign(64, 0);
  // An RLE4 run alternates between the two halves of its byte: five pixels of 0x12 are 1 2 1 2 1,
  // packed as 0x12 0x12 0x10.
  rle4.pixels = {5, 0x12, 0, 1};
  const Case cases[] = {
      {"bgr24-bottom-up", bgr24, GUID_WICPixelFormat24bppBGR, {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}},
      {"bgr32", bgr32, GUID_WICPixelFormat32bppBGR, {1, 2, 3, 4}},
      {"bgra32", bgra32, GUID_WICPixelFormat32bppBGRA, {1, 2, 3, 4}},
      {"bgr555", bgr555, GUID_WICPixelFormat16bppBGR555, {0x1F, 0x7C, 0x00, 0x00}},
      {"bgr565", bgr565, GUID_WICPixelFormat16bppBGR565, {0x1F, 0xF8}},
      {"indexed8-top-down", indexed8, GUID_WICPixelFormat8bppIndexed, {0, 1, 2, 2, 1, 0}},
      {"core1", core1, GUID_WICPixelFormat1bppIndexed, {0xA5, 0x80}},
      {"rle8", rle8, GUID_WICPixelFormat8bppIndexed, {0, 2, 3, 1, 0, 0, 0, 0, 1, 1, 1, 0}},
      {"rle4", rle4, GUID_WICPixelFormat4bppIndexed, {0x12, 0x12, 0x10}},
  };
  for (const Case& c : cases) {
    const SDecoded d = Decode(Bmp(c.desc));
    ASSERT_EQ(d.Hr, S_OK) << c.name;
    EXPECT_EQ(d.Format, c.format) << c.name;
    EXPECT_EQ(d.Rows, c.expected) << c.name;
  }
  const SDecoded palette = Decode(Bmp(indexed8));
  ASSERT_EQ(palette.Palette.size(), 3u);
  // Entry 0 is stored as blue 0, green 0, red 255 and a fourth byte of 0. That fourth byte is not
  // alpha: the colour must be opaque red.
  EXPECT_EQ(palette.Palette[0], 0xFFFF0000u);
}

// One defect per case, each with its exact error. Sizes over the decode limit give the
// initialisation error, while contradictions within the file give "bad image".
TEST(ImagingBmp, BrokenHeadersAreRefused) {
  struct Case {
    const char* name;
    BmpSpec desc;
    HRESULT hr;
  };
  BmpSpec badHeader;
  badHeader.headerSize = 20;
  badHeader.pixels.assign(4, 0);
  BmpSpec tooManyColors;
  // 8-bit pixels can address 256 colours, so 257 is one too many. The palette bytes are all there,
  // which leaves the count as the reason for the refusal.
  tooManyColors.bits = 8, tooManyColors.colorsUsed = 257;
  tooManyColors.palette.assign(257 * 4, 0);
  tooManyColors.pixels.assign(4, 0);
  BmpSpec hugeColors = tooManyColors;
  // 2^31 entries of 4 bytes come to 2^33, which wraps to 0 in 32 bits. A size check done in 32
  // bits would let this count through.
  hugeColors.colorsUsed = 0x80000000u;
  BmpSpec shortRows;
  shortRows.width = 4, shortRows.height = 4;
  // Four rows of 12 bytes need 48; the file has 40, so the data ends within the last row.
  shortRows.pixels.assign(40, 0);
  BmpSpec wide;
  // 2^30 pixels of 3 bytes are 3 GiB in a single row. No guard is set here, so the limit in force
  // at the time must refuse it.
  wide.width = 1 << 30;
  BmpSpec minHeight;
  // The one 32-bit height whose sign cannot be flipped: negating it overflows. It has to be
  // rejected before the top-down case takes its absolute value.
  minHeight.height = INT32_MIN;
  BmpSpec oddMasks;
  oddMasks.bits = 16, oddMasks.compression = 3;
  // A 4-4-4 layout, which matches neither the 5-5-5 nor the 5-6-5 format that the reader emits for
  // 16 bits.
  oddMasks.masks = TestImages::U32({0xF000, 0x0F00, 0x00F0});
  oddMasks.pixels.assign(4, 0);
  BmpSpec rleRunsOut;
  rleRunsOut.bits = 8, rleRunsOut.compression = 1, rleRunsOut.width = 2, rleRunsOut.height = 2;
  rleRunsOut.palette.assign(1024, 0);
  // A run fills the first row and the line ends; then a literal announces 5 bytes with 1 left. The
  // reader must check the remaining input before copying.
  rleRunsOut.pixels = {2, 1, 0, 0, 0, 5, 1};
  const Case cases[] = {
      {"header-size", badHeader, WINCODEC_ERR_BADIMAGE},
      {"palette-count", tooManyColors, WINCODEC_ERR_BADIMAGE},
      {"palette-count-2^31", hugeColors, WINCODEC_ERR_BADIMAGE},
      {"rows-past-end", shortRows, WINCODEC_ERR_BADIMAGE},
      {"width-2^30", wide, WINCODEC_ERR_COMPONENTINITIALIZEFAILURE},
      {"height-int-min", minHeight, WINCODEC_ERR_BADIMAGE},
      {"odd-masks", oddMasks, WINCODEC_ERR_BADIMAGE},
      {"rle-literal-past-end", rleRunsOut, WINCODEC_ERR_BADIMAGE},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(Bmp(c.desc)).Hr, c.hr) << c.name;
}

TEST(ImagingBmp, PelsPerMetreGiveResolution) {
  BmpSpec s;
  s.ppm = 3780;
  s.pixels.assign(4, 0);
  const SDecoded d = Decode(Bmp(s));
  // 3780 pixels per metre times 0.0254 is 96.012 dpi. The field is signed, and the negative value
  // below counts as no resolution.
  EXPECT_NEAR(d.DpiX, 96.012, 1e-9);
  s.ppm = -5;
  EXPECT_EQ(Decode(Bmp(s)).DpiX, 0.0);
}

// ---- HD Photo ----

Bytes Fixture(const std::string& name) {
  Bytes out;
  if (FILE* f = std::fopen((std::string(KORV_SOURCE_DIR) + "/tests/data/imaging/" + name).c_str(), "rb")) {
    // fgetc returns an int so that EOF differs from the byte 0xFF; a char here could end the read
    // too early.
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
  }
  return out;
}

// The generator's sample at (x, y) of channel c.
std::uint8_t HdSample(int x, int y, int c) { return static_cast<std::uint8_t>((x * 29 + y * 13 + c * 71) % 256); }

// The fixtures are lossless, so the pixels can be computed from the generator's formula and
// compared exactly, with no tolerance.
TEST(ImagingHdPhoto, LosslessFixturesDecodeExactly) {
  struct Case {
    const char* file;
    GUID format;
    int channels, bytes;  // samples per pixel, bytes per sample
  };
  const Case cases[] = {
      {"bgr24_8x8.jxr", GUID_WICPixelFormat24bppBGR, 3, 1},
      {"gray8_8x8.jxr", GUID_WICPixelFormat8bppGray, 1, 1},
      {"rgb48_8x8.jxr", GUID_WICPixelFormat48bppRGB, 3, 2},
      // The alpha plane comes back too, not zeros.
      {"bgra32_8x8.jxr", GUID_WICPixelFormat32bppBGRA, 4, 1},
  };
  for (const Case& c : cases) {
    const Bytes file = Fixture(c.file);
    ASSERT_FALSE(file.empty()) << c.file;
    const SDecoded d = Decode(file);
    ASSERT_EQ(d.Hr, S_OK) << c.file;
    EXPECT_EQ(d.Container, GUID_ContainerFormatWmp);
    EXPECT_EQ(d.Format, c.format) << c.file;
    ASSERT_EQ(d.Width, 8u);
    ASSERT_EQ(d.Height, 8u);
    Bytes expected;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        for (int ch = 0; ch < c.channels; ++ch) {
          const std::uint8_t v = HdSample(x, y, ch);
          // A 16-bit sample repeats the same byte, so v = 29 becomes 0x1D1D = 29 * 257, and the
          // byte order does not matter.
          for (int b = 0; b < c.bytes; ++b) expected.push_back(v);  // 16-bit samples are v * 257
        }
      }
    }
    EXPECT_EQ(d.Rows, expected) << c.file;
  }
}

TEST(ImagingHdPhoto, ContainerDirectoryGivesResolutionAndMetadata) {
  const Bytes file = Fixture("bgr24_8x8.jxr");
  ASSERT_FALSE(file.empty());
  const SDecoded d = Decode(file);
  ASSERT_EQ(d.Hr, S_OK);
  EXPECT_GT(d.DpiX, 0.0);
  EXPECT_EQ(d.DpiX, d.DpiY);
  EXPECT_TRUE(d.Icc.empty());
  IWICImagingFactory* factory = nullptr;
  ASSERT_EQ(WICCreateImagingFactory(IID_IWICImagingFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IStream* stream = MakeStream(file);
  IWICBitmapDecoder* decoder = nullptr;
  ASSERT_EQ(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder), S_OK);
  IWICBitmapFrameDecode* frame = nullptr;
  ASSERT_EQ(decoder->GetFrame(0, &frame), S_OK);
  // The metadata comes from the frame, so the decoder is opened by hand here; the listing holds
  // one "path:id=type value" string per item.
  const std::vector<std::string> items = WalkMetadata(frame);
  // The container directory: the pixel format (16 bytes) and the 8 x 8 size among its entries.
  EXPECT_NE(std::find(items.begin(), items.end(), "ifd:48129=vt 4113"), items.end());
  // The directory may store the width as a 16-bit or a 32-bit number, and both are accepted.
  EXPECT_TRUE(std::find(items.begin(), items.end(), "ifd:48256=u4 8") != items.end() ||
              std::find(items.begin(), items.end(), "ifd:48256=u2 8") != items.end());
  frame->Release();
  decoder->Release();
  stream->Release();
  factory->Release();
}

// The fixture with a profile: the container directory moves to the end of the
// file with an ICC entry (tag 0x8773) added in tag order; the profile follows it.
Bytes WithProfile(const Bytes& file, const Bytes& icc) {
  auto u16 = [&](std::size_t at) { return static_cast<unsigned>(file[at] | (file[at + 1] << 8)); };
  // Bytes 4 to 7 of the header hold the directory's position, low byte first. The top byte is
  // widened to unsigned before the shift, because 24 places could otherwise reach the sign bit of
  // an int.
  const std::uint32_t offset = file[4] | (file[5] << 8) | (file[6] << 16) | (static_cast<std::uint32_t>(file[7]) << 24);
  const unsigned count = u16(offset);
  Bytes out = file;
  while (out.size() % 2 != 0) out.push_back(0);
  const std::uint32_t directory = static_cast<std::uint32_t>(out.size());
  // The profile comes after the entry count (2 bytes), count + 1 entries of 12 bytes and the
  // next-directory offset (4 bytes). With a directory at 200 and 10 old entries that is 200 + 2 +
  // 132 + 4 = 338.
  const std::uint32_t profileAt = directory + 2 + 12 * (count + 1) + 4;
  // One 12-byte entry: tag, type 7 (raw bytes), then the length and position of the profile.
  Bytes added = TestImages::U16({0x8773, 7});
  const Bytes rest = TestImages::U32({static_cast<std::uint32_t>(icc.size()), profileAt});
  added.insert(added.end(), rest.begin(), rest.end());
  const Bytes countBytes = TestImages::U16({static_cast<std::uint16_t>(count + 1)});
  out.insert(out.end(), countBytes.begin(), countBytes.end());
  bool placed = false;
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t e = offset + 2 + 12 * i;
    if (!placed && u16(e) > 0x8773) {
      out.insert(out.end(), added.begin(), added.end());
      placed = true;
    }
    // Entries are copied unchanged. Those that point at data elsewhere stay valid, because the
    // original bytes keep their positions at the front of the file.
    out.insert(out.end(), file.begin() + e, file.begin() + e + 12);
  }
  // Covers a directory in which no tag is higher than the new one; the entry then goes last.
  if (!placed) out.insert(out.end(), added.begin(), added.end());
  // A next-directory offset of 0 ends the chain.
  const Bytes next = TestImages::U32({0});
  out.insert(out.end(), next.begin(), next.end());
  out.insert(out.end(), icc.begin(), icc.end());
  // Points the header at the new directory. The old one stays in the file but nothing refers to it
  // any more.
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(directory >> (8 * i));
  return out;
}

TEST(ImagingHdPhoto, ProfileRoundTrip) {
  const Bytes icc = TestProfiles::SRgb();
  const Bytes file = WithProfile(Fixture("gray8_8x8.jxr"), icc);
  const SDecoded d = Decode(file);
  ASSERT_EQ(d.Hr, S_OK);
  EXPECT_EQ(d.Icc, icc);
  EXPECT_EQ(d.Rows, Decode(Fixture("gray8_8x8.jxr")).Rows);  // the child reads the moved directory too
}

// Points KORV_JXRCODEC at another program for one scope. The destructor removes the variable, so
// later decodes go back to the default program.
struct EnvGuard {
  explicit EnvGuard(const char* value) { setenv("KORV_JXRCODEC", value, 1); }
  ~EnvGuard() { unsetenv("KORV_JXRCODEC"); }
};

// A program that cannot be started counts as a missing component. One that runs but gives no
// answer counts as a bad image, whatever its exit code, so exit code 0 alone is not taken as
// success.
TEST(ImagingHdPhoto, ChildProgramFailures) {
  const Bytes file = Fixture("gray8_8x8.jxr");
  ASSERT_FALSE(file.empty());
  {
    EnvGuard missing("/nonexistent/jxrcodec");
    EXPECT_EQ(Decode(file).Hr, WINCODEC_ERR_COMPONENTNOTFOUND);
  }
  {
    EnvGuard failing("/bin/false");  // exits 1 without an answer
    EXPECT_EQ(Decode(file).Hr, WINCODEC_ERR_BADIMAGE);
  }
  {
    EnvGuard silent("/bin/true");  // exits 0 without an answer
    EXPECT_EQ(Decode(file).Hr, WINCODEC_ERR_BADIMAGE);
  }
}

TEST(ImagingHdPhoto, DirectoryChecks) {
  Bytes file = Fixture("gray8_8x8.jxr");
  ASSERT_FALSE(file.empty());
  // Width and height tags rewritten to 2^31 each: refused by size, no child run.
  const std::uint32_t offset = file[4] | (file[5] << 8) | (file[6] << 16) | (file[7] << 24);
  const unsigned count = file[offset] | (file[offset + 1] << 8);
  Bytes huge = file;
  // Walks the 12-byte entries of the directory: tag at 0, type at 2, count at 4, value at 8, all
  // little-endian.
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t e = offset + 2 + 12 * i;
    const unsigned tag = huge[e] | (huge[e + 1] << 8);
    if (tag == 0xBC80 || tag == 0xBC81) {
      huge[e + 2] = 4, huge[e + 3] = 0;  // LONG
      huge[e + 4] = 1, huge[e + 5] = huge[e + 6] = huge[e + 7] = 0;
      // The value bytes 00 00 00 80 are 2^31. Both sides together make 2^62 pixels, a product that
      // wraps to 0 in 32 bits, so the size check has to multiply in 64.
      huge[e + 8] = huge[e + 9] = huge[e + 10] = 0, huge[e + 11] = 0x80;
    }
  }
  LimitGuard limit(16u << 20);
  EXPECT_EQ(Decode(huge).Hr, WINCODEC_ERR_COMPONENTINITIALIZEFAILURE);
}

// ---- profiles ----

TEST(ImagingProfiles, RoundTripPerFormat) {
  const Bytes small = TestProfiles::SRgb();
  const Bytes big = TestProfiles::SRgbPadded();
  // A JPEG marker segment holds less than 64 KiB, so a profile above that size must be split over
  // several. The assertion keeps the jpeg-split case from passing without a split.
  ASSERT_GT(big.size(), 65536u);
  auto png = PngOpt(2, 8);
  png.Icc = small;
  TestImages::JpegOptions jpeg;
  jpeg.Icc = small;
  TestImages::JpegOptions jpegBig;
  jpegBig.Icc = big;
  auto tiff = TiffOf(1, 1, 1, 8, 1, {9});
  tiff.Icc = big;
  struct Case {
    const char* name;
    Bytes file;
    Bytes icc;
  };
  const Case cases[] = {
      {"png", TestImages::Png(1, 1, png, {1, 2, 3}), small},
      {"jpeg", TestImages::Jpeg(8, 8, jpeg, Picture(8, 8, 3)), small},
      {"jpeg-split", TestImages::Jpeg(8, 8, jpegBig, Picture(8, 8, 3)), big},
      {"tiff", TestImages::Tiff({tiff}), big},
      {"none", TestImages::Png(1, 1, PngOpt(0, 8), {1}), {}},
  };
  for (const Case& c : cases) {
    const SDecoded d = Decode(c.file);
    ASSERT_EQ(d.Hr, S_OK) << c.name;
    EXPECT_EQ(d.Icc, c.icc) << c.name;
  }
}

// Follows the usual two calls: first ask for the size with no buffer, then fetch. A buffer of 4
// bytes for a 5-byte profile must give an error and not a shortened copy.
TEST(ImagingProfiles, ColorContextSizesAndKinds) {
  IWICImagingFactory* factory = nullptr;
  ASSERT_EQ(WICCreateImagingFactory(IID_IWICImagingFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IWICColorContext* context = nullptr;
  ASSERT_EQ(factory->CreateColorContext(&context), S_OK);
  const BYTE profile[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(context->InitializeFromMemory(profile, 5), S_OK);
  UINT size = 0;
  EXPECT_EQ(context->GetProfileBytes(0, nullptr, &size), S_OK);
  EXPECT_EQ(size, 5u);
  BYTE small[4];
  EXPECT_EQ(context->GetProfileBytes(4, small, &size), WINCODEC_ERR_INSUFFICIENTBUFFER);
  WICColorContextType type{};
  context->GetType(&type);
  EXPECT_EQ(type, WICColorContextProfile);
  context->Release();
  // A fresh context is made for the second kind, so the Exif case does not depend on what the
  // first one held.
  ASSERT_EQ(factory->CreateColorContext(&context), S_OK);
  EXPECT_EQ(context->InitializeFromExifColorSpace(1), S_OK);
  context->GetType(&type);
  EXPECT_EQ(type, WICColorContextExifColorSpace);
  // An Exif colour space is just a number, so asking such a context for profile bytes has to fail.
  EXPECT_TRUE(FAILED(context->GetProfileBytes(0, nullptr, &size)));
  context->Release();
  factory->Release();
}

// ---- metadata ----

std::vector<std::string> Metadata(const Bytes& file) {
  IWICImagingFactory* factory = nullptr;
  WICCreateImagingFactory(IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
  IStream* stream = MakeStream(file);
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  // Starts with a marker text that is replaced once a frame is open. A file that fails to open
  // therefore differs from one that has no metadata, which gives an empty list.
  std::vector<std::string> out = {"open failed"};
  // The second call runs only if the first succeeded. The decoder is released separately below,
  // because it can exist even when the frame does not.
  if (SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame))) {
    out = WalkMetadata(frame);
    frame->Release();
  }
  if (decoder) decoder->Release();
  stream->Release();
  factory->Release();
  return out;
}

// A TIFF whose first directory holds one gray pixel, typed values and an EXIF
// pointer; the EXIF directory points at an interoperability one, back at
// itself, and holds an entry whose value lies outside the file.
Bytes TiffWithExif() {
  TestImages::IfdBuilder b;
  // The prefix puts the single pixel, 77, right behind the 8-byte TIFF header, so the strip offset
  // in tag 273 is 8.
  b.SetPrefix({77});
  // All three directories are begun before any entry is added, because the pointers refer to them
  // by number, including the one that leads back.
  const int main = b.Begin(), exif = b.Begin(), interop = b.Begin();
  using TestImages::U16;
  using TestImages::U32;
  b.Add(main, 256, 3, 1, U16({1}));
  b.Add(main, 257, 3, 1, U16({1}));
  b.Add(main, 258, 3, 1, U16({8}));
  b.Add(main, 262, 3, 1, U16({1}));
  b.Add(main, 273, 4, 1, U32({8}));
  b.Add(main, 278, 4, 1, U32({1}));
  b.Add(main, 279, 4, 1, U32({1}));
  // The count of a text entry includes the closing zero: "hello" has 6.
  b.Add(main, 270, 2, 6, TestImages::Str("hello"));
  b.Add(main, 282, 5, 1, U32({300, 1}));
  b.AddPointer(main, 0x8769, exif);
  b.Add(exif, 0x829A, 5, 1, U32({1, 250}));
  b.Add(exif, 0x9286, 7, 3, {'a', 'b', 'c'});
  b.Add(exif, 0xA002, 3, 2, U16({640, 480}));
  // Four 32-bit values need 16 bytes and do not fit into the entry, so its value field is read as
  // an offset, here far past the end. The entry is left out of the expected list, and the ones
  // after it are still read.
  b.Add(exif, 0x9999, 4, 4, U32({0xFFFFFF00}));  // value outside the file
  b.AddPointer(exif, 0xA005, interop);
  b.AddPointer(interop, 0x8769, exif);  // a loop back: not entered twice
  b.Add(interop, 1, 2, 4, TestImages::Str("R98"));
  return b.Build();
}

TEST(ImagingMetadata, TiffIfdWithExif) {
  // Fractions are packed with the numerator in the low half: 300/1 is 0x1 and 0x0000012c, and
  // 1/250 is 0xfa and 0x00000001. Pointer tags show up as parts of the path, not as items. The
  // order is that of the file, so 270 comes after 279.
  const std::vector<std::string> expected = {
      "ifd:256=u2 1", "ifd:257=u2 1", "ifd:258=u2 8", "ifd:262=u2 1", "ifd:273=u4 8", "ifd:278=u4 1",
      "ifd:279=u4 1", "ifd:270=s hello", "ifd:282=u8 10000012c",
      "ifd/34665>exif:33434=u8 fa00000001", "ifd/34665>exif:37510=blob 3", "ifd/34665>exif:40962=u2[640,480]",
      "ifd/34665>exif/40965>interop:1=s R98",
  };
  EXPECT_EQ(Metadata(TiffWithExif()), expected);
  const SDecoded d = Decode(TiffWithExif());
  ASSERT_EQ(d.Hr, S_OK);
  // The damaged entry and the loop in the metadata must not keep the pixel from being decoded.
  EXPECT_EQ(d.Rows, Bytes({77}));
}

TEST(ImagingMetadata, JpegApp0AndExif) {
  TestImages::IfdBuilder b;
  const int main = b.Begin(), exif = b.Begin();
  b.Add(main, 271, 2, 5, TestImages::Str("Korv"));
  b.AddPointer(main, 0x8769, exif);
  b.Add(exif, 0xA002, 4, 1, TestImages::U32({640}));
  TestImages::JpegOptions o;
  o.Components = 1;
  o.DensityUnit = 1, o.XDensity = 72, o.YDensity = 72;
  // An Exif segment is APP1: six bytes "Exif" and two zeros, then a complete TIFF structure whose
  // offsets count from behind those six bytes.
  o.Markers.push_back({JPEG_APP0 + 1, Concat({{'E', 'x', 'i', 'f', 0, 0}, b.Build()})});
  const std::vector<std::string> expected = {
      "app0:0=u2 257", "app0:1=u1 1", "app0:2=u2 72", "app0:3=u2 72",
      "ifd:271=s Korv", "ifd/34665>exif:40962=u4 640",
  };
  EXPECT_EQ(Metadata(TestImages::Jpeg(8, 8, o, Bytes(64, 1))), expected);
}

TEST(ImagingMetadata, PngTextChunksAndBmpHasNone) {
  auto o = PngOpt(0, 8);
  // tEXt is Latin-1, so the single byte E9 is expected as the UTF-8 pair C3 A9. iTXt is already
  // UTF-8 and comes back as a wide string, shown by the "w" in the expected text.
  o.Text = {{"Title", "Caf\xe9"}};
  o.IText = {{"Author", "K\xc3\xb6rv"}};
  const std::vector<std::string> expected = {"tEXt:Title=s Caf\xc3\xa9", "iTXt:Author=w K\xc3\xb6rv"};
  EXPECT_EQ(Metadata(TestImages::Png(1, 1, o, {0})), expected);
  BmpSpec bmp;
  bmp.pixels.assign(4, 0);
  EXPECT_TRUE(Metadata(Bmp(bmp)).empty());
}

TEST(ImagingMetadata, EnumeratorEndsWithSFalse) {
  std::vector<Imaging::SMetadataItem> items(2);
  for (USHORT i = 0; i < 2; ++i) {
    PropVariantInit(&items[i].Id);
    PropVariantInit(&items[i].Value);
    items[i].Id.vt = VT_UI2;
    items[i].Id.uiVal = i;
    items[i].Value.vt = VT_UI4;
    items[i].Value.ulVal = 10u + i;
  }
  IWICMetadataReader* reader = nullptr;
  ASSERT_EQ(Imaging::CreateMetadataReader(GUID_MetadataFormatIfd, std::move(items), &reader), S_OK);
  IWICEnumMetadataItem* items2 = nullptr;
  ASSERT_EQ(reader->GetEnumerator(&items2), S_OK);
  // Three slots for two items, so the first call asks for more than there is. All are initialised
  // first, because the unused one is cleared at the end as well.
  PROPVARIANT ids[3], values[3];
  for (int i = 0; i < 3; ++i) PropVariantInit(&ids[i]), PropVariantInit(&values[i]);
  ULONG fetched = 99;
  // S_FALSE means fewer items than requested, not failure; the two that exist are delivered and
  // counted. At the end the next call gives S_FALSE with a count of 0.
  EXPECT_EQ(items2->Next(3, nullptr, ids, values, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(values[1].ulVal, 11u);
  EXPECT_EQ(items2->Next(1, nullptr, ids + 2, values + 2, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  PROPVARIANT id, value;
  PropVariantInit(&id);
  id.vt = VT_UI2;
  id.uiVal = 1;
  // The lookup compares the id's type and value. Id 1 belongs to the second item, whose value is
  // 10 + 1 = 11.
  EXPECT_EQ(reader->GetValue(nullptr, &id, &value), S_OK);
  EXPECT_EQ(value.ulVal, 11u);
  for (int i = 0; i < 3; ++i) PropVariantClear(&ids[i]), PropVariantClear(&values[i]);
  items2->Release();
  reader->Release();
}

// ---- PROPVARIANT ----

TEST(ImagingPropVariant, DeepCopyAndClear) {
  PROPVARIANT source;
  PropVariantInit(&source);
  source.vt = VT_VECTOR | VT_LPSTR;
  source.calpstr.cElems = 2;
  // The array and each string are separate CoTaskMemAlloc blocks, since PropVariantClear frees
  // them one by one with the matching call.
  source.calpstr.pElems = static_cast<LPSTR*>(CoTaskMemAlloc(2 * sizeof(LPSTR)));
  source.calpstr.pElems[0] = static_cast<LPSTR>(CoTaskMemAlloc(3));
  std::memcpy(source.calpstr.pElems[0], "ab", 3);
  // An empty string still owns one byte for its closing zero, so the copy has to handle a length
  // of 0.
  source.calpstr.pElems[1] = static_cast<LPSTR>(CoTaskMemAlloc(1));
  source.calpstr.pElems[1][0] = 0;
  PROPVARIANT copy;
  ASSERT_EQ(PropVariantCopy(&copy, &source), S_OK);
  // Both the array and the strings must be new memory. If they were shared, clearing the source
  // and then the copy would free the same blocks twice.
  EXPECT_NE(copy.calpstr.pElems, source.calpstr.pElems);
  EXPECT_NE(copy.calpstr.pElems[0], source.calpstr.pElems[0]);
  EXPECT_STREQ(copy.calpstr.pElems[0], "ab");
  EXPECT_EQ(PropVariantClear(&source), S_OK);
  EXPECT_EQ(source.vt, VT_EMPTY);
  EXPECT_EQ(PropVariantClear(&copy), S_OK);

  PROPVARIANT blob;
  PropVariantInit(&blob);
  blob.vt = VT_BLOB;
  blob.blob.cbSize = 3;
  blob.blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(3));
  std::memcpy(blob.blob.pBlobData, "xyz", 3);
  // A blob carries its length and has no closing zero, so the copy must go by cbSize. The variable
  // can be reused here because it was cleared above.
  ASSERT_EQ(PropVariantCopy(&copy, &blob), S_OK);
  EXPECT_EQ(std::memcmp(copy.blob.pBlobData, "xyz", 3), 0);
  PropVariantClear(&copy);
  PropVariantClear(&blob);

  PROPVARIANT odd;
  PropVariantInit(&odd);
  odd.vt = 0x48;  // VT_CLSID: not a metadata type here
  EXPECT_EQ(PropVariantCopy(&copy, &odd), DISP_E_BADVARTYPE);
  // A refused type must leave the target empty, so that it never holds a type whose contents were
  // not copied.
  EXPECT_EQ(copy.vt, VT_EMPTY);
  EXPECT_EQ(PropVariantClear(&odd), DISP_E_BADVARTYPE);
}

}  // namespace
