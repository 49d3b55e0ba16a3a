// Conversions from UInt16, Half, Float, Fixed2_13 and Fixed7_24 channels, run
// through ConvertBuffer on one-row buffers and checked against oracles that do
// not use the converter's codecs (_Float16, integer and double arithmetic).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "CBitmapConverter.h"
#include "TestFormats.h"

using namespace Korv;
using namespace Korv::Test;

namespace {

SPixelFormat Gray(CT type) { return Format(1, kTypeWidth[static_cast<int>(type)], type, AM::None, 0, CM::Gray); }

// Converts a row of one-channel values of type TIn into one-channel values of TOut.
template <class TOut, class TIn>
std::vector<TOut> ConvertRow(CT from, CT to, const std::vector<TIn>& values) {
  // TIn and TOut must have the byte widths of the from and to types; they are passed separately
  // and nothing compares them. Half values travel as uint16_t patterns.
  const SPixelFormat sf = Gray(from);
  const SPixelFormat df = Gray(to);
  std::vector<TOut> out(values.size());
  CBitmapConverter converter;
  const std::uint64_t sourceBytes = values.size() * sizeof(TIn);
  const std::uint64_t destinationBytes = out.size() * sizeof(TOut);
  // ASSERT_EQ cannot be used here, since its plain return does not compile in a function with a
  // result. After a failure the caller still gets a vector of full length.
  EXPECT_EQ(converter.ConvertBuffer(values.data(), sourceBytes, sourceBytes, &sf, out.data(), destinationBytes,
                                    destinationBytes, &df),
            S_OK);
  return out;
}

// Comparing bits instead of floats tells -0.0 from 0.0 and lets equal NaN patterns match, which ==
// on floats does not.
std::uint32_t Bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
float FromBits(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
_Float16 HalfFromBits(std::uint16_t b) {
  _Float16 h;
  std::memcpy(&h, &b, 2);
  return h;
}
std::uint16_t HalfBits(_Float16 h) {
  std::uint16_t b;
  std::memcpy(&b, &h, 2);
  return b;
}

// The largest binary16 pattern whose value is not above a positive q.
std::uint16_t LargestHalfNotAbove(float q) {
  // The cast rounds to nearest and may land above q, so the first loop steps down and the second
  // climbs while the next pattern still fits. For q = 65534/65535 the cast gives 1.0, 0x3C00, and
  // one step down gives 0x3BFF. The bound 0x7BFF keeps the climb from reaching infinity.
  std::uint16_t p = HalfBits(static_cast<_Float16>(q));
  while (static_cast<float>(HalfFromBits(p)) > q) --p;
  while (p < 0x7BFF && static_cast<float>(HalfFromBits(static_cast<std::uint16_t>(p + 1))) <= q) ++p;
  return p;
}

// Both ends are included. The counter is 64 bits wide because a counter of type T would wrap at
// its maximum, such as 65535 for uint16_t, and the loop would not end.
template <class T>
std::vector<T> Iota(std::int64_t first, std::int64_t last) {
  std::vector<T> values;
  values.reserve(static_cast<std::size_t>(last - first + 1));
  for (std::int64_t v = first; v <= last; ++v) values.push_back(static_cast<T>(v));
  return values;
}

TEST(KernelsWide, EveryUInt16Value) {
  const std::vector<std::uint16_t> all = Iota<std::uint16_t>(0, 65535);
  const auto u8 = ConvertRow<std::uint8_t>(CT::UInt16, CT::UInt8, all);
  const auto u16 = ConvertRow<std::uint16_t>(CT::UInt16, CT::UInt16, all);
  const auto f32 = ConvertRow<float>(CT::UInt16, CT::Float, all);
  const auto x13 = ConvertRow<std::int16_t>(CT::UInt16, CT::Fixed2_13, all);
  const auto half = ConvertRow<std::uint16_t>(CT::UInt16, CT::Half, all);
  int differsFromShift = 0, fixedDiffers = 0;
  for (std::uint32_t u = 0; u < 65536; ++u) {
    ASSERT_EQ(u8[u], u / 257) << u;
    // Dividing by 257 and shifting by 8 disagree when the low byte is smaller than the high byte:
    // 256 gives 0 by division and 1 by shift. Summing the high bytes 0 to 255 gives the 32640
    // cases expected below.
    differsFromShift += u8[u] != (u >> 8);
    ASSERT_EQ(u16[u], u) << u;
    const float q = static_cast<float>(static_cast<double>(u) / 65535.0);
    ASSERT_EQ(Bits(f32[u]), Bits(q)) << u;
    // The product stays below 2^32, at most 8192 * 65535, so unsigned 32-bit arithmetic is enough
    // for the truncated quotient.
    fixedDiffers += x13[u] != static_cast<std::int16_t>(8192 * u / 65535);
    if (u == 0) {
      ASSERT_EQ(half[u], 0);
    } else {
      // Values 1 to 3 lie below 2^-14 and take the truncated subnormal, which is
      // again the largest half not above the quotient.
      ASSERT_EQ(half[u], LargestHalfNotAbove(q)) << u;
    }
  }
  EXPECT_EQ(differsFromShift, 32640);
  EXPECT_EQ(fixedDiffers, 15);
  // The exact value is about 8176.99977, which truncates to 0x1FF0. Rounding the quotient to float
  // first lifts it to 8177, hence 0x1FF1; this is one of the 15 differences counted above.
  EXPECT_EQ(x13[65415], 0x1FF1);
  EXPECT_EQ(x13[65535], 0x2000);
  // 4/65535 lies just above 2^-14, so it is the first input to reach the smallest normal half.
  EXPECT_EQ(half[4], 0x0400);
  EXPECT_EQ(half[65534], 0x3BFF);
  EXPECT_EQ(half[65535], 0x3C00);
  const auto x24 = ConvertRow<std::int32_t>(CT::UInt16, CT::Fixed7_24, all);
  EXPECT_EQ(x24[65535], 0x01000000);
  // The exact value is about 130817.996, and the quotient rounded to float brings it up to 130818,
  // or 0x0001FF02.
  EXPECT_EQ(x24[511], 0x0001FF02);
  EXPECT_EQ(x24[1], 0x00000100);
}

TEST(KernelsWide, EveryHalfPattern) {
  const std::vector<std::uint16_t> all = Iota<std::uint16_t>(0, 65535);
  const auto f32 = ConvertRow<float>(CT::Half, CT::Float, all);
  const auto same = ConvertRow<std::uint16_t>(CT::Half, CT::Half, all);
  const auto x24 = ConvertRow<std::int32_t>(CT::Half, CT::Fixed7_24, all);
  const auto u8 = ConvertRow<std::uint8_t>(CT::Half, CT::UInt8, all);
  const auto u16 = ConvertRow<std::uint16_t>(CT::Half, CT::UInt16, all);
  for (std::uint32_t p = 0; p < 65536; ++p) {
    const _Float16 h = HalfFromBits(static_cast<std::uint16_t>(p));
    const double v = static_cast<double>(h);
    ASSERT_EQ(same[p], p) << p;
    if (std::isnan(v)) {
      // A NaN keeps its sign and its ten payload bits, moved up by 13 to the top of the float's
      // fraction. A signalling NaN is not made quiet: 0x7C01 becomes 0x7F802000.
      const std::uint32_t expected = ((p & 0x8000u) << 16) | 0x7F800000u | ((p & 0x3FFu) << 13);
      ASSERT_EQ(Bits(f32[p]), expected) << p;
      // The targets treat NaN differently: Fixed7_24 takes its minimum, while the integer types,
      // and Fixed2_13 further down, take 0.
      ASSERT_EQ(x24[p], INT32_MIN) << p;
      ASSERT_EQ(u8[p], 0) << p;
      ASSERT_EQ(u16[p], 0) << p;
      continue;
    }
    ASSERT_EQ(Bits(f32[p]), Bits(static_cast<float>(h))) << p;
    std::int32_t fixed;
    // The type covers -128 up to just below 128, so larger magnitudes saturate. -128 itself is
    // representable and equals INT32_MIN.
    if (v >= 128.0)
      fixed = INT32_MAX;
    else if (v <= -128.0)
      fixed = INT32_MIN;
    else
      fixed = static_cast<std::int32_t>(v * 16777216.0);  // always an integer
    ASSERT_EQ(x24[p], fixed) << p;
    // A half has at most 11 significant bits, so its products with 255 and 65535 are exact in
    // double and floor sees no rounding error. Out-of-range values clamp, which also covers both
    // infinities.
    const unsigned e8 = v > 1.0 ? 255u : v < 0.0 ? 0u : static_cast<unsigned>(std::floor(v * 255.0));
    const unsigned e16 = v > 1.0 ? 65535u : v < 0.0 ? 0u : static_cast<unsigned>(std::floor(v * 65535.0));
    ASSERT_EQ(u8[p], e8) << p;
    ASSERT_EQ(u16[p], e16) << p;
  }
  EXPECT_EQ(Bits(f32[0x7C01]), 0x7F802000u);
  EXPECT_EQ(Bits(f32[0x0001]), 0x33800000u);
  // The largest subnormal half, 1023 * 2^-24, times 65535 is about 3.996 and truncates to 3.
  EXPECT_EQ(u16[0x03FF], 3);
  // 0x57FF is 127.9375, the largest half below 128, so it is the last positive value that does not
  // saturate.
  EXPECT_EQ(x24[0x57FF], 0x7FF00000);
  const auto x13 = ConvertRow<std::int16_t>(CT::Half, CT::Fixed2_13, all);
  // 0x43FF is just under 4.0 and gives 32752. From 4.0 on, the result saturates at 0x7FFF, while
  // -4.0 fits exactly as 0x8000.
  EXPECT_EQ(x13[0x43FF], 0x7FF0);
  EXPECT_EQ(x13[0x4400], 0x7FFF);
  EXPECT_EQ(x13[0x7C00], 0x7FFF);
  EXPECT_EQ(static_cast<std::uint16_t>(x13[0xC400]), 0x8000);
  EXPECT_EQ(x13[0x2E66], 0x0333);
  EXPECT_EQ(x13[0x7E00], 0);
}

TEST(KernelsWide, EveryFixed2_13Value) {
  const std::vector<std::int16_t> all = Iota<std::int16_t>(-32768, 32767);
  const auto same = ConvertRow<std::int16_t>(CT::Fixed2_13, CT::Fixed2_13, all);
  const auto x24 = ConvertRow<std::int32_t>(CT::Fixed2_13, CT::Fixed7_24, all);
  const auto f32 = ConvertRow<float>(CT::Fixed2_13, CT::Float, all);
  const auto u8 = ConvertRow<std::uint8_t>(CT::Fixed2_13, CT::UInt8, all);
  const auto half = ConvertRow<std::uint16_t>(CT::Fixed2_13, CT::Half, all);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::int32_t v = all[i];
    ASSERT_EQ(same[i], v);
    // Going from 13 to 24 fraction bits is a factor of 2^11, and even -32768 * 2048 fits in 32
    // bits, so no value saturates.
    ASSERT_EQ(x24[i], v * 2048);
    ASSERT_EQ(static_cast<double>(f32[i]), v / 8192.0);
    // Negative values clamp to 0 and values above 1.0, which is 0x2000, to 255. In between the
    // division truncates: 4096 gives 127.5 and so 127.
    const int e8 = v < 0 ? 0 : v > 0x2000 ? 255 : (255 * v) / 8192;
    ASSERT_EQ(u8[i], e8) << v;
  }
  // The input starts at -32768, so value v sits at index v + 32768.
  auto at = [](std::int32_t v) { return static_cast<std::size_t>(v + 32768); };
  EXPECT_EQ(half[at(1)], 0x0800);
  // 0x7FFF is about 3.99988. Truncation keeps 0x43FF, whereas rounding to nearest would give 4.0,
  // or 0x4400.
  EXPECT_EQ(half[at(0x7FFF)], 0x43FF);
  EXPECT_EQ(half[at(-32768)], 0xC400);
  EXPECT_EQ(x24[at(0x7FFF)], 0x03FFF800);
  EXPECT_EQ(static_cast<std::uint32_t>(x24[at(-32768)]), 0xFC000000u);
}

// Runs through all 2^24 + 1 codes from 0 to 1.0. UInt8 results must equal the exact floor, but
// UInt16 results may be one higher where a product rounds up in float; the number of such cases is
// pinned so that a change in rounding is noticed.
TEST(KernelsWide, Fixed7_24UpToOne) {
  const std::vector<std::int32_t> all = Iota<std::int32_t>(0, 0x01000000);
  const auto u8 = ConvertRow<std::uint8_t>(CT::Fixed7_24, CT::UInt8, all);
  const auto u16 = ConvertRow<std::uint16_t>(CT::Fixed7_24, CT::UInt16, all);
  int above = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // 65535 * 2^24 needs 40 bits, so the products are formed in 64-bit integers.
    const std::int64_t v = all[i];
    ASSERT_EQ(u8[i], (255 * v) >> 24) << v;
    const std::int64_t floor16 = (65535 * v) >> 24;
    ASSERT_TRUE(u16[i] == floor16 || u16[i] == floor16 + 1) << v;
    above += u16[i] == floor16 + 1;
  }
  EXPECT_EQ(above, 21845);
  // 65537 * 65535 is 2^32 - 1, so the exact result is a hair below 256 and its floor is 255.
  // Rounded to 24 significant bits it becomes 256.
  EXPECT_EQ(u16[0x00010001], 256);
  EXPECT_EQ(u16[0x00FFFFFF], 65534);
}

