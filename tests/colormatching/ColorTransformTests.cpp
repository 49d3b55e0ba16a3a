#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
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

constexpr SPixelFormat F(std::uint64_t channels, std::uint64_t bytes, C type, A alpha, std::uint64_t alphaIndex,
                         M model) {
  return SPixelFormat{channels, bytes, type, alpha, alphaIndex, model, 0};
}

const SPixelFormat kBGR24 = F(3, 1, C::UInt8, A::None, 0, M::BGR);
const SPixelFormat kRGB24 = F(3, 1, C::UInt8, A::None, 0, M::RGB);
const SPixelFormat kRGBA8 = F(4, 1, C::UInt8, A::Straight, 3, M::RGB);
const SPixelFormat kRGBA8Pre = F(4, 1, C::UInt8, A::Premultiplied, 3, M::RGB);
const SPixelFormat kGray8 = F(1, 1, C::UInt8, A::None, 0, M::Gray);
const SPixelFormat kCMYK32 = F(4, 1, C::UInt8, A::None, 0, M::CMYK);
const SPixelFormat kN3 = F(3, 1, C::UInt8, A::None, 0, M::NChannel);
const SPixelFormat kN2 = F(2, 1, C::UInt8, A::None, 0, M::NChannel);
const SPixelFormat kN9 = F(9, 1, C::UInt8, A::None, 0, M::NChannel);
const SPixelFormat kAlphaOnly = F(1, 1, C::UInt8, A::Straight, 0, M::AlphaOnly);
const SPixelFormat kFloatRGBA = F(4, 4, C::Float, A::Straight, 3, M::RGB);
const SPixelFormat kFloatRGB = F(3, 4, C::Float, A::None, 0, M::RGB);
const SPixelFormat kFloatGray = F(1, 4, C::Float, A::None, 0, M::Gray);
const SPixelFormat kRGB48 = F(3, 2, C::UInt16, A::None, 0, M::RGB);
const SPixelFormat kBGR48 = F(3, 2, C::UInt16, A::None, 0, M::BGR);
const SPixelFormat kFixedRGB = F(3, 2, C::Fixed2_13, A::None, 0, M::RGB);

std::uint64_t PixelBytes(const SPixelFormat& f) { return f.ChannelCount * f.BytesPerChannel; }

// Bytes of one pixel of the staging layout behind a colour-system format.
std::uint64_t StagedPixelBytes(BMFORMAT format) {
  switch (format) {
    case BM_GRAY: return 1;
    case BM_RGBTRIPLETS:
    case BM_BGRTRIPLETS: return 3;
    case BM_xRGBQUADS:
    case BM_xBGRQUADS:
    case BM_KYMCQUADS: return 4;
    case BM_16b_RGB: return 6;
    case BM_32b_scRGB: return 12;
    default: return 0;
  }
}

// Parts of the pixel converter that are built separately: the alpha operations
// and the 16-bit and float kernels. Cases that need them wait for them.
bool AlphaOperationsAvailable() {
  CComPtr<IBitmapConverter> converter;
  if (FAILED(CreateBitmapConverter(&converter))) return false;
  std::uint8_t pixel[4] = {1, 2, 3, 4};
  return converter->SetAlpha(1.0f, pixel, 4, 4, &kRGBA8) == S_OK;
}

bool Converts(const SPixelFormat& from, const SPixelFormat& to) {
  CComPtr<IBitmapConverter> converter;
  if (FAILED(CreateBitmapConverter(&converter))) return false;
  std::uint8_t in[64] = {}, out[64] = {};
  return converter->ConvertBuffer(in, PixelBytes(from), PixelBytes(from), &from, out, PixelBytes(to),
                                  PixelBytes(to), &to) == S_OK;
}

