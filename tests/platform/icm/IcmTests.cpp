/*
 * Runs small bitmaps through the colour layer and checks the result against the input, against the
 * same profile chain run by lcms directly, or against an expected error code. Profiles are built
 * in memory, opened as handles and linked into a transform; the profile handles are closed before
 * the transform is used, and the transform is deleted last. Failure tests depend on the last
 * error, so helpers that clean up after a failing call save the code and set it again. The band
 * limit and the function table are shared by all tests, and the tests that change them put the
 * previous value back.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "TestProfiles.h"
#include "com/LastError.h"
#include "icm/Icm.h"

namespace {

using TestProfiles::Bytes;

// The record takes a pointer to non-const bytes, hence the cast; the profile is opened for reading
// only. Returns null when the layer refuses the bytes, and the caller owns the handle otherwise.
HPROFILE Open(const Bytes& bytes) {
  PROFILE record{PROFILE_MEMBUFFER, const_cast<std::uint8_t*>(bytes.data()), DWORD(bytes.size())};
  return OpenColorProfileW(&record, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

// Opens each profile, links them with one intent and closes the profiles again:
// the transform keeps what it needs.
HTRANSFORM Link(const std::vector<Bytes>& chain, DWORD intent = INTENT_PERCEPTUAL) {
  std::vector<HPROFILE> handles;
  for (const Bytes& bytes : chain) {
    HPROFILE handle = Open(bytes);
    EXPECT_NE(handle, nullptr);
    handles.push_back(handle);
  }
  // One intent is given for the whole chain, so the intent count is 1 however many profiles there
  // are.
  HTRANSFORM transform =
      CreateMultiProfileTransform(handles.data(), DWORD(handles.size()), &intent, 1, BEST_MODE, INDEX_DONT_CARE);
  // Closed whether or not the link succeeded. The ChainNotLinkable case reads the last error after
  // this loop, so a close that succeeds must leave the code alone.
  for (HPROFILE handle : handles) EXPECT_TRUE(CloseColorProfile(handle));
  return transform;
}

// The same chain through lcms directly.
std::vector<std::uint8_t> Direct(const std::vector<Bytes>& chain, cmsUInt32Number inFormat,
                                 cmsUInt32Number outFormat, const void* source, std::size_t pixels,
                                 std::size_t outBytes, cmsUInt32Number intent = INTENT_PERCEPTUAL) {
  // Serves as the reference for byte comparisons. The pixels are handed over as one unbroken run,
  // so the source must be packed, or its row padding must make up whole pixels.
  std::vector<cmsHPROFILE> handles;
  for (const Bytes& bytes : chain) handles.push_back(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
  // The flag sets the precision of the tables lcms computes in advance. Another flag here could
  // round some bytes differently and break the exact comparisons.
  cmsHTRANSFORM transform = cmsCreateMultiprofileTransform(handles.data(), cmsUInt32Number(handles.size()), inFormat,
                                                           outFormat, intent, cmsFLAGS_HIGHRESPRECALC);
  EXPECT_NE(transform, nullptr);
  // Starts at zero because lcms leaves extra channels such as alpha unwritten. Callers that
  // compare whole buffers must start theirs at zero too.
  std::vector<std::uint8_t> out(outBytes, 0);
  if (transform != nullptr) {
    cmsDoTransform(transform, source, out.data(), cmsUInt32Number(pixels));
    cmsDeleteTransform(transform);
  }
  for (cmsHPROFILE handle : handles) cmsCloseProfile(handle);
  return out;
}

// The standard fixes the sequence of this generator, so a seed gives the same bytes on every
// platform. Each byte is the low 8 bits of one draw.
std::vector<std::uint8_t> RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(count);
  for (auto& b : bytes) b = std::uint8_t(random());
  return bytes;
}

// An odd width, so that a row of 3-byte pixels takes 21 bytes, not a multiple of four, and
// mistakes in the stride show.
constexpr DWORD kWidth = 7;
constexpr DWORD kHeight = 5;

// ---------- identity: a profile to itself ----------

struct IdentityCase {
  const char* name;
  BMFORMAT format;
  int channels;  // values per pixel in memory
  // How many of the leading values of a pixel are compared; with 4 channels and 3 colours the last
  // value is skipped.
  int colorChannels;
  // Fx is signed 2.13 fixed point in 16 bits, where 8192 stands for 1.0.
  enum { U8, U16, F32, Fx } type;
  bool gray;
};

// googletest finds this by its name and argument type; without it, a failing case would be shown
// as raw bytes.
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

// Used only in the failure message. Fixed point values are divided by 8192 before they are
// compared, so they report 1.0 as the floats do.
double FullScale(int type) { return type == IdentityCase::U8 ? 255.0 : type == IdentityCase::U16 ? 65535.0 : 1.0; }

class IcmIdentity : public ::testing::TestWithParam<IdentityCase> {};

// Fills a bitmap with known values, converts it from a profile to the same profile and compares
// both as numbers from 0 to 1. That puts all the number types under one tolerance.
TEST_P(IcmIdentity, ProfileToItselfWithinOneStepOf255) {
  const IdentityCase& c = GetParam();
  const Bytes profile = c.gray ? TestProfiles::Gray() : TestProfiles::SRgb();
  HTRANSFORM transform = Link({profile, profile});
  ASSERT_NE(transform, nullptr);
  const std::size_t values = std::size_t(kWidth) * kHeight * c.channels;
  const int bytesPerValue = c.type == IdentityCase::U8 ? 1 : c.type == IdentityCase::F32 ? 4 : 2;
  std::vector<std::uint8_t> source(values * bytesPerValue);
  std::vector<std::uint8_t> destination(source.size(), 0);
  std::vector<double> expected(values);
  for (std::size_t i = 0; i < values; ++i) {
    // 37 and 101 have no common factor, so 101 values in a row hit every hundredth from 0 to 1
    // once. The colour cases have at least 105 values and reach both ends; the gray ones have 35.
    const double v = double((i * 37) % 101) / 100.0;  // 0 .. 1
    expected[i] = v;
    switch (c.type) {
      case IdentityCase::U8:
        source[i] = std::uint8_t(std::lround(v * 255));
        // The value as stored is what must come back, so rounding on the way in does not eat into
        // the tolerance. For i = 1, 0.37 * 255 = 94.35 is stored as 94, and 94 / 255 is expected.
        expected[i] = source[i] / 255.0;
        break;
      case IdentityCase::U16: {
        const std::uint16_t w = std::uint16_t(std::lround(v * 65535));
        // Copied byte by byte because the buffer is made of bytes and has no 16-bit objects to
        // assign to.
        std::memcpy(&source[i * 2], &w, 2);
        expected[i] = w / 65535.0;
        break;
      }
      case IdentityCase::F32: {
        const float f = float(v);
        std::memcpy(&source[i * 4], &f, 4);
        break;
      }
      case IdentityCase::Fx: {
        // The largest value is 8192 for 1.0, well inside the 16-bit range, which reaches almost
        // 4.0.
        const std::int16_t s = std::int16_t(std::lround(v * 8192));
        std::memcpy(&source[i * 2], &s, 2);
        expected[i] = s / 8192.0;
        break;
      }
    }
  }
  // Rows are packed in both buffers, so value i has the same place in each. For 16b_RGB a row is 7
  // * 3 * 2 = 42 bytes, which a stride of 0 would have padded.
  const DWORD stride = DWORD(kWidth * c.channels * bytesPerValue);
  ASSERT_TRUE(TranslateBitmapBits(transform, source.data(), c.format, kWidth, kHeight, stride, destination.data(),
                                  c.format, stride, nullptr, 0));
  for (std::size_t i = 0; i < values; ++i) {
    // With 4 channels, values 3, 7, 11 and so on are alpha or filler. The layer does not write
    // them, so they still hold the 0 of the destination.
    const bool colour = int(i % c.channels) < c.colorChannels;
    if (!colour) continue;
    double got = 0;
    switch (c.type) {
      case IdentityCase::U8: got = destination[i] / 255.0; break;
      case IdentityCase::U16: {
        std::uint16_t w;
        std::memcpy(&w, &destination[i * 2], 2);
        got = w / 65535.0;
        break;
      }
      case IdentityCase::F32: {
        float f;
        std::memcpy(&f, &destination[i * 4], 4);
        got = f;
        break;
      }
      case IdentityCase::Fx: {
        std::int16_t s;
        std::memcpy(&s, &destination[i * 2], 2);
        got = s / 8192.0;
        break;
      }
    }
    // The tolerance is one 8-bit step even for the wider types. The tiny extra keeps a difference
    // of exactly one step from failing through floating point rounding.
    EXPECT_NEAR(got, expected[i], 1.0 / 255.0 + 1e-9) << c.name << " value " << i << " scale " << FullScale(c.type);
  }
  EXPECT_TRUE(DeleteColorTransform(transform));
}

// The case name becomes part of the test name, so it must be unique within the suite and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Icm, IcmIdentity,
    ::testing::Values(IdentityCase{"RGBTRIPLETS", BM_RGBTRIPLETS, 3, 3, IdentityCase::U8, false},
                      IdentityCase{"BGRTRIPLETS", BM_BGRTRIPLETS, 3, 3, IdentityCase::U8, false},
                      IdentityCase{"xRGBQUADS", BM_xRGBQUADS, 4, 3, IdentityCase::U8, false},
                      IdentityCase{"xBGRQUADS", BM_xBGRQUADS, 4, 3, IdentityCase::U8, false},
                      IdentityCase{"16b_RGB", BM_16b_RGB, 3, 3, IdentityCase::U16, false},
                      IdentityCase{"32b_scRGB", BM_32b_scRGB, 3, 3, IdentityCase::F32, false},
                      IdentityCase{"32b_scARGB", BM_32b_scARGB, 4, 3, IdentityCase::F32, false},
                      IdentityCase{"S2DOT13_scRGB", BM_S2DOT13FIXED_scRGB, 3, 3, IdentityCase::Fx, false},
                      IdentityCase{"S2DOT13_scARGB", BM_S2DOT13FIXED_scARGB, 4, 3, IdentityCase::Fx, false},
                      IdentityCase{"GRAY", BM_GRAY, 1, 1, IdentityCase::U8, true},
                      IdentityCase{"16b_GRAY", BM_16b_GRAY, 1, 1, IdentityCase::U16, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------- each format equals lcms called with the listed TYPE_* ----------

enum class Fixture { SRgb, Wide, Cmyk, Gray, Lab, Six, Xyz };

Bytes Make(Fixture f) {
  switch (f) {
    case Fixture::SRgb: return TestProfiles::SRgb();
    case Fixture::Wide: return TestProfiles::WideRgb();
    case Fixture::Cmyk: return TestProfiles::Cmyk();
    case Fixture::Gray: return TestProfiles::Gray();
    case Fixture::Lab: return TestProfiles::Lab();
    case Fixture::Six: return TestProfiles::SixColor();
    case Fixture::Xyz: {
      cmsHPROFILE xyz = cmsCreateXYZProfile();
      cmsUInt32Number size = 0;
      // The first call has no buffer and only reports the size; the second one fills a buffer of
      // that size.
      cmsSaveProfileToMem(xyz, nullptr, &size);
      Bytes bytes(size);
      cmsSaveProfileToMem(xyz, bytes.data(), &size);
      cmsCloseProfile(xyz);
      return bytes;
    }
  }
  // Each enumerator returns above, so only a value outside the enum gets here. The empty profile
  // would then fail to open.
  return {};
}

struct EngineCase {
  const char* name;
  Fixture from, to;
  BMFORMAT inFormat, outFormat;
  // The lcms types must describe the same memory as the two formats. BM_RGBTRIPLETS has blue first
  // in memory, so its partner is TYPE_BGR_8.
  cmsUInt32Number inType, outType;
  // Used for both the buffer sizes and the strides, so a number too small for its format would let
  // the layer run past the buffer.
  int inPixelBytes, outPixelBytes;
};

void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

class IcmMatchesEngine : public ::testing::TestWithParam<EngineCase> {};

// Sends the same random pixels through the layer and through lcms and asks for equal bytes. This
// pins down the channel order and width behind each format, which a test with a tolerance could
// miss.
TEST_P(IcmMatchesEngine, SameBytesAsLcmsDirect) {
  const EngineCase& c = GetParam();
  const std::vector<Bytes> chain = {Make(c.from), Make(c.to)};
  HTRANSFORM transform = Link(chain);
  ASSERT_NE(transform, nullptr);
  std::vector<std::uint8_t> source = RandomBytes(std::size_t(kWidth) * kHeight * c.inPixelBytes, 11);
  // Random bits read as floats could be huge or not a number, so the first byte of each group of
  // four is turned into a value from 0 to 1; 51 becomes 0.2. The groups do not overlap, so no byte
  // is read after it was overwritten.
  if (c.inFormat == BM_32b_scRGB || c.inFormat == BM_32b_scARGB) {
    for (std::size_t i = 0; i + 4 <= source.size(); i += 4) {
      const float f = float(source[i]) / 255.0f;
      std::memcpy(&source[i], &f, 4);
    }
  }
  // Zero like the buffer in Direct, so bytes that neither side writes, such as alpha, compare
  // equal.
  std::vector<std::uint8_t> destination(std::size_t(kWidth) * kHeight * c.outPixelBytes, 0);
  // The strides are packed, 21 bytes for 3-byte pixels, because the reference run knows no row
  // padding.
  ASSERT_TRUE(TranslateBitmapBits(transform, source.data(), c.inFormat, kWidth, kHeight, kWidth * c.inPixelBytes,
                                  destination.data(), c.outFormat, kWidth * c.outPixelBytes, nullptr, 0))
      << GetLastError();
  const auto expected = Direct(chain, c.inType, c.outType, source.data(), std::size_t(kWidth) * kHeight,
                               destination.size());
  EXPECT_EQ(destination, expected) << c.name;
  EXPECT_TRUE(DeleteColorTransform(transform));
}

// Names no colour space, so lcms does not check it against the profile and takes the channels in
// memory order. Plain(3) is 3 << 3 | 1 = 25.
constexpr cmsUInt32Number Plain(int n) { return CHANNELS_SH(n) | BYTES_SH(1); }

INSTANTIATE_TEST_SUITE_P(
    Icm, IcmMatchesEngine,
    ::testing::Values(
        EngineCase{"RGBTRIPLETS", Fixture::SRgb, Fixture::Wide, BM_RGBTRIPLETS, BM_RGBTRIPLETS, TYPE_BGR_8, TYPE_BGR_8, 3, 3},
        EngineCase{"BGRTRIPLETS", Fixture::SRgb, Fixture::Wide, BM_BGRTRIPLETS, BM_BGRTRIPLETS, TYPE_RGB_8, TYPE_RGB_8, 3, 3},
        EngineCase{"RgbToBgr", Fixture::SRgb, Fixture::Wide, BM_BGRTRIPLETS, BM_RGBTRIPLETS, TYPE_RGB_8, TYPE_BGR_8, 3, 3},
        EngineCase{"xRGBQUADS", Fixture::SRgb, Fixture::Wide, BM_xRGBQUADS, BM_xRGBQUADS, TYPE_BGRA_8, TYPE_BGRA_8, 4, 4},
        EngineCase{"xBGRQUADS", Fixture::SRgb, Fixture::Wide, BM_xBGRQUADS, BM_xBGRQUADS, TYPE_RGBA_8, TYPE_RGBA_8, 4, 4},
        EngineCase{"16b_RGB", Fixture::SRgb, Fixture::Wide, BM_16b_RGB, BM_16b_RGB, TYPE_BGR_16, TYPE_BGR_16, 6, 6},
        EngineCase{"32b_scRGB", Fixture::SRgb, Fixture::Wide, BM_32b_scRGB, BM_32b_scRGB, TYPE_RGB_FLT, TYPE_RGB_FLT, 12, 12},
        EngineCase{"32b_scARGB", Fixture::SRgb, Fixture::Wide, BM_32b_scARGB, BM_32b_scARGB, TYPE_RGBA_FLT, TYPE_RGBA_FLT, 16, 16},
        EngineCase{"KYMCQUADSout", Fixture::SRgb, Fixture::Cmyk, BM_BGRTRIPLETS, BM_KYMCQUADS, TYPE_RGB_8, TYPE_CMYK_8, 3, 4},
        EngineCase{"KYMCQUADSin", Fixture::Cmyk, Fixture::SRgb, BM_KYMCQUADS, BM_RGBTRIPLETS, TYPE_CMYK_8, TYPE_BGR_8, 4, 3},
        EngineCase{"GRAY", Fixture::Gray, Fixture::SRgb, BM_GRAY, BM_BGRTRIPLETS, TYPE_GRAY_8, TYPE_RGB_8, 1, 3},
        EngineCase{"GRAYout", Fixture::SRgb, Fixture::Gray, BM_RGBTRIPLETS, BM_GRAY, TYPE_BGR_8, TYPE_GRAY_8, 3, 1},
        EngineCase{"16b_GRAY", Fixture::Gray, Fixture::SRgb, BM_16b_GRAY, BM_16b_RGB, TYPE_GRAY_16, TYPE_BGR_16, 2, 6},
        EngineCase{"LabTRIPLETS", Fixture::Lab, Fixture::SRgb, BM_LabTRIPLETS, BM_BGRTRIPLETS, Plain(3), TYPE_RGB_8, 3, 3},
        EngineCase{"XYZTRIPLETS", Fixture::Xyz, Fixture::SRgb, BM_XYZTRIPLETS, BM_BGRTRIPLETS, Plain(3), TYPE_RGB_8, 3, 3},
        EngineCase{"YxyTRIPLETS", Fixture::Xyz, Fixture::SRgb, BM_YxyTRIPLETS, BM_BGRTRIPLETS, Plain(3), TYPE_RGB_8, 3, 3},
        EngineCase{"G3CHTRIPLETS", Fixture::SRgb, Fixture::Wide, BM_G3CHTRIPLETS, BM_G3CHTRIPLETS, Plain(3), Plain(3), 3, 3},
        EngineCase{"6CHANNEL", Fixture::Six, Fixture::SRgb, BM_6CHANNEL, BM_BGRTRIPLETS, Plain(6), TYPE_RGB_8, 6, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Signed 2.13 goes through floats: the same colour as lcms in float, within one step.
TEST(IcmFixed, Matches2Dot13AgainstFloatEngine) {
  // The layer gets fixed point and lcms gets the same colours as floats; the float results are
  // then scaled to fixed point. Alpha is left out of the float side, since it takes no part in the
  // colour.
  const std::vector<Bytes> chain = {TestProfiles::SRgb(), TestProfiles::WideRgb()};
  HTRANSFORM transform = Link(chain);
  ASSERT_NE(transform, nullptr);
  for (BMFORMAT format : {BM_S2DOT13FIXED_scRGB, BM_S2DOT13FIXED_scARGB}) {
    const int channels = format == BM_S2DOT13FIXED_scRGB ? 3 : 4;
    const std::size_t pixels = std::size_t(kWidth) * kHeight;
    std::vector<std::int16_t> source(pixels * channels);
    std::vector<float> floats(pixels * 3);
    for (std::size_t p = 0; p < pixels; ++p) {
      // The remainder keeps the values within 0 to 8192, which is 0 to 1.0. Pixel 1, channel 1
      // gives 523 + 2711 = 3234, or about 0.395.
      for (int c = 0; c < channels; ++c) source[p * channels + c] = std::int16_t((p * 523 + c * 2711) % 8193);
      for (int c = 0; c < 3; ++c) floats[p * 3 + c] = source[p * channels + c] / 8192.0f;
    }
    // A marker other than zero, so that an alpha cleared by the layer is told apart from one it
    // left alone.
    std::vector<std::int16_t> destination(source.size(), 1234);
    ASSERT_TRUE(TranslateBitmapBits(transform, source.data(), format, kWidth, kHeight, kWidth * channels * 2,
                                    destination.data(), format, kWidth * channels * 2, nullptr, 0));
    // Three floats of four bytes each make 12 bytes a pixel.
    const auto raw = Direct(chain, TYPE_RGB_FLT, TYPE_RGB_FLT, floats.data(), pixels, pixels * 12);
    for (std::size_t p = 0; p < pixels; ++p) {
      for (int c = 0; c < 3; ++c) {
        float expected;
        std::memcpy(&expected, &raw[(p * 3 + c) * 4], 4);
        // One step is 1/8192, which allows for the two sides rounding the last bit differently.
        EXPECT_NEAR(destination[p * channels + c], std::lround(expected * 8192.0f), 1);
      }
      if (channels == 4) {
        EXPECT_EQ(destination[p * 4 + 3], 1234) << "alpha is not written";
      }
    }
  }
  EXPECT_TRUE(DeleteColorTransform(transform));
}

// Alpha in the destination must keep what was there before the call, neither cleared nor copied
// from the source. So the destination starts with a pattern of its own, unrelated to the source.
TEST(IcmAlpha, FourthByteAndScAlphaSurvive) {
  HTRANSFORM transform = Link({TestProfiles::SRgb(), TestProfiles::WideRgb()});
  ASSERT_NE(transform, nullptr);
  for (BMFORMAT format : {BM_xRGBQUADS, BM_xBGRQUADS}) {
    std::vector<std::uint8_t> source = RandomBytes(kWidth * kHeight * 4, 3);
    std::vector<std::uint8_t> destination(source.size());
    for (std::size_t i = 0; i < destination.size(); ++i) destination[i] = std::uint8_t(i * 7);
    ASSERT_TRUE(TranslateBitmapBits(transform, source.data(), format, kWidth, kHeight, kWidth * 4,
                                    destination.data(), format, kWidth * 4, nullptr, 0));
    // Visits the fourth byte of each pixel: byte 3 must still hold 21 and byte 7 must hold 49.
    for (std::size_t i = 3; i < destination.size(); i += 4) EXPECT_EQ(destination[i], std::uint8_t(i * 7));
  }
  std::vector<float> source(kWidth * kHeight * 4, 0.5f);
  // The source alpha is 0.5 and this one 0.25, so a copied alpha would show. Both are exact as
  // floats, which allows comparing for equality.
  std::vector<float> destination(source.size(), 0.25f);
  ASSERT_TRUE(TranslateBitmapBits(transform, source.data(), BM_32b_scARGB, kWidth, kHeight, kWidth * 16,
                                  destination.data(), BM_32b_scARGB, kWidth * 16, nullptr, 0));
  for (std::size_t i = 3; i < destination.size(); i += 4) EXPECT_EQ(destination[i], 0.25f);
  EXPECT_TRUE(DeleteColorTransform(transform));
}

// The layer holds its own copy of the bytes and its own references.
TEST(IcmLifetime, SourceBytesAndClosedProfilesDoNotMatter) {
  Bytes from = TestProfiles::SRgb();
  Bytes to = TestProfiles::WideRgb();
  const std::vector<std::uint8_t> source = RandomBytes(kWidth * kHeight * 3, 5);
  // Worked out before the profile bytes are wiped below, because lcms reads them here.
  const auto expected = Direct({from, to}, TYPE_BGR_8, TYPE_BGR_8, source.data(), kWidth * kHeight, source.size());

  HPROFILE handles[2] = {Open(from), Open(to)};
  ASSERT_NE(handles[0], nullptr);
  ASSERT_NE(handles[1], nullptr);
  // Wiped after opening but before linking: a layer that had only kept the pointers would now find
  // zeros and fail to link.
  std::fill(from.begin(), from.end(), 0);
  std::fill(to.begin(), to.end(), 0);
  DWORD intent = INTENT_PERCEPTUAL;
  HTRANSFORM transform = CreateMultiProfileTransform(handles, 2, &intent, 1, BEST_MODE, INDEX_DONT_CARE);
  ASSERT_NE(transform, nullptr);
  // Closed before the translation, so the transform has to work without its profile handles.
  EXPECT_TRUE(CloseColorProfile(handles[0]));
  EXPECT_TRUE(CloseColorProfile(handles[1]));
  std::vector<std::uint8_t> destination(source.size());
  ASSERT_TRUE(TranslateBitmapBits(transform, const_cast<std::uint8_t*>(source.data()), BM_RGBTRIPLETS, kWidth,
                                  kHeight, kWidth * 3, destination.data(), BM_RGBTRIPLETS, kWidth * 3, nullptr, 0));
  EXPECT_EQ(destination, expected);
  EXPECT_TRUE(DeleteColorTransform(transform));
}

TEST(IcmChain, DeviceProfileInTheMiddleIsUsedBothWays) {
  const Bytes srgb = TestProfiles::SRgb();
  const Bytes cmyk = TestProfiles::Cmyk();
  // CMYK is the output of the first step and the input of the second, so the layer must use that
  // profile in both directions.
  HTRANSFORM transform = Link({srgb, cmyk, srgb});
  ASSERT_NE(transform, nullptr) << GetLastError();
  // A stride of 0 pads rows of 21 bytes to 24.
  constexpr DWORD padded = 24;
  const std::vector<std::uint8_t> source = RandomBytes(padded * kHeight, 9);
  std::vector<std::uint8_t> destination(source.size(), 0);
  ASSERT_TRUE(TranslateBitmapBits(transform, const_cast<std::uint8_t*>(source.data()), BM_BGRTRIPLETS, kWidth,
                                  kHeight, 0, destination.data(), BM_BGRTRIPLETS, 0, nullptr, 0));
  // For lcms the middle profile is listed twice, once for each direction. The pixel count is 24 *
  // 5 / 3 = 40, so the 3 padding bytes pass as an eighth pixel and the rows start at the same
  // offsets in both results.
  const auto expected = Direct({srgb, cmyk, cmyk, srgb}, TYPE_RGB_8, TYPE_RGB_8, source.data(),
                               padded * kHeight / 3, source.size());
  for (DWORD y = 0; y < kHeight; ++y) {
    // Only the 21 bytes of real pixels are compared, since the reference also converted the
    // padding.
    EXPECT_EQ(0, std::memcmp(&destination[y * padded], &expected[y * padded], kWidth * 3)) << "row " << y;
    EXPECT_EQ(0, destination[y * padded + 21]) << "padding is not written";
  }
  // lcms alone refuses the chain as given.
  cmsHPROFILE direct[3] = {cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size())),
                           cmsOpenProfileFromMem(cmyk.data(), cmsUInt32Number(cmyk.size())),
                           cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()))};
  cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number, const char*) {});
  EXPECT_EQ(cmsCreateMultiprofileTransform(direct, 3, TYPE_RGB_8, TYPE_RGB_8, INTENT_PERCEPTUAL, 0), nullptr);
  for (cmsHPROFILE p : direct) cmsCloseProfile(p);
  EXPECT_TRUE(DeleteColorTransform(transform));
}

// Translates once with the usual limit and again with lowered ones. However the work is split up,
// the result must be the same to the byte.
TEST(IcmBands, LoweredBandLimitGivesTheSameBytes) {
  HTRANSFORM transform = Link({TestProfiles::SRgb(), TestProfiles::WideRgb()});
  ASSERT_NE(transform, nullptr);
  // Pixels take 27 bytes of each source row and 36 of each destination row, so both have 4 spare
  // bytes and a band that starts at the wrong row would show.
  constexpr DWORD width = 9, height = 13, inStride = 31, outStride = 40;
  const std::vector<std::uint8_t> source = RandomBytes(inStride * height, 21);
  // The fill also covers the row padding and the fourth byte of each pixel, so comparing whole
  // buffers notices a stray write there.
  std::vector<std::uint8_t> whole(outStride * height, 0xAB), banded(outStride * height, 0xAB);
  ASSERT_TRUE(TranslateBitmapBits(transform, const_cast<std::uint8_t*>(source.data()), BM_RGBTRIPLETS, width, height,
                                  inStride, whole.data(), BM_xRGBQUADS, outStride, nullptr, 0));
  for (std::uint64_t limit : {std::uint64_t(36), std::uint64_t(100), std::uint64_t(150)}) {
    const std::uint64_t previous = SetIcmBandLimit(limit);
    // Filled again each time, so that results left by the previous limit cannot hide rows that
    // were not written.
    std::fill(banded.begin(), banded.end(), 0xAB);
    // Checked with EXPECT, not ASSERT: an early return here would leave the lowered limit in place
    // for later tests.
    EXPECT_TRUE(TranslateBitmapBits(transform, const_cast<std::uint8_t*>(source.data()), BM_RGBTRIPLETS, width,
                                    height, inStride, banded.data(), BM_xRGBQUADS, outStride, nullptr, 0));
    SetIcmBandLimit(previous);
    EXPECT_EQ(banded, whole) << "limit " << limit;
  }
  EXPECT_TRUE(DeleteColorTransform(transform));
}

TEST(IcmHeader, FieldsInNativeOrder) {
  const Bytes srgb = TestProfiles::SRgb();
  HPROFILE handle = Open(srgb);
  ASSERT_NE(handle, nullptr);
  PROFILEHEADER header{};
  ASSERT_TRUE(GetColorProfileHeader(handle, &header));
  // The file stores these fields most significant byte first, so they must have been turned into
  // native numbers. In each signature the first letter is the high byte: 0x52 is the R of 'RGB '.
  EXPECT_EQ(header.phSize, srgb.size());
  EXPECT_EQ(header.phDataColorSpace, 0x52474220u);  // 'RGB '
  EXPECT_EQ(header.phConnectionSpace, 0x58595A20u);  // 'XYZ '
  EXPECT_EQ(header.phClass, 0x6D6E7472u);  // 'mntr'
  EXPECT_EQ(header.phSignature, 0x61637370u);  // 'acsp'
  EXPECT_TRUE(CloseColorProfile(handle));
}

// ---------- failures: each sets its code, never 0 ----------

struct FailureCase {
  const char* name;
  DWORD expected;
  // Returns true on success and must leave the last error as the failing call set it. The lambdas
  // in the table capture nothing, so they convert to this pointer.
  BOOL (*call)();
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const Bytes& Srgb() {
  static const Bytes bytes = TestProfiles::SRgb();
  return bytes;
}

// The size is passed apart from the bytes so that a case can claim less than there is; it must not
// be larger than the buffer. A handle that does open is closed here.
BOOL OpenBytes(const Bytes& bytes, DWORD size) {
  PROFILE record{PROFILE_MEMBUFFER, const_cast<std::uint8_t*>(bytes.data()), size};
  HPROFILE handle = OpenColorProfileW(&record, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (handle != nullptr) CloseColorProfile(handle);
  return handle != nullptr;
}

BOOL TranslateWith(const std::vector<Bytes>& chain, BMFORMAT in, BMFORMAT out, bool nullSource = false) {
  HTRANSFORM transform = Link(chain);
  // The last error then still comes from the link.
  if (transform == nullptr) return FALSE;
  // Enough for 2 by 2 pixels of the formats used here: four bytes a pixel make two rows of 8
  // bytes.
  std::vector<std::uint8_t> source(64, 1), destination(64, 0);
  SetLastError(0);
  const BOOL ok = TranslateBitmapBits(transform, nullSource ? nullptr : source.data(), in, 2, 2, 0,
                                      destination.data(), out, 0, nullptr, 0);
  // Kept across the delete, which could set a code of its own and hide the one under test.
  const DWORD error = GetLastError();
  DeleteColorTransform(transform);
  SetLastError(error);
  return ok;
}

// Each case breaks one thing, so that its code can have only one cause. Garbage is longer than the
// 128-byte header, so it is not refused for its length; Size100 ends inside the header, and
// CutAfterHeader at 140 ends inside the first tag entry, which runs from 132 to 144.
const FailureCase kFailures[] = {
    {"Garbage", ERROR_INVALID_PROFILE, [] { return OpenBytes(Bytes(300, 0x5A), 300); }},
    {"SizeZero", ERROR_INVALID_PROFILE, [] { return OpenBytes(Srgb(), 0); }},
    {"Size100", ERROR_INVALID_PROFILE, [] { return OpenBytes(Srgb(), 100); }},
    {"CutAfterHeader", ERROR_INVALID_PROFILE, [] { return OpenBytes(Srgb(), 140); }},
    {"NullRecord", ERROR_INVALID_PARAMETER,
     [] { return BOOL(OpenColorProfileW(nullptr, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING) != nullptr); }},
    {"FileNameRecord", ERROR_INVALID_PARAMETER,
     [] {
       // The data and size are those of a good profile, so only the record type can be the reason
       // for the refusal.
       PROFILE record{PROFILE_FILENAME, const_cast<std::uint8_t*>(Srgb().data()), DWORD(Srgb().size())};
       return BOOL(OpenColorProfileW(&record, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING) != nullptr);
     }},
    {"HeaderNullHandle", ERROR_INVALID_HANDLE,
     [] {
       PROFILEHEADER header;
       return GetColorProfileHeader(nullptr, &header);
     }},
    {"HeaderForeignHandle", ERROR_INVALID_HANDLE,
     [] {
       // A valid address that did not come from the layer. It must be refused because the layer
       // does not know it, not only because it is null.
       int notAProfile = 0;
       PROFILEHEADER header;
       return GetColorProfileHeader(&notAProfile, &header);
     }},
    {"CloseNull", ERROR_INVALID_HANDLE, [] { return CloseColorProfile(nullptr); }},
    {"CloseTwice", ERROR_INVALID_HANDLE,
     [] {
       HPROFILE handle = Open(Srgb());
       // This close succeeds; the next one gets the same value, which must no longer count as a
       // handle.
       CloseColorProfile(handle);
       return CloseColorProfile(handle);
     }},
    {"TranslateNullHandle", ERROR_INVALID_HANDLE,
     [] {
       std::uint8_t buffer[16] = {};
       return TranslateBitmapBits(nullptr, buffer, BM_RGBTRIPLETS, 1, 1, 3, buffer, BM_RGBTRIPLETS, 3, nullptr, 0);
     }},
    {"DeleteNull", ERROR_INVALID_HANDLE, [] { return DeleteColorTransform(nullptr); }},
    {"TransformNullProfile", ERROR_INVALID_HANDLE,
     [] {
       HPROFILE handles[2] = {nullptr, nullptr};
       DWORD intent = 0;
       return BOOL(CreateMultiProfileTransform(handles, 2, &intent, 1, BEST_MODE, 0) != nullptr);
     }},
    {"TransformBadIntent", ERROR_INVALID_PARAMETER,
     [] {
       HPROFILE handles[2] = {Open(Srgb()), Open(Srgb())};
       // ICC intents run from 0 to 3, so this is the first value past them. Both profiles are
       // good.
       DWORD intent = 4;
       HTRANSFORM t = CreateMultiProfileTransform(handles, 2, &intent, 1, BEST_MODE, 0);
       // Saved because the two closes run between the failing call and the check.
       const DWORD error = GetLastError();
       CloseColorProfile(handles[0]);
       CloseColorProfile(handles[1]);
       SetLastError(error);
       return BOOL(t != nullptr);
     }},
    {"ChainNotLinkable", ERROR_INVALID_TRANSFORM,
     [] { return BOOL(Link({TestProfiles::SRgb(), TestProfiles::SixColor()}) != nullptr); }},
    {"UnknownFormat", ERROR_INVALID_PARAMETER,
     [] { return TranslateWith({Srgb(), Srgb()}, BMFORMAT(0x0001), BM_RGBTRIPLETS); }},
    {"NullBuffer", ERROR_INVALID_PARAMETER,
     [] { return TranslateWith({Srgb(), Srgb()}, BM_RGBTRIPLETS, BM_RGBTRIPLETS, true); }},
    {"SourceChannelMismatch", ERROR_COLORSPACE_MISMATCH,
     [] { return TranslateWith({Srgb(), Srgb()}, BM_KYMCQUADS, BM_RGBTRIPLETS); }},
    {"DestinationChannelMismatch", ERROR_COLORSPACE_MISMATCH,
     [] { return TranslateWith({Srgb(), TestProfiles::Cmyk()}, BM_RGBTRIPLETS, BM_RGBTRIPLETS); }},
    {"GrayIntoRgbChain", ERROR_COLORSPACE_MISMATCH,
     [] { return TranslateWith({Srgb(), Srgb()}, BM_GRAY, BM_RGBTRIPLETS); }},
};

class IcmFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(IcmFailures, FailWithTheirCode) {
  const FailureCase& c = GetParam();
  // Cleared first, so the code found afterwards was set by this case and not left by an earlier
  // one.
  SetLastError(0);
  EXPECT_FALSE(c.call());
  EXPECT_EQ(GetLastError(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Icm, IcmFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Output is captured before the bad input is used and collected after the last call. Bytes that do
// not open and a chain that does not link must be reported by code only, with nothing written to
// either stream.
TEST(IcmQuiet, BadBytesPrintNothing) {
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  Bytes broken = Srgb();
  broken.resize(200);
  EXPECT_FALSE(OpenBytes(broken, DWORD(broken.size())));
  EXPECT_FALSE(OpenBytes(Bytes(4096, 0xFF), 4096));
  // Both profiles open here, so this reaches a failure while linking, where the two calls above
  // fail while opening.
  EXPECT_EQ(Link({Srgb(), TestProfiles::SixColor()}), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// ---------- the replaceable table ----------

struct Recorded {
  int opens = 0;
  DWORD lastSize = 0;
};
// Global because the replacement function is a plain function pointer and cannot capture a local
// variable.
Recorded g_recorded;

TEST(IcmTable, InstalledTableReceivesCallsAndIsRestored) {
  // Starts as a copy of the lcms table, so the entries that are not replaced keep working while it
  // is installed.
  IcmFunctionTable fake = *GetLcmsIcmFunctionTable();
  fake.OpenColorProfileW = [](PROFILE* record, DWORD, DWORD, DWORD) -> HPROFILE {
    ++g_recorded.opens;
    g_recorded.lastSize = record->cbDataSize;
    // Sets a code as the real function does on failure, since callers expect one with a null
    // handle.
    SetLastError(ERROR_INVALID_PROFILE);
    return nullptr;
  };
  // Reset here so that the counts are also right when the test is repeated in one process.
  g_recorded = {};
  // The layer is given the address of a local variable, so the old table must be back before this
  // test returns.
  const IcmFunctionTable* previous = SetIcmFunctionTable(&fake);
  EXPECT_EQ(previous, GetLcmsIcmFunctionTable());
  EXPECT_FALSE(OpenBytes(Srgb(), DWORD(Srgb().size())));
  EXPECT_EQ(g_recorded.opens, 1);
  EXPECT_EQ(g_recorded.lastSize, Srgb().size());
  // Installing returns the table it replaces, which shows that the fake was still in place until
  // now.
  EXPECT_EQ(SetIcmFunctionTable(previous), &fake);
  EXPECT_TRUE(OpenBytes(Srgb(), DWORD(Srgb().size())));
  // Still 1: the open just before went to the restored table and not through the fake.
  EXPECT_EQ(g_recorded.opens, 1);
}

}  // namespace