// v rounded to 24 significant bits, ties to even, saturated to 32 bits.
std::int32_t RoundTo24Bits(std::int32_t value) {
  // Widening first makes the negation valid for INT32_MIN, whose magnitude 2^31 does not fit in 32
  // bits.
  const std::int64_t v = value;
  std::uint64_t m = static_cast<std::uint64_t>(v < 0 ? -v : v);
  // Smaller magnitudes already fit in 24 bits and pass unchanged. Inside this branch shift ends at
  // 1 or more, so shift - 1 below is a valid shift count.
  if (m >= (std::uint64_t{1} << 24)) {
    int shift = 0;
    while ((m >> shift) >= (std::uint64_t{1} << 24)) ++shift;
    std::uint64_t q = m >> shift;
    const std::uint64_t rest = m & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    // Ties go to the even q. 0x01000001 has q = 0x800000 and stays at 0x01000000, while 0x01000003
    // has the odd q = 0x800001 and rises to 0x01000004.
    if (rest > half || (rest == half && (q & 1))) ++q;
    m = q << shift;
  }
  const std::int64_t r = v < 0 ? -static_cast<std::int64_t>(m) : static_cast<std::int64_t>(m);
  // 0x7FFFFFC0 is a tie with an odd q and rounds up to 2^31, which needs this clamp. Its negative
  // rounds to -2^31, which fits without one.
  if (r > INT32_MAX) return INT32_MAX;
  return static_cast<std::int32_t>(r);
}

