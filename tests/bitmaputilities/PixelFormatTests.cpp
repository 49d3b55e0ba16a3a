/*
 * Checks the descriptor that states how a pixel is laid out, and the code that fills, compares and
 * judges it. Predefined ids are looked up into a descriptor, and equality decides whether the
 * right one came back. A table then sends each format through both CreateBitmap and
 * CheckPixelFormat, whose rules differ in strictness, in error codes and in the order of their
 * tests. The failing calls are also checked for leaving their output alone.
 */
#include <gtest/gtest.h>

#include "IBitmap.h"
#include "PixelFormatChecks.h"
#include "TestFormats.h"

using namespace Korv;
using namespace Korv::Test;

namespace {

TEST(PixelFormat, PredefinedRows) {
  const SPixelFormat expected[] = {
      Format(3, 1, CT::UInt8, AM::None, 0, CM::BGR),     Format(3, 1, CT::UInt8, AM::None, 0, CM::RGB),
      Format(4, 1, CT::UInt8, AM::Straight, 3, CM::BGR), Format(3, 2, CT::UInt16, AM::None, 0, CM::BGR),
      Format(3, 2, CT::UInt16, AM::None, 0, CM::RGB),    Format(1, 1, CT::UInt8, AM::None, 0, CM::Gray),
      Format(1, 2, CT::UInt16, AM::None, 0, CM::Gray),
  };
  // The numeric id is the index into `expected`, so the rows must stay in the order of the
  // enumeration.
  for (int id = 0; id < 7; ++id) {
    // Filled with values that no expected row has, so that a field the lookup forgets to write
    // shows up.
    SPixelFormat out = Format(9, 9, CT::Half, AM::Premultiplied, 7, CM::NChannel);
    out.Reserved = 0xDEAD;
    ASSERT_EQ(GetPredefinedPixelFormat(static_cast<EPredefinedPixelFormat>(id), &out), S_OK) << id;
    EXPECT_EQ(out, expected[id]) << id;
    // Tested separately because equality ignores Reserved.
    EXPECT_EQ(out.Reserved, 0u) << id;
  }
}

TEST(PixelFormat, PredefinedFailuresWriteNothing) {
  EXPECT_EQ(GetPredefinedPixelFormat(EPredefinedPixelFormat::BGR24, nullptr), E_POINTER);
  // -1 and 7 lie just outside the valid ids 0 to 6.
  for (int id : {-1, 7, 100, INT32_MIN}) {
    SPixelFormat out = kRGBA32;
    EXPECT_EQ(GetPredefinedPixelFormat(static_cast<EPredefinedPixelFormat>(id), &out), E_INVALIDARG) << id;
    EXPECT_EQ(out, kRGBA32);
    // The id is tested before the output.
    EXPECT_EQ(GetPredefinedPixelFormat(static_cast<EPredefinedPixelFormat>(id), nullptr), E_INVALIDARG) << id;
  }
}

TEST(PixelFormat, Equality) {
  SPixelFormat reserved = kRGB24;
  reserved.Reserved = 77;
  const struct {
    SPixelFormat A, B;
    bool Equal;
  } cases[] = {
      {kRGB24, kRGB24, true},
      {kRGB24, reserved, true},
      {kRGB24, kBGR24, false},
      {kRGB24, Format(3, 1, CT::UInt8, AM::None, 2, CM::RGB), false},  // AlphaIndex counts without alpha
      {kRGB24, Format(4, 1, CT::UInt8, AM::None, 0, CM::RGB), false},
      {kRGB24, Format(3, 2, CT::UInt8, AM::None, 0, CM::RGB), false},
      {kRGB24, Format(3, 1, CT::UInt16, AM::None, 0, CM::RGB), false},
      {kBGRA32, Format(4, 1, CT::UInt8, AM::Premultiplied, 3, CM::BGR), false},
      {SPixelFormat{}, SPixelFormat{}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.A == c.B, c.Equal);
    EXPECT_EQ(c.A != c.B, !c.Equal);
    // The operands are swapped to check that equality is symmetric.
    EXPECT_EQ(c.B == c.A, c.Equal);
  }
}

TEST(PixelFormat, DefaultDescriptor) {
  const SPixelFormat f;
  EXPECT_EQ(f.ChannelCount, 0u);
  EXPECT_EQ(f.BytesPerChannel, 0u);
  EXPECT_EQ(f.DataType, CT::Unset);
  EXPECT_EQ(f.AlphaMode, AM::None);
  EXPECT_EQ(f.AlphaIndex, 0u);
  EXPECT_EQ(f.ColorModel, CM::Unset);
  EXPECT_EQ(f.Reserved, 0u);
}

// The bitmap rules and the conversion rules, each with its own codes and order.
TEST(PixelFormat, BitmapAndConversionRules) {
  // These casts produce values outside the enumerations, which the rules must refuse rather than
  // assume away.
  const auto type = [](int v) { return static_cast<CT>(v); };
  const auto alpha = [](int v) { return static_cast<AM>(v); };
  const auto model = [](int v) { return static_cast<CM>(v); };
  // Each row gives one format and the code expected from either rule set. Nine channels pass both,
  // while ten pass for a bitmap and give E_FAIL for a conversion. An alpha index of 5 without
  // alpha matters to the conversion alone.
  const struct {
    SPixelFormat Format;
    HRESULT Bitmap, Conversion;
  } cases[] = {
      {SPixelFormat{}, E_INVALIDARG, E_FAIL},
      {kBGR24, S_OK, S_OK},
      {kBGRA32, S_OK, S_OK},
      {Format(12, 1, CT::UInt8, AM::None, 0, CM::NChannel), S_OK, E_FAIL},
      {Format(9, 1, CT::UInt8, AM::None, 0, CM::NChannel), S_OK, S_OK},
      {Format(10, 1, CT::UInt8, AM::None, 0, CM::NChannel), S_OK, E_FAIL},
      {Format(3, 1, CT::UInt8, AM::None, 5, CM::RGB), S_OK, E_INVALIDARG},
      {Format(3, 0, CT::UInt8, AM::None, 0, CM::RGB), E_INVALIDARG, E_FAIL},
      {Format(3, 1, CT::Unset, AM::None, 0, CM::RGB), E_INVALIDARG, E_FAIL},
      {Format(3, 1, type(-1), AM::None, 0, CM::RGB), E_INVALIDARG, E_FAIL},
      {Format(3, 1, CT::UInt8, AM::Unset, 0, CM::RGB), E_INVALIDARG, E_INVALIDARG},
      {Format(3, 1, CT::UInt8, alpha(-2), 0, CM::RGB), E_INVALIDARG, E_INVALIDARG},
      {Format(4, 1, CT::UInt8, AM::Straight, 4, CM::RGB), E_INVALIDARG, E_INVALIDARG},
      {Format(3, 1, CT::UInt8, AM::None, 0, CM::Unset), E_INVALIDARG, E_INVALIDARG},
      {Format(3, 1, CT::UInt8, AM::None, 0, model(9)), E_INVALIDARG, E_INVALIDARG},
      // Neither rule set compares the channel size with the type.
      {Format(3, 1, CT::Float, AM::None, 0, CM::RGB), S_OK, S_OK},
      // The AlphaOnly rules belong to bitmaps alone.
      {Format(2, 1, CT::UInt8, AM::Straight, 0, CM::AlphaOnly), E_INVALIDARG, S_OK},
      {Format(1, 1, CT::UInt8, AM::None, 0, CM::AlphaOnly), E_INVALIDARG, S_OK},
      {Format(1, 1, CT::UInt8, AM::Premultiplied, 0, CM::AlphaOnly), S_OK, S_OK},
      // Order: the conversion rules test the channel count before the alpha mode.
      {Format(10, 1, CT::UInt8, AM::Unset, 0, CM::RGB), E_INVALIDARG, E_FAIL},
      {Format(0, 1, CT::UInt8, AM::Unset, 0, CM::Unset), E_INVALIDARG, E_FAIL},
  };
  for (const auto& c : cases) {
    // An invented address: a refused creation must leave it as it is, and a successful one
    // replaces it.
    IBitmap* bitmap = reinterpret_cast<IBitmap*>(0x1234);
    // Size and resolution are plain valid values, so a refusal can come only from the format.
    const HRESULT hr = CreateBitmap(c.Format, {1, 1}, {96, 96}, &bitmap);
    EXPECT_EQ(hr, c.Bitmap) << c.Format.ChannelCount << " " << static_cast<int>(c.Format.ColorModel);
    if (SUCCEEDED(hr)) {
      bitmap->Release();
    } else {
      EXPECT_EQ(bitmap, reinterpret_cast<IBitmap*>(0x1234));
    }
    // CheckPixelFormat hands back no code itself; CatchHr turns its outcome into an HRESULT, S_OK
    // when the format passes.
    EXPECT_EQ(CatchHr([&] { CheckPixelFormat(&c.Format); }), c.Conversion) << c.Format.ChannelCount;
  }
  EXPECT_EQ(CatchHr([] { CheckPixelFormat(nullptr); }), E_POINTER);
}

}  // namespace
