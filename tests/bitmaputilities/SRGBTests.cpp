// Linear-to-sRGB encoding: the two tables, the lookups from each wide source
// type, the channel plans, the buffer geometry and the bitmap form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "CBitmapConverter.h"
#include "CSRGBGammaLUTT.h"
#include "CTestBitmap.h"
#include "TestFormats.h"

using namespace Korv;
using namespace Korv::Test;

namespace {

// The exact piecewise sRGB curve.
double SRGB(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055; }

TEST(SRGBTables, ListedEntries) {
  const auto& t8 = GetTable8();
  const std::pair<int, int> entries8[] = {{0, 0}, {1, 13}, {2, 22}, {3, 28}, {64, 137}, {128, 188}, {254, 255}, {255, 255}};
  for (const auto& [i, v] : entries8) EXPECT_EQ(t8[i], v) << i;
  const auto& t16 = GetTable16();
  const std::pair<int, int> entries16[] = {{0, 0},       {1, 12},       {2, 25},       {3, 38},
                                           {128, 1653},  {199, 2571},   {200, 2585},   {255, 3244},
                                           {16384, 35199}, {32768, 48192}, {65534, 65535}, {65535, 65535}};
  for (const auto& [i, v] : entries16) EXPECT_EQ(t16[i], v) << i;
}

// The two tables are held to different standards. Each 8-bit entry must equal the rounded exact
// curve, while a 16-bit entry may differ by one, as entry 1 does with 12 against 13. Neither table
// may ever decrease, so a brighter linear value cannot encode darker.
TEST(SRGBTables, ShapeAgainstExactCurve) {
  const auto& t8 = GetTable8();
  for (int i = 0; i < 256; ++i) {
    if (i > 0) {
      EXPECT_GE(t8[i], t8[i - 1]) << i;
    }
    EXPECT_EQ(t8[i], std::lround(255.0 * SRGB(i / 255.0))) << i;
  }
  const auto& t16 = GetTable16();
  for (int i = 0; i < 65536; ++i) {
    if (i > 0) {
      // ASSERT ends the test at the first bad entry, where EXPECT could print up to 65536
      // failures.
      ASSERT_GE(t16[i], t16[i - 1]) << i;
    }
    ASSERT_LE(std::abs(t16[i] - std::lround(65535.0 * SRGB(i / 65535.0))), 1) << i;
  }
}

// Encodes one linear value into each wide type through a Float conversion.
std::vector<std::uint8_t> Encoded(CT type, float value) {
  // Source and destination are both one-channel Gray without alpha, so just the number
  // representation changes. Size and stride are equal on each side, which describes one row of one
  // pixel.
  const SPixelFormat from = Format(1, 4, CT::Float, AM::None, 0, CM::Gray);
  const SPixelFormat to = Format(1, kTypeWidth[static_cast<int>(type)], type, AM::None, 0, CM::Gray);
  std::vector<std::uint8_t> bytes(kTypeWidth[static_cast<int>(type)]);
  CBitmapConverter converter;
  // This has to be EXPECT, because ASSERT needs a function that returns void. After a failed
  // conversion the test goes on with whatever the buffer holds.
  EXPECT_EQ(converter.ConvertBuffer(&value, 4, 4, &from, bytes.data(), bytes.size(), bytes.size(), &to), S_OK);
  return bytes;
}

// One Gray-with-alpha pixel (gray, alpha) into an 8- and a 16-bit RGBA pixel.
void Lookup(CT type, const std::vector<std::uint8_t>& gray, const std::vector<std::uint8_t>& alpha,
            std::uint8_t out8[4], std::uint16_t out16[4]) {
  // Width in bytes of one source element. The pixel is two of them, so 2 * w serves as both size
  // and stride below.
  const std::uint64_t w = kTypeWidth[static_cast<int>(type)];
  const SPixelFormat sf = Format(2, w, type, AM::Straight, 1, CM::Gray);
  // Gray goes first and alpha second, which must agree with the alpha index of 1 in the source
  // format.
  std::vector<std::uint8_t> pixel(gray);
  pixel.insert(pixel.end(), alpha.begin(), alpha.end());
  CBitmapConverter converter;
  const SPixelFormat d8 = kRGBA32;
  const SPixelFormat d16 = Format(4, 2, CT::UInt16, AM::Straight, 3, CM::RGB);
  ASSERT_EQ(converter.LinearToSRGBBuffer(pixel.data(), 2 * w, 2 * w, &sf, out8, 4, 4, &d8), S_OK);
  // Four 16-bit elements take 8 bytes, hence size and stride 8. Both calls read the same source
  // pixel, so the two results can be compared directly.
  ASSERT_EQ(converter.LinearToSRGBBuffer(pixel.data(), 2 * w, 2 * w, &sf, out16, 8, 8, &d16), S_OK);
}

// Colour and alpha reach their integers differently. Colour 0.5 gives 127.5 on the 8-bit scale and
// is looked up at entry 128, which holds 188; 0.25 gives 63.75 and uses entry 64, which holds 137.
// Alpha bypasses the curve and drops the fraction, so 0.5 becomes 127 and 32767. All four source
// types must agree exactly.
TEST(SRGBLookup, HalfAndQuarterFromEveryType) {
  for (CT type : {CT::Half, CT::Float, CT::Fixed2_13, CT::Fixed7_24}) {
    for (const auto& [value, e8, e16] : {std::tuple{0.5f, 188, 48192}, std::tuple{0.25f, 137, 35199}}) {
      std::uint8_t out8[4];
      std::uint16_t out16[4];
      Lookup(type, Encoded(type, value), Encoded(type, 0.5f), out8, out16);
      // One gray value has to appear in all three colour elements; element 3 is alpha and is
      // checked separately.
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(out8[c], e8) << static_cast<int>(type) << " " << value;
        EXPECT_EQ(out16[c], e16) << static_cast<int>(type) << " " << value;
      }
      EXPECT_EQ(out8[3], 127);
      EXPECT_EQ(out16[3], 32767);
    }
  }
}