TEST(KernelsWide, Fixed7_24SampleAgainstIntegerOracle) {
  std::mt19937 random(20261216);
  std::vector<std::int32_t> sample(1000000);
  for (auto& v : sample) v = static_cast<std::int32_t>(random());
  // These sit on the decision points: 0x7FFFFFC0 rounds up and saturates, 0x7FFFFFBF just below it
  // rounds down to 0x7FFFFF80, and the values near 2^24 and 2^25 are ties or still exact.
  const std::int32_t edges[] = {0x7FFFFFFF, 0x7FFFFFC0, 0x7FFFFFBF, INT32_MIN, -0x7FFFFFC0, -0x7FFFFFBF,
                                0x01000001, 0x01000003, 0x02000002, 0x00FFFFFF, -1,         0};
  sample.insert(sample.end(), std::begin(edges), std::end(edges));
  const auto out = ConvertRow<std::int32_t>(CT::Fixed7_24, CT::Fixed7_24, sample);
  for (std::size_t i = 0; i < sample.size(); ++i) ASSERT_EQ(out[i], RoundTo24Bits(sample[i])) << sample[i];
}

TEST(KernelsWide, FloatSpecialsIntoEveryType) {
  const float inf = std::numeric_limits<float>::infinity();
  struct SCase {
    std::uint32_t Pattern;
    unsigned U8, U16, Half;
    std::int16_t X13;
    std::uint32_t X24;
  };
  // The last two rows show truncation toward zero. -1/3 gives -2730 in Fixed2_13, where the
  // product is about -2730.67. 1.000732421875 is 1 + 3/4096, less than one half step above 1.0, so
  // Half stays at 0x3C00 while both fixed-point types hold it exactly.
  const SCase cases[] = {
      {Bits(0.0f), 0, 0, 0x0000, 0, 0},
      {Bits(-0.0f), 0, 0, 0x8000, 0, 0},
      {Bits(inf), 255, 65535, 0x7C00, 0x7FFF, 0x7FFFFFFF},
      {Bits(-inf), 0, 0, 0xFC00, -32768, 0x80000000},
      {0x7FC00000, 0, 0, 0x7E00, 0, 0x80000000},
      {0xFFC00001, 0, 0, 0xFE00, 0, 0x80000000},
      {0x7FA00000, 0, 0, 0x7D00, 0, 0x80000000},  // signalling, payload in the top bits
      {0x7F800001, 0, 0, 0x7C00, 0, 0x80000000},  // signalling, payload below the top ten bits
      {Bits(-1.0f / 3.0f), 0, 0, 0xB555, static_cast<std::int16_t>(0xF556), 0xFFAAAAAB},
      {Bits(1.000732421875f), 255, 65535, 0x3C00, 0x2006, 0x01003000},
  };
  std::vector<float> values;
  for (const SCase& c : cases) values.push_back(FromBits(c.Pattern));
  const auto u8 = ConvertRow<std::uint8_t>(CT::Float, CT::UInt8, values);
  const auto u16 = ConvertRow<std::uint16_t>(CT::Float, CT::UInt16, values);
  const auto half = ConvertRow<std::uint16_t>(CT::Float, CT::Half, values);
  const auto f32 = ConvertRow<float>(CT::Float, CT::Float, values);
  const auto x13 = ConvertRow<std::int16_t>(CT::Float, CT::Fixed2_13, values);
  const auto x24 = ConvertRow<std::int32_t>(CT::Float, CT::Fixed7_24, values);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const SCase& c = cases[i];
    EXPECT_EQ(u8[i], c.U8) << std::hex << c.Pattern;
    EXPECT_EQ(u16[i], c.U16) << std::hex << c.Pattern;
    EXPECT_EQ(half[i], c.Half) << std::hex << c.Pattern;
    // Compared as patterns, so a NaN that was made quiet or a lost sign of zero would fail.
    EXPECT_EQ(Bits(f32[i]), c.Pattern) << std::hex << c.Pattern;
    EXPECT_EQ(x13[i], c.X13) << std::hex << c.Pattern;
    EXPECT_EQ(static_cast<std::uint32_t>(x24[i]), c.X24) << std::hex << c.Pattern;
  }
}

