/*
 * Tests the conversion of UInt8 pixels into six channel types, comparing output bytes with
 * independently computed values, with literal tables and with the generic walk. Oracle and Fill
 * supply expected element bytes, and Element cuts the matching bytes out of a converted buffer.
 * Whole conversions go through CBitmapConverter::ConvertBuffer, while the guard test builds runs
 * by hand and calls the kernels directly. The random comparison replays the run that ConvertBuffer
 * leaves in the converter, so the conversion has to come first. Loops over types cast 0 to 5 to CT
 * and index kTypeWidth with the same number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "CBitmapConverter.h"
#include "CConversionKernelsT.h"
#include "TestFormats.h"

using namespace Korv;
using namespace Korv::Test;

namespace {

// The expected element bytes of a UInt8 value v in each type, from oracles that
// do not use the codec.
std::vector<std::uint8_t> Oracle(CT type, unsigned v) {
  std::vector<std::uint8_t> bytes;
  // The argument's type sets the length of the result, so the cast in each case below decides both
  // the width and the bit pattern.
  auto put = [&](auto value) {
    bytes.resize(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
  };
  switch (type) {
    case CT::UInt8: put(static_cast<std::uint8_t>(v)); break;
    // Multiplying by 257 repeats the byte in both halves, so 0x80 becomes 0x8080 and 255 reaches
    // exactly 65535.
    case CT::UInt16: put(static_cast<std::uint16_t>(257 * v)); break;
    case CT::Half: {
      // The largest binary16 not above v / 255.
      std::uint16_t best = 0;
      // Positive binary16 values rise with their bit pattern, so the last match is the largest.
      // Stopping at 0x7BFF, the largest finite value, leaves out infinity and NaN.
      for (std::uint16_t p = 0; p <= 0x7BFF; ++p) {
        _Float16 h;
        std::memcpy(&h, &p, sizeof h);
        // Multiplying by 255 avoids a rounded division: h has at most 11 significant bits, so the
        // product is exact in double. For v = 1, 0x1C04 is about 0.00392151 and passes, while
        // 0x1C05 is about 0.00392532 and exceeds 1/255.
        if (static_cast<double>(h) * 255.0 <= static_cast<double>(v)) best = p;
      }
      put(best);
      break;
    }
    case CT::Float: put(static_cast<float>(static_cast<double>(v) / 255.0)); break;
    // 1.0 is 8192 here and the division truncates: v = 127 gives 1040384 / 255 = 4079.9, kept as
    // 4079 or 0x0FEF.
    case CT::Fixed2_13: put(static_cast<std::int16_t>(8192 * v / 255)); break;
    case CT::Fixed7_24: {
      // From v = 128 the product no longer fits a signed 32-bit integer, hence the 64-bit operand.
      // The exact quotient is 65793 * v + v / 255, and the division drops the fraction.
      std::int64_t value = (std::int64_t{1} << 24) * v / 255;
      // The dropped fraction v / 255 is above one half from v = 128, so adding one rounds to
      // nearest: 128 gives 0x00808080, then 0x00808081. At 255 the division is exact at
      // 0x01000000, and one more would overshoot 1.0.
      if (v >= 128 && v <= 254) value += 1;
      put(static_cast<std::int32_t>(value));
      break;
    }
    default: break;
  }
  return bytes;
}

// The alpha fill of each type.
std::vector<std::uint8_t> Fill(CT type) {
  std::vector<std::uint8_t> bytes;
  auto put = [&](auto value) {
    bytes.resize(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
  };
  // Each value is the type's code for 1.0: the maximum for the two integer types, 0x3C00 for
  // binary16, and 2^13 or 2^24 for the fixed-point types.
  switch (type) {
    case CT::UInt8: put(std::uint8_t{255}); break;
    case CT::UInt16: put(std::uint16_t{65535}); break;
    case CT::Half: put(std::uint16_t{0x3C00}); break;
    case CT::Float: put(1.0f); break;
    case CT::Fixed2_13: put(std::int16_t{0x2000}); break;
    case CT::Fixed7_24: put(std::int32_t{0x01000000}); break;
    default: break;
  }
  return bytes;
}

// Offset and width count bytes, not elements. The range is not checked, so the caller must keep
// offset + width within the buffer.
std::vector<std::uint8_t> Element(const std::vector<std::uint8_t>& buffer, std::size_t offset, std::size_t width) {
  return std::vector<std::uint8_t>(buffer.begin() + offset, buffer.begin() + offset + width);
}

TEST(KernelsUInt8, AllValuesIntoEachType) {
  std::vector<std::uint8_t> gray(256), rgb(256 * 3);
  // Pixel v holds v in each channel, so the pixel index alone gives the expected result.
  for (unsigned v = 0; v < 256; ++v) gray[v] = rgb[3 * v] = rgb[3 * v + 1] = rgb[3 * v + 2] = static_cast<std::uint8_t>(v);
  for (int t = 0; t < 6; ++t) {
    const CT type = static_cast<CT>(t);
    const std::uint64_t w = kTypeWidth[t];
    // One channel runs the generic walk, three channels the constant-position loop.
    for (std::uint64_t channels : {1u, 3u}) {
      const SPixelFormat s = channels == 1 ? kGray8 : kRGB24;
      const SPixelFormat d = Format(channels, w, type, AM::None, 0, channels == 1 ? CM::Gray : CM::RGB);
      const std::vector<std::uint8_t>& source = channels == 1 ? gray : rgb;
      std::vector<std::uint8_t> destination(256 * channels * w);
      CBitmapConverter converter;
      // Passing the buffer size as the stride too makes the buffer a single row of 256 pixels.
      ASSERT_EQ(converter.ConvertBuffer(source.data(), source.size(), source.size(), &s, destination.data(),
                                        destination.size(), destination.size(), &d),
                S_OK);
      for (unsigned v = 0; v < 256; ++v) {
        for (std::uint64_t c = 0; c < channels; ++c)
          ASSERT_EQ(Element(destination, (v * channels + c) * w, w), Oracle(type, v))
              << "type " << t << " value " << v << " channels " << channels;
      }
    }
  }
}

// Checks the oracle itself against fixed bit patterns without the converter, so an error in Oracle
// cannot hide behind the same error in the codec.
TEST(KernelsUInt8, PartExamples) {
  const struct {
    CT Type;
    unsigned V;
    std::uint32_t Bits;
  } cases[] = {
      {CT::Half, 1, 0x1C04},      {CT::Half, 2, 0x2004},      {CT::Half, 127, 0x37F7},
      {CT::Half, 128, 0x3804},    {CT::Half, 254, 0x3BF7},    {CT::Half, 255, 0x3C00},
      {CT::Fixed2_13, 1, 0x0020}, {CT::Fixed2_13, 127, 0x0FEF}, {CT::Fixed2_13, 128, 0x1010},
      {CT::Fixed7_24, 1, 0x00010101}, {CT::Fixed7_24, 127, 0x007F7F7F}, {CT::Fixed7_24, 128, 0x00808081},
      {CT::Fixed7_24, 254, 0x00FEFEFF}, {CT::Fixed7_24, 255, 0x01000000},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes = Oracle(c.Type, c.V);
    // The zero start matters for two-byte types: memcpy fills just two bytes, the low half on a
    // little-endian machine, and the rest must stay zero.
    std::uint32_t bits = 0;
    std::memcpy(&bits, bytes.data(), bytes.size());
    EXPECT_EQ(bits, c.Bits) << static_cast<int>(c.Type) << " " << c.V;
  }
}

TEST(KernelsUInt8, AlphaFillPerType) {
  for (int t = 0; t < 6; ++t) {
    const CT type = static_cast<CT>(t);
    const std::uint64_t w = kTypeWidth[t];
    const SPixelFormat d = Format(4, w, type, AM::Straight, 3, CM::RGB);
    // Both shapes: a colour source through the map, a gray source through the expansion.
    for (const SPixelFormat& s : {kRGB24, kGray8, Format(3, 1, CT::UInt8, AM::None, 0, CM::NChannel)}) {
      const SPixelFormat target = s.ColorModel == CM::NChannel ? Format(4, w, type, AM::Straight, 3, CM::NChannel) : d;
      const std::vector<std::uint8_t> source(2 * s.ChannelCount, 7);
      // No opaque code is all zero bytes, so a skipped fill shows up against this start value.
      std::vector<std::uint8_t> destination(2 * 4 * w, 0);
      CBitmapConverter converter;
      ASSERT_EQ(converter.ConvertBuffer(source.data(), source.size(), source.size(), &s, destination.data(),
                                        destination.size(), destination.size(), &target),
                S_OK);
      for (int x = 0; x < 2; ++x) EXPECT_EQ(Element(destination, (x * 4 + 3) * w, w), Fill(type)) << t;
    }
  }
}

// The premultiplied case expects its input bytes back even with alpha 0 or 128: changing the alpha
// mode does not multiply the colours here.
TEST(KernelsUInt8, EdgeCases) {
  const SPixelFormat bgra = kBGRA32;
  const SPixelFormat bgraPre = Format(4, 1, CT::UInt8, AM::Premultiplied, 3, CM::BGR);
  // The fourth element belongs to no colour and no alpha, so it must be left alone in a
  // destination and ignored in a source.
  const SPixelFormat rgbx = Format(4, 1, CT::UInt8, AM::None, 0, CM::RGB);
  const SPixelFormat grayA1 = Format(2, 1, CT::UInt8, AM::Straight, 1, CM::Gray);
  const SPixelFormat grayA0 = Format(2, 1, CT::UInt8, AM::Straight, 0, CM::Gray);
  using B = std::vector<std::uint8_t>;
  const struct {
    const char* Name;
    SPixelFormat S, D;
    // Before is the destination's content ahead of the call. The 0x11 and 0x22 bytes must reappear
    // in After because the fourth element is kept.
    B Source, Before, After;
  } cases[] = {
      {"RGB>BGR swaps", kRGB24, kBGR24, {1, 2, 3, 4, 5, 6}, B(6, 0xEE), {3, 2, 1, 6, 5, 4}},
      {"BGR>BGRA fills", kBGR24, bgra, {1, 2, 3, 4, 5, 6}, B(8, 0xEE), {1, 2, 3, 255, 4, 5, 6, 255}},
      {"BGRA>BGR drops", bgra, kBGR24, {100, 50, 25, 0, 9, 8, 7, 128}, B(6, 0xEE), {100, 50, 25, 9, 8, 7}},
      {"straight>premultiplied", bgra, bgraPre, {100, 50, 25, 0, 9, 8, 7, 128}, B(8, 0xEE),
       {100, 50, 25, 0, 9, 8, 7, 128}},
      {"Gray>BGR", kGray8, kBGR24, {10, 200}, B(6, 0xEE), {10, 10, 10, 200, 200, 200}},
      {"Gray>BGRA fills", kGray8, bgra, {10, 200}, B(8, 0xEE), {10, 10, 10, 255, 200, 200, 200, 255}},
      {"GrayA1>BGRA", grayA1, bgra, {10, 20, 30, 40}, B(8, 0xEE), {10, 10, 10, 20, 30, 30, 30, 40}},
      {"GrayA0>BGRA", grayA0, bgra, {10, 20, 30, 40}, B(8, 0xEE), {20, 20, 20, 10, 40, 40, 40, 30}},
      {"GrayA1>BGR", grayA1, kBGR24, {10, 20, 30, 40}, B(6, 0xEE), {10, 10, 10, 30, 30, 30}},
      {"RGB>RGBX keeps 4th", kRGB24, rgbx, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0x11, 0, 0, 0, 0x22},
       {1, 2, 3, 0x11, 4, 5, 6, 0x22}},
      {"Gray>RGBX keeps 4th", kGray8, rgbx, {7, 8}, {0, 0, 0, 0x11, 0, 0, 0, 0x22}, {7, 7, 7, 0x11, 8, 8, 8, 0x22}},
      {"RGBX>BGR drops 4th", rgbx, kBGR24, {1, 2, 3, 4, 5, 6, 7, 8}, B(6, 0xEE), {3, 2, 1, 7, 6, 5}},
  };
  for (const auto& c : cases) {
    CBitmapConverter converter;
    B destination = c.Before;
    const std::uint64_t sp = c.S.ChannelCount, dp = c.D.ChannelCount;
    ASSERT_EQ(converter.ConvertBuffer(c.Source.data(), c.Source.size(), c.Source.size(), &c.S, destination.data(),
                                      destination.size(), destination.size(), &c.D),
              S_OK)
        << c.Name;
    EXPECT_EQ(converter.GetRun().Width, c.Source.size() / sp) << c.Name;
    // Tests the table rather than the converter: both rows must describe the same number of
    // pixels.
    EXPECT_EQ(c.Before.size() / dp, c.Source.size() / sp) << c.Name;
    EXPECT_EQ(destination, c.After) << c.Name;
  }
}

TEST(KernelsUInt8, ExpandGrayErrors) {
  const struct {
    const char* Name;
    SPixelFormat S, D;
    HRESULT Hr;
  } cases[] = {
      {"gray alpha at 2", Format(3, 1, CT::UInt8, AM::Straight, 2, CM::Gray), kBGRA32, E_INVALIDARG},
      {"RGB alpha on 5", kGray8, Format(5, 1, CT::UInt8, AM::Straight, 3, CM::RGB), E_INVALIDARG},
      {"RGB alpha at 4", kGray8, Format(5, 1, CT::UInt8, AM::Straight, 4, CM::RGB), E_INVALIDARG},
      {"RGB alpha on 3", kGray8, Format(3, 1, CT::UInt8, AM::Premultiplied, 2, CM::RGB), E_INVALIDARG},
      // The colour elements must fit in the destination pixel.
      {"BGR of 2 channels", kGray8, Format(2, 1, CT::UInt8, AM::None, 0, CM::BGR), E_INVALIDARG},
      {"RGB of 1 channel", kGray8, Format(1, 1, CT::UInt8, AM::None, 0, CM::RGB), E_INVALIDARG},
      // The gray value must lie beside the alpha inside the pixel.
      {"gray alpha on 1 channel", Format(1, 1, CT::UInt8, AM::Straight, 0, CM::Gray), kBGR24, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    CBitmapConverter converter;
    const std::uint64_t sp = c.S.ChannelCount, dp = c.D.ChannelCount;
    // Every format in the table has one-byte elements, so these sizes hold three whole pixels and
    // the error comes from the format, not from a short buffer.
    std::vector<std::uint8_t> source = Canary(3 * sp, 1);
    std::vector<std::uint8_t> destination = Canary(3 * dp, 2);
    const std::vector<std::uint8_t> before = destination;
    EXPECT_EQ(converter.ConvertBuffer(source.data(), source.size(), source.size(), &c.S, destination.data(),
                                      destination.size(), destination.size(), &c.D),
              c.Hr)
        << c.Name;
    EXPECT_EQ(destination, before) << c.Name;
  }
}

// Runs prepared by hand reach the kernel's own guards.
TEST(KernelsUInt8, KernelGuards) {
  using K = CConversionKernelsT<CT::UInt8, CT::UInt8>;
  // The runs below keep a pointer to this array, so it must outlive them.
  std::uint64_t map[9] = {1, 2, 3};
  // Builds a one-pixel run without the converter, which allows formats, map and alpha slot that
  // contradict each other. Strides equal channel counts because the formats used have one-byte
  // elements.
  auto run = [&](SPixelFormat s, SPixelFormat d, std::uint64_t alphaSlot) {
    SConversionRun r;
    r.SourceFormat = s;
    r.DestinationFormat = d;
    r.ChannelMap = map;
    r.ChannelMapLength = s.ChannelCount;
    r.AlphaSlot = alphaSlot;
    r.SourceChannels = s.ChannelCount;
    r.DestinationChannels = d.ChannelCount;
    r.SourceStride = s.ChannelCount;
    r.DestinationStride = d.ChannelCount;
    r.Width = 1;
    r.Rows = 1;
    return r;
  };
  std::uint8_t source[4] = {1, 2, 3, 4};
  std::uint8_t destination[4] = {9, 9, 9, 9};
  const SPixelFormat cmyk = Format(4, 1, CT::UInt8, AM::None, 0, CM::CMYK);
  // In the two alpha slot cases the destination has alpha but the slot is 0. In the last case the
  // third map entry is 3, outside a two-channel pixel.
  const struct {
    const char* Name;
    SConversionRun Run;
    bool Expand;
    HRESULT Hr;
  } cases[] = {
      {"expand from CMYK", run(cmyk, kBGR24, 0), true, E_NOTIMPL},
      {"expand into CMYK", run(kGray8, cmyk, 0), true, E_NOTIMPL},
      {"expand from unset alpha", run(Format(2, 1, CT::UInt8, AM::Unset, 1, CM::Gray), kBGR24, 0), true,
       E_INVALIDARG},
      {"expand without alpha slot", run(kGray8, kBGRA32, 0), true, E_FAIL},
      {"map without alpha slot", run(kRGB24, kBGRA32, 0), false, E_FAIL},
      {"map entry outside", run(kRGB24, Format(2, 1, CT::UInt8, AM::None, 0, CM::NChannel), 0), false, E_FAIL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CatchHr([&] {
                if (c.Expand)
                  K::ExpandGray(c.Run, source, destination);
                else
                  K::MapChannels(c.Run, source, destination);
              }),
              c.Hr)
        << c.Name;
    // Each guard has to fire before the first write, so the nines survive.
    for (std::uint8_t b : destination) EXPECT_EQ(b, 9) << c.Name;
  }
  // A missing map has its own code, distinct from the E_FAIL of a map with a bad entry.
  SConversionRun noMap = run(kRGB24, kBGR24, 0);
  noMap.ChannelMap = nullptr;
  EXPECT_EQ(CatchHr([&] { K::MapChannels(noMap, source, destination); }), E_PENDING);
}

// Gives the generic walk one function type for all destination types, so the test below can choose
// it at run time from an array.
template <CT kDestination>
void WalkInto(const SConversionRun& run, const std::uint8_t* source, std::uint8_t* destination) {
  CConversionKernelsT<CT::UInt8, kDestination>::MapChannelsWalk(run, source, destination);
}

// Every fast loop against the generic walk, on random images with odd widths and
// padded strides that leave rows unaligned.
TEST(KernelsUInt8, FastPathsMatchTheWalk) {
  using Walk = void (*)(const SConversionRun&, const std::uint8_t*, std::uint8_t*);
  // The order must follow the CT numbering, because the loop index t is both the type and the
  // index here.
  const Walk walks[6] = {&WalkInto<CT::UInt8>, &WalkInto<CT::UInt16>, &WalkInto<CT::Half>,
                         &WalkInto<CT::Float>, &WalkInto<CT::Fixed2_13>, &WalkInto<CT::Fixed7_24>};
  const SPixelFormat sources[] = {
      kRGB24, kBGR24, kRGBA32, kBGRA32, Format(4, 1, CT::UInt8, AM::None, 0, CM::BGR),
      Format(4, 1, CT::UInt8, AM::Premultiplied, 0, CM::RGB), kGray8,
  };
  std::mt19937 random(12345);
  for (int t = 0; t < 6; ++t) {
    const CT type = static_cast<CT>(t);
    const std::uint64_t w = kTypeWidth[t];
    const SPixelFormat destinations[] = {
        Format(3, w, type, AM::None, 0, CM::RGB),          Format(3, w, type, AM::None, 0, CM::BGR),
        Format(4, w, type, AM::Straight, 3, CM::RGB),      Format(4, w, type, AM::Premultiplied, 3, CM::BGR),
        Format(4, w, type, AM::None, 0, CM::RGB),          Format(4, w, type, AM::Straight, 0, CM::BGR),
        Format(4, w, type, AM::None, 0, CM::CMYK),
    };
    for (const SPixelFormat& s : sources) {
      for (const SPixelFormat& d : destinations) {
        for (std::uint64_t width : {1u, 7u, 13u}) {
          const std::uint64_t rows = 3;
          // The spare bytes shift the rows: seven RGB Float pixels take 84 bytes and the
          // destination stride is 87, so its second row starts off a four-byte boundary.
          const std::uint64_t sourceStride = width * s.ChannelCount + 5;
          const std::uint64_t destinationStride = width * d.ChannelCount * w + 3;
          std::vector<std::uint8_t> source(rows * sourceStride);
          for (auto& b : source) b = static_cast<std::uint8_t>(random());
          std::vector<std::uint8_t> fast(rows * destinationStride);
          for (auto& b : fast) b = static_cast<std::uint8_t>(random());
          // Copied before the conversion so both outputs start from the same random bytes. A fast
          // loop that alone touches padding or an unmapped element then shows up as a difference.
          std::vector<std::uint8_t> walked = fast;
          CBitmapConverter converter;
          const HRESULT hr = converter.ConvertBuffer(source.data(), source.size(), sourceStride, &s, fast.data(),
                                                     fast.size(), destinationStride, &d);
          ASSERT_EQ(hr, S_OK);
          if (converter.GetRun().GrayExpansion) continue;
          // The walk gets the run the converter prepared, with the same map and strides, so a
          // mismatch points at the loop rather than the setup.
          walks[t](converter.GetRun(), source.data(), walked.data());
          ASSERT_EQ(fast, walked) << "type " << t << " source " << s.ChannelCount << "/"
                                  << static_cast<int>(s.ColorModel) << " destination " << d.ChannelCount << "/"
                                  << static_cast<int>(d.ColorModel) << " width " << width;
        }
      }
    }
  }
}

}  // namespace