// Values above one and +infinity clamp to the maximum, while negative values, both zeros,
// -infinity and NaN give 0, for colour and alpha alike. The value 0.001 separates the two
// roundings: it is 65.535 on the 16-bit scale, so colour uses entry 66 (12.92 * 66 = 852.72,
// stored as 852) while alpha is cut to 65. Likewise 0.9999999 stays one below the maximum as alpha
// but encodes to full colour.
TEST(SRGBLookup, FloatEdges) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float Value;
    int Colour8, Colour16, Alpha8, Alpha16;
  } cases[] = {
      {0.001f, 0, 852, 0, 65},         {1.0f, 255, 65535, 255, 65535},  {1.5f, 255, 65535, 255, 65535},
      {inf, 255, 65535, 255, 65535},   {0.0f, 0, 0, 0, 0},              {-0.0f, 0, 0, 0, 0},
      {-0.5f, 0, 0, 0, 0},             {-inf, 0, 0, 0, 0},              {std::nanf(""), 0, 0, 0, 0},
      {0.5f, 188, 48192, 127, 32767},  {0.9999999f, 255, 65535, 254, 65534},
  };
  for (const auto& c : cases) {
    std::uint8_t out8[4];
    std::uint16_t out16[4];
    const std::vector<std::uint8_t> bytes = Encoded(CT::Float, c.Value);
    // The same bytes serve as gray and as alpha, so each row of the table tests both paths with
    // one input.
    Lookup(CT::Float, bytes, bytes, out8, out16);
    EXPECT_EQ(out8[0], c.Colour8) << c.Value;
    EXPECT_EQ(out16[0], c.Colour16) << c.Value;
    EXPECT_EQ(out8[3], c.Alpha8) << c.Value;
    EXPECT_EQ(out16[3], c.Alpha16) << c.Value;
  }
  // Half +infinity and 0.001 from Fixed7_24.
  std::uint8_t out8[4];
  std::uint16_t out16[4];
  // The bytes are 0x7C00 in little-endian order: all exponent bits set and no mantissa bits.
  Lookup(CT::Half, {0x00, 0x7C}, {0x00, 0x7C}, out8, out16);
  EXPECT_EQ(out8[0], 255);
  EXPECT_EQ(out16[0], 65535);
  // The fixed-point form of 0.001 must still land on the 16-bit entry that Float reaches. Alpha is
  // 1.0 here and is not checked.
  Lookup(CT::Fixed7_24, Encoded(CT::Fixed7_24, 0.001f), Encoded(CT::Fixed7_24, 1.0f), out8, out16);
  EXPECT_EQ(out8[0], 0);
  EXPECT_EQ(out16[0], 852);
}