CComPtr<IColorTransform> MakeTransform(const std::vector<std::vector<std::uint8_t>>& sources,
                                       const std::vector<std::uint8_t>& destination,
                                       EColorMatchingIntent intent = EColorMatchingIntent::Perceptual) {
  CComPtr<IColorMatchingFactory> factory;
  EXPECT_EQ(CreateColorMatchingFactory(&factory), S_OK);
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

enum Needs { None = 0, Alpha = 1, Wide = 2 };

struct LayoutCase {
  const char* name;
  const char* sourceSpace;
  SPixelFormat source, destination;
  bool preVista;
  HRESULT expected;
  bool called;
  BMFORMAT sourceFormat, destinationFormat;
  bool sourceStaged, destinationStaged;
  int needs;
};

constexpr DWORD kW = 3, kH = 2, kPad = 4;

class ColorTransformLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ColorTransformLayouts, FormatsStridesAndStaging) {
  const LayoutCase& c = GetParam();
  if ((c.needs & Alpha) && !AlphaOperationsAvailable()) GTEST_SKIP() << "alpha operations not built yet";
  if ((c.needs & Wide) && !Converts(kFloatGray, kFloatRGB)) GTEST_SKIP() << "wide conversion kernels not built yet";
  FakeIcm fake;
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
  ASSERT_EQ(fake.translations.size(), c.called ? 1u : 0u);
  if (!c.called) return;
  const auto& t = fake.translations[0];
  EXPECT_EQ(t.sourceFormat, c.sourceFormat);
  EXPECT_EQ(t.destinationFormat, c.destinationFormat);
  EXPECT_EQ(t.width, kW);
  EXPECT_EQ(t.height, kH);
  if (c.sourceStaged) {
    EXPECT_NE(t.sourceBits, source.data());
    EXPECT_EQ(t.sourceStride, StagedPixelBytes(c.sourceFormat) * kW);
  } else {
    EXPECT_EQ(t.sourceBits, source.data());
    EXPECT_EQ(t.sourceStride, sourceStride);
  }
  if (c.destinationStaged) {
    EXPECT_NE(t.destinationBits, destination.data());
    EXPECT_EQ(t.destinationStride, StagedPixelBytes(c.destinationFormat) * kW);
  } else {
    EXPECT_EQ(t.destinationBits, destination.data());
    EXPECT_EQ(t.destinationStride, destinationStride);
  }
}

const LayoutCase kLayouts[] = {
    {"Bgr24Unstaged", "RGB ", kBGR24, kBGR24, false, S_OK, true, BM_RGBTRIPLETS, BM_RGBTRIPLETS, false, false, None},
    {"Rgb24Unstaged", "RGB ", kRGB24, kRGB24, false, S_OK, true, BM_BGRTRIPLETS, BM_BGRTRIPLETS, false, false, None},
    {"PremultipliedRgba8", "RGB ", kRGBA8Pre, kRGBA8Pre, false, S_OK, true, BM_xBGRQUADS, BM_xBGRQUADS, true, true,
     Alpha},
    {"Gray8WithRgbProfile", "RGB ", kGray8, kBGR24, false, S_OK, true, BM_RGBTRIPLETS, BM_RGBTRIPLETS, true, false,
     None},
    {"Rgb24WithGrayProfile", "GRAY", kRGB24, kGray8, false, S_OK, true, BM_GRAY, BM_GRAY, true, false, None},
    {"CmykProfile", "CMYK", kCMYK32, kBGR24, false, S_OK, true, BM_KYMCQUADS, BM_RGBTRIPLETS, false, false, None},
    {"NChannel3", "RGB ", kN3, kBGR24, false, S_OK, true, BM_BGRTRIPLETS, BM_RGBTRIPLETS, true, false, None},
    {"FloatRgbaStraight", "RGB ", kFloatRGBA, kFloatRGBA, false, S_OK, true, BM_32b_scARGB, BM_32b_scARGB, false,
     false, Alpha},
    {"FloatGrayWithRgbProfile", "RGB ", kFloatGray, kFloatRGB, false, S_OK, true, BM_32b_scRGB, BM_32b_scRGB, true,
     false, Wide},
    {"PreVistaFloatSource", "RGB ", kFloatRGB, kBGR24, true, E_NOTIMPL, false, BMFORMAT(0), BMFORMAT(0), false, false,
     None},
    {"PreVistaFloatDestination", "RGB ", kBGR24, kFloatRGB, true, S_OK, true, BM_RGBTRIPLETS, BM_16b_RGB, false, true,
     Wide},
    {"Profile2CLR", "2CLR", kBGR24, kBGR24, false, E_NOTIMPL, false, BMFORMAT(0), BMFORMAT(0), false, false, None},
    {"Profile9CLR", "9CLR", kBGR24, kBGR24, false, E_NOTIMPL, false, BMFORMAT(0), BMFORMAT(0), false, false, None},
    {"ProfileFCLR", "FCLR", kBGR24, kBGR24, false, E_NOTIMPL, false, BMFORMAT(0), BMFORMAT(0), false, false, None},
    {"ProfileUnknown", "ABCD", kBGR24, kBGR24, false, E_INVALIDARG, false, BMFORMAT(0), BMFORMAT(0), false, false,
     None},
    {"NChannel2", "RGB ", kN2, kBGR24, false, E_NOTIMPL, false, BMFORMAT(0), BMFORMAT(0), false, false, None},
    {"NChannel9", "RGB ", kN9, kBGR24, false, E_NOTIMPL, false, BMFORMAT(0), BMFORMAT(0), false, false, None},
    {"AlphaOnly", "RGB ", kAlphaOnly, kBGR24, false, E_INVALIDARG, false, BMFORMAT(0), BMFORMAT(0), false, false,
     None},
    {"AlphaOnlyDestination", "RGB ", kBGR24, kAlphaOnly, false, E_INVALIDARG, false, BMFORMAT(0), BMFORMAT(0), false,
     false, None},
};

