/*
 * Checks the conversion of single channel values between their stored form and float, for six
 * channel types. Encode goes from float to storage: finite values out of range saturate, and
 * fractions are cut off rather than rounded. Decode goes back. The tests use tables of edge values
 * and, for half floats, every finite pattern. Results are compared as bit patterns where == on
 * numbers would hide a difference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "CChannelTraitsT.h"

using namespace Korv;

namespace {

using U8 = CChannelTraitsT<EChannelType::UInt8>;
using U16 = CChannelTraitsT<EChannelType::UInt16>;
using H = CChannelTraitsT<EChannelType::Half>;
using F = CChannelTraitsT<EChannelType::Float>;
using X13 = CChannelTraitsT<EChannelType::Fixed2_13>;
using X24 = CChannelTraitsT<EChannelType::Fixed7_24>;

constexpr float kInf = std::numeric_limits<float>::infinity();

// Reinterprets the signed result so that the tables can list two's complement patterns; in the
// 16-bit version below, -1 compares as 0xFFFF.
std::uint32_t Bits32(std::int32_t v) { return static_cast<std::uint32_t>(v); }
std::uint16_t Bits16(std::int16_t v) { return static_cast<std::uint16_t>(v); }

// 0.5 scales to 127.5 and gives 127, and the float just below 1 gives 254, so 255 is reached only
// from 1.0 upwards. NaN of either sign gives 0.
TEST(ChannelCodec, UnsignedEncoders) {
  const struct {
    float X;
    unsigned U8, U16;
  } cases[] = {
      {1.5f, 255, 65535},          {1.0f, 255, 65535},      {0.0f, 0, 0},   {-0.0f, 0, 0},
      {-0.5f, 0, 0},               {kInf, 255, 65535},      {-kInf, 0, 0},  {std::nanf(""), 0, 0},
      {-std::nanf(""), 0, 0},      {0.5f, 127, 32767},      {1e-30f, 0, 0}, {std::nextafter(1.0f, 0.0f), 254, 65534},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(U8::Encode(c.X), c.U8) << c.X;
    EXPECT_EQ(U16::Encode(c.X), c.U16) << c.X;
  }
}

// The scales are 8192 and 2^24. 4.0 would be 32768, one more than a signed 16-bit value holds, so
// it saturates to 0x7FFF, while the wider type stores it exactly. NaN differs by type: 0 for
// Fixed2_13 and the minimum for Fixed7_24.
TEST(ChannelCodec, FixedEncoders) {
  const struct {
    float X;
    std::uint16_t X13;
    std::uint32_t X24;
  } cases[] = {
      {4.0f, 0x7FFF, 0x04000000},
      {-4.0f, 0x8000, 0xFC000000},
      {128.0f, 0x7FFF, 0x7FFFFFFF},
      {-128.0f, 0x8000, 0x80000000},
      {1000.0f, 0x7FFF, 0x7FFFFFFF},
      {kInf, 0x7FFF, 0x7FFFFFFF},
      {-kInf, 0x8000, 0x80000000},
      {std::nanf(""), 0x0000, 0x80000000},
      {1.0f, 0x2000, 0x01000000},
      {-1.0f, 0xE000, 0xFF000000},
      // Truncation toward zero on both sides of 0.
      {1.0f / 16384.0f, 0x0000, 0x00000400},
      {-1.0f / 16384.0f, 0x0000, 0xFFFFFC00},
      {-0.00018310546875f, 0xFFFF, 0xFFFFF400},  // -1.5 / 8192
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bits16(X13::Encode(c.X)), c.X13) << c.X;
    EXPECT_EQ(Bits32(X24::Encode(c.X)), c.X24) << c.X;
  }
}

TEST(ChannelCodec, FloatKeepsEveryValue) {
  for (float x : {0.0f, -0.0f, 1.5f, -3.25f, kInf, -kInf, 1e-40f}) {
    const float y = F::Encode(F::Decode(x));
    // memcmp is needed because == calls 0.0 and -0.0 equal and never matches a NaN.
    EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << x;
  }
  const float nan = std::nanf("0x123");
  const float back = F::Encode(nan);
  EXPECT_EQ(std::memcmp(&nan, &back, sizeof nan), 0);
}

// A half keeps 10 of the float's 23 fraction bits, and the low 13 are dropped. 0x3F801800 has the
// fraction 0x1800, which shifted right by 13 gives 0, though rounding to nearest would give 1.
// Finite values that are too large stop at 65504 (0x7BFF); infinity stays infinity.
TEST(ChannelCodec, HalfSpecialValues) {
  const struct {
    std::uint32_t FloatBits;
    std::uint16_t Half;
  } cases[] = {
      {0x00000000u, 0x0000},  // +0
      {0x80000000u, 0x8000},  // -0
      {0x7F800000u, 0x7C00},  // +infinity
      {0xFF800000u, 0xFC00},  // -infinity
      {0x7FC00000u, 0x7E00},  // quiet NaN keeps its payload
      {0xFFC02000u, 0xFE01},  // negative NaN keeps sign and top fraction bits
      {0x7F800001u, 0x7C00},  // a NaN with an empty top fraction becomes infinity
      {0x3F800000u, 0x3C00},  // 1.0
      {0x3F801800u, 0x3C00},  // 1.000732421875 truncates
      {0x3F803000u, 0x3C01},  // 1.00146484375 keeps its top fraction bit
      {0x477FE000u, 0x7BFF},  // 65504
      {0x47800000u, 0x7BFF},  // 65536 saturates
      {0xC7800000u, 0xFBFF},  // -65536
      {0x7F7FFFFFu, 0x7BFF},  // the largest float
      {0x38800000u, 0x0400},  // 2^-14, the smallest normal
      {0x33800000u, 0x0001},  // 2^-24, the smallest subnormal
      {0x33000000u, 0x0000},  // 2^-25 becomes zero
      {0xB3000000u, 0x8000},  // -2^-25 becomes negative zero
      {0x00000001u, 0x0000},  // a float subnormal
      {0x80000001u, 0x8000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(H::Encode(FloatFromBits(c.FloatBits)), c.Half) << std::hex << c.FloatBits;
  }
  EXPECT_EQ(H::Encode(1.000732421875f), 0x3C00);
  EXPECT_EQ(H::Encode(65504.0f), 0x7BFF);
  EXPECT_EQ(H::Encode(65536.0f), 0x7BFF);
}

// Subnormal halves are multiples of 2^-24, so m is both the multiplier and the expected pattern.
// At m = 1024 the normal range would begin.
TEST(ChannelCodec, HalfSubnormalsComeBack) {
  for (int m = 1; m < 1024; ++m) {
    const float value = std::ldexp(static_cast<float>(m), -24);
    EXPECT_EQ(H::Encode(value), m) << m;
    EXPECT_EQ(H::Encode(-value), 0x8000 | m) << m;
    EXPECT_EQ(H::Decode(static_cast<std::uint16_t>(m)), value) << m;
  }
}

TEST(ChannelCodec, HalfFiniteRoundTrip) {
  // Every finite binary16 value decodes exactly and encodes back to its pattern.
  for (unsigned pattern = 0; pattern < 0x10000; ++pattern) {
    // All five exponent bits set means infinity or NaN; one of each is checked after the loop.
    if ((pattern & 0x7C00u) == 0x7C00u) continue;
    const auto half = static_cast<std::uint16_t>(pattern);
    EXPECT_EQ(H::Encode(H::Decode(half)), half) << std::hex << pattern;
  }
  EXPECT_EQ(H::Decode(0x3C00), 1.0f);
  EXPECT_EQ(H::Decode(0x7BFF), 65504.0f);
  EXPECT_EQ(H::Decode(0xC000), -2.0f);
  EXPECT_TRUE(std::isinf(H::Decode(0x7C00)));
  EXPECT_TRUE(std::isnan(H::Decode(0x7E00)));
}

// Unsigned types divide by their largest value, so full scale is exactly 1. Fixed types divide by
// a power of two, so their minimum is exact too: -32768 / 8192 = -4.
TEST(ChannelCodec, Decoders) {
  EXPECT_EQ(U8::Decode(255), 1.0f);
  EXPECT_EQ(U8::Decode(51), 51.0f / 255.0f);
  EXPECT_EQ(U16::Decode(65535), 1.0f);
  EXPECT_EQ(X13::Decode(0x2000), 1.0f);
  EXPECT_EQ(X13::Decode(static_cast<std::int16_t>(-32768)), -4.0f);
  EXPECT_EQ(X24::Decode(0x01000000), 1.0f);
  EXPECT_EQ(X24::Decode(INT32_MIN), -128.0f);
}

}  // namespace