// Source elements carry 0.25, 0.5 and 1.0 (and alpha 0.25 where present); the
// destination shows where each went: 137, 188, 255 and alpha 63.
TEST(SRGBPlan, ChannelPlans) {
  // Three distinct inputs give three distinct outputs, so a swapped channel shows up at once. In
  // the formats below, the alpha index of 0 that goes with AM::None has no effect: element 0 is
  // still read as colour.
  const float q = 0.25f, h = 0.5f, one = 1.0f;
  const struct {
    const char* Name;
    SPixelFormat Source;
    std::vector<float> Values;
    SPixelFormat Destination;
    // Listed in memory order of the destination. For "RGB alpha first to BGRA" the source holds
    // alpha 0.25, red 0.25, green 0.5 and blue 1.0, so the bytes are blue 255, green 188, red 137
    // and alpha 63. Alpha is 63 because 63.75 loses its fraction.
    std::vector<int> Expected;  // -1: untouched
  } cases[] = {
      {"RGB to RGB", Format(3, 4, CT::Float, AM::None, 0, CM::RGB), {q, h, one}, kRGB24, {137, 188, 255}},
      {"RGB to BGR", Format(3, 4, CT::Float, AM::None, 0, CM::RGB), {q, h, one}, kBGR24, {255, 188, 137}},
      {"BGR to RGB", Format(3, 4, CT::Float, AM::None, 0, CM::BGR), {q, h, one}, kRGB24, {255, 188, 137}},
      {"RGB alpha first to BGRA", Format(4, 4, CT::Float, AM::Straight, 0, CM::RGB), {q, q, h, one}, kBGRA32,
       {255, 188, 137, 63}},
      {"four-channel RGB without alpha", Format(4, 4, CT::Float, AM::None, 0, CM::RGB), {q, h, one, h}, kRGB24,
       {137, 188, 255}},
      {"Gray with alpha first to BGRA", Format(2, 4, CT::Float, AM::Straight, 0, CM::Gray), {q, h}, kBGRA32,
       {188, 188, 188, 63}},
      {"Gray to RGB", Format(1, 4, CT::Float, AM::None, 0, CM::Gray), {h}, kRGB24, {188, 188, 188}},
      {"Gray with alpha second to alpha-first RGBA", Format(2, 4, CT::Float, AM::Straight, 1, CM::Gray), {h, q},
       Format(4, 1, CT::UInt8, AM::Straight, 0, CM::RGB), {63, 188, 188, 188}},
      {"alpha dropped", Format(4, 4, CT::Float, AM::Straight, 3, CM::RGB), {q, h, one, q}, kRGB24, {137, 188, 255}},
      {"alpha filled", Format(3, 4, CT::Float, AM::None, 0, CM::RGB), {q, h, one}, kBGRA32, {255, 188, 137, 255}},
      {"four-element destination without alpha", Format(3, 4, CT::Float, AM::None, 0, CM::RGB), {q, h, one},
       Format(4, 1, CT::UInt8, AM::None, 0, CM::RGB), {137, 188, 255, -1}},
  };
  CBitmapConverter converter;
  for (const auto& c : cases) {
    // The fill 0xEE (238) equals none of the expected results, so an element the converter skips
    // can be told from one it wrote.
    std::vector<std::uint8_t> out(c.Destination.ChannelCount, 0xEE);
    // One pixel per case: the values are floats, so their count times 4 is both size and stride,
    // and the destination uses one byte per element.
    ASSERT_EQ(converter.LinearToSRGBBuffer(c.Values.data(), c.Values.size() * 4, c.Values.size() * 4, &c.Source,
                                           out.data(), out.size(), out.size(), &c.Destination),
              S_OK)
        << c.Name;
    for (std::size_t i = 0; i < out.size(); ++i)
      EXPECT_EQ(out[i], c.Expected[i] < 0 ? 0xEE : c.Expected[i]) << c.Name << " element " << i;
  }
}