INSTANTIATE_TEST_SUITE_P(ColorTransform, ColorTransformLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColorTransform, EmptySizeTouchesNothing) {
  FakeIcm fake;
  // Even a source space that would be refused.
  CComPtr<IColorTransform> transform = MakeTransform({FakeProfileBytes("2CLR")}, FakeProfileBytes("RGB "));
  std::uint8_t source[4] = {1, 2, 3, 4}, destination[4] = {5, 6, 7, 8};
  for (SBitmapSize size : {SBitmapSize{0, 5}, SBitmapSize{5, 0}}) {
    EXPECT_EQ(transform->Transform(source, 0, 0, &kBGR24, size, destination, 0, 0, &kBGR24), S_OK);
  }
  EXPECT_TRUE(fake.translations.empty());
  EXPECT_EQ(destination[0], 5);
}

TEST(ColorTransform, ArgumentTests) {
  FakeIcm fake;
  CComPtr<IColorTransform> transform = MakeTransform({FakeProfileBytes("RGB ")}, FakeProfileBytes("RGB "));
  std::uint8_t source[12] = {}, destination[12] = {};
  const SBitmapSize one{1, 1};
  EXPECT_EQ(transform->Transform(nullptr, 12, 3, &kBGR24, one, destination, 12, 3, &kBGR24), E_POINTER);
  EXPECT_EQ(transform->Transform(source, 12, 3, nullptr, one, destination, 12, 3, &kBGR24), E_POINTER);
  EXPECT_EQ(transform->Transform(source, 12, 3, &kBGR24, one, nullptr, 12, 3, &kBGR24), E_POINTER);
  EXPECT_EQ(transform->Transform(source, 12, 3, &kBGR24, one, destination, 12, 3, nullptr), E_POINTER);
  EXPECT_EQ(transform->Transform(source, 12, 3, &kBGR24, one, destination, 12, 0x100000000ull, &kBGR24),
            HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
  EXPECT_EQ(transform->Transform(source, 12, 0x100000000ull, &kBGR24, one, destination, 12, 3, &kBGR24),
            HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
  // A colour-system failure with no last error is still a failure.
  fake.failTranslate = true;
  fake.failError = 0;
  EXPECT_EQ(transform->Transform(source, 12, 3, &kBGR24, one, destination, 12, 3, &kBGR24), E_FAIL);
  void* out = nullptr;
  EXPECT_EQ(transform->QueryInterface(IID_IColorTransform, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(transform->QueryInterface(IID_IColorProfile, &out), E_NOINTERFACE);
}

TEST(ColorTransform, StagingSizeOverflowIsRefusedBeforeAllocation) {
  FakeIcm fake;
  CComPtr<IColorTransform> transform = MakeTransform({FakeProfileBytes("RGB ")}, FakeProfileBytes("RGB "));
  std::uint8_t source[16] = {}, destination[16] = {};
  // A destination row that does not fit its stride.
  const SBitmapSize wide{0x80000000u, 1};
  EXPECT_EQ(transform->Transform(source, 0x80000000ull, 0x80000000ull, &kGray8, wide, destination, 0x180000000ull,
                                 0xFFFFFFFFull, &kBGR24),
            STRSAFE_E_INSUFFICIENT_BUFFER);
  // Gray expands to three bytes a pixel: 3 x (2^31 - 1) does not fit a 32-bit staging stride.
  const SPixelFormat gray16 = F(1, 2, C::UInt16, A::None, 0, M::Gray);
  EXPECT_EQ(transform->Transform(source, 0x80000000ull, 0x80000000ull, &kGray8, SBitmapSize{0x7FFFFFFFu, 1},
                                 destination, 0xFFFFFFFFull, 0xFFFFFFFEull, &gray16),
            HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
  // A pixel size that does not fit 64 bits.
  const SPixelFormat huge = F(0x4000000000000000ull, 4, C::UInt8, A::None, 0, M::CMYK);
  EXPECT_EQ(transform->Transform(source, 16, 3, &kBGR24, SBitmapSize{1, 1}, destination, 16, 16, &huge),
            HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
  EXPECT_TRUE(fake.translations.empty());
}

// ---------- with lcms ----------

struct BufferFault {
  const char* name;
  bool sourceSide;
  bool strideShort;  // else the size is one byte short
};

class ColorTransformBufferFaults : public ::testing::TestWithParam<BufferFault> {};

TEST_P(ColorTransformBufferFaults, NothingReadOrWritten) {
  const BufferFault& c = GetParam();
  CComPtr<IColorTransform> transform = MakeTransform({TestProfiles::SRgb()}, TestProfiles::WideRgb());
  ASSERT_NE(transform, nullptr);
  constexpr std::uint64_t width = 4, height = 3, guard = 16;
  const std::uint64_t stride = width * 3;
  std::uint64_t sourceStride = stride, destinationStride = stride;
  std::uint64_t sourceSize = stride * height, destinationSize = stride * height;
  std::uint64_t& stridesSide = c.sourceSide ? sourceStride : destinationStride;
  std::uint64_t& sizesSide = c.sourceSide ? sourceSize : destinationSize;
  if (c.strideShort) {
    stridesSide -= 3;
  } else {
    sizesSide -= 1;
  }
  std::vector<std::uint8_t> source(stride * height + guard, 0x77), destination(stride * height + guard, 0xEE);
  EXPECT_EQ(transform->Transform(source.data(), sourceSize, sourceStride, &kBGR24, SBitmapSize{4, 3},
                                 destination.data(), destinationSize, destinationStride, &kBGR24),
            STRSAFE_E_INSUFFICIENT_BUFFER);
  for (std::uint8_t b : destination) ASSERT_EQ(b, 0xEE);
  // The exact sizes work, the last row without its padding included.
  EXPECT_EQ(transform->Transform(source.data(), (height - 1) * (stride + 2) + stride, stride + 2, &kBGR24,
                                 SBitmapSize{4, 3}, destination.data(), stride * height, stride, &kBGR24),
            S_OK);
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
  int needs;
};

class ColorTransformLayoutsAgree : public ::testing::TestWithParam<ColourCase> {};

void WriteColour(const SPixelFormat& f, const double rgb[3], double alpha, std::uint8_t* pixel) {
  const bool bgr = f.ColorModel == M::BGR;
  for (std::uint64_t c = 0; c < f.ChannelCount; ++c) {
    double v = c == 3 ? alpha : rgb[bgr ? 2 - c : c];
    if (c < 3 && f.AlphaMode == A::Premultiplied) v *= alpha;
    switch (f.DataType) {
      case C::UInt8: pixel[c] = std::uint8_t(std::lround(v * 255)); break;
      case C::UInt16: {
        const std::uint16_t w = std::uint16_t(std::lround(v * 65535));
        std::memcpy(pixel + 2 * c, &w, 2);
        break;
      }
      case C::Float: {
        const float x = float(v);
        std::memcpy(pixel + 4 * c, &x, 4);
        break;
      }
      case C::Fixed2_13: {
        const std::int16_t s = std::int16_t(std::lround(v * 8192));
        std::memcpy(pixel + 2 * c, &s, 2);
        break;
      }
      default: break;
    }
  }
}

void ReadColour(const SPixelFormat& f, const std::uint8_t* pixel, double rgb[3], double* alpha) {
  const bool bgr = f.ColorModel == M::BGR;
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
  for (int c = 0; c < 3; ++c) {
    rgb[c] = values[bgr ? 2 - c : c];
    if (f.AlphaMode == A::Premultiplied && *alpha > 0) rgb[c] /= *alpha;
  }
}

TEST_P(ColorTransformLayoutsAgree, SameMatchedColour) {
  const ColourCase& c = GetParam();
  if ((c.needs & Alpha) && !AlphaOperationsAvailable()) GTEST_SKIP() << "alpha operations not built yet";
  if ((c.needs & Wide) && !Converts(kRGB48, kBGR48)) GTEST_SKIP() << "wide conversion kernels not built yet";
  const auto srgb = TestProfiles::SRgb();
  const auto wide = TestProfiles::WideRgb();
  CComPtr<IColorTransform> transform = MakeTransform({srgb}, wide);
  ASSERT_NE(transform, nullptr);
  const double colour[3] = {0.8, 0.4, 0.2};
  // The reference: lcms in doubles.
  cmsHPROFILE from = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
  cmsHPROFILE to = cmsOpenProfileFromMem(wide.data(), cmsUInt32Number(wide.size()));
  cmsHTRANSFORM reference = cmsCreateTransform(from, TYPE_RGB_DBL, to, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
  double expected[3];
  cmsDoTransform(reference, colour, expected, 1);
  cmsDeleteTransform(reference);
  cmsCloseProfile(from);
  cmsCloseProfile(to);

  const std::uint64_t pixel = PixelBytes(c.format);
  std::vector<std::uint8_t> source(pixel), destination(pixel, 0);
  WriteColour(c.format, colour, 0.6, source.data());
  ASSERT_EQ(transform->Transform(source.data(), pixel, pixel, &c.format, SBitmapSize{1, 1}, destination.data(),
                                 pixel, pixel, &c.format),
            S_OK);
  double got[3], alpha = 0;
  ReadColour(c.format, destination.data(), got, &alpha);
  const double tolerance = c.format.DataType == C::UInt8 ? 2.5 / 255 : 1.0 / 255;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << c.name << " channel " << i;
  if (c.format.AlphaMode != A::None) {
    EXPECT_NEAR(alpha, 0.6, 1.0 / 255);
  }
}

INSTANTIATE_TEST_SUITE_P(ColorTransform, ColorTransformLayoutsAgree,
                         ::testing::Values(ColourCase{"RGB24", kRGB24, None}, ColourCase{"BGR24", kBGR24, None},
                                           ColourCase{"RGBA8", kRGBA8, Alpha},
                                           ColourCase{"RGBA8Premultiplied", kRGBA8Pre, Alpha},
                                           ColourCase{"RGB48", kRGB48, Wide}, ColourCase{"BGR48", kBGR48, None},
                                           ColourCase{"Float", kFloatRGB, None},
                                           ColourCase{"Fixed2_13", kFixedRGB, None}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColorTransform, OpaqueDestinationAlphaWithoutSourceAlpha) {
  if (!AlphaOperationsAvailable()) GTEST_SKIP() << "alpha operations not built yet";
  CComPtr<IColorTransform> transform = MakeTransform({TestProfiles::SRgb()}, TestProfiles::SRgb());
  std::uint8_t source[3] = {10, 20, 30}, destination[4] = {0, 0, 0, 7};
  ASSERT_EQ(transform->Transform(source, 3, 3, &kRGB24, SBitmapSize{1, 1}, destination, 4, 4, &kRGBA8), S_OK);
  EXPECT_EQ(destination[3], 255);
}

}  // namespace
