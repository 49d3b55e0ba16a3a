// The rule that takes a target descriptor as one of the thirteen raster pixel
// formats (and so a colour type), or refuses it.

#include <gtest/gtest.h>

#include <string>

#include "ERasterColorType.h"
#include "GetRasterPixelFormat.h"

namespace KorvTest {
namespace {

using Korv::EAlphaMode;
using Korv::EChannelType;
using Korv::EColorModel;
using Korv::ERasterColorType;
using Korv::ERasterPixelFormat;
using Korv::SPixelFormat;

// One row of the table: a descriptor and what must come back for it. The last two fields are read
// only when hr is S_OK, so the refusal rows fill them with Alpha8 and Gray8 merely to complete the
// initialiser.
struct SFormatCase {
  const char* name;
  SPixelFormat descriptor;
  HRESULT hr;
  ERasterPixelFormat format;
  ERasterColorType colorType;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of SFormatCase. Failure messages then show the row's name instead of a dump of its bytes.
void PrintTo(const SFormatCase& c, std::ostream* os) { *os << c.name; }

constexpr EAlphaMode None = EAlphaMode::None;
constexpr EAlphaMode Straight = EAlphaMode::Straight;
constexpr EAlphaMode Premul = EAlphaMode::Premultiplied;
constexpr EChannelType U8 = EChannelType::UInt8;
constexpr EChannelType U16 = EChannelType::UInt16;

// Fills the descriptor by position, so the parameters must keep the order of the SPixelFormat
// fields. D(4, 1, U8, Straight, 3, EColorModel::BGR) reads as four channels of one byte each, with
// straight alpha in channel 3 and the colours in BGR order.
SPixelFormat D(std::uint64_t channels, std::uint64_t bytes, EChannelType type, EAlphaMode alpha, std::uint64_t index,
               EColorModel model, std::uint32_t reserved = 0) {
  return SPixelFormat{channels, bytes, type, alpha, index, model, reserved};
}

using F = ERasterPixelFormat;
using C = ERasterColorType;

// Many rows differ from an accepted one in a single field, which shows what that field decides.
// One byte of Gray with no alpha is Gray8; the same with premultiplied alpha is E_NOTIMPL, and
// with straight alpha E_INVALIDARG. The choice between the two error codes is part of the expected
// behaviour, so a new refusal row has to state which one applies.
const SFormatCase kCases[] = {
    // The accepted layouts.
    {"Alpha8", D(1, 1, U8, Straight, 0, EColorModel::AlphaOnly), S_OK, F::Alpha8, C::Gray8},
    {"Gray8", D(1, 1, U8, None, 0, EColorModel::Gray), S_OK, F::Gray8, C::Gray8},
    {"Gray16", D(1, 2, U16, None, 0, EColorModel::Gray), S_OK, F::Gray16, C::Gray16},
    {"GrayAlpha8", D(2, 1, U8, Straight, 1, EColorModel::Gray), S_OK, F::GrayAlpha8, C::Gray8},
    {"GrayAlpha8Premul", D(2, 1, U8, Premul, 1, EColorModel::Gray), S_OK, F::GrayAlpha8, C::Gray8},
    {"GrayAlpha16", D(2, 2, U16, Straight, 1, EColorModel::Gray), S_OK, F::GrayAlpha16, C::Gray16},
    {"GrayAlpha16Premul", D(2, 2, U16, Premul, 1, EColorModel::Gray), S_OK, F::GrayAlpha16, C::Gray16},
    {"Rgb24", D(3, 1, U8, None, 0, EColorModel::RGB), S_OK, F::Rgb24, C::Rgba8},
    {"Bgr24", D(3, 1, U8, None, 0, EColorModel::BGR), S_OK, F::Bgr24, C::Rgba8},
    {"Rgb48", D(3, 2, U16, None, 0, EColorModel::RGB), S_OK, F::Rgb48, C::Rgba16},
    {"Bgr48", D(3, 2, U16, None, 0, EColorModel::BGR), S_OK, F::Bgr48, C::Rgba16},
    {"Rgba32", D(4, 1, U8, Straight, 3, EColorModel::RGB), S_OK, F::Rgba32, C::Rgba8},
    {"Bgra32", D(4, 1, U8, Straight, 3, EColorModel::BGR), S_OK, F::Bgra32, C::Rgba8},
    {"Rgba64", D(4, 2, U16, Straight, 3, EColorModel::RGB), S_OK, F::Rgba64, C::Rgba16},
    {"Bgra64", D(4, 2, U16, Straight, 3, EColorModel::BGR), S_OK, F::Bgra64, C::Rgba16},
    // Only the width counts, not the data type; alpha of three channels is not read.
    {"HalfGrayIsGray16", D(1, 2, EChannelType::Half, None, 0, EColorModel::Gray), S_OK, F::Gray16, C::Gray16},
    {"RgbClaimingAlpha", D(3, 1, U8, Straight, 2, EColorModel::RGB), S_OK, F::Rgb24, C::Rgba8},
    {"ReservedWordDiffers", D(4, 1, U8, Straight, 3, EColorModel::BGR, 0xDEAD), S_OK, F::Bgra32, C::Rgba8},
    // Refusals of known shapes: E_NOTIMPL.
    {"Gray8Premul", D(1, 1, U8, Premul, 0, EColorModel::Gray), E_NOTIMPL, F::Alpha8, C::Gray8},
    {"OneByteAlphaOnlyNoAlpha", D(1, 1, U8, None, 0, EColorModel::AlphaOnly), E_NOTIMPL, F::Alpha8, C::Gray8},
    {"Gray16WithAlpha", D(1, 2, U16, Straight, 0, EColorModel::Gray), E_NOTIMPL, F::Alpha8, C::Gray8},
    {"OneChannel16Rgb", D(1, 2, U16, None, 0, EColorModel::RGB), E_NOTIMPL, F::Alpha8, C::Gray8},
    {"ThreeChannelsCmyk", D(3, 1, U8, None, 0, EColorModel::CMYK), E_NOTIMPL, F::Alpha8, C::Gray8},
    {"ThreeChannels16Gray", D(3, 2, U16, None, 0, EColorModel::Gray), E_NOTIMPL, F::Alpha8, C::Gray8},
    {"BgraAlphaFirst", D(4, 1, U8, Straight, 0, EColorModel::BGR), E_NOTIMPL, F::Alpha8, C::Gray8},
    {"FourStraightCmyk", D(4, 1, U8, Straight, 3, EColorModel::CMYK), E_NOTIMPL, F::Alpha8, C::Gray8},
    // Everything else: E_INVALIDARG.
    {"OneByteStraightGray", D(1, 1, U8, Straight, 0, EColorModel::Gray), E_INVALIDARG, F::Alpha8, C::Gray8},
    {"GrayAlphaNoAlpha", D(2, 1, U8, None, 1, EColorModel::Gray), E_INVALIDARG, F::Alpha8, C::Gray8},
    {"GrayAlphaRgb", D(2, 1, U8, Straight, 1, EColorModel::RGB), E_INVALIDARG, F::Alpha8, C::Gray8},
    {"GrayAlphaIndex0", D(2, 2, U16, Straight, 0, EColorModel::Gray), E_INVALIDARG, F::Alpha8, C::Gray8},
    {"BgraPremultiplied", D(4, 1, U8, Premul, 3, EColorModel::BGR), E_INVALIDARG, F::Alpha8, C::Gray8},
    {"CmykNoAlpha", D(4, 1, U8, None, 0, EColorModel::CMYK), E_INVALIDARG, F::Alpha8, C::Gray8},
    {"FloatRgb", D(3, 4, EChannelType::Float, None, 0, EColorModel::RGB), E_INVALIDARG, F::Alpha8, C::Gray8},
    {"FiveChannels", D(5, 1, U8, Straight, 4, EColorModel::NChannel), E_INVALIDARG, F::Alpha8, C::Gray8},
    {"ZeroChannels", D(0, 1, U8, None, 0, EColorModel::Gray), E_INVALIDARG, F::Alpha8, C::Gray8},
    {"ZeroBytes", D(1, 0, U8, None, 0, EColorModel::Gray), E_INVALIDARG, F::Alpha8, C::Gray8},
};

// Needs no state of its own; the fixture exists so that each table row becomes a separate test
// with its own name.
class RasterFormat : public ::testing::TestWithParam<SFormatCase> {};

TEST_P(RasterFormat, FormatAndColorTypeOrRefusal) {
  const SFormatCase& c = GetParam();
  // A sentinel that only a success overwrites.
  auto format = static_cast<ERasterPixelFormat>(-1);
  // This has to be an ASSERT: the branch below picks its checks by the expected code, so going on
  // after a mismatch would compare the wrong things.
  ASSERT_EQ(Korv::GetRasterPixelFormat(c.descriptor, &format), c.hr);
  if (c.hr == S_OK) {
    EXPECT_EQ(format, c.format);
    // The colour type is derived from the format just returned, not from the table, so the two
    // functions are tested as a chain. Channel order and alpha drop out of it: Rgb24, Bgr24,
    // Rgba32 and Bgra32 all give Rgba8, and their 16-bit counterparts give Rgba16.
    EXPECT_EQ(Korv::RasterColorTypeOf(format), c.colorType);
  } else {
    // A refusal must leave the caller's variable as it was, so the -1 put there before the call is
    // still found.
    EXPECT_EQ(static_cast<int>(format), -1);
  }
}

// The row name becomes the last part of the test name, as in
// Descriptors/RasterFormat.FormatAndColorTypeOrRefusal/Bgra32. GoogleTest requires these names to
// be unique and made of letters, digits or underscores, which binds the names in kCases.
INSTANTIATE_TEST_SUITE_P(Descriptors, RasterFormat, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The descriptor is the accepted Gray8 one, so the null pointer is the sole reason to refuse.
TEST(RasterFormatPointer, NullOutIsPointerError) {
  EXPECT_EQ(Korv::GetRasterPixelFormat(D(1, 1, U8, None, 0, EColorModel::Gray), nullptr), E_POINTER);
}

}  // namespace
}  // namespace KorvTest