// Each case is refused for its formats alone. The accepted cases in ChannelPlans mark the
// boundary: alpha needs a four-element destination with index 0 or 3, and a Gray source with alpha
// has exactly two elements.
TEST(SRGBPlan, Refusals) {
  const SPixelFormat rgbF = Format(3, 4, CT::Float, AM::None, 0, CM::RGB);
  const struct {
    const char* Name;
    SPixelFormat Source, Destination;
  } cases[] = {
      {"UInt8 source", kRGB24, kRGB24},
      {"UInt16 source", Format(3, 2, CT::UInt16, AM::None, 0, CM::RGB), kRGB24},
      {"Float destination", rgbF, rgbF},
      {"Gray destination", rgbF, kGray8},
      {"destination alpha on three channels", rgbF, Format(3, 1, CT::UInt8, AM::Straight, 2, CM::RGB)},
      {"destination alpha at index 4", rgbF, Format(5, 1, CT::UInt8, AM::Straight, 4, CM::RGB)},
      {"destination RGB of two channels", rgbF, Format(2, 1, CT::UInt8, AM::None, 0, CM::RGB)},
      {"source RGB of two channels", Format(2, 4, CT::Float, AM::None, 0, CM::RGB), kRGB24},
      {"one-channel Gray source with alpha", Format(1, 4, CT::Float, AM::Straight, 0, CM::Gray), kBGRA32},
      {"Gray source with alpha at 2", Format(3, 4, CT::Float, AM::Straight, 2, CM::Gray), kBGRA32},
      {"CMYK source", Format(4, 4, CT::Float, AM::None, 0, CM::CMYK), kRGB24},
      {"AlphaOnly source", Format(1, 4, CT::Float, AM::Straight, 0, CM::AlphaOnly), kBGRA32},
  };
  CBitmapConverter converter;
  std::vector<std::uint8_t> source(64, 0);
  for (const auto& c : cases) {
    std::vector<std::uint8_t> out = Canary(32, 1);
    const std::vector<std::uint8_t> before = out;
    // Size and stride are both exactly one pixel on each side, so the geometry is valid and cannot
    // be the cause of E_INVALIDARG. The largest pixels are 16 source bytes and 12 destination
    // bytes, well inside the 64 and 32 allocated.
    const std::uint64_t sp = c.Source.ChannelCount * c.Source.BytesPerChannel;
    const std::uint64_t dp = c.Destination.ChannelCount * c.Destination.BytesPerChannel;
    EXPECT_EQ(converter.LinearToSRGBBuffer(source.data(), sp, sp, &c.Source, out.data(), dp, dp, &c.Destination),
              E_INVALIDARG)
        << c.Name;
    // A refusal must come before the first write, leaving the destination byte for byte as it was.
    EXPECT_EQ(out, before) << c.Name;
  }
}

