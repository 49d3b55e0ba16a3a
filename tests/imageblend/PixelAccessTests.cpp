// Pixel views and channel accessors: channel roles, refusals and clamping.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "CAlphaOnlyAccessorT.h"
#include "CColorAlphaAccessorT.h"
#include "CColorOpaqueAccessorT.h"
#include "CGrayAlphaAccessorT.h"
#include "CGrayOpaqueAccessorT.h"
#include "TestImage.h"

namespace KorvTest {
namespace {

using namespace Korv;

// Each value stands for one accessor class template. A test row names a variant, Resolve turns it
// into a template, ResolveTyped adds the element type, and ResolveWith constructs the accessor and
// records what it reports.
enum class EVariant { ColorAlpha, ColorOpaque, GrayAlpha, GrayOpaque, AlphaOnly };

// What one accessor reported, or how its construction ended. ResolveWith fills only the fields the
// accessor supports, so the defaults have to be values that cannot pass for a real answer.
struct SRoles {
  HRESULT hr = S_OK;
  // 99 marks a role that was never written. The accepted cases expect indices from 0 to 3, so an
  // untouched field cannot match one of them by chance.
  std::uint32_t red = 99, green = 99, blue = 99, alpha = 99;
  // Stays 0 when construction is refused, which differs from the maxima the tests expect.
  float maximum = 0;
};

// Constructs TAccessor over TElement inside CaughtHr, so a refusal becomes a value in hr that a
// table row can compare. The lambda writes to roles by reference; if the constructor throws, the
// indices and the maximum keep their defaults.
template <template <class> class TAccessor, class TElement>
SRoles ResolveWith(const SBitmapData& d) {
  SRoles roles;
  roles.hr = CaughtHr([&] {
    const TAccessor<TElement> a(d.Data, d.DataSize, d.Stride, SBitmapSize{d.Width, d.Height}, d.Format);
    roles.maximum = a.ChannelMaximum();
    using A = TAccessor<TElement>;
    // The condition depends on the template parameters, so a discarded branch is not instantiated.
    // An accessor therefore needs only the index methods of the branches that apply to it; a plain
    // if would demand all of them from every accessor.
    if constexpr (std::is_same_v<A, CColorAlphaAccessorT<TElement>> || std::is_same_v<A, CColorOpaqueAccessorT<TElement>>) {
      roles.red = a.RedIndex();
      roles.green = a.GreenIndex();
      roles.blue = a.BlueIndex();
    }
    if constexpr (std::is_same_v<A, CGrayAlphaAccessorT<TElement>> || std::is_same_v<A, CGrayOpaqueAccessorT<TElement>>) {
      // Gray has one colour element, so its index goes into all three colour fields and gray rows
      // can share the table's layout with colour rows.
      roles.red = roles.green = roles.blue = a.GrayIndex();
    }
    if constexpr (std::is_same_v<A, CColorAlphaAccessorT<TElement>> || std::is_same_v<A, CGrayAlphaAccessorT<TElement>> ||
                  std::is_same_v<A, CAlphaOnlyAccessorT<TElement>>) {
      roles.alpha = a.AlphaIndex();
    }
  });
  return roles;
}

// Builds the variant over the element type that matches the image's channel type.
template <template <class> class TAccessor>
SRoles ResolveTyped(const SBitmapData& d) {
  switch (d.Format.DataType) {
    case EChannelType::UInt16:
      return ResolveWith<TAccessor, std::uint16_t>(d);
    case EChannelType::Float:
      return ResolveWith<TAccessor, float>(d);
    // Half, the fixed-point types, Unset and values outside the enum also land here. The 8-bit
    // accessor is then built over a format that does not match it, and the refusal has to come
    // from its constructor, as the channel type rows expect.
    default:
      return ResolveWith<TAccessor, std::uint8_t>(d);
  }
}

// Maps a run-time variant to a compile-time template. With the three element types of ResolveTyped
// this instantiates fifteen accessors, so a new variant needs a case here as well as an
// enumerator.
SRoles Resolve(EVariant variant, const SBitmapData& d) {
  switch (variant) {
    case EVariant::ColorAlpha:
      return ResolveTyped<CColorAlphaAccessorT>(d);
    case EVariant::ColorOpaque:
      return ResolveTyped<CColorOpaqueAccessorT>(d);
    case EVariant::GrayAlpha:
      return ResolveTyped<CGrayAlphaAccessorT>(d);
    case EVariant::GrayOpaque:
      return ResolveTyped<CGrayOpaqueAccessorT>(d);
    case EVariant::AlphaOnly:
      return ResolveTyped<CAlphaOnlyAccessorT>(d);
  }
  // Reached only for a value that is not one of the enumerators, since each case above returns.
  return {};
}

// One row of the table: build an image of the given format, alter its description, then expect
// either hr or, on S_OK, the four indices.
struct SAccessorCase {
  const char* label;
  EVariant variant;
  const char* format;
  std::function<void(SBitmapData&)> alter;  // may be empty
  HRESULT hr;
  // Compared only when hr is S_OK, so rows that expect a refusal leave them out.
  std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
};

// Must equal the index defaults in SRoles: a row that expects kNone checks that ResolveWith left
// that role unwritten.
constexpr std::uint32_t kNone = 99;
// Doubling this value gives 2^64, which is 0 in 64 bits. With height 3, the two strides before the
// last row would vanish and leave only the few bytes of that row to compare with the buffer size.
const std::uint64_t kHugeStride = std::uint64_t{1} << 63;

TEST(PixelAccess, ResolvesChannelRolesOrRefuses) {
  // Some rows carry two faults, and the expected code then fixes the order of the checks: null
  // data with size 0 must give E_POINTER, and a one-byte GrayH buffer must fail on size before its
  // type is looked at.
  const SAccessorCase cases[] = {
      {"BGR straight alpha 3", EVariant::ColorAlpha, "Bgra8 straight", {}, S_OK, 2, 1, 0, 3},
      {"RGB alpha 3", EVariant::ColorAlpha, "Rgba16 premul", {}, S_OK, 0, 1, 2, 3},
      {"RGB alpha 0", EVariant::ColorAlpha, "Argb8 straight", {}, S_OK, 1, 2, 3, 0},
      {"BGR alpha 0", EVariant::ColorAlpha, "AbgrF premul", {}, S_OK, 3, 2, 1, 0},
      {"three-channel RGB", EVariant::ColorOpaque, "Rgb8", {}, S_OK, 0, 1, 2, kNone},
      {"three-channel BGR", EVariant::ColorOpaque, "BgrF", {}, S_OK, 2, 1, 0, kNone},
      {"gray with alpha ignores AlphaIndex", EVariant::GrayAlpha, "Graya8 straight",
       [](SBitmapData& d) { d.Format.AlphaIndex = 0; }, S_OK, 0, 0, 0, 1},
      {"gray with alpha index far out", EVariant::GrayAlpha, "Graya16 premul",
       [](SBitmapData& d) { d.Format.AlphaIndex = 7; }, S_OK, 0, 0, 0, 1},
      {"gray", EVariant::GrayOpaque, "GrayF", {}, S_OK, 0, 0, 0, kNone},
      {"alpha only", EVariant::AlphaOnly, "Alpha16", {}, S_OK, kNone, kNone, kNone, 0},
      // Buffer checks, null first.
      {"null data before size", EVariant::ColorAlpha, "Bgra8",
       [](SBitmapData& d) { d.Data = nullptr; d.DataSize = 0; }, E_POINTER},
      {"buffer one byte short", EVariant::ColorAlpha, "Bgra8", [](SBitmapData& d) { d.DataSize -= 1; },
       STRSAFE_E_INSUFFICIENT_BUFFER},
      {"height 0 with stride", EVariant::GrayOpaque, "Gray8", [](SBitmapData& d) { d.Height = 0; },
       STRSAFE_E_INSUFFICIENT_BUFFER},
      {"size before channel type", EVariant::GrayOpaque, "GrayH", [](SBitmapData& d) { d.DataSize = 1; },
       STRSAFE_E_INSUFFICIENT_BUFFER},
      // Overflowing sizes must not wrap into a size that fits.
      {"stride 2^63, height 3", EVariant::GrayOpaque, "Gray8",
       [](SBitmapData& d) { d.Stride = kHugeStride; d.Height = 3; }, STRSAFE_E_INSUFFICIENT_BUFFER},
      {"stride 2^63 plus a row of 2^63 bytes (sum wraps)", EVariant::GrayOpaque, "Gray8",
       [](SBitmapData& d) { d.Stride = kHugeStride; d.Height = 2; d.Width = 4;
                            // A pixel takes 2^61 bytes, so a row of 4 takes 2^63. Neither that
                            // product nor the single stride overflows alone; only their sum, 2^64,
                            // wraps to 0.
                            d.Format.ChannelCount = std::uint64_t{1} << 61; }, STRSAFE_E_INSUFFICIENT_BUFFER},
      {"stride of a negative row step", EVariant::GrayOpaque, "Gray8",
       [](SBitmapData& d) { d.Stride = static_cast<std::uint64_t>(-16); }, STRSAFE_E_INSUFFICIENT_BUFFER},
      {"channel count x bytes wraps to 8", EVariant::GrayOpaque, "Gray8",
       [](SBitmapData& d) { d.Format.ChannelCount = (std::uint64_t{1} << 61) + 1; d.Format.BytesPerChannel = 8;
                            // (2^61 + 1) x 8 is 2^64 + 8, which wraps to 8. One row of one pixel
                            // keeps stride and width out of the sum, so the pixel size alone
                            // decides. The next row overflows one step later: 2^31 pixels of 2^33
                            // bytes make 2^64.
                            d.Width = 1; d.Height = 1; }, STRSAFE_E_INSUFFICIENT_BUFFER},
      {"width x pixel size wraps to 0", EVariant::GrayOpaque, "Gray8",
       [](SBitmapData& d) { d.Format.ChannelCount = std::uint64_t{1} << 33; d.Width = 1u << 31; d.Height = 1; },
       STRSAFE_E_INSUFFICIENT_BUFFER},
      // Channel types.
      {"Fixed2_13", EVariant::GrayOpaque, "Gray16", [](SBitmapData& d) { d.Format.DataType = EChannelType::Fixed2_13; },
       E_NOTIMPL},
      {"Fixed7_24", EVariant::ColorAlpha, "RgbaF", [](SBitmapData& d) { d.Format.DataType = EChannelType::Fixed7_24; },
       E_NOTIMPL},
      {"Half", EVariant::ColorOpaque, "RgbH", {}, E_INVALIDARG},
      {"Unset type", EVariant::GrayOpaque, "Gray8", [](SBitmapData& d) { d.Format.DataType = EChannelType::Unset; },
       E_INVALIDARG},
      {"type out of range", EVariant::GrayOpaque, "Gray8",
       [](SBitmapData& d) { d.Format.DataType = static_cast<EChannelType>(42); }, E_INVALIDARG},
      {"bytes per channel not the type's size", EVariant::GrayOpaque, "Gray16",
       [](SBitmapData& d) { d.Format.BytesPerChannel = 1; d.Stride = d.Width; }, E_INVALIDARG},
      {"float of 8 bytes", EVariant::GrayOpaque, "GrayF",
       [](SBitmapData& d) { d.Format.BytesPerChannel = 8; d.DataSize *= 2; d.Stride *= 2; }, E_INVALIDARG},
      // Variant checks.
      {"colour alpha without alpha", EVariant::ColorAlpha, "Rgb8", {}, E_INVALIDARG},
      {"colour alpha, gray model", EVariant::ColorAlpha, "Graya8", {}, E_INVALIDARG},
      {"colour alpha, unset alpha mode", EVariant::ColorAlpha, "Rgba8",
       [](SBitmapData& d) { d.Format.AlphaMode = EAlphaMode::Unset; }, E_INVALIDARG},
      {"five channels with alpha", EVariant::ColorAlpha, "Rgba8",
       [](SBitmapData& d) { d.Format.ChannelCount = 5; d.DataSize = d.DataSize / 4 * 5; d.Stride = d.Stride / 4 * 5; },
       STRSAFE_E_INSUFFICIENT_BUFFER},
      {"four channels, alpha index outside", EVariant::ColorAlpha, "Rgba8",
       [](SBitmapData& d) { d.Format.AlphaIndex = 4; }, STRSAFE_E_INSUFFICIENT_BUFFER},
      {"three channels, alpha index outside", EVariant::ColorAlpha, "Rgba8",
       [](SBitmapData& d) { d.Format.ChannelCount = 3; d.Format.AlphaIndex = 5; }, E_INVALIDARG},
      {"three channels with alpha: two colours", EVariant::ColorAlpha, "Rgba8",
       [](SBitmapData& d) { d.Format.ChannelCount = 3; d.Format.AlphaIndex = 2; }, E_INVALIDARG},
      {"colour opaque with alpha", EVariant::ColorOpaque, "Bgra8", {}, E_INVALIDARG},
      {"colour opaque, CMYK", EVariant::ColorOpaque, "Cmyk8", {}, E_INVALIDARG},
      {"four channels without alpha", EVariant::ColorOpaque, "Bgra8",
       [](SBitmapData& d) { d.Format.AlphaMode = EAlphaMode::None; }, STRSAFE_E_INSUFFICIENT_BUFFER},
      {"colour opaque, two channels", EVariant::ColorOpaque, "Rgb8",
       [](SBitmapData& d) { d.Format.ChannelCount = 2; }, E_INVALIDARG},
      {"gray alpha without alpha", EVariant::GrayAlpha, "Gray8", {}, E_INVALIDARG},
      {"gray alpha, RGB model", EVariant::GrayAlpha, "Rgba8", {}, E_INVALIDARG},
      {"gray alpha, one channel", EVariant::GrayAlpha, "Graya8",
       [](SBitmapData& d) { d.Format.ChannelCount = 1; }, E_INVALIDARG},
      {"gray opaque with alpha", EVariant::GrayOpaque, "Graya8", {}, E_INVALIDARG},
      {"gray opaque, alpha-only model", EVariant::GrayOpaque, "Alpha8",
       [](SBitmapData& d) { d.Format.AlphaMode = EAlphaMode::None; }, E_INVALIDARG},
      {"gray opaque, no channel", EVariant::GrayOpaque, "Gray8",
       [](SBitmapData& d) { d.Format.ChannelCount = 0; }, E_INVALIDARG},
      {"premultiplied alpha only", EVariant::AlphaOnly, "Alpha8 premul", {}, E_INVALIDARG},
      {"alpha only without alpha", EVariant::AlphaOnly, "Alpha8",
       [](SBitmapData& d) { d.Format.AlphaMode = EAlphaMode::None; }, E_INVALIDARG},
      {"alpha only, gray model", EVariant::AlphaOnly, "Graya8", [](SBitmapData& d) { d.Format.ChannelCount = 1; },
       E_INVALIDARG},
      {"alpha only, two channels", EVariant::AlphaOnly, "Alpha8",
       [](SBitmapData& d) { d.Format.ChannelCount = 2; d.Width = 1; }, E_INVALIDARG},
  };
  for (const SAccessorCase& c : cases) {
    // Adds the label to any failure in this pass; without it the shared expectations below would
    // not tell which row failed.
    SCOPED_TRACE(c.label);
    const CTestImage image(c.format, 3, 2);
    // A local copy of the description, so alter can change sizes and format without touching the
    // image object. The image is rebuilt on each pass, and no change carries over to the next row.
    SBitmapData d = image.Data();
    // Calling an empty std::function throws, and rows that use the format unchanged have none.
    if (c.alter) c.alter(d);
    const SRoles roles = Resolve(c.variant, d);
    EXPECT_EQ(roles.hr, c.hr);
    // After a refusal the indices are still 99 while the row holds zeros, so comparing them would
    // fail.
    if (c.hr == S_OK) {
      EXPECT_EQ(roles.red, c.red);
      EXPECT_EQ(roles.green, c.green);
      EXPECT_EQ(roles.blue, c.blue);
      EXPECT_EQ(roles.alpha, c.alpha);
    }
  }
}

TEST(PixelAccess, ChannelMaximumFollowsType) {
  const struct {
    const char* format;
    float maximum;
  } cases[] = {{"Gray8", 255.0f}, {"Gray16", 65535.0f}, {"GrayF", 1.0f}};
  for (const auto& c : cases) {
    const CTestImage image(c.format, 2, 2);
    // Exact comparison works because 255, 65535 and 1 have exact float values. A refused
    // construction would leave 0 and fail here too.
    EXPECT_EQ(Resolve(EVariant::GrayOpaque, image.Data()).maximum, c.maximum) << c.format;
  }
}

TEST(PixelAccess, EmptyImagesWithoutRowsAreAccepted) {
  // Zero width needs only the rows before the last; zero height needs a zero stride.
  const CTestImage image("Rgba8", 4, 2);
  SBitmapData d = image.Data();
  d.Width = 0;
  // With two rows, the size needed is one full stride plus a last row of 0 bytes, so exactly one
  // stride must be enough.
  d.DataSize = d.Stride;
  EXPECT_EQ(Resolve(EVariant::ColorAlpha, d).hr, S_OK);
  // Starts again from the full description, because the width and size were changed above.
  d = image.Data();
  d.Height = 0;
  // Needed for acceptance: the table row with height 0 and its stride left in place expects a
  // refusal.
  d.Stride = 0;
  EXPECT_EQ(Resolve(EVariant::ColorAlpha, d).hr, S_OK);
}

TEST(PixelAccess, AddressesAreClampedToTheLastColumnAndRow) {
  // A row holds 7 x 6 = 42 bytes but the stride is 50, so an address computed from the width
  // instead of the stride would miss from the second row on.
  const CTestImage image("Rgb16", 7, 4, 50);
  const SBitmapData d = image.Data();
  const CPixelAccess access(d.Data, d.DataSize, d.Stride, SBitmapSize{d.Width, d.Height}, d.Format);
  EXPECT_EQ(access.PixelSize(), 6u);
  // Covers coordinates inside, one past the edge and far outside. 0xFFFFFFFF must clamp to the
  // last column or row; treated as a signed -1 it would end up at 0 instead.
  const struct {
    std::uint32_t x, y, expectedX, expectedY;
  } cases[] = {
      {0, 0, 0, 0},         {6, 3, 6, 3},           {7 + 5, 2, 6, 2},       {0, 4, 0, 3},
      {3, 100, 3, 3},       {0xFFFFFFFFu, 1, 6, 1}, {2, 0xFFFFFFFFu, 2, 3},
  };
  for (const auto& c : cases) {
    // For x = 12, y = 2 the column clamps to 6 and the row stays, giving offset 2 x 50 + 6 x 6 =
    // 136.
    EXPECT_EQ(access.PixelAddress(c.x, c.y), image.Bytes() + c.expectedY * 50 + c.expectedX * 6)
        << c.x << ", " << c.y;
  }
}

TEST(PixelAccess, ElementsLoadAndStoreAtAnyAlignment) {
  // The fixed alignment makes the offsets below reliably misaligned; without it, bytes + 1 could
  // happen to be an even address.
  alignas(8) std::uint8_t bytes[16] = {};
  CColorAccessorT<std::uint16_t>::Store(bytes + 1, 2, 0xBEEF);
  // Element 2 counted from bytes + 1 starts at 1 + 2 x 2 = 5. The low byte is expected first, so
  // this check assumes a little-endian machine.
  EXPECT_EQ(bytes[5], 0xEF);
  EXPECT_EQ(bytes[6], 0xBE);
  EXPECT_EQ(CColorAccessorT<std::uint16_t>::Load(bytes + 1, 2), 0xBEEF);
  // Element 1 starts at 3 + 4 = 7, which is not a multiple of 4. 0.75 is exact in binary, so the
  // value read back can be compared for equality.
  CColorAccessorT<float>::Store(bytes + 3, 1, 0.75f);
  EXPECT_EQ(CColorAccessorT<float>::Load(bytes + 3, 1), 0.75f);
}

}  // namespace
}  // namespace KorvTest
