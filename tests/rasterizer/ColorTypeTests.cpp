// Strict colour unpacking into the four colour records: one table over the
// four targets, each row a colour's bytes and descriptor and the record or
// HRESULT expected.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CColorType.h"
#include "ERasterColorType.h"
#include "TestImage.h"

namespace KorvTest {
namespace {

using Korv::CColorType;
using Korv::ERasterColorType;

// One row of the table. A refused row leaves expected empty, because the test compares colours
// only when the result is S_OK. The descriptor is held by value so that a row can carry its own
// altered copy.
struct SColorCase {
  const char* name;
  ERasterColorType target;
  std::vector<std::uint8_t> bytes;
  SPixelFormat format;
  HRESULT hr;
  std::vector<unsigned> expected;  // v, a or r, g, b, a
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// record; a failing row then prints its name instead of raw bytes.
void PrintTo(const SColorCase& c, std::ostream* os) { *os << c.name; }

// Works on its own copy, so the shared base descriptors stay unchanged. DataType and AlphaMode are
// kept, which lets a row build a descriptor whose parts disagree, such as a one-byte type with two
// bytes per channel.
SPixelFormat With(SPixelFormat f, std::uint64_t channels, std::uint64_t bytes, std::uint64_t alphaIndex) {
  f.ChannelCount = channels;
  f.BytesPerChannel = bytes;
  f.AlphaIndex = alphaIndex;
  return f;
}
SPixelFormat WithAlpha(SPixelFormat f, Korv::EAlphaMode mode) {
  f.AlphaMode = mode;
  return f;
}
SPixelFormat WithType(SPixelFormat f, Korv::EChannelType type) {
  f.DataType = type;
  return f;
}

using G8 = agg::gray8;
// These must be constant expressions, since they serve as case labels in the test as well as in
// the table.
constexpr auto Gray8 = ERasterColorType::Gray8;
constexpr auto Gray16 = ERasterColorType::Gray16;
constexpr auto Rgba8 = ERasterColorType::Rgba8;
constexpr auto Rgba16 = ERasterColorType::Rgba16;

std::vector<SColorCase> ColorCases() {
  const SPixelFormat gray8 = Format("Gray8");
  const SPixelFormat graya8 = Format("Graya8");
  const SPixelFormat gray16 = Format("Gray16");
  const SPixelFormat graya16 = Format("Graya16");
  const SPixelFormat bgra8 = Format("Bgra8");
  const SPixelFormat argb8 = Format("Argb8");
  const SPixelFormat rgb8 = Format("Rgb8");
  const SPixelFormat rgba16 = Format("Rgba16");
  const SPixelFormat bgr16 = Format("Bgr16");
  const SPixelFormat alpha8 = Format("Alpha8");
  // Sixteen-bit bytes are low byte first: {0x34, 0x12} gives 0x1234. A colour without alpha
  // expects the full 255 or 65535. In the AlphaIndexOutside rows the buffer reaches past the bad
  // index, so a shortage of bytes cannot explain the refusal. In Rgba16HugeChannelCount, 2^63
  // channels of 2 bytes multiply to 2^64, which wraps to 0 in 64 bits, so a size check on the
  // plain product would let two bytes through.
  return {
      // Gray8
      {"Gray8OneChannel", Gray8, {0x40}, gray8, S_OK, {0x40, 255}},
      {"Gray8AlphaOnly", Gray8, {0x33}, alpha8, S_OK, {0x33, 255}},
      {"Gray8AlphaFirst", Gray8, {0x80, 0x20}, With(graya8, 2, 1, 0), S_OK, {0x20, 0x80}},
      {"Gray8AlphaLast", Gray8, {0x80, 0x20}, graya8, S_OK, {0x80, 0x20}},
      {"Gray8ShortByOne", Gray8, {0x80}, graya8, E_INVALIDARG, {}},
      {"Gray8FromRgb", Gray8, {1, 2, 3}, rgb8, E_INVALIDARG, {}},
      {"Gray8From16Bit", Gray8, {1, 2}, gray16, E_INVALIDARG, {}},
      {"Gray8ThreeChannels", Gray8, {1, 2, 3}, With(gray8, 3, 1, 0), E_INVALIDARG, {}},
      {"Gray8AlphaIndexOutside", Gray8, {1, 2, 3}, With(graya8, 2, 1, 2), E_INVALIDARG, {}},
      {"Gray8ZeroChannels", Gray8, {1}, With(gray8, 0, 1, 0), E_INVALIDARG, {}},
      {"Gray8WideBytesUInt8", Gray8, {1, 2}, With(gray8, 1, 2, 0), E_INVALIDARG, {}},
      // Gray16
      {"Gray16OneChannel", Gray16, {0x34, 0x12}, gray16, S_OK, {0x1234, 65535}},
      {"Gray16AlphaLast", Gray16, {0x34, 0x12, 0x78, 0x56}, graya16, S_OK, {0x1234, 0x5678}},
      {"Gray16StraightOneChannel", Gray16, {1, 2}, WithAlpha(gray16, Korv::EAlphaMode::Straight), E_INVALIDARG, {}},
      {"Gray16AlphaOnly", Gray16, {1, 2}, WithType(With(alpha8, 1, 2, 0), Korv::EChannelType::UInt16), E_INVALIDARG, {}},
      {"Gray16ShortByOne", Gray16, {1, 2, 3}, graya16, E_INVALIDARG, {}},
      {"Gray16From8Bit", Gray16, {1}, gray8, E_INVALIDARG, {}},
      {"Gray16OneBytePerChannel", Gray16, {1, 2}, WithType(graya8, Korv::EChannelType::UInt16), E_INVALIDARG, {}},
      {"Gray16AlphaIndexOutside", Gray16, {1, 2, 3, 4, 5, 6}, With(graya16, 2, 2, 2), E_INVALIDARG, {}},
      // Rgba8
      {"Rgba8FromBgra", Rgba8, {0x10, 0x20, 0x30, 0x40}, bgra8, S_OK, {0x30, 0x20, 0x10, 0x40}},
      {"Rgba8FromRgb", Rgba8, {1, 2, 3}, rgb8, S_OK, {1, 2, 3, 255}},
      {"Rgba8AlphaFirst", Rgba8, {0xFF, 0x11, 0x22, 0x33}, argb8, S_OK, {0x11, 0x22, 0x33, 0xFF}},
      {"Rgba8Premultiplied", Rgba8, {1, 2, 3, 4}, Format("Bgra8 premul"), S_OK, {3, 2, 1, 4}},
      {"Rgba8ShortByOne", Rgba8, {1, 2, 3}, bgra8, E_INVALIDARG, {}},
      {"Rgba8FromGray", Rgba8, {1}, gray8, E_INVALIDARG, {}},
      {"Rgba8From16Bit", Rgba8, {1, 2, 3, 4, 5, 6}, Format("Rgb16"), E_INVALIDARG, {}},
      {"Rgba8FromCmyk", Rgba8, {1, 2, 3, 4}, Format("Cmyk8"), E_INVALIDARG, {}},
      {"Rgba8NoAlphaFourChannels", Rgba8, {1, 2, 3, 4}, WithAlpha(bgra8, Korv::EAlphaMode::None), E_INVALIDARG, {}},
      {"Rgba8UnsetAlpha", Rgba8, {1, 2, 3, 4}, WithAlpha(bgra8, Korv::EAlphaMode::Unset), E_INVALIDARG, {}},
      {"Rgba8AlphaIndexOutside", Rgba8, {1, 2, 3, 4, 5}, With(bgra8, 4, 1, 4), E_INVALIDARG, {}},
      // Rgba16
      {"Rgba16FromRgba", Rgba16, {1, 0, 2, 0, 3, 0, 4, 0}, rgba16, S_OK, {1, 2, 3, 4}},
      {"Rgba16FromBgr", Rgba16, {1, 0, 2, 0, 3, 0}, bgr16, S_OK, {3, 2, 1, 65535}},
      {"Rgba16From8Bit", Rgba16, {1, 2, 3, 4}, bgra8, E_INVALIDARG, {}},
      {"Rgba16ShortByOne", Rgba16, {1, 0, 2, 0, 3}, bgr16, E_INVALIDARG, {}},
      {"Rgba16OneBytePerChannel", Rgba16, {1, 2, 3, 4}, WithType(bgra8, Korv::EChannelType::UInt16), E_INVALIDARG,
       {}},
      {"Rgba16HugeChannelCount", Rgba16, {1, 2}, With(rgba16, 1ull << 63, 2, 3), E_INVALIDARG, {}},
  };
}

class ColorType : public ::testing::TestWithParam<SColorCase> {};

// Runs one row: converts into the record named by the target, widens its channels into a common
// list, then compares the result code first and the colour second.
TEST_P(ColorType, UnpacksOrRefuses) {
  const SColorCase& c = GetParam();
  // Exactly the bytes given, so a read past them is seen.
  std::vector<std::uint8_t> bytes(c.bytes);
  const void* data = bytes.data();
  std::vector<unsigned> got;
  HRESULT hr = S_OK;
  // The record type is fixed at compile time, so the run-time target has to be turned into one of
  // four typed calls.
  switch (c.target) {
    case Gray8: {
      // Alpha starts at 0, so a conversion that forgot to set it for an opaque colour would show 0
      // where the row expects 255.
      G8 v(0, 0);
      hr = CaughtHr([&] { CColorType::Convert(v, data, bytes.size(), &c.format); });
      // Widening to unsigned lets 8-bit and 16-bit records share one expected list. The list is
      // filled after a refusal too, but is not compared then.
      got = {v.v, v.a};
      break;
    }
    case Gray16: {
      agg::gray16 v(0, 0);
      hr = CaughtHr([&] { CColorType::Convert(v, data, bytes.size(), &c.format); });
      got = {v.v, v.a};
      break;
    }
    case Rgba8: {
      agg::rgba8 v(0, 0, 0, 0);
      hr = CaughtHr([&] { CColorType::Convert(v, data, bytes.size(), &c.format); });
      got = {v.r, v.g, v.b, v.a};
      break;
    }
    // Stands for Rgba16; a target added to the table without its own case would land here.
    default: {
      agg::rgba16 v(0, 0, 0, 0);
      hr = CaughtHr([&] { CColorType::Convert(v, data, bytes.size(), &c.format); });
      got = {v.r, v.g, v.b, v.a};
      break;
    }
  }
  // A fatal check, so that a wrong result code is not followed by a misleading colour mismatch.
  ASSERT_EQ(hr, c.hr);
  if (hr == S_OK) {
    EXPECT_EQ(got, c.expected);
  }
}

// The row name becomes the test's suffix, so names must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Colors, ColorType, ::testing::ValuesIn(ColorCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Four bytes are exactly what one Bgra8 colour needs, so the null pointers are the only ground for
// refusal. Either one alone, or both together, must give E_POINTER.
TEST(ColorTypePointers, NullColorThenNullFormat) {
  agg::rgba8 v;
  const SPixelFormat f = Format("Bgra8");
  const std::uint8_t bytes[4] = {};
  EXPECT_EQ(CaughtHr([&] { CColorType::Convert(v, nullptr, 4, nullptr); }), E_POINTER);
  EXPECT_EQ(CaughtHr([&] { CColorType::Convert(v, bytes, 4, nullptr); }), E_POINTER);
  EXPECT_EQ(CaughtHr([&] { CColorType::Convert(v, nullptr, 4, &f); }), E_POINTER);
}

}  // namespace
}  // namespace KorvTest