// Pixels per row follow from stride divided by pixel size, and rows from size divided by stride. A
// source pixel is 12 bytes and an RGB24 pixel 3, so 48 bytes with stride 24 is two rows of two
// pixels and needs 12 destination bytes with stride 6.
TEST(SRGBGeometry, BufferShapes) {
  const SPixelFormat rgbF = Format(3, 4, CT::Float, AM::None, 0, CM::RGB);
  // Claims two bytes per channel for UInt8. Its strides still give two pixels per row on both
  // sides, so only the disagreement between width and type can cause the refusal.
  const SPixelFormat wrongWidth = Format(3, 2, CT::UInt8, AM::None, 0, CM::RGB);
  std::vector<float> source(12, 0.5f);
  CBitmapConverter converter;
  const struct {
    const char* Name;
    std::uint64_t SourceSize, SourceStride, DestinationSize, DestinationStride;
    const SPixelFormat* Destination;
    HRESULT Expected;
    // "Zero rows" succeeds with nothing written, because 12 bytes hold a whole pixel but not one
    // 48-byte row. With 11 bytes not even a pixel fits, and that is an error. "Last row short"
    // lacks one byte of its second row and must fail without converting the first.
    int Written;  // destination bytes written from the start
  } cases[] = {
      {"two by two", 48, 24, 12, 6, &kRGB24, S_OK, 12},
      {"three pixels per row against two", 48, 24, 18, 9, &kRGB24, E_INVALIDARG, 0},
      {"one pixel", 12, 12, 3, 3, &kRGB24, S_OK, 3},
      {"zero rows", 12, 48, 3, 12, &kRGB24, S_OK, 0},
      {"stride of zero", 48, 0, 12, 6, &kRGB24, E_INVALIDARG, 0},
      {"last row short", 47, 24, 12, 6, &kRGB24, STRSAFE_E_INSUFFICIENT_BUFFER, 0},
      {"below one pixel", 11, 12, 3, 3, &kRGB24, STRSAFE_E_INSUFFICIENT_BUFFER, 0},
      {"element size unlike the type", 48, 24, 24, 12, &wrongWidth, E_INVALIDARG, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> out = Canary(24, 2);
    const std::vector<std::uint8_t> before = out;
    EXPECT_EQ(converter.LinearToSRGBBuffer(source.data(), c.SourceSize, c.SourceStride, &rgbF, out.data(),
                                           c.DestinationSize, c.DestinationStride, c.Destination),
              c.Expected)
        << c.Name;
    // Every source value is 0.5, so written bytes are 188. Bytes past the written count must keep
    // their earlier content, which also catches writes beyond the end.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(out[i], i < c.Written ? 188 : before[i]) << c.Name << " byte " << i;
  }
  // A missing format or buffer is reported as E_POINTER, not E_INVALIDARG, even though the
  // remaining arguments are valid.
  EXPECT_EQ(converter.LinearToSRGBBuffer(source.data(), 48, 24, nullptr, nullptr, 12, 6, &kRGB24), E_POINTER);
  EXPECT_EQ(converter.LinearToSRGBBuffer(nullptr, 48, 24, &rgbF, source.data(), 12, 6, &kRGB24), E_POINTER);
}

// Owns one reference and releases it at scope end, also when an ASSERT leaves the test early.
// Passing &Bitmap as an output argument overwrites the pointer without releasing it, so each
// holder takes just one bitmap.
struct SBitmapHolder {
  IBitmap* Bitmap = nullptr;
  ~SBitmapHolder() {
    if (Bitmap != nullptr) Bitmap->Release();
  }
};

// The caller picks element type and channel order; the rest follows from the source. A source with
// alpha gives four channels with alpha last, even when it was first as in the gray case, and the
// alpha mode is kept. A source without alpha gives three channels. Size and resolution carry over.
TEST(SRGBBitmap, OutputFormats) {
  const struct {
    const char* Name;
    SPixelFormat Source;
    CT Type;
    CM Model;
    SPixelFormat Expected;
  } cases[] = {
      {"straight half with alpha", Format(4, 2, CT::Half, AM::Straight, 3, CM::RGB), CT::UInt16, CM::BGR,
       Format(4, 2, CT::UInt16, AM::Straight, 3, CM::BGR)},
      {"three float channels", Format(3, 4, CT::Float, AM::None, 0, CM::BGR), CT::UInt8, CM::RGB, kRGB24},
      {"premultiplied gray", Format(2, 4, CT::Fixed7_24, AM::Premultiplied, 0, CM::Gray), CT::UInt8, CM::BGR,
       Format(4, 1, CT::UInt8, AM::Premultiplied, 3, CM::BGR)},
  };
  CBitmapConverter converter;
  for (const auto& c : cases) {
    SBitmapHolder source, result;
    ASSERT_EQ(CreateBitmap(c.Source, {3, 2}, {150, 300}, &source.Bitmap), S_OK);
    ASSERT_EQ(converter.LinearToSRGBBitmap(source.Bitmap, c.Type, c.Model, &result.Bitmap), S_OK) << c.Name;
    SPixelFormat f;
    SBitmapSize size;
    SResolution resolution;
    result.Bitmap->GetPixelFormat(&f);
    result.Bitmap->GetSize(&size);
    result.Bitmap->GetResolution(&resolution);
    EXPECT_EQ(f, c.Expected) << c.Name;
    EXPECT_EQ(size.Width, 3u);
    EXPECT_EQ(size.Height, 2u);
    EXPECT_EQ(resolution.X, 150);
    EXPECT_EQ(resolution.Y, 300);
  }
  SBitmapHolder source;
  // Shared by all the refused calls below and never reset, so the single check at the end shows
  // that none of them handed out a bitmap.
  IBitmap* out = nullptr;
  ASSERT_EQ(CreateBitmap(Format(3, 4, CT::Float, AM::None, 0, CM::RGB), {1, 1}, {96, 96}, &source.Bitmap), S_OK);
  EXPECT_EQ(converter.LinearToSRGBBitmap(source.Bitmap, CT::Float, CM::RGB, &out), E_INVALIDARG);
  EXPECT_EQ(converter.LinearToSRGBBitmap(source.Bitmap, CT::UInt8, CM::Gray, &out), E_INVALIDARG);
  EXPECT_EQ(converter.LinearToSRGBBitmap(nullptr, CT::UInt8, CM::RGB, &out), E_POINTER);
  EXPECT_EQ(converter.LinearToSRGBBitmap(source.Bitmap, CT::UInt8, CM::RGB, nullptr), E_POINTER);
  SBitmapHolder five, bytes;
  ASSERT_EQ(CreateBitmap(Format(5, 4, CT::Float, AM::None, 0, CM::RGB), {1, 1}, {96, 96}, &five.Bitmap), S_OK);
  EXPECT_EQ(converter.LinearToSRGBBitmap(five.Bitmap, CT::UInt8, CM::RGB, &out), E_INVALIDARG);
  ASSERT_EQ(CreateBitmap(kRGB24, {1, 1}, {96, 96}, &bytes.Bitmap), S_OK);
  EXPECT_EQ(converter.LinearToSRGBBitmap(bytes.Bitmap, CT::UInt8, CM::RGB, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
}

// A one-channel Half image of odd width with rows padded to four bytes: every
// pixel of every row is converted.
TEST(SRGBBitmap, PaddedRows) {
  // Three Half pixels take 6 bytes, so a row occupies 8 with its padding, and two rows make 16.
  CTestBitmap* source = new CTestBitmap(Format(1, 2, CT::Half, AM::None, 0, CM::Gray), {3, 2}, 8, 16);
  // 0x3800 is 0.5, 0x3400 is 0.25 and 0x3C00 is 1.0. The fourth value of each row is padding;
  // 0xFFFF is a NaN, which would show up as a 0 pixel if it were converted.
  const std::uint16_t halves[2][4] = {{0x3800, 0x3400, 0x3C00, 0xFFFF}, {0x3400, 0x3800, 0x0000, 0xFFFF}};
  std::memcpy(source->Pixels.data(), halves, 16);
  CBitmapConverter converter;
  SBitmapHolder result;
  ASSERT_EQ(converter.LinearToSRGBBitmap(source, CT::UInt8, CM::RGB, &result.Bitmap), S_OK);
  void* data = nullptr;
  std::uint64_t size = 0;
  ASSERT_EQ(result.Bitmap->Lock(&data, &size), S_OK);
  // The result has no padding: 3 pixels of 3 bytes in 2 rows is 18, which is what allows the p * 3
  // + c indexing below.
  ASSERT_EQ(size, 18u);
  const std::uint8_t expected[6] = {188, 137, 255, 137, 188, 0};
  for (int p = 0; p < 6; ++p)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(static_cast<std::uint8_t*>(data)[p * 3 + c], expected[p]) << p;
  result.Bitmap->Unlock();
  // The converter must have undone every lock it took. The count has to be read before the bitmap
  // is released.
  EXPECT_EQ(source->Locks, 0);

  // A lock too short for the rows is refused.
  CTestBitmap* shortLock = new CTestBitmap(Format(1, 2, CT::Half, AM::None, 0, CM::Gray), {3, 2}, 8, 13);
  IBitmap* out = nullptr;
  EXPECT_EQ(converter.LinearToSRGBBitmap(shortLock, CT::UInt8, CM::RGB, &out), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(out, nullptr);
  shortLock->Release();
  source->Release();
}

// Locks nest: the bitmap form works on a bitmap its caller holds locked.
TEST(SRGBBitmap, SourceHeldLocked) {
  SBitmapHolder source, result;
  ASSERT_EQ(CreateBitmap(Format(3, 4, CT::Float, AM::None, 0, CM::RGB), {1, 1}, {96, 96}, &source.Bitmap), S_OK);
  void* data = nullptr;
  std::uint64_t size = 0;
  ASSERT_EQ(source.Bitmap->Lock(&data, &size), S_OK);
  const float pixel[3] = {0.5f, 0.25f, 1.0f};
  std::memcpy(data, pixel, sizeof pixel);
  CBitmapConverter converter;
  // The outer lock is still held here, so the converter's own lock is a second one on the same
  // bitmap. The pixel written through the outer lock must already be visible to it.
  ASSERT_EQ(converter.LinearToSRGBBitmap(source.Bitmap, CT::UInt8, CM::RGB, &result.Bitmap), S_OK);
  source.Bitmap->Unlock();
  void* out = nullptr;
  ASSERT_EQ(result.Bitmap->Lock(&out, &size), S_OK);
  const std::uint8_t* bytes = static_cast<std::uint8_t*>(out);
  EXPECT_EQ(bytes[0], 188);
  EXPECT_EQ(bytes[1], 137);
  EXPECT_EQ(bytes[2], 255);
  result.Bitmap->Unlock();
}

// Eight threads request both tables at once; all see one complete table.
TEST(SRGBFirstUse, ConcurrentFirstRequests) {
  // One slot per thread, sized before any thread starts. No two threads write the same element and
  // the vectors never reallocate, so no mutex is needed.
  std::vector<const void*> seen8(8), seen16(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &seen8, &seen16] {
      seen8[t] = &GetTable8();
      seen16[t] = &GetTable16();
    });
  // Joining first makes every slot written and visible before the comparisons read it.
  for (auto& thread : threads) thread.join();
  for (int t = 1; t < 8; ++t) {
    // Equal addresses mean that every thread was given the same table object, not a copy of its
    // own.
    EXPECT_EQ(seen8[t], seen8[0]);
    EXPECT_EQ(seen16[t], seen16[0]);
  }
  const auto& t8 = GetTable8();
  const auto& t16 = GetTable16();
  // A shared address does not prove that the contents are complete, so each entry is also compared
  // with a fresh computation.
  for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(t8[i], CSRGBGammaLUT8::ComputeEntry(i)) << i;
  for (std::uint32_t i = 0; i < 65536; ++i) ASSERT_EQ(t16[i], CSRGBGammaLUT16::ComputeEntry(i)) << i;
}

}  // namespace
