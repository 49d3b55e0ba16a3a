// Pixel values of clears and masks, and the locked view of a bitmap.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "CException.h"
#include "CImage.h"
#include "CTestBitmap.h"
#include "MakePixel.h"
#include "RendererTestSupport.h"

namespace Korv::Testing {
namespace {

// Taking int lets the tables write plain numbers without a cast on every entry. The cast to a byte
// wraps modulo 256, so 255 stays 255 but 256 would silently become 0.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Copies the stored bytes of the floats, so a pixel is compared bit for bit and in the machine's
// own byte order. Two values give 8 bytes, written at offsets 0 and 4 as i counts up.
std::vector<std::uint8_t> FloatBytes(std::initializer_list<float> values) {
  std::vector<std::uint8_t> out(values.size() * sizeof(float));
  std::size_t i = 0;
  for (float v : values) std::memcpy(out.data() + sizeof(float) * i++, &v, sizeof(float));
  return out;
}

// The arguments fill SPixelFormat by position and its last member is set to 0. Channels, bytes and
// alphaIndex share one integer type, so swapping two of them still compiles. Channels times bytes
// is the pixel size: 3 times 2 gives the six bytes expected for kRgb48.
SPixelFormat Format(std::uint64_t channels, std::uint64_t bytes, EChannelType type, EAlphaMode mode,
                    std::uint64_t alphaIndex, EColorModel model) {
  return SPixelFormat{channels, bytes, type, mode, alphaIndex, model, 0};
}

// A row of the table below. The value is read only when clear is false, and bytes is compared only
// when hr is S_OK, which is why the refused rows leave it empty.
struct SPixelCase {
  std::string name;
  bool clear;  // MakeClearPixel, else MakePixel(value)
  float value;
  SPixelFormat format;
  HRESULT hr;
  std::vector<std::uint8_t> bytes;
};

const SPixelFormat kBgr24 = Format(3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::BGR);
const SPixelFormat kBgra = Format(4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::BGR);
// Differs from kBgra in the alpha mode alone, so the two clear rows pin the rule down: straight
// alpha clears to opaque white, premultiplied alpha to four zero bytes.
const SPixelFormat kPbgra = Format(4, 1, EChannelType::UInt8, EAlphaMode::Premultiplied, 3, EColorModel::BGR);
const SPixelFormat kAlpha8 = Format(1, 1, EChannelType::UInt8, EAlphaMode::Straight, 0, EColorModel::AlphaOnly);
const SPixelFormat kRgb48 = Format(3, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::RGB);
const SPixelFormat kGrayF = Format(2, 4, EChannelType::Float, EAlphaMode::Straight, 1, EColorModel::Gray);
const SPixelFormat kHalf = Format(3, 2, EChannelType::Half, EAlphaMode::None, 0, EColorModel::RGB);
const SPixelFormat kFixed = Format(3, 2, EChannelType::Fixed2_13, EAlphaMode::None, 0, EColorModel::RGB);
const SPixelFormat kFixed32 = Format(3, 4, EChannelType::Fixed7_24, EAlphaMode::None, 0, EColorModel::RGB);
const SPixelFormat kUnset = Format(1, 1, EChannelType::Unset, EAlphaMode::None, 0, EColorModel::Gray);
// A value that matches none of the channel types used above. It has to end in E_INVALIDARG like
// the unset type, not in E_NOTIMPL like the fixed-point ones.
const SPixelFormat kNegative = Format(1, 1, static_cast<EChannelType>(-1), EAlphaMode::None, 0, EColorModel::Gray);
// UInt8 takes one byte, yet the format claims two per channel. The fields contradict each other,
// and the format is refused although the same type with one byte is accepted in kBgr24.
const SPixelFormat kWrongWidth = Format(3, 2, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::BGR);
// Straight alpha at index 0, first in the pixel.
const SPixelFormat kAbgr = Format(4, 1, EChannelType::UInt8, EAlphaMode::Straight, 0, EColorModel::BGR);

// MakePixel puts the value into every channel, alpha included, so 0.5 in kGrayF gives two floats
// of 0.5. Integer channels scale and then truncate: 0.5 times 255 is 127.5 and becomes 127. Values
// are clamped first, so 1.7 gives 255 and -0.2 gives 0, while NaN counts as 0.
TEST(PixelColor, BytesOfOnePixel) {
  const SPixelCase cases[] = {
        SPixelCase{"ClearBgr24White", true, 0, kBgr24, S_OK, Bytes({255, 255, 255})},
        SPixelCase{"ClearStraightBgraOpaqueWhite", true, 0, kBgra, S_OK, Bytes({255, 255, 255, 255})},
        SPixelCase{"ClearStraightAlphaFirst", true, 0, kAbgr, S_OK, Bytes({255, 255, 255, 255})},
        SPixelCase{"ClearPremultipliedTransparent", true, 0, kPbgra, S_OK, Bytes({0, 0, 0, 0})},
        SPixelCase{"ClearRgb48", true, 0, kRgb48, S_OK, Bytes({255, 255, 255, 255, 255, 255})},
        SPixelCase{"ClearHalfRefused", true, 0, kHalf, E_INVALIDARG, {}},
        SPixelCase{"MaskFull", false, 1.0f, kAlpha8, S_OK, Bytes({255})},
        SPixelCase{"MaskEmpty", false, 0.0f, kAlpha8, S_OK, Bytes({0})},
        SPixelCase{"HalfTruncates", false, 0.5f, kAlpha8, S_OK, Bytes({127})},
        SPixelCase{"AboveOneClamped", false, 1.7f, kBgra, S_OK, Bytes({255, 255, 255, 255})},
        SPixelCase{"BelowZeroClamped", false, -0.2f, kBgr24, S_OK, Bytes({0, 0, 0})},
        SPixelCase{"NaNIsZero", false, std::numeric_limits<float>::quiet_NaN(), kAlpha8, S_OK, Bytes({0})},
        SPixelCase{"SixteenBit", false, 1.0f, kRgb48, S_OK, Bytes({255, 255, 255, 255, 255, 255})},
        SPixelCase{"Float", false, 1.0f, kGrayF, S_OK, FloatBytes({1.0f, 1.0f})},
        SPixelCase{"FloatHalfValue", false, 0.5f, kGrayF, S_OK, FloatBytes({0.5f, 0.5f})},
        SPixelCase{"HalfFloatRefused", false, 1.0f, kHalf, E_INVALIDARG, {}},
        SPixelCase{"FixedPointNotImplemented", false, 1.0f, kFixed, E_NOTIMPL, {}},
        SPixelCase{"FixedPoint32NotImplemented", false, 1.0f, kFixed32, E_NOTIMPL, {}},
        SPixelCase{"UnsetRefused", false, 1.0f, kUnset, E_INVALIDARG, {}},
        SPixelCase{"NegativeTypeRefused", false, 1.0f, kNegative, E_INVALIDARG, {}},
        SPixelCase{"WidthNotOfTypeRefused", false, 1.0f, kWrongWidth, E_INVALIDARG, {}}};
  for (const SPixelCase& c : cases) {
    // All rows fail on the same source lines, so the name in the trace is what tells them apart.
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> got;
    // Catch turns an exception into its HRESULT and gives S_OK when the lambda finishes. If the
    // maker throws, the assignment does not happen and got stays empty.
    const HRESULT hr = Catch([&] { got = c.clear ? MakeClearPixel(&c.format) : MakePixel(c.value, &c.format); });
    EXPECT_EQ(hr, c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(got, c.bytes);
    }
  }
}

TEST(PixelColor, NullFormatIsRefused) {
  // A missing format is told apart from a bad one: E_POINTER here, E_INVALIDARG for the unusable
  // formats in the table.
  EXPECT_EQ(Catch([] { MakePixel(1.0f, nullptr); }), E_POINTER);
  EXPECT_EQ(Catch([] { MakeClearPixel(nullptr); }), E_POINTER);
}

// The view locks once, takes the bitmap's (padded) stride and gives the lock
// back, also when the raster image refuses the buffer.
TEST(PixelColor, ImageViewRestoresTheLockCount) {
  CComPtr<IRasterizer> rasterizer;
  ASSERT_EQ(CreateRasterizer(&rasterizer), S_OK);
  const SPixelFormat bgra = kBgra;
  CComPtr<Korv::Test::CTestBitmap> bitmap;
  // Attach takes over the reference that new created; an assignment would add a second one. Three
  // pixels of 4 bytes fill 12 bytes of a 16-byte row, and two such rows make up the 32 bytes.
  bitmap.Attach(new Korv::Test::CTestBitmap(bgra, SBitmapSize{3, 2}, 16, 32));
  {
    CImage view(rasterizer, bitmap);
    EXPECT_EQ(bitmap->Locks, 1);
    std::uint64_t stride = 0;
    ASSERT_EQ(view.GetRasterImage()->GetStride(&stride), S_OK);
    // A stride computed from the width would be 12, so 16 shows that it came from the lock.
    EXPECT_EQ(stride, 16u);
    SBitmapSize size{};
    ASSERT_EQ(view.GetRasterImage()->GetSize(&size), S_OK);
    EXPECT_EQ(size.Width, 3u);
    EXPECT_EQ(size.Height, 2u);
    {
      // Two views may hold the same bitmap at once. The inner one gives back just its own lock at
      // the end of its scope, taking the count from 2 to 1.
      CImage nested(rasterizer, bitmap);
      EXPECT_EQ(bitmap->Locks, 2);
    }
    EXPECT_EQ(bitmap->Locks, 1);
  }
  EXPECT_EQ(bitmap->Locks, 0);
  // A lock too short for the rows: the raster image refuses it, the lock is given back.
  CComPtr<Korv::Test::CTestBitmap> shortLock;
  // Even without padding after the last row, two rows need 16 + 12 = 28 bytes, and this lock
  // offers 20.
  shortLock.Attach(new Korv::Test::CTestBitmap(bgra, SBitmapSize{3, 2}, 16, 20));
  // The constructor throws here, so the destructor of the view does not run. The lock has to be
  // given back on the way out of the constructor, or the count below would stay at 1.
  EXPECT_EQ(Catch([&] { CImage view(rasterizer, shortLock); }), E_INVALIDARG);
  EXPECT_EQ(shortLock->Locks, 0);
  EXPECT_EQ(Catch([&] { CImage view(nullptr, bitmap); }), E_POINTER);
  EXPECT_EQ(Catch([&] { CImage view(rasterizer, nullptr); }), E_POINTER);
  // Covers the null rasterizer too: it was passed with a valid bitmap, which must not be left
  // locked.
  EXPECT_EQ(bitmap->Locks, 0);
}

}  // namespace
}  // namespace Korv::Testing