// Float to Float and Half to Half through a channel swap move every pattern.
TEST(KernelsWide, PatternsSurviveChannelSwap) {
  // The inputs are kept as integers so that the test itself does not pass a signalling NaN through
  // a float. The six values form one row of two RGB pixels, 24 bytes.
  const std::uint32_t floats[6] = {0x7F800001, 0xFFC00001, 0x80000000, 0x7FA00000, 0x00000001, 0x3F800000};
  const SPixelFormat rgbF = Format(3, 4, CT::Float, AM::None, 0, CM::RGB);
  const SPixelFormat bgrF = Format(3, 4, CT::Float, AM::None, 0, CM::BGR);
  std::uint32_t out[6] = {};
  CBitmapConverter converter;
  ASSERT_EQ(converter.ConvertBuffer(floats, 24, 24, &rgbF, out, 24, 24, &bgrF), S_OK);
  const std::uint32_t expected[6] = {floats[2], floats[1], floats[0], floats[5], floats[4], floats[3]};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << i;

  const std::uint16_t halves[3] = {0x7C01, 0xFD55, 0x0001};
  const SPixelFormat rgbH = Format(3, 2, CT::Half, AM::None, 0, CM::RGB);
  const SPixelFormat bgrH = Format(3, 2, CT::Half, AM::None, 0, CM::BGR);
  std::uint16_t outH[3] = {};
  ASSERT_EQ(converter.ConvertBuffer(halves, 6, 6, &rgbH, outH, 6, 6, &bgrH), S_OK);
  EXPECT_EQ(outH[0], 0x0001);
  EXPECT_EQ(outH[1], 0xFD55);
  EXPECT_EQ(outH[2], 0x7C01);
}

