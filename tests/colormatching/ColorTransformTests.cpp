/*
 * Tests colour transforms in two ways. One group installs a FakeIcm and inspects what reaches the
 * colour system: pixel formats, strides, caller or staging buffers, and the HRESULT of refused
 * calls. The other group uses TestProfiles and checks the resulting pixels, in one test against
 * lcms working in doubles. Both groups get their transform from MakeTransform; where a FakeIcm is
 * used it is declared first, so that it is in place before any profile is opened and is destroyed
 * after the transform. WriteColour and ReadColour carry colours between doubles and the pixel
 * layouts under test.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "FakeIcm.h"
#include "IBitmapConverter.h"
#include "IColorMatchingFactory.h"
#include "TestProfiles.h"
#include "atl/CComPtr.h"
#include "osversion/OsVersion.h"

using namespace Korv;

namespace {

using C = EChannelType;
using A = EAlphaMode;
using M = EColorModel;

// The initialiser is positional, so the arguments must stay in the member order of SPixelFormat.
// The second argument counts bytes per channel, not per pixel.
constexpr SPixelFormat F(std::uint64_t channels, std::uint64_t bytes, C type, A alpha, std::uint64_t alphaIndex,
                         M model) {
  return SPixelFormat{channels, bytes, type, alpha, alphaIndex, model, 0};
}

// For formats without alpha the alpha index is just a 0 placeholder. kAlphaOnly also has index 0,
// but there it is real: its single channel is the alpha.
const SPixelFormat kBGR24 = F(3, 1, C::UInt8, A::None, 0, M::BGR);
const SPixelFormat kRGB24 = F(3, 1, C::UInt8, A::None, 0, M::RGB);
const SPixelFormat kRGBA8 = F(4, 1, C::UInt8, A::Straight, 3, M::RGB);
const SPixelFormat kRGBA8Pre = F(4, 1, C::UInt8, A::Premultiplied, 3, M::RGB);
const SPixelFormat kRGBA64Pre = F(4, 2, C::UInt16, A::Premultiplied, 3, M::RGB);
const SPixelFormat kGray8 = F(1, 1, C::UInt8, A::None, 0, M::Gray);
const SPixelFormat kCMYK32 = F(4, 1, C::UInt8, A::None, 0, M::CMYK);
const SPixelFormat kN3 = F(3, 1, C::UInt8, A::None, 0, M::NChannel);
const SPixelFormat kN2 = F(2, 1, C::UInt8, A::None, 0, M::NChannel);
const SPixelFormat kN9 = F(9, 1, C::UInt8, A::None, 0, M::NChannel);
const SPixelFormat kAlphaOnly = F(1, 1, C::UInt8, A::Straight, 0, M::AlphaOnly);
const SPixelFormat kFloatRGBA = F(4, 4, C::Float, A::Straight, 3, M::RGB);
const SPixelFormat kFloatRGBAPre = F(4, 4, C::Float, A::Premultiplied, 3, M::RGB);
const SPixelFormat kFloatRGB = F(3, 4, C::Float, A::None, 0, M::RGB);
const SPixelFormat kFloatGray = F(1, 4, C::Float, A::None, 0, M::Gray);
const SPixelFormat kRGB48 = F(3, 2, C::UInt16, A::None, 0, M::RGB);
const SPixelFormat kBGR48 = F(3, 2, C::UInt16, A::None, 0, M::BGR);
const SPixelFormat kFixedRGB = F(3, 2, C::Fixed2_13, A::None, 0, M::RGB);

// The product is not checked for overflow, which is fine for the small formats above. The overflow
// test builds its huge format separately and never passes it here.
std::uint64_t PixelBytes(const SPixelFormat& f) { return f.ChannelCount * f.BytesPerChannel; }

// Bytes of one pixel of the staging layout behind a colour-system format.
std::uint64_t StagedPixelBytes(BMFORMAT format) {
  // A format not listed yields 0, so a staged case that uses it fails its stride check until its
  // size is added here.
  switch (format) {
    case BM_GRAY: return 1;
    case BM_RGBTRIPLETS:
    case BM_BGRTRIPLETS: return 3;
    case BM_xRGBQUADS:
    case BM_xBGRQUADS:
    case BM_KYMCQUADS: return 4;
    case BM_16b_RGB: return 6;
    case BM_32b_scRGB: return 12;
    case BM_32b_scARGB: return 16;
    default: return 0;
  }
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
// void. After a failure the function runs on and may return a null transform, which is why many
// callers assert on the result.
CComPtr<IColorTransform> MakeTransform(const std::vector<std::vector<std::uint8_t>>& sources,
                                       const std::vector<std::uint8_t>& destination,
                                       EColorMatchingIntent intent = EColorMatchingIntent::Perceptual) {
  CComPtr<IColorMatchingFactory> factory;
  EXPECT_EQ(CreateColorMatchingFactory(&factory), S_OK);
  // held owns the profile references while list only borrows the raw pointers, so held has to live
  // until CreateTransform returns. Growth of held may move the smart pointers, but not the COM
  // objects that list points to.
  std::vector<CComPtr<IColorProfile>> held;
  std::vector<IUnknown*> list;
  for (const auto& bytes : sources) {
    held.emplace_back();
    EXPECT_EQ(factory->CreateProfile(bytes.data(), bytes.size(), &held.back()), S_OK);
    list.push_back(held.back());
  }
  CComPtr<IColorProfile> target;
  EXPECT_EQ(factory->CreateProfile(destination.data(), destination.size(), &target), S_OK);
  CComPtr<IColorTransform> transform;
  EXPECT_EQ(factory->CreateTransform(list.data(), list.size(), target, intent, &transform), S_OK);
  return transform;
}

// ---------- what reaches the colour system (recording stand-in) ----------

struct LayoutCase {
  // One row of the layout table. When called is false the test stops after the HRESULT and the
  // call count, so the formats and staging flags of such a row are placeholders.
  const char* name;
  const char* sourceSpace;
  SPixelFormat source, destination;
  bool preVista;
  HRESULT expected;
  bool called;
  BMFORMAT sourceFormat, destinationFormat;
  bool sourceStaged, destinationStaged;
};

// Makes gtest print the case name in its messages instead of a dump of the struct's bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// The padding keeps the caller's stride apart from a packed one: a BGR24 row is 3 x 3 + 4 = 13
// bytes for the caller but 9 when staged, so the stride check can tell the two buffers apart.
constexpr DWORD kW = 3, kH = 2, kPad = 4;

class ColorTransformLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Runs one 3 x 2 transform per table row and compares the single recorded Translate call with the
// row. The fake writes no pixels, so only the call's arguments are checked, not colours.
TEST_P(ColorTransformLayouts, FormatsStridesAndStaging) {
  const LayoutCase& c = GetParam();
  FakeIcm fake;
  // The version override covers only the creation of the factory and transform. It is lifted
  // before Transform runs, so the pre-Vista results must come from what was picked up during
  // creation. Resetting it before the ASSERT also keeps a failed creation from leaking the
  // override into later tests.
  if (c.preVista) OsVersionOverride(5, 1, 2600);
  CComPtr<IColorTransform> transform = MakeTransform({FakeProfileBytes(c.sourceSpace)}, FakeProfileBytes("RGB "));
  if (c.preVista) OsVersionOverrideReset();
  ASSERT_NE(transform, nullptr);
  const std::uint64_t sourceStride = PixelBytes(c.source) * kW + kPad;
  const std::uint64_t destinationStride = PixelBytes(c.destination) * kW + kPad;
  std::vector<std::uint8_t> source(sourceStride * kH, 0x40), destination(destinationStride * kH, 0);
  const HRESULT hr = transform->Transform(source.data(), source.size(), sourceStride, &c.source, SBitmapSize{kW, kH},
                                          destination.data(), destination.size(), destinationStride, &c.destination);
  EXPECT_EQ(hr, c.expected) << c.name;
  // This has to be an ASSERT: translations[0] is read below and must exist. It also catches a
  // match split into several calls.
  ASSERT_EQ(fake.translations.size(), c.called ? 1u : 0u);
  if (!c.called) return;
  const auto& t = fake.translations[0];
  EXPECT_EQ(t.sourceFormat, c.sourceFormat);
  EXPECT_EQ(t.destinationFormat, c.destinationFormat);
  EXPECT_EQ(t.width, kW);
  EXPECT_EQ(t.height, kH);
  // A staged side must show a different pointer and a tightly packed stride. For
  // Gray8WithRgbProfile the caller's stride is 1 x 3 + 4 = 7, while the staged BM_RGBTRIPLETS row
  // is 3 x 3 = 9.
  if (c.sourceStaged) {
    EXPECT_NE(t.sourceBits, source.data());
    EXPECT_EQ(t.sourceStride, StagedPixelBytes(c.sourceFormat) * kW);
  } else {
    EXPECT_EQ(t.sourceBits, source.data());
    EXPECT_EQ(t.sourceStride, sourceStride);
  }
  // PreVistaFloatDestination is the one row with a staged destination: the colour system is handed
  // 16-bit RGB rows of 6 x 3 = 18 bytes, while the caller's float rows are 12 x 3 + 4 = 40.
  if (c.destinationStaged) {
    EXPECT_NE(t.destinationBits, destination.data());
    EXPECT_EQ(t.destinationStride, StagedPixelBytes(c.destinationFormat) * kW);
  } else {
    EXPECT_EQ(t.destinationBits, destination.data());
    EXPECT_EQ(t.destinationStride, destinationStride);
  }
}

// After the two pixel formats each row gives preVista, the expected HRESULT, whether the colour
// system is called, its two formats, and the staging flags for source and destination. The
// BMFORMAT names run opposite to the byte order in memory, so kBGR24 pairs with BM_RGBTRIPLETS and
// kRGB24 with BM_BGRTRIPLETS; this is not a mix-up. A refused row passes BMFORMAT(0) because its
// formats are not compared.
const LayoutCase kLayouts[] = {
    {"Bgr24Unstaged", "RGB ", kBGR24, kBGR24, false, S_OK, true, BM_RGBTRIPLETS, BM_RGBTRIPLETS, false, false},
    {"Rgb24Unstaged", "RGB ", kRGB24, kRGB24, false, S_OK, true, BM_BGRTRIPLETS, BM_BGRTRIPLETS, false, false},
    // Premultiplied pixels are divided by their alpha into a straight copy of
    // their layout before matching; the colour system writes straight pixels
    // into the caller's destination, which are then multiplied by the alpha.
    {"PremultipliedRgba8", "RGB ", kRGBA8Pre, kRGBA8Pre, false, S_OK, true, BM_xBGRQUADS, BM_xBGRQUADS, true, false},
    {"PremultipliedFloatRgba", "RGB ", kFloatRGBAPre, kFloatRGBAPre, false, S_OK, true, BM_32b_scARGB, BM_32b_scARGB,
     true, false},
    {"StraightToPremultipliedRgba8", "RGB ", kRGBA8, kRGBA8Pre, false, S_OK, true, BM_xBGRQUADS, BM_xBGRQUADS, false,
     false},
    {"Gray8WithRgbProfile", "RGB ", kGray8, kBGR24, false, S_OK, true, BM_RGBTRIPLETS, BM_RGBTRIPLETS, true, false},
    {"Rgb24WithGrayProfile", "GRAY", kRGB24, kGray8, false, S_OK, true, BM_GRAY, BM_GRAY, true, false},
    {"CmykProfile", "CMYK", kCMYK32, kBGR24, false, S_OK, true, BM_KYMCQUADS, BM_RGBTRIPLETS, false, false},
    {"NChannel3", "RGB ", kN3, kBGR24, false, S_OK, true, BM_BGRTRIPLETS, BM_RGBTRIPLETS, true, false},
    {"FloatRgbaStraight", "RGB ", kFloatRGBA, kFloatRGBA, false, S_OK, true, BM_32b_scARGB, BM_32b_scARGB, false,
     false},
    {"FloatGrayWithRgbProfile", "RGB ", kFloatGray, kFloatRGB, false, S_OK, true, BM_32b_scRGB, BM_32b_scRGB, true,
     false},
    {"PreVistaFloatSource", "RGB ", kFloatRGB, kBGR24, true, E_NOTIMPL, false, BMFORMAT(0), BMFORMAT(0), false, false},
    {"PreVistaFloatDestination", "RGB ", kBGR24, kFloatRGB, true, S_OK, true, BM_RGBTRIPLETS, BM_16b_RGB, false, true},
    {"Profile2CLR", "2CLR", kBGR24, kBGR24, false, E_NOTIMPL, false, BMFORMAT(0), BMFORMAT(0), false, false},
    {"Profile9CLR", "9CLR", kBGR24, kBGR24, false, E_NOTIMPL, false, BMFORMAT(0), BMFORMAT(0), false, false},
    {"ProfileFCLR", "FCLR", kBGR24, kBGR24, false, E_NOTIMPL, false, BMFORMAT(0), BMFORMAT(0), false, false},
    {"ProfileUnknown", "ABCD", kBGR24, kBGR24, false, E_INVALIDARG, false, BMFORMAT(0), BMFORMAT(0), false, false},
    {"NChannel2", "RGB ", kN2, kBGR24, false, E_NOTIMPL, false, BMFORMAT(0), BMFORMAT(0), false, false},
    {"NChannel9", "RGB ", kN9, kBGR24, false, E_NOTIMPL, false, BMFORMAT(0), BMFORMAT(0), false, false},
    {"AlphaOnly", "RGB ", kAlphaOnly, kBGR24, false, E_INVALIDARG, false, BMFORMAT(0), BMFORMAT(0), false, false},
    {"AlphaOnlyDestination", "RGB ", kBGR24, kAlphaOnly, false, E_INVALIDARG, false, BMFORMAT(0), BMFORMAT(0), false,
     false},
};

// The case name becomes part of the test name, so it must be unique in the table and use only
// characters gtest accepts there.
INSTANTIATE_TEST_SUITE_P(ColorTransform, ColorTransformLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty width or height has to win over the other checks: the 2CLR source gives E_NOTIMPL for a
// real bitmap, and the zero sizes and strides could not hold one pixel, yet S_OK is expected.
TEST(ColorTransform, EmptySizeTouchesNothing) {
  FakeIcm fake;
  // Even a source space that would be refused.
  CComPtr<IColorTransform> transform = MakeTransform({FakeProfileBytes("2CLR")}, FakeProfileBytes("RGB "));
  std::uint8_t source[4] = {1, 2, 3, 4}, destination[4] = {5, 6, 7, 8};
  for (SBitmapSize size : {SBitmapSize{0, 5}, SBitmapSize{5, 0}}) {
    EXPECT_EQ(transform->Transform(source, 0, 0, &kBGR24, size, destination, 0, 0, &kBGR24), S_OK);
  }
  EXPECT_TRUE(fake.translations.empty());
  // The buffer started at 5, so this shows that the empty calls left it alone.
  EXPECT_EQ(destination[0], 5);
}

// Each call breaks one argument of an otherwise valid one-pixel transform, so the HRESULT can be
// traced to that argument.
TEST(ColorTransform, ArgumentTests) {
  FakeIcm fake;
  CComPtr<IColorTransform> transform = MakeTransform({FakeProfileBytes("RGB ")}, FakeProfileBytes("RGB "));
  std::uint8_t source[12] = {}, destination[12] = {};
  const SBitmapSize one{1, 1};
  EXPECT_EQ(transform->Transform(nullptr, 12, 3, &kBGR24, one, destination, 12, 3, &kBGR24), E_POINTER);
  EXPECT_EQ(transform->Transform(source, 12, 3, nullptr, one, destination, 12, 3, &kBGR24), E_POINTER);
  EXPECT_EQ(transform->Transform(source, 12, 3, &kBGR24, one, nullptr, 12, 3, &kBGR24), E_POINTER);
  EXPECT_EQ(transform->Transform(source, 12, 3, &kBGR24, one, destination, 12, 3, nullptr), E_POINTER);
  // 0x100000000 is the first value that no longer fits the 32-bit stride the colour system takes.
  // With one row of 3 bytes the 12-byte buffer is still large enough, so only the width of the
  // stride is at fault.
  EXPECT_EQ(transform->Transform(source, 12, 3, &kBGR24, one, destination, 12, 0x100000000ull, &kBGR24),
            HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
  EXPECT_EQ(transform->Transform(source, 12, 0x100000000ull, &kBGR24, one, destination, 12, 3, &kBGR24),
            HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
  // A colour-system failure with no last error is still a failure.
  fake.failTranslate = true;
  // HRESULT_FROM_WIN32(0) is S_OK, so converting the last error without a check would report this
  // failed call as a success.
  fake.failError = 0;
  EXPECT_EQ(transform->Transform(source, 12, 3, &kBGR24, one, destination, 12, 3, &kBGR24), E_FAIL);
  void* out = nullptr;
  // A successful QueryInterface adds a reference, which is released at once so that the transform
  // is not leaked.
  EXPECT_EQ(transform->QueryInterface(IID_IColorTransform, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(transform->QueryInterface(IID_IColorProfile, &out), E_NOINTERFACE);
}

// The sizes passed here are far larger than the 16-byte arrays behind them. That works only
// because each call has to be refused before any pixel is touched.
TEST(ColorTransform, StagingSizeOverflowIsRefusedBeforeAllocation) {
  FakeIcm fake;
  CComPtr<IColorTransform> transform = MakeTransform({FakeProfileBytes("RGB ")}, FakeProfileBytes("RGB "));
  std::uint8_t source[16] = {}, destination[16] = {};
  // A destination row that does not fit its stride.
  const SBitmapSize wide{0x80000000u, 1};
  // The gray source row of 0x80000000 bytes fits its stride exactly. The destination needs 3 x
  // 0x80000000 = 0x180000000 bytes a row, more than its stride of 0xFFFFFFFF, so the destination
  // alone causes the refusal.
  EXPECT_EQ(transform->Transform(source, 0x80000000ull, 0x80000000ull, &kGray8, wide, destination, 0x180000000ull,
                                 0xFFFFFFFFull, &kBGR24),
            STRSAFE_E_INSUFFICIENT_BUFFER);
  // Gray expands to three bytes a pixel: 3 x (2^31 - 1) does not fit a 32-bit staging stride.
  const SPixelFormat gray16 = F(1, 2, C::UInt16, A::None, 0, M::Gray);
  // Both caller buffers are valid: the source row takes 0x7FFFFFFF of 0x80000000 bytes, and the
  // 16-bit gray destination takes 2 x 0x7FFFFFFF = 0xFFFFFFFE, exactly its stride. Only the staged
  // row, 0x17FFFFFFD bytes, is too large.
  EXPECT_EQ(transform->Transform(source, 0x80000000ull, 0x80000000ull, &kGray8, SBitmapSize{0x7FFFFFFFu, 1},
                                 destination, 0xFFFFFFFFull, 0xFFFFFFFEull, &gray16),
            HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
  // A pixel size that does not fit 64 bits.
  const SPixelFormat huge = F(0x4000000000000000ull, 4, C::UInt8, A::None, 0, M::CMYK);
  // 2^62 channels of 4 bytes make 2^64, which wraps to 0. Without an overflow check a zero-byte
  // pixel would seem to fit any stride.
  EXPECT_EQ(transform->Transform(source, 16, 3, &kBGR24, SBitmapSize{1, 1}, destination, 16, 16, &huge),
            HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
  EXPECT_TRUE(fake.translations.empty());
}

// ---------- with lcms ----------

struct BufferFault {
  // Picks one of four faults: sourceSide chooses the buffer and strideShort chooses which of its
  // two numbers is too small.
  const char* name;
  bool sourceSide;
  bool strideShort;  // else the size is one byte short
};

void PrintTo(const BufferFault& c, std::ostream* os) { *os << c.name; }

class ColorTransformBufferFaults : public ::testing::TestWithParam<BufferFault> {};

// First makes one stated size or stride too small and expects an untouched destination, then
// repeats the transform with sizes that just suffice, which shows that the check is not too strict
// either.
TEST_P(ColorTransformBufferFaults, NothingReadOrWritten) {
  const BufferFault& c = GetParam();
  CComPtr<IColorTransform> transform = MakeTransform({TestProfiles::SRgb()}, TestProfiles::WideRgb());
  ASSERT_NE(transform, nullptr);
  constexpr std::uint64_t width = 4, height = 3, guard = 16;
  const std::uint64_t stride = width * 3;
  std::uint64_t sourceStride = stride, destinationStride = stride;
  std::uint64_t sourceSize = stride * height, destinationSize = stride * height;
  // The references let one piece of code damage either side while the other side keeps its valid
  // values.
  std::uint64_t& stridesSide = c.sourceSide ? sourceStride : destinationStride;
  std::uint64_t& sizesSide = c.sourceSide ? sourceSize : destinationSize;
  if (c.strideShort) {
    // The stride drops from 12 to 9, one pixel less than the row needs. The stated size stays at
    // 36, so the stride check has to catch it.
    stridesSide -= 3;
  } else {
    // 35 bytes is one short of the 3 x 12 = 36 that three rows need.
    sizesSide -= 1;
  }
  // Only the stated numbers are short; the vectors stay full length, so a stray access stays
  // inside them and a stray write shows up as a changed 0xEE. The 16 guard bytes also make room
  // for the padded source of the second call, 2 x 14 + 12 = 40 of 52 bytes.
  std::vector<std::uint8_t> source(stride * height + guard, 0x77), destination(stride * height + guard, 0xEE);
  EXPECT_EQ(transform->Transform(source.data(), sourceSize, sourceStride, &kBGR24, SBitmapSize{4, 3},
                                 destination.data(), destinationSize, destinationStride, &kBGR24),
            STRSAFE_E_INSUFFICIENT_BUFFER);
  for (std::uint8_t b : destination) ASSERT_EQ(b, 0xEE);
  // The exact sizes work, the last row without its padding included.
  EXPECT_EQ(transform->Transform(source.data(), (height - 1) * (stride + 2) + stride, stride + 2, &kBGR24,
                                 SBitmapSize{4, 3}, destination.data(), stride * height, stride, &kBGR24),
            S_OK);
  // Bytes 36 to 51 lie past the stated destination size and must still hold the fill value after a
  // successful transform.
  for (std::uint64_t i = stride * height; i < destination.size(); ++i) ASSERT_EQ(destination[i], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(ColorTransform, ColorTransformBufferFaults,
                         ::testing::Values(BufferFault{"SourceSizeShort", true, false},
                                           BufferFault{"SourceStrideShort", true, true},
                                           BufferFault{"DestinationSizeShort", false, false},
                                           BufferFault{"DestinationStrideShort", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColorTransform, CmykDestinationWithThreeChannelsIsRefused) {
  CComPtr<IColorTransform> transform = MakeTransform({TestProfiles::SRgb()}, TestProfiles::Cmyk());
  ASSERT_NE(transform, nullptr);
  // The destination has 8 bytes beyond the 12 it declares. CMYK output for four pixels would take
  // 16 bytes, so an overrun would land in that slack and change the 0x5C fill.
  std::vector<std::uint8_t> source(2 * 2 * 3, 0x80), destination(2 * 2 * 3 + 8, 0x5C);
  EXPECT_EQ(transform->Transform(source.data(), 12, 6, &kBGR24, SBitmapSize{2, 2}, destination.data(), 12, 6,
                                 &kBGR24),
            HRESULT(0x800707E5));
  for (std::uint8_t b : destination) ASSERT_EQ(b, 0x5C);
  // Four channels are accepted.
  std::vector<std::uint8_t> cmyk(16, 0);
  EXPECT_EQ(transform->Transform(source.data(), 12, 6, &kBGR24, SBitmapSize{2, 2}, cmyk.data(), 16, 8, &kCMYK32),
            S_OK);
}

// One colour in many layouts gives the same matched colour.
struct ColourCase {
  const char* name;
  SPixelFormat format;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ColorTransformLayoutsAgree : public ::testing::TestWithParam<ColourCase> {};

// Encodes one pixel. The fourth channel is taken as alpha whatever AlphaIndex says, and rgb has
// three entries, so the format may have at most four channels.
void WriteColour(const SPixelFormat& f, const double rgb[3], double alpha, std::uint8_t* pixel) {
  const bool bgr = f.ColorModel == M::BGR;
  for (std::uint64_t c = 0; c < f.ChannelCount; ++c) {
    // For BGR the index is mirrored, so channel 0 takes rgb[2], the blue value.
    double v = c == 3 ? alpha : rgb[bgr ? 2 - c : c];
    // Alpha itself is left out of the multiplication. With red 0.8 and alpha 0.6 the stored value
    // is 0.48, which in 8 bits is 122.4, rounded to 122.
    if (c < 3 && f.AlphaMode == A::Premultiplied) v *= alpha;
    switch (f.DataType) {
      case C::UInt8: pixel[c] = std::uint8_t(std::lround(v * 255)); break;
      case C::UInt16: {
        const std::uint16_t w = std::uint16_t(std::lround(v * 65535));
        // Copied with memcpy because pixel is a plain byte pointer with no promised alignment for
        // wider types.
        std::memcpy(pixel + 2 * c, &w, 2);
        break;
      }
      case C::Float: {
        const float x = float(v);
        std::memcpy(pixel + 4 * c, &x, 4);
        break;
      }
      case C::Fixed2_13: {
        // In this format 1.0 is stored as 8192, so 0.8 becomes 6553.6 and is rounded to 6554.
        const std::int16_t s = std::int16_t(std::lround(v * 8192));
        std::memcpy(pixel + 2 * c, &s, 2);
        break;
      }
      default: break;
    }
  }
}

// Reverses WriteColour and returns straight RGB, so that results from all layouts can be compared
// with one expected colour.
void ReadColour(const SPixelFormat& f, const std::uint8_t* pixel, double rgb[3], double* alpha) {
  const bool bgr = f.ColorModel == M::BGR;
  // The last entry starts at 1, so a three-channel format reads as opaque.
  double values[4] = {0, 0, 0, 1};
  for (std::uint64_t c = 0; c < f.ChannelCount; ++c) {
    switch (f.DataType) {
      case C::UInt8: values[c] = pixel[c] / 255.0; break;
      case C::UInt16: {
        std::uint16_t w;
        std::memcpy(&w, pixel + 2 * c, 2);
        values[c] = w / 65535.0;
        break;
      }
      case C::Float: {
        float x;
        std::memcpy(&x, pixel + 4 * c, 4);
        values[c] = x;
        break;
      }
      case C::Fixed2_13: {
        std::int16_t s;
        std::memcpy(&s, pixel + 2 * c, 2);
        values[c] = s / 8192.0;
        break;
      }
      default: break;
    }
  }
  *alpha = values[3];
  // Runs after all channels are decoded, because alpha comes last in the pixel but is needed to
  // divide the colours.
  for (int c = 0; c < 3; ++c) {
    rgb[c] = values[bgr ? 2 - c : c];
    // With zero alpha the stored values are returned undivided, which avoids a division by zero.
    if (f.AlphaMode == A::Premultiplied && *alpha > 0) rgb[c] /= *alpha;
  }
}

TEST_P(ColorTransformLayoutsAgree, SameMatchedColour) {
  const ColourCase& c = GetParam();
  const auto srgb = TestProfiles::SRgb();
  const auto wide = TestProfiles::WideRgb();
  CComPtr<IColorTransform> transform = MakeTransform({srgb}, wide);
  ASSERT_NE(transform, nullptr);
  // The three values differ, so a swap of red and blue shows up in the result.
  const double colour[3] = {0.8, 0.4, 0.2};
  // The reference: lcms in doubles.
  cmsHPROFILE from = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
  cmsHPROFILE to = cmsOpenProfileFromMem(wide.data(), cmsUInt32Number(wide.size()));
  // The intent has to match MakeTransform's default, Perceptual, or the two results would not be
  // comparable.
  cmsHTRANSFORM reference = cmsCreateTransform(from, TYPE_RGB_DBL, to, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
  double expected[3];
  cmsDoTransform(reference, colour, expected, 1);
  cmsDeleteTransform(reference);
  cmsCloseProfile(from);
  cmsCloseProfile(to);

  const std::uint64_t pixel = PixelBytes(c.format);
  std::vector<std::uint8_t> source(pixel), destination(pixel, 0);
  // Alpha 0.6 is exactly 153 in 8 bits, so storing it adds no rounding error. Formats without
  // alpha ignore the argument.
  WriteColour(c.format, colour, 0.6, source.data());
  ASSERT_EQ(transform->Transform(source.data(), pixel, pixel, &c.format, SBitmapSize{1, 1}, destination.data(),
                                 pixel, pixel, &c.format),
            S_OK);
  double got[3], alpha = 0;
  ReadColour(c.format, destination.data(), got, &alpha);
  // 8-bit: rounding of the source, of the colour system's output and, for
  // premultiplied pixels, of the division and multiplication by alpha 153/255.
  // Over 2000 colours at this alpha the worst straight-domain error of that
  // chain, simulated with lcms's 8-bit transform, is 2.18/255; matching the
  // premultiplied values themselves is off by 5.1/255 in the blue channel here.
  const double tolerance = c.format.DataType == C::UInt8 ? 2.5 / 255 : 1.0 / 255;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << c.name << " channel " << i;
  // Formats without alpha are skipped because ReadColour reports 1 for them, not the 0.6 passed
  // in.
  if (c.format.AlphaMode != A::None) {
    EXPECT_NEAR(alpha, 0.6, 1.0 / 255);
  }
}

// The cases all have three or four channels, as WriteColour and ReadColour need.
INSTANTIATE_TEST_SUITE_P(ColorTransform, ColorTransformLayoutsAgree,
                         ::testing::Values(ColourCase{"RGB24", kRGB24}, ColourCase{"BGR24", kBGR24},
                                           ColourCase{"RGBA8", kRGBA8}, ColourCase{"RGBA8Premultiplied", kRGBA8Pre},
                                           ColourCase{"RGBA64Premultiplied", kRGBA64Pre},
                                           ColourCase{"RGB48", kRGB48}, ColourCase{"BGR48", kBGR48},
                                           ColourCase{"Float", kFloatRGB}, ColourCase{"FloatRGBA", kFloatRGBA},
                                           ColourCase{"FloatRGBAPremultiplied", kFloatRGBAPre},
                                           ColourCase{"Fixed2_13", kFixedRGB}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColorTransform, OpaqueDestinationAlphaWithoutSourceAlpha) {
  CComPtr<IColorTransform> transform = MakeTransform({TestProfiles::SRgb()}, TestProfiles::SRgb());
  // Alpha starts at 7, so the 255 checked below must have been written by the transform.
  std::uint8_t source[3] = {10, 20, 30}, destination[4] = {0, 0, 0, 7};
  ASSERT_EQ(transform->Transform(source, 3, 3, &kRGB24, SBitmapSize{1, 1}, destination, 4, 4, &kRGBA8), S_OK);
  EXPECT_EQ(destination[3], 255);
}

// Premultiplied pixels are matched as colours: the result is the straight
// match times alpha, never the match of the premultiplied values (which, through
// the sRGB curve, differs by several percent). Float keeps quantisation out of it.
TEST(ColorTransform, PremultipliedMatchesStraightTimesAlpha) {
  CComPtr<IColorTransform> transform = MakeTransform({TestProfiles::SRgb()}, TestProfiles::WideRgb());
  ASSERT_NE(transform, nullptr);
  // Includes white, near-black channels and an alpha as low as 0.05, where mistakes in dividing or
  // multiplying by alpha grow large.
  const float colours[][3] = {{0.8f, 0.4f, 0.2f}, {0.1f, 0.9f, 0.5f}, {0.05f, 0.02f, 0.7f}, {1.0f, 1.0f, 1.0f}};
  const float alphas[] = {1.0f, 0.75f, 0.6f, 0.25f, 0.05f};
  // Four colours times five alphas give 20 pixels, all placed in one row.
  constexpr std::uint64_t count = std::size(colours) * std::size(alphas);
  std::vector<float> straight, premultiplied;
  for (const auto& colour : colours) {
    for (float alpha : alphas) {
      // Both lists are filled in the same order, so pixel p is the same colour and alpha in each.
      straight.insert(straight.end(), {colour[0], colour[1], colour[2], alpha});
      premultiplied.insert(premultiplied.end(), {colour[0] * alpha, colour[1] * alpha, colour[2] * alpha, alpha});
    }
  }
  // Four floats take 16 bytes, so the row is 320 bytes. With a single row this number serves as
  // both size and stride.
  const std::uint64_t bytes = count * 16;
  auto run = [&](const std::vector<float>& in, const SPixelFormat& from, const SPixelFormat& to) {
    // No valid result is near -7, so a float the transform leaves unwritten fails the comparisons
    // below.
    std::vector<float> out(in.size(), -7.0f);
    EXPECT_EQ(transform->Transform(in.data(), bytes, bytes, &from, SBitmapSize{std::uint32_t(count), 1}, out.data(),
                                   bytes, bytes, &to),
              S_OK);
    return out;
  };
  // The straight-to-straight result is the reference for the three runs that have a premultiplied
  // side.
  const std::vector<float> reference = run(straight, kFloatRGBA, kFloatRGBA);
  const std::vector<float> both = run(premultiplied, kFloatRGBAPre, kFloatRGBAPre);
  const std::vector<float> fromPremultiplied = run(premultiplied, kFloatRGBAPre, kFloatRGBA);
  const std::vector<float> toPremultiplied = run(straight, kFloatRGBA, kFloatRGBAPre);
  for (std::uint64_t p = 0; p < count; ++p) {
    const float alpha = reference[4 * p + 3];
    for (int c = 0; c < 3; ++c) {
      const float expected = reference[4 * p + c];
      EXPECT_NEAR(both[4 * p + c], expected * alpha, 1e-4) << "pixel " << p << " channel " << c;
      // Dividing by alpha magnifies any error by 1 / alpha, so the tolerance grows with it: at
      // alpha 0.05 it is 0.002.
      EXPECT_NEAR(fromPremultiplied[4 * p + c], expected, 1e-4 / alpha) << "pixel " << p << " channel " << c;
      EXPECT_NEAR(toPremultiplied[4 * p + c], expected * alpha, 1e-4) << "pixel " << p << " channel " << c;
    }
    // Alpha is compared exactly: it must pass through unchanged, with no rounding from the colour
    // arithmetic.
    EXPECT_EQ(both[4 * p + 3], alpha);
    EXPECT_EQ(fromPremultiplied[4 * p + 3], alpha);
    EXPECT_EQ(toPremultiplied[4 * p + 3], alpha);
  }
}

// A premultiplied pixel with no alpha has no colour to match: it stays empty,
// whatever its colour bytes held, and nothing is divided by zero.
TEST(ColorTransform, PremultipliedZeroAlphaStaysEmpty) {
  CComPtr<IColorTransform> transform = MakeTransform({TestProfiles::SRgb()}, TestProfiles::WideRgb());
  ASSERT_NE(transform, nullptr);
  // The second pixel has colour bytes but zero alpha, which no valid premultiplied colour has. The
  // destination starts non-zero, so the zeros must really be written.
  const std::uint8_t source[8] = {0, 0, 0, 0, 90, 40, 200, 0};
  std::uint8_t destination[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(transform->Transform(source, 8, 8, &kRGBA8Pre, SBitmapSize{2, 1}, destination, 8, 8, &kRGBA8Pre), S_OK);
  for (std::uint8_t b : destination) EXPECT_EQ(b, 0);
  const float floatSource[4] = {0.3f, 0.2f, 0.1f, 0.0f};
  float floatDestination[4] = {1, 1, 1, 1};
  ASSERT_EQ(transform->Transform(floatSource, 16, 16, &kFloatRGBAPre, SBitmapSize{1, 1}, floatDestination, 16, 16,
                                 &kFloatRGBAPre),
            S_OK);
  // A NaN or infinity from dividing by zero would fail here too, since neither compares equal to
  // 0.
  for (float v : floatDestination) EXPECT_EQ(v, 0.0f);
}

}  // namespace
