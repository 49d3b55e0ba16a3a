/*
 * Checks whole buffer conversions: how strides and sizes become width and rows, which failures are
 * reported and in what order, and which bytes are written. ConvertBuffer prepares the map and then
 * converts. Some tests call the two steps themselves, BuildChannelMap followed by ConvertPixels,
 * to reach the inner checks or to get a reference result. ConvertPixels relies on the map held in
 * the converter's run, so the map has to be built first. The failure tests compare the whole
 * destination with a copy taken before the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CBitmapConverter.h"
#include "TestFormats.h"

using namespace Korv;
using namespace Korv::Test;

namespace {

// The fourth channel is not alpha, so it is neither copied nor filled, and the 0xEE bytes in the
// destination survive.
const SPixelFormat kRGBX = Format(4, 1, CT::UInt8, AM::None, 0, CM::RGB);

TEST(ConversionRun, StridesGiveTheWidth) {
  // 3-channel source stride 12 against a 4-channel destination stride 16: 4 pixels.
  CBitmapConverter converter;
  const std::vector<std::uint8_t> source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<std::uint8_t> destination(16, 0xEE);
  ASSERT_EQ(converter.ConvertBuffer(source.data(), 12, 12, &kRGB24, destination.data(), 16, 16, &kRGBX), S_OK);
  // Width is the smaller of the pixel counts that fit the two strides: 12 / 3 = 4 on the source
  // side and 16 / 4 = 4 on the destination side. Narrowing the destination stride to 12 below
  // leaves 12 / 4 = 3.
  EXPECT_EQ(converter.GetRun().Width, 4u);
  EXPECT_EQ(converter.GetRun().Rows, 1u);
  const std::vector<std::uint8_t> expected = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE, 7, 8, 9, 0xEE, 10, 11, 12, 0xEE};
  EXPECT_EQ(destination, expected);

  // With a destination stride of 12, three pixels; the fourth source pixel is not read.
  std::vector<std::uint8_t> narrow(12, 0xEE);
  ASSERT_EQ(converter.ConvertBuffer(source.data(), 12, 12, &kRGB24, narrow.data(), 12, 12, &kRGBX), S_OK);
  EXPECT_EQ(converter.GetRun().Width, 3u);
  const std::vector<std::uint8_t> three = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE, 7, 8, 9, 0xEE};
  EXPECT_EQ(narrow, three);
}

TEST(ConversionRun, RemainderBytesAreUntouched) {
  // Source stride 14 (4 pixels + 2 bytes), destination stride 13 (4 pixels + 1 byte), 2 rows.
  CBitmapConverter converter;
  std::vector<std::uint8_t> source = Canary(28, 0x31);
  std::vector<std::uint8_t> destination = Canary(26, 0x77);
  const std::vector<std::uint8_t> before = destination;
  ASSERT_EQ(converter.ConvertBuffer(source.data(), 28, 14, &kRGB24, destination.data(), 26, 13, &kBGR24), S_OK);
  EXPECT_EQ(converter.GetRun().Width, 4u);
  EXPECT_EQ(converter.GetRun().Rows, 2u);
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 4; ++x) {
      // RGB to BGR reverses the three colours: destination channel 0 takes source channel 2.
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(destination[row * 13 + x * 3 + c], source[row * 14 + x * 3 + (2 - c)]);
    }
    // Offset 12 is the byte after four pixels of three bytes; it is row padding and must keep its
    // value.
    EXPECT_EQ(destination[row * 13 + 12], before[row * 13 + 12]);
  }
}

// The source has no alpha, so the destination's alpha is filled with 255.
TEST(ConversionRun, OnePixel) {
  CBitmapConverter converter;
  const std::uint8_t source[3] = {10, 20, 30};
  std::uint8_t destination[4] = {0, 0, 0, 0};
  ASSERT_EQ(converter.ConvertBuffer(source, 3, 3, &kRGB24, destination, 4, 4, &kBGRA32), S_OK);
  EXPECT_EQ(destination[0], 30);
  EXPECT_EQ(destination[1], 20);
  EXPECT_EQ(destination[2], 10);
  EXPECT_EQ(destination[3], 255);
  EXPECT_EQ(converter.GetRun().Width, 1u);
  EXPECT_EQ(converter.GetRun().Rows, 1u);
}

// Buffer conversions that fail: the code, and no destination byte written.
TEST(ConversionRun, BufferFailures) {
  const SPixelFormat floatNarrow = Format(3, 1, CT::Float, AM::None, 0, CM::RGB);
  const SPixelFormat wideBytes = Format(3, 2, CT::UInt8, AM::None, 0, CM::RGB);
  // Rows are counted with a partial last row included: 100 bytes at stride 48 are three rows
  // against 96 / 48 = 2, hence E_FAIL. Fifteen bytes at stride 12 are two rows, which agrees with
  // 24 / 12, but two full rows need 24 bytes, so the size check refuses them. A stride of 2 is
  // shorter than a three-byte pixel and gives a width of 0, which is E_FAIL too.
  const struct {
    const char* Name;
    SPixelFormat S;
    std::uint64_t SourceSize, SourceStride;
    SPixelFormat D;
    std::uint64_t DestinationSize, DestinationStride;
    HRESULT Hr;
  } cases[] = {
      {"rows differ", kRGB24, 100, 48, kRGB24, 96, 48, E_FAIL},
      {"source stride 0", kRGB24, 12, 0, kRGB24, 12, 12, E_INVALIDARG},
      {"destination stride 0", kRGB24, 12, 12, kRGB24, 12, 0, E_INVALIDARG},
      {"stride below a pixel", kRGB24, 12, 2, kRGB24, 12, 12, E_FAIL},
      {"source below a pixel", kRGB24, 2, 2, kRGB24, 12, 12, STRSAFE_E_INSUFFICIENT_BUFFER},
      {"source below its stride", kRGB24, 11, 12, kRGB24, 12, 12, STRSAFE_E_INSUFFICIENT_BUFFER},
      {"destination below its stride", kRGB24, 12, 12, kRGB24, 11, 12, STRSAFE_E_INSUFFICIENT_BUFFER},
      // The last row holds one pixel of four: it would be read past the buffer.
      {"short last source row", kRGB24, 15, 12, kRGB24, 24, 12, STRSAFE_E_INSUFFICIENT_BUFFER},
      {"short last destination row", kRGB24, 24, 12, kRGB24, 15, 12, STRSAFE_E_INSUFFICIENT_BUFFER},
      // The kernels step by the type's width: the channel size must agree with it.
      {"float of one byte", kRGB24, 12, 12, floatNarrow, 12, 12, E_INVALIDARG},
      {"source channel size", wideBytes, 12, 6, kRGB24, 6, 3, E_INVALIDARG},
      {"unset source type", Format(3, 1, CT::Unset, AM::None, 0, CM::RGB), 12, 12, kRGB24, 12, 12, E_FAIL},
      {"no source channels", Format(0, 1, CT::UInt8, AM::None, 0, CM::RGB), 12, 12, kRGB24, 12, 12, E_FAIL},
      {"unset destination type", kRGB24, 12, 12, Format(3, 1, CT::Unset, AM::None, 0, CM::RGB), 12, 12, E_FAIL},
      {"destination alpha outside", kRGB24, 12, 12, Format(3, 1, CT::UInt8, AM::None, 3, CM::NChannel), 12, 12,
       E_INVALIDARG},
  };
  for (const auto& c : cases) {
    CBitmapConverter converter;
    // The real buffers are 128 bytes, more than any size in the table, so the result depends on
    // the sizes passed in and not on the memory behind them.
    std::vector<std::uint8_t> source = Canary(128, 0x10);
    std::vector<std::uint8_t> destination = Canary(128, 0x20);
    const std::vector<std::uint8_t> before = destination;
    EXPECT_EQ(converter.ConvertBuffer(source.data(), c.SourceSize, c.SourceStride, &c.S, destination.data(),
                                      c.DestinationSize, c.DestinationStride, &c.D),
              c.Hr)
        << c.Name;
    EXPECT_EQ(destination, before) << c.Name;
  }
}

// Sizes and strides are valid in all four calls, so the null pointer alone decides the result.
TEST(ConversionRun, NullArguments) {
  CBitmapConverter converter;
  std::uint8_t source[3] = {}, destination[3] = {};
  EXPECT_EQ(converter.ConvertBuffer(nullptr, 3, 3, &kRGB24, destination, 3, 3, &kRGB24), E_POINTER);
  EXPECT_EQ(converter.ConvertBuffer(source, 3, 3, &kRGB24, nullptr, 3, 3, &kRGB24), E_POINTER);
  EXPECT_EQ(converter.ConvertBuffer(source, 3, 3, nullptr, destination, 3, 3, &kRGB24), E_POINTER);
  EXPECT_EQ(converter.ConvertBuffer(source, 3, 3, &kRGB24, destination, 3, 3, nullptr), E_POINTER);
}

// The run's own checks, in their order: each case breaks two rules and the first one answers.
TEST(ConversionRun, FailureOrder) {
  // Each of these descriptors breaks one rule, so that a table row can pair it with a second
  // broken rule elsewhere.
  const SPixelFormat tooMany = Format(10, 1, CT::UInt8, AM::None, 0, CM::NChannel);
  const SPixelFormat noBytes = Format(3, 0, CT::UInt8, AM::None, 0, CM::RGB);
  const SPixelFormat unsetType = Format(3, 1, CT::Unset, AM::None, 0, CM::RGB);
  const SPixelFormat unsetAlpha = Format(3, 1, CT::UInt8, AM::Unset, 0, CM::RGB);
  const SPixelFormat alphaOutside = Format(3, 1, CT::UInt8, AM::None, 3, CM::RGB);
  const SPixelFormat unsetModel = Format(3, 1, CT::UInt8, AM::None, 0, CM::Unset);
  const SPixelFormat narrowFloat = Format(3, 1, CT::Float, AM::None, 0, CM::RGB);
  std::vector<std::uint8_t> src = Canary(48, 1);
  std::vector<std::uint8_t> dst = Canary(48, 2);
  const std::uint8_t* s = src.data();
  std::uint8_t* d = dst.data();
  // The order is source descriptor, destination descriptor, channel size against type, source
  // buffer, destination buffer, zero strides, width, rows, extent. A row proves its place when the
  // two broken rules have different codes: a null source buffer alone would answer E_POINTER, so
  // E_FAIL with tooMany as the destination shows that descriptors are checked before buffers.
  const struct {
    const char* Name;
    const std::uint8_t* S;
    std::uint64_t SourceSize, SourceStride;
    const SPixelFormat* SF;
    std::uint8_t* D;
    std::uint64_t DestinationSize, DestinationStride;
    const SPixelFormat* DF;
    HRESULT Hr;
  } cases[] = {
      {"null source descriptor", s, 12, 12, nullptr, nullptr, 12, 12, &tooMany, E_POINTER},
      {"source channels first", s, 12, 12, &tooMany, d, 12, 12, nullptr, E_FAIL},
      {"source channel size", s, 12, 12, &noBytes, d, 12, 12, &unsetAlpha, E_FAIL},
      {"source type", s, 12, 12, &unsetType, d, 12, 12, &unsetAlpha, E_FAIL},
      {"source alpha mode", s, 12, 12, &unsetAlpha, d, 12, 12, &tooMany, E_INVALIDARG},
      {"source alpha index", s, 12, 12, &alphaOutside, d, 12, 12, &tooMany, E_INVALIDARG},
      {"source colour model", s, 12, 12, &unsetModel, d, 12, 12, &tooMany, E_INVALIDARG},
      {"destination descriptor", nullptr, 12, 12, &kRGB24, d, 12, 12, &tooMany, E_FAIL},
      {"type width before buffers", nullptr, 12, 12, &narrowFloat, d, 12, 12, &kRGB24, E_INVALIDARG},
      {"source buffer first", nullptr, 12, 12, &kRGB24, nullptr, 12, 12, &kRGB24, E_POINTER},
      {"source buffer size", s, 2, 12, &kRGB24, nullptr, 12, 12, &kRGB24, STRSAFE_E_INSUFFICIENT_BUFFER},
      {"destination buffer", s, 12, 12, &kRGB24, nullptr, 12, 12, &kRGB24, E_POINTER},
      {"stride zero before widths", s, 12, 0, &kRGB24, d, 12, 2, &kRGB24, E_INVALIDARG},
      {"width before rows", s, 12, 2, &kRGB24, d, 48, 12, &kRGB24, E_FAIL},
      {"rows before extent", s, 15, 12, &kRGB24, d, 36, 12, &kRGB24, E_FAIL},
      {"extent", s, 15, 12, &kRGB24, d, 24, 12, &kRGB24, STRSAFE_E_INSUFFICIENT_BUFFER},
  };
  for (const auto& c : cases) {
    CBitmapConverter converter;
    // ConvertPixels works with the map already in the run, so a valid one is prepared; the codes
    // then come from its checks of the arguments and not from a missing map.
    converter.BuildChannelMap(&kRGB24, &kRGB24);
    const std::vector<std::uint8_t> before = dst;
    EXPECT_EQ(CatchHr([&] {
                converter.ConvertPixels(c.S, c.SourceSize, c.SourceStride, c.SF, c.D, c.DestinationSize,
                                        c.DestinationStride, c.DF);
              }),
              c.Hr)
        << c.Name;
    EXPECT_EQ(dst, before) << c.Name;
  }
}

// A stub reached with members that no run has filled refuses before any kernel.
TEST(ConversionRun, StubChecks) {
  std::vector<std::uint8_t> src = Canary(12, 1);
  std::vector<std::uint8_t> dst = Canary(12, 2);
  const std::vector<std::uint8_t> before = dst;
  CBitmapConverter converter;
  converter.BuildChannelMap(&kRGB24, &kRGB24);
  // The unchanged run must succeed first; this shows that the refusals below come from the altered
  // members and not from the arguments.
  ASSERT_EQ(CatchHr([&] { converter.ConvertPixels(src.data(), 12, 12, &kRGB24, dst.data(), 12, 12, &kRGB24); }),
            S_OK);
  // Puts the bytes back after the successful call, so that the last comparison can catch a write
  // by either refused call.
  dst = before;
  converter.Run().ChannelMapLength = 0;
  EXPECT_EQ(CatchHr([&] { converter.ConvertPixels(src.data(), 12, 12, &kRGB24, dst.data(), 12, 12, &kRGB24); }),
            E_FAIL);
  // The length is valid again, leaving the null pointer as the only cause of E_POINTER.
  converter.Run().ChannelMapLength = 3;
  converter.Run().ChannelMap = nullptr;
  EXPECT_EQ(CatchHr([&] { converter.ConvertPixels(src.data(), 12, 12, &kRGB24, dst.data(), 12, 12, &kRGB24); }),
            E_POINTER);
  EXPECT_EQ(dst, before);
}

// Every pair of channel types has its kernels: a one-pixel RGB conversion
// succeeds and writes the destination pixel.
TEST(ConversionRun, EveryTypePairConverts) {
  // The loop numbers double as CT values and as indexes into kTypeWidth, so the types must have
  // the values 0 to 5 and the widths must be listed in that order. A further type would need both
  // loop bounds raised.
  for (int s = 0; s < 6; ++s) {
    for (int d = 0; d < 6; ++d) {
      const SPixelFormat sf = Format(3, kTypeWidth[s], static_cast<CT>(s), AM::None, 0, CM::RGB);
      const SPixelFormat df = Format(3, kTypeWidth[d], static_cast<CT>(d), AM::None, 0, CM::RGB);
      CBitmapConverter converter;
      // Twelve bytes hold three channels of four bytes, the widest type. Zero input makes the
      // expected output the same for all 36 pairs.
      std::vector<std::uint8_t> src(12, 0);
      std::vector<std::uint8_t> dst = Canary(12, 4);
      EXPECT_EQ(converter.ConvertBuffer(src.data(), 3 * kTypeWidth[s], 3 * kTypeWidth[s], &sf, dst.data(),
                                        3 * kTypeWidth[d], 3 * kTypeWidth[d], &df),
                S_OK)
          << s << ">" << d;
      // Zero in every type is all-zero bytes.
      for (std::uint64_t i = 0; i < 3 * kTypeWidth[d]; ++i) EXPECT_EQ(dst[i], 0) << s << ">" << d;
    }
  }
}

// A colour is converted one pixel at a time: between every pair of 8-bit RGB
// and BGR layouts (alpha absent, straight or premultiplied at each index) the
// pixel alone comes out as it does inside a longer run, and the run records
// the same map, alpha slot and a width of one.
TEST(ConversionRun, OnePixelMatchesThePixelOfALongerRun) {
  // Each of the two models adds one three-channel layout and eight with alpha, which makes 18
  // layouts and 324 ordered pairs.
  std::vector<SPixelFormat> layouts;
  for (const CM model : {CM::RGB, CM::BGR}) {
    layouts.push_back(Format(3, 1, CT::UInt8, AM::None, 0, model));
    for (const AM alpha : {AM::Straight, AM::Premultiplied})
      for (std::uint64_t index = 0; index < 4; ++index) layouts.push_back(Format(4, 1, CT::UInt8, alpha, index, model));
  }
  const std::uint8_t colour[4] = {0x12, 0x9C, 0xE7, 0x40};
  for (const SPixelFormat& s : layouts) {
    for (const SPixelFormat& d : layouts) {
      const std::uint64_t sp = s.ChannelCount, dp = d.ChannelCount;
      CBitmapConverter converter;
      std::vector<std::uint8_t> one = Canary(dp, 0x5A);
      ASSERT_EQ(converter.ConvertBuffer(colour, sp, sp, &s, one.data(), dp, dp, &d), S_OK);
      const SConversionRun single = converter.GetRun();
      // The struct copy above keeps only the map's pointer, and the next conversion uses the same
      // converter, so the entries are saved now.
      const std::vector<std::uint64_t> singleMap(single.ChannelMap, single.ChannelMap + SConversionRun::kMaxChannels);
      std::vector<std::uint8_t> source(2 * sp, 0x33);
      // The colour is the second of two pixels, after one of 0x33 bytes. Its result is therefore
      // the second half of the vector two, which is compared with the lone pixel below.
      std::copy(colour, colour + sp, source.begin() + static_cast<std::ptrdiff_t>(sp));
      std::vector<std::uint8_t> two = Canary(2 * dp, 0x5A);
      ASSERT_EQ(converter.ConvertBuffer(source.data(), 2 * sp, 2 * sp, &s, two.data(), 2 * dp, 2 * dp, &d), S_OK);
      const SConversionRun& run = converter.GetRun();
      const std::string name = std::to_string(static_cast<int>(s.ColorModel)) + "/" +
                               std::to_string(static_cast<int>(s.AlphaMode)) + "/" + std::to_string(s.AlphaIndex) +
                               " > " + std::to_string(static_cast<int>(d.ColorModel)) + "/" +
                               std::to_string(static_cast<int>(d.AlphaMode)) + "/" + std::to_string(d.AlphaIndex);
      EXPECT_EQ(one, std::vector<std::uint8_t>(two.begin() + static_cast<std::ptrdiff_t>(dp), two.end())) << name;
      // Width and strides differ between the two runs, so they are checked against the values for
      // one pixel; the channel counts, alpha slot and map are checked against the longer run.
      EXPECT_EQ(single.Width, 1u) << name;
      EXPECT_EQ(single.Rows, 1u) << name;
      EXPECT_EQ(single.SourceStride, sp) << name;
      EXPECT_EQ(single.DestinationStride, dp) << name;
      EXPECT_EQ(single.SourceChannels, run.SourceChannels) << name;
      EXPECT_EQ(single.DestinationChannels, run.DestinationChannels) << name;
      EXPECT_EQ(single.AlphaSlot, run.AlphaSlot) << name;
      EXPECT_EQ(single.ChannelMapLength, run.ChannelMapLength) << name;
      EXPECT_EQ(singleMap, std::vector<std::uint64_t>(run.ChannelMap, run.ChannelMap + SConversionRun::kMaxChannels))
          << name;
    }
  }
  // The page colours: #40129CE7 (alpha first) and #129CE7 into BGRA, the
  // missing alpha filled opaque.
  CBitmapConverter converter;
  std::uint8_t out[4] = {};
  const SPixelFormat argb = Format(4, 1, CT::UInt8, AM::Straight, 0, CM::RGB);
  const std::uint8_t withAlpha[4] = {0x40, 0x12, 0x9C, 0xE7};
  // Alpha moves from the first byte to the last and the colours are reversed: 40 12 9C E7 becomes
  // E7 9C 12 40.
  ASSERT_EQ(converter.ConvertBuffer(withAlpha, 4, 4, &argb, out, 4, 4, &kBGRA32), S_OK);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{0xE7, 0x9C, 0x12, 0x40}));
  // Starting one byte later skips the alpha and leaves a plain RGB pixel.
  ASSERT_EQ(converter.ConvertBuffer(withAlpha + 1, 3, 3, &kRGB24, out, 4, 4, &kBGRA32), S_OK);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{0xE7, 0x9C, 0x12, 0xFF}));
  // A buffer longer than one pixel is a run of its own width.
  std::uint8_t wide[8] = {};
  const std::uint8_t six[6] = {1, 2, 3, 4, 5, 6};
  // 6 / 3 and 8 / 4 both give two pixels, so this is not a one-pixel call.
  ASSERT_EQ(converter.ConvertBuffer(six, 6, 6, &kRGB24, wide, 8, 8, &kBGRA32), S_OK);
  EXPECT_EQ(converter.GetRun().Width, 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(wide, wide + 8), (std::vector<std::uint8_t>{3, 2, 1, 0xFF, 6, 5, 4, 0xFF}));
}

// A pixel of 8-bit colour takes a way of its own through ConvertBuffer: for
// every pair of layouts, over a run left in any state by an earlier caller,
// it records exactly the run BuildChannelMap and ConvertPixels record (every
// field and all nine map entries) and writes the bytes the kernels write,
// leaving the rest of the destination as it was.
TEST(ConversionRun, OnePixelOfColourIsTheGeneralRun) {
  const std::vector<SPixelFormat> layouts = EightBitColourLayouts();
  // 0x00, 0x01, 0xFE and 0xFF sit at both ends of the byte range, where an error in scaling or
  // cutting off would show. Three-channel sources use only the first three bytes.
  const std::uint8_t colours[][4] = {{0x12, 0x9C, 0xE7, 0x40}, {0x00, 0xFF, 0x01, 0xFE}, {0xFF, 0xFF, 0xFF, 0xFF}};
  std::uint64_t foreignMap[SConversionRun::kMaxChannels] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  // Leaves stale values in the run that the next conversion must overwrite: a kept AlphaFill of
  // 0.25, for example, would give a filled alpha other than 255. The map entries are changed
  // before ChannelMap is redirected, so 9 and 5 land in the map the converter was using and not in
  // foreignMap. Entry 8 lies beyond the channels of a four-channel source, so it shows whether
  // unused entries are reset as well.
  const auto tamper = [&foreignMap](CBitmapConverter& converter) {
    SConversionRun& run = converter.Run();
    run.ChannelMap[0] = 9;
    run.ChannelMap[8] = 5;
    run.AlphaFill = 0.25f;
    run.AlphaSlot = 6;
    run.GrayExpansion = true;
    run.Width = 77;
    run.SourceFormat = kBGRA32;
    run.ChannelMap = foreignMap;
  };
  for (const SPixelFormat& s : layouts) {
    for (const SPixelFormat& d : layouts) {
      const std::string name = std::to_string(static_cast<int>(s.ColorModel)) + "/" +
                               std::to_string(static_cast<int>(s.AlphaMode)) + "/" + std::to_string(s.AlphaIndex) +
                               " > " + std::to_string(static_cast<int>(d.ColorModel)) + "/" +
                               std::to_string(static_cast<int>(d.AlphaMode)) + "/" + std::to_string(d.AlphaIndex);
      const std::uint64_t sp = s.ChannelCount, dp = d.ChannelCount;
      // Both converters live through all the colours, so from the second colour on the tampering
      // lies on top of a real earlier run.
      CBitmapConverter fast, general;
      for (const auto& colour : colours) {
        tamper(fast);
        tamper(general);
        // One guard byte lies on each side of the pixel; the conversion starts at offset 1, and
        // the comparison below covers the whole vectors.
        std::vector<std::uint8_t> one = Canary(dp + 2, 0x5A);
        std::vector<std::uint8_t> reference = one;
        ASSERT_EQ(fast.ConvertBuffer(colour, sp, sp, &s, one.data() + 1, dp, dp, &d), S_OK) << name;
        general.BuildChannelMap(&s, &d);
        // The formats are copied out of the run, so that the pointers given to ConvertPixels do
        // not refer to the run it is working on.
        const SPixelFormat rs = general.GetRun().SourceFormat, rd = general.GetRun().DestinationFormat;
        general.ConvertPixels(colour, sp, sp, &rs, reference.data() + 1, dp, dp, &rd);
        EXPECT_EQ(one, reference) << name;
        const SConversionRun& a = fast.GetRun();
        const SConversionRun& b = general.GetRun();
        EXPECT_TRUE(a.SourceFormat == b.SourceFormat) << name;
        EXPECT_TRUE(a.DestinationFormat == b.DestinationFormat) << name;
        EXPECT_EQ(a.AlphaSlot, b.AlphaSlot) << name;
        EXPECT_EQ(a.AlphaFill, b.AlphaFill) << name;
        EXPECT_EQ(a.ChannelMapLength, b.ChannelMapLength) << name;
        EXPECT_EQ(a.SourceChannels, b.SourceChannels) << name;
        EXPECT_EQ(a.SourceStride, b.SourceStride) << name;
        EXPECT_EQ(a.DestinationChannels, b.DestinationChannels) << name;
        EXPECT_EQ(a.DestinationStride, b.DestinationStride) << name;
        EXPECT_EQ(a.Width, b.Width) << name;
        EXPECT_EQ(a.Rows, b.Rows) << name;
        EXPECT_EQ(a.GrayExpansion, b.GrayExpansion) << name;
        // tamper pointed ChannelMap at foreignMap, and the conversion must have pointed it
        // elsewhere again. ASSERT stops the test here because the comparison after it and the next
        // tamper would otherwise work on foreignMap.
        ASSERT_NE(a.ChannelMap, static_cast<const std::uint64_t*>(foreignMap)) << name;
        // Entries are compared rather than pointers, since each converter has its own map.
        EXPECT_EQ(std::vector<std::uint64_t>(a.ChannelMap, a.ChannelMap + SConversionRun::kMaxChannels),
                  std::vector<std::uint64_t>(b.ChannelMap, b.ChannelMap + SConversionRun::kMaxChannels))
            << name;
      }
    }
  }
  EXPECT_EQ(std::vector<std::uint64_t>(foreignMap, foreignMap + SConversionRun::kMaxChannels),
            std::vector<std::uint64_t>(SConversionRun::kMaxChannels, 7))
      << "a map the caller set is never written";
  // Neighbours of the one-pixel way take the general one and keep its answers:
  // a null buffer, a stride that is not the pixel, a 16-bit side, a gray side.
  CBitmapConverter converter;
  const std::uint8_t colour[4] = {1, 2, 3, 4};
  std::uint8_t out[8] = {};
  EXPECT_EQ(converter.ConvertBuffer(nullptr, 3, 3, &kRGB24, out, 4, 4, &kBGRA32), E_POINTER);
  EXPECT_EQ(converter.ConvertBuffer(colour, 3, 3, &kRGB24, nullptr, 4, 4, &kBGRA32), E_POINTER);
  EXPECT_EQ(converter.ConvertBuffer(colour, 3, 3, nullptr, out, 4, 4, &kBGRA32), E_POINTER);
  EXPECT_EQ(converter.ConvertBuffer(colour, 3, 3, &kRGB24, out, 4, 4, nullptr), E_POINTER);
  // A stride of 2 does not hold a three-byte pixel, so the width is 0 and the call fails.
  EXPECT_EQ(converter.ConvertBuffer(colour, 3, 2, &kRGB24, out, 4, 4, &kBGRA32), E_FAIL);
  const SPixelFormat rgb48 = Format(3, 2, CT::UInt16, AM::None, 0, CM::RGB);
  // Three little-endian 16-bit channels: 0x8000, 0x4000 and 0xFFFF.
  const std::uint8_t wide[6] = {0, 0x80, 0, 0x40, 0xFF, 0xFF};
  ASSERT_EQ(converter.ConvertBuffer(wide, 6, 6, &rgb48, out, 4, 4, &kBGRA32), S_OK);
  // The recorded type must be the caller's 16-bit one; an 8-bit format left from an earlier run
  // would fail here.
  EXPECT_EQ(converter.GetRun().SourceFormat.DataType, CT::UInt16);
  const SPixelFormat gray8 = Format(1, 1, CT::UInt8, AM::None, 0, CM::Gray);
  const std::uint8_t level = 0x37;
  ASSERT_EQ(converter.ConvertBuffer(&level, 1, 1, &gray8, out, 4, 4, &kBGRA32), S_OK);
  // One gray level goes to all three colours and the missing alpha is filled, so 0x37 gives 37 37
  // 37 FF.
  EXPECT_TRUE(converter.GetRun().GrayExpansion);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{0x37, 0x37, 0x37, 0xFF}));
}

}  // namespace