// The opaque code of each destination type, as bytes.
std::vector<std::uint8_t> Opaque(CT type) {
  std::vector<std::uint8_t> bytes(kTypeWidth[static_cast<int>(type)]);
  const std::uint8_t u8 = 255;
  const std::uint16_t u16 = 65535, half = 0x3C00, x13 = 0x2000;
  const float f = 1.0f;
  const std::uint32_t x24 = 0x01000000;
  // The order must follow the CT numbering, and each object must be at least as wide as the
  // kTypeWidth entry of its type, because memcpy takes that many bytes.
  const void* from[6] = {&u8, &u16, &half, &f, &x13, &x24};
  std::memcpy(bytes.data(), from[static_cast<int>(type)], bytes.size());
  return bytes;
}

// A wide source without alpha into a destination with alpha receives the
// opaque code, in both shapes; padding and the fourth element of a
// destination without alpha keep their bytes.
TEST(KernelsWide, AlphaFillAndUntouchedElements) {
  // Starts at 1 because UInt8, number 0, is not a wide source.
  for (int s = 1; s < 6; ++s) {
    for (int d = 0; d < 6; ++d) {
      const std::uint64_t sw = kTypeWidth[s], dw = kTypeWidth[d];
      for (CM model : {CM::RGB, CM::Gray}) {
        const std::uint64_t sc = model == CM::RGB ? 3 : 1;
        const SPixelFormat sf = Format(sc, sw, static_cast<CT>(s), AM::None, 0, model);
        const SPixelFormat df = Format(4, dw, static_cast<CT>(d), AM::Straight, 3, CM::BGR);
        const std::uint64_t sStride = 2 * sc * sw + 1, dStride = 8 * dw + 3;  // padded rows
        // All-zero bytes encode 0 in each source type, so the colour elements must come out as
        // zero bytes in each destination type, unlike the canary bytes placed there.
        std::vector<std::uint8_t> src(2 * sStride, 0);
        std::vector<std::uint8_t> dst = Canary(2 * dStride, 9);
        const std::vector<std::uint8_t> before = dst;
        CBitmapConverter converter;
        ASSERT_EQ(converter.ConvertBuffer(src.data(), src.size(), sStride, &sf, dst.data(), dst.size(), dStride, &df),
                  S_OK)
            << s << ">" << d;
        const std::vector<std::uint8_t> opaque = Opaque(static_cast<CT>(d));
        for (int row = 0; row < 2; ++row) {
          for (int x = 0; x < 2; ++x) {
            const std::uint8_t* pixel = dst.data() + row * dStride + x * 4 * dw;
            EXPECT_EQ(std::memcmp(pixel + 3 * dw, opaque.data(), dw), 0) << s << ">" << d;
            for (std::uint64_t i = 0; i < 3 * dw; ++i) EXPECT_EQ(pixel[i], 0) << s << ">" << d;
          }
          for (std::uint64_t i = 8 * dw; i < dStride; ++i)
            EXPECT_EQ(dst[row * dStride + i], before[row * dStride + i]) << "padding " << s << ">" << d;
        }
        // Into four elements without alpha: the fourth keeps its content.
        const SPixelFormat d4 = Format(4, dw, static_cast<CT>(d), AM::None, 0, CM::RGB);
        // Restores the canary bytes, since the first conversion has already written opaque codes
        // into the fourth elements.
        dst = before;
        ASSERT_EQ(converter.ConvertBuffer(src.data(), src.size(), sStride, &sf, dst.data(), dst.size(), dStride, &d4),
                  S_OK);
        for (int row = 0; row < 2; ++row)
          for (int x = 0; x < 2; ++x)
            for (std::uint64_t i = 3 * dw; i < 4 * dw; ++i) {
              const std::uint64_t at = row * dStride + x * 4 * dw + i;
              EXPECT_EQ(dst[at], before[at]) << s << ">" << d;
            }
      }
    }
  }
}

// A Gray source with alpha at index 0 gives its gray value from element 1 and
// its alpha from element 0, for every source type.
TEST(KernelsWide, GrayWithAlphaFirst) {
  const float gray = 0.5f, alpha = 0.25f;
  for (int s = 0; s < 6; ++s) {
    const CT type = static_cast<CT>(s);
    const SPixelFormat sf = Format(2, kTypeWidth[s], type, AM::Straight, 0, CM::Gray);
    const SPixelFormat df = kBGRA32;
    // Encode the two values in the source type through a Float conversion.
    const SPixelFormat fl = Format(2, 4, CT::Float, AM::Straight, 0, CM::Gray);
    // Alpha comes first to match index 0 in both two-channel formats; a mix-up would put 63 in the
    // colours and 127 in the alpha.
    const float values[2] = {alpha, gray};
    // Eight bytes hold two elements of the widest type, at four bytes each.
    std::uint8_t src[8] = {};
    CBitmapConverter converter;
    ASSERT_EQ(converter.ConvertBuffer(values, 8, 8, &fl, src, 2 * kTypeWidth[s], 2 * kTypeWidth[s], &sf), S_OK);
    std::uint8_t dst[4] = {};
    ASSERT_EQ(converter.ConvertBuffer(src, 2 * kTypeWidth[s], 2 * kTypeWidth[s], &sf, dst, 4, 4, &df), S_OK) << s;
    // Both conversions truncate: 0.5 * 255 = 127.5 gives 127 and 0.25 * 255 = 63.75 gives 63. The
    // detour through UInt16 agrees, as 32767 / 257 and 16383 / 257 also truncate to 127 and 63.
    EXPECT_EQ(dst[0], 127) << s;
    EXPECT_EQ(dst[1], 127) << s;
    EXPECT_EQ(dst[2], 127) << s;
    EXPECT_EQ(dst[3], 63) << s;
  }
}

}  // namespace
