// The four paint holders: their colour, gradient stops and settings, image
// paint rectangles and image, defaults and the interfaces they answer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CRasterImage.h"
#include "CRasterPaintImage.h"
#include "CRasterPaintLinear.h"
#include "CRasterPaintRadial.h"
#include "CRasterPaintSolid.h"
#include "TestImage.h"

namespace KorvTest {
namespace {

using namespace Korv;

// A paint made here and released at the end of the test.
template <class T>
struct SPaint {
  // The object starts with one reference, which this holder owns. Tests that need a base interface
  // take it from this pointer without adding a reference, so it is valid as long as the holder.
  T* paint = new T();
  ~SPaint() { paint->Release(); }
  T* operator->() const { return paint; }
};

// SetColor and GetColor are the same code on all four paints.
template <class T>
class RasterPaintColor : public ::testing::Test {};
using PaintTypes = ::testing::Types<CRasterPaintSolid, CRasterPaintLinear, CRasterPaintRadial, CRasterPaintImage>;
// Runs each typed test once for each of the four paint classes; a test reaches the current class
// as TypeParam.
TYPED_TEST_SUITE(RasterPaintColor, PaintTypes);

TYPED_TEST(RasterPaintColor, SetAndGet) {
  SPaint<TypeParam> p;
  const SPixelFormat bgra = Format("Bgra8");
  const void* color = nullptr;
  std::uint64_t size = 0;
  SPixelFormat format;
  // E_PENDING means that no colour has been set yet.
  EXPECT_EQ(p->GetColor(&color, &size, &format), E_PENDING);
  // No colour is set at this point either, so E_POINTER here shows that null arguments are
  // reported ahead of the missing colour.
  EXPECT_EQ(p->GetColor(nullptr, &size, &format), E_POINTER);
  EXPECT_EQ(p->GetColor(&color, nullptr, &format), E_POINTER);
  EXPECT_EQ(p->GetColor(&color, &size, nullptr), E_POINTER);

  const std::vector<std::uint8_t> three = {1, 2, 3};
  // A Bgra8 pixel takes 4 bytes, so 3 are too few. A size of 0 has an error code of its own,
  // E_INVALIDARG.
  EXPECT_EQ(p->SetColor(three.data(), 3, &bgra), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(p->SetColor(three.data(), 0, &bgra), E_INVALIDARG);
  EXPECT_EQ(p->SetColor(nullptr, 4, &bgra), E_POINTER);
  EXPECT_EQ(p->SetColor(three.data(), 3, nullptr), E_POINTER);
  // The refused calls stored nothing, so the paint still has no colour.
  EXPECT_EQ(p->GetColor(&color, &size, &format), E_PENDING);

  const std::vector<std::uint8_t> five = {9, 8, 7, 6, 5};
  ASSERT_EQ(p->SetColor(five.data(), 5, &bgra), S_OK);
  ASSERT_EQ(p->GetColor(&color, &size, &format), S_OK);
  // A colour longer than one pixel is kept whole: the size comes back as 5 and is not trimmed to
  // the 4 bytes of Bgra8.
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(std::memcmp(color, five.data(), 5), 0);
  EXPECT_EQ(format, bgra);

  // A longer colour after a short one: the buffer grows and keeps all of it.
  std::vector<std::uint8_t> forty(40);
  // The values run from 0 to 117 without a repeat, so a copy that is shifted or cut short shows up
  // in the comparison.
  for (std::size_t i = 0; i < forty.size(); ++i) forty[i] = static_cast<std::uint8_t>(i * 3);
  const SPixelFormat rgba16 = Format("Rgba16");
  ASSERT_EQ(p->SetColor(five.data(), 4, &bgra), S_OK);
  ASSERT_EQ(p->SetColor(forty.data(), 40, &rgba16), S_OK);
  ASSERT_EQ(p->GetColor(&color, &size, &format), S_OK);
  EXPECT_EQ(size, 40u);
  EXPECT_EQ(std::memcmp(color, forty.data(), 40), 0);
  EXPECT_EQ(format, rgba16);
  // A refused colour leaves the last one.
  EXPECT_EQ(p->SetColor(forty.data(), 7, &rgba16), STRSAFE_E_INSUFFICIENT_BUFFER);
  ASSERT_EQ(p->GetColor(&color, &size, &format), S_OK);
  EXPECT_EQ(size, 40u);
}

// Colours of every length around the bytes a paint keeps in place, one after
// another: each reads back whole, whether it follows a shorter or a longer one,
// and a colour read back and set again stays as it was.
TYPED_TEST(RasterPaintColor, ShortAndLongColoursInTurn) {
  SPaint<TypeParam> p;
  const SPixelFormat bgra = Format("Bgra8");
  // The order matters as much as the lengths: it goes up and down across 16 several times, for
  // example 17, 4, 40, 16, so both growing and shrinking are followed by a full read.
  const std::size_t sizes[] = {4, 15, 16, 17, 4, 40, 16, 33, 5, 64, 4};
  std::uint8_t seed = 1;
  for (const std::size_t length : sizes) {
    SCOPED_TRACE(length);
    std::vector<std::uint8_t> bytes(length);
    // The seed is not reset between lengths. The lengths add up to 218, so the bytes run from 1 to
    // 218 without wrapping, and a byte left over from an earlier colour can't match.
    for (std::uint8_t& b : bytes) b = seed++;
    ASSERT_EQ(p->SetColor(bytes.data(), bytes.size(), &bgra), S_OK);
    const void* color = nullptr;
    std::uint64_t size = 0;
    SPixelFormat format;
    ASSERT_EQ(p->GetColor(&color, &size, &format), S_OK);
    ASSERT_EQ(size, length);
    EXPECT_EQ(std::memcmp(color, bytes.data(), length), 0);
    // The source pointer is the one GetColor returned, so SetColor must cope with input that is
    // its own storage. Releasing or overwriting that storage before the copy would lose the
    // colour.
    ASSERT_EQ(p->SetColor(color, size, &bgra), S_OK) << "its own bytes";
    // Fetches the pointer again instead of reusing the old one, since the SetColor call in between
    // may have changed where the colour is stored.
    ASSERT_EQ(p->GetColor(&color, &size, &format), S_OK);
    ASSERT_EQ(size, length);
    EXPECT_EQ(std::memcmp(color, bytes.data(), length), 0);
  }
}

// QueryInterface: IUnknown and IRasterPaint give the object, then its own
// interface; nothing else.
struct SQueryCase {
  // The own field points at the same IID object that the test lists among all four paint
  // interfaces, which lets the test skip it by comparing addresses.
  const char* name;
  ERasterPaintKind kind;
  const IID* own;
};

void PrintTo(const SQueryCase& c, std::ostream* os) { *os << c.name; }

// Returns a new paint with one reference, which the caller must release. The cast goes through the
// paint's own interface, which settles the base that the IUnknown pointer comes from; the test
// compares this address with what QueryInterface returns. Image falls under default, so a new kind
// needs a case of its own.
IUnknown* Make(ERasterPaintKind kind) {
  switch (kind) {
    case ERasterPaintKind::Solid:
      return static_cast<IRasterPaintSolid*>(new CRasterPaintSolid());
    case ERasterPaintKind::LinearGradient:
      return static_cast<IRasterPaintLinear*>(new CRasterPaintLinear());
    case ERasterPaintKind::RadialGradient:
      return static_cast<IRasterPaintRadial*>(new CRasterPaintRadial());
    default:
      return static_cast<IRasterPaintImage*>(new CRasterPaintImage());
  }
}

const SQueryCase kQueries[] = {
    {"Solid", ERasterPaintKind::Solid, &IID_IRasterPaintSolid},
    {"Linear", ERasterPaintKind::LinearGradient, &IID_IRasterPaintLinear},
    {"Radial", ERasterPaintKind::RadialGradient, &IID_IRasterPaintRadial},
    {"Image", ERasterPaintKind::Image, &IID_IRasterPaintImage},
};

class RasterPaintQuery : public ::testing::TestWithParam<SQueryCase> {};

TEST_P(RasterPaintQuery, InterfacesAndKind) {
  const SQueryCase& c = GetParam();
  IUnknown* object = Make(c.kind);
  const IID* all[] = {&IID_IRasterPaintSolid, &IID_IRasterPaintLinear, &IID_IRasterPaintRadial,
                      &IID_IRasterPaintImage};
  void* out = nullptr;
  // Each successful query adds a reference, which is released inside the loop to keep the count
  // balanced for the final check.
  for (const IID* iid : {&IID_IUnknown, &IID_IRasterPaint, c.own}) {
    ASSERT_EQ(object->QueryInterface(*iid, &out), S_OK);
    // All three interfaces must give the very same address, so the pointer can be cast from void*
    // to either base or to the paint's own interface.
    EXPECT_EQ(out, static_cast<void*>(object));
    static_cast<IUnknown*>(out)->Release();
  }
  for (const IID* iid : all) {
    if (iid == c.own) continue;
    // Starts non-null, so that the check below proves a refused query clears the out-pointer.
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(*iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(object->QueryInterface(IID_IRasterImage, &out), E_NOINTERFACE);
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  ASSERT_EQ(object->QueryInterface(IID_IRasterPaint, &out), S_OK);
  auto* paint = static_cast<IRasterPaint*>(out);
  ERasterPaintKind kind = ERasterPaintKind::Image;
  EXPECT_EQ(paint->GetKind(&kind), S_OK);
  EXPECT_EQ(kind, c.kind);
  EXPECT_EQ(paint->GetKind(nullptr), E_POINTER);
  paint->Release();
  // Every successful query above has been matched by a Release, so the reference from Make is the
  // last one. Another value would mean that a query counted wrongly.
  EXPECT_EQ(object->Release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Paints, RasterPaintQuery, ::testing::ValuesIn(kQueries),
                         [](const auto& info) { return std::string(info.param.name); });

// Stops: offsets added in order (NaN written as "n") -> the HRESULT of each
// call and the offsets left.
struct SStopCase {
  // The results field has one entry for each offset added, while expected can be shorter, because
  // a later stop may replace an earlier one or be dropped.
  const char* name;
  std::vector<double> offsets;
  std::vector<HRESULT> results;
  std::vector<double> expected;
};

void PrintTo(const SStopCase& c, std::ostream* os) { *os << c.name; }

// NaN does not compare equal to itself, so CheckStops tests such an entry with isnan instead of
// EXPECT_EQ.
const double kNaN = std::nan("");

// An S_OK does not mean that the stop was added as a new one. At one offset at most two stops
// remain, so the third 0.2 takes the place of the second. After 0.8 and 1.2, the 1.5 is dropped.
// The list need not ascend either: 0.3 after 0.5 is refused, yet -0.2 after 0.3 is accepted and
// stands behind it.
std::vector<SStopCase> StopCases() {
  return {
      {"Ascending", {0, 0.5, 1}, {S_OK, S_OK, S_OK}, {0, 0.5, 1}},
      {"Decreasing", {0.5, 0.3}, {S_OK, E_INVALIDARG}, {0.5}},
      {"NegativeReplaced", {-0.5, -0.2, 0.4}, {S_OK, S_OK, S_OK}, {-0.2, 0.4}},
      {"TwoFirstNegatives", {-0.5, -0.5, -0.2}, {S_OK, S_OK, S_OK}, {-0.5, -0.2}},
      {"ThirdAtOneOffsetReplacesSecond", {0.2, 0.2, 0.2}, {S_OK, S_OK, S_OK}, {0.2, 0.2}},
      {"PastFirstAboveOneIgnored", {0.8, 1.2, 1.5}, {S_OK, S_OK, S_OK}, {0.8, 1.2}},
      {"ThreeAboveOne", {1.2, 1.2, 1.2}, {S_OK, S_OK, S_OK}, {1.2, 1.2}},
      {"NegativeAfterPositive", {-0.5, 0.3, -0.2}, {S_OK, S_OK, S_OK}, {0.3, -0.2}},
      {"NaNReplacesSecond", {0.1, 0.2, kNaN}, {S_OK, S_OK, S_OK}, {0.1, kNaN}},
  };
}

class RasterPaintStops : public ::testing::TestWithParam<SStopCase> {};

// Works through the shared gradient interface, so the same case runs unchanged on the linear and
// the radial paint.
template <class T>
void CheckStops(const SStopCase& c) {
  SPaint<T> p;
  IRasterPaintGradient* gradient = p.paint;
  const SPixelFormat bgra = Format("Bgra8");
  for (std::size_t i = 0; i < c.offsets.size(); ++i) {
    const std::uint8_t color[4] = {static_cast<std::uint8_t>(i), 0, 0, 255};
    // EXPECT lets the remaining stops be added after a mismatch, so one run shows every call that
    // differs.
    EXPECT_EQ(gradient->AddStop(c.offsets[i], color, 4, &bgra), c.results[i]) << "stop " << i;
  }
  std::uint32_t count = 0;
  ASSERT_EQ(gradient->GetStopCount(&count), S_OK);
  // Has to stop the test on a mismatch, because the loop below uses count to index c.expected.
  ASSERT_EQ(count, c.expected.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    double offset = 0;
    const void* color = nullptr;
    std::uint64_t size = 0;
    SPixelFormat format;
    ASSERT_EQ(gradient->GetStop(i, &offset, &color, &size, &format), S_OK);
    if (std::isnan(c.expected[i])) {
      EXPECT_TRUE(std::isnan(offset));
    } else {
      // Compared exactly: offsets come back as given, and values such as -0.2 and 1.2 are not
      // clamped to the range 0 to 1.
      EXPECT_EQ(offset, c.expected[i]) << "stop " << i;
    }
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(format, bgra);
  }
  double offset = 0;
  const void* color = nullptr;
  std::uint64_t size = 0;
  SPixelFormat format;
  // An index equal to count is the first one past the end, so this pins the upper bound. With
  // valid pointers the index is the only thing wrong.
  EXPECT_EQ(gradient->GetStop(count, &offset, &color, &size, &format), E_INVALIDARG);
}

// Each paint gets a fresh object inside CheckStops, so no stops carry over from the first run to
// the second.
TEST_P(RasterPaintStops, OffsetsAndResults) {
  CheckStops<CRasterPaintLinear>(GetParam());
  CheckStops<CRasterPaintRadial>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Gradients, RasterPaintStops, ::testing::ValuesIn(StopCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RasterPaintGradient, StopColourAndRefusals) {
  SPaint<CRasterPaintLinear> p;
  IRasterPaintGradient* gradient = p.paint;
  const SPixelFormat rgba16 = Format("Rgba16");
  const std::uint8_t color[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(gradient->AddStop(0, color, 8, nullptr), E_POINTER);
  EXPECT_EQ(gradient->AddStop(0, nullptr, 8, &rgba16), E_POINTER);
  // An empty stop colour gives E_OUTOFMEMORY, whereas SetColor answers E_INVALIDARG for the same
  // input. Callers that check for a particular code have to treat the two differently.
  EXPECT_EQ(gradient->AddStop(0, color, 0, &rgba16), E_OUTOFMEMORY);
  std::uint32_t count = 9;
  ASSERT_EQ(gradient->GetStopCount(&count), S_OK);
  // None of the refused calls left a partial stop behind. The 9 put in count beforehand shows that
  // the 0 was written.
  EXPECT_EQ(count, 0u);
  // The size is not compared with the format.
  ASSERT_EQ(gradient->AddStop(0.25, color, 3, &rgba16), S_OK);
  double offset = 0;
  const void* bytes = nullptr;
  std::uint64_t size = 0;
  SPixelFormat format;
  EXPECT_EQ(gradient->GetStop(0, nullptr, &bytes, &size, &format), E_POINTER);
  EXPECT_EQ(gradient->GetStop(0, &offset, nullptr, &size, &format), E_POINTER);
  EXPECT_EQ(gradient->GetStop(0, &offset, &bytes, nullptr, &format), E_POINTER);
  EXPECT_EQ(gradient->GetStop(0, &offset, &bytes, &size, nullptr), E_POINTER);
  ASSERT_EQ(gradient->GetStop(0, &offset, &bytes, &size, &format), S_OK);
  // Three bytes are kept as three although an Rgba16 pixel takes 8. Whoever reads a stop has to
  // compare the size with the format before using the colour.
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::memcmp(bytes, color, 3), 0);
  EXPECT_EQ(format, rgba16);
}

TEST(RasterPaintGradient, SettingsAndDefaults) {
  SPaint<CRasterPaintRadial> p;
  IRasterPaintGradient* gradient = p.paint;
  // Starts as Repeat so that the Pad read back is the paint's default and not the initial value of
  // this variable.
  EGradientSpreadMethod spread = EGradientSpreadMethod::Repeat;
  ASSERT_EQ(gradient->GetSpreadMethod(&spread), S_OK);
  EXPECT_EQ(spread, EGradientSpreadMethod::Pad);
  ASSERT_EQ(gradient->SetSpreadMethod(EGradientSpreadMethod::Reflect), S_OK);
  EXPECT_EQ(gradient->SetSpreadMethod(static_cast<EGradientSpreadMethod>(3)), E_INVALIDARG);
  // The refused value 3 must not have replaced Reflect.
  ASSERT_EQ(gradient->GetSpreadMethod(&spread), S_OK);
  EXPECT_EQ(spread, EGradientSpreadMethod::Reflect);
  ASSERT_EQ(gradient->SetColorInterpolationMode(EColorInterpolationMode::ScRgbLinearInterpolation), S_OK);
  EXPECT_EQ(gradient->SetColorInterpolationMode(static_cast<EColorInterpolationMode>(2)), E_INVALIDARG);
  // Starts as the other mode, so the check proves that the getter wrote the mode set above, and
  // that the refused 2 did not replace it.
  EColorInterpolationMode mode = EColorInterpolationMode::SRgbLinearInterpolation;
  ASSERT_EQ(gradient->GetColorInterpolationMode(&mode), S_OK);
  EXPECT_EQ(mode, EColorInterpolationMode::ScRgbLinearInterpolation);
  EXPECT_EQ(gradient->GetSpreadMethod(nullptr), E_POINTER);
  EXPECT_EQ(gradient->GetColorInterpolationMode(nullptr), E_POINTER);
  EXPECT_EQ(gradient->GetStopCount(nullptr), E_POINTER);
}

TEST(RasterPaintGeometry, LinearPoints) {
  SPaint<CRasterPaintLinear> p;
  // Both points start at 5, so the zeros read below come from the paint: a new linear paint has
  // its two points at the origin.
  SPoint start(5, 5);
  SPoint end(5, 5);
  ASSERT_EQ(p->GetPoints(&start, &end), S_OK);
  EXPECT_EQ(start.x, 0);
  EXPECT_EQ(end.y, 0);
  const SPoint a(1, 2);
  const SPoint b(1, 2);  // equal points are accepted
  ASSERT_EQ(p->SetPoints(&a, &b), S_OK);
  ASSERT_EQ(p->GetPoints(&start, &end), S_OK);
  EXPECT_EQ(start.y, 2);
  EXPECT_EQ(end.x, 1);
  EXPECT_EQ(p->SetPoints(nullptr, &b), E_POINTER);
  EXPECT_EQ(p->SetPoints(&a, nullptr), E_POINTER);
  EXPECT_EQ(p->GetPoints(&start, nullptr), E_POINTER);
}

TEST(RasterPaintGeometry, RadialEllipse) {
  SPaint<CRasterPaintRadial> p;
  const SPoint center(3, 4);
  const SPoint origin(5, 6);
  // A negative and a zero radius are stored as they are, without an error or a correction, so code
  // that draws with the ellipse has to be ready for both.
  ASSERT_EQ(p->SetEllipse(&center, &origin, -2, 0), S_OK);
  SPoint c;
  SPoint o;
  // The radii start at 1, a value that was not set on the paint, so the -2 and 0 below must have
  // been written by GetEllipse.
  double rx = 1;
  double ry = 1;
  ASSERT_EQ(p->GetEllipse(&c, &o, &rx, &ry), S_OK);
  EXPECT_EQ(c.x, 3);
  EXPECT_EQ(o.y, 6);
  EXPECT_EQ(rx, -2);
  EXPECT_EQ(ry, 0);
  EXPECT_EQ(p->SetEllipse(nullptr, &origin, 1, 1), E_POINTER);
  EXPECT_EQ(p->SetEllipse(&center, nullptr, 1, 1), E_POINTER);
  EXPECT_EQ(p->GetEllipse(&c, &o, nullptr, &ry), E_POINTER);
  EXPECT_EQ(p->GetEllipse(&c, &o, &rx, nullptr), E_POINTER);
}

TEST(RasterPaintImageHolder, ImageRectanglesAndTileMode) {
  SPaint<CRasterPaintImage> p;
  IRasterImage* got = reinterpret_cast<IRasterImage*>(1);
  // A paint without an image is not an error: the call succeeds and clears the pointer, so callers
  // have to test the pointer as well as the result.
  ASSERT_EQ(p->GetImage(&got), S_OK);
  EXPECT_EQ(got, nullptr);
  SRasterRect source{1, 1, 1, 1};
  SRect tile(1, 1, 1, 1);
  ASSERT_EQ(p->GetSourceRect(&source), S_OK);
  ASSERT_EQ(p->GetTileRect(&tile), S_OK);
  EXPECT_EQ(source.width, 0);
  EXPECT_EQ(tile.Width, 0);

  const SPixelFormat format = Format("Bgra8");
  // Comes with one reference, held by this test; the counts checked below start from it.
  auto* image = new CRasterImage(&format);
  ASSERT_EQ(p->SetImage(image), S_OK);
  EXPECT_EQ(image->AddRef(), 3u);  // ours, the paint's, this one
  // Takes back the reference that was added just to read the count, which leaves two: the test's
  // and the paint's.
  image->Release();
  // The image already set: nothing changes, its count included.
  ASSERT_EQ(p->SetImage(image), S_OK);
  EXPECT_EQ(image->AddRef(), 3u);
  image->Release();
  ASSERT_EQ(p->GetImage(&got), S_OK);
  EXPECT_EQ(got, image);
  // GetImage hands out a reference of its own, which the caller must release. Left in place, it
  // would keep the count from reaching 0 below.
  got->Release();
  // Another image releases the first.
  auto* second = new CRasterImage(&format);
  ASSERT_EQ(p->SetImage(second), S_OK);
  // The paint let go of the first image when it took the second, so the test's reference was the
  // last one.
  EXPECT_EQ(image->Release(), 0u);
  // The paint now holds the remaining reference to the second image, which keeps it alive until
  // the paint lets it go.
  second->Release();
  // Null is refused, so this call can't be used to take an image away from the paint.
  EXPECT_EQ(p->SetImage(nullptr), E_POINTER);

  ASSERT_EQ(p->SetTileMode(ETileMode::FlipXY), S_OK);
  EXPECT_EQ(p->SetTileMode(static_cast<ETileMode>(5)), E_INVALIDARG);
  // Together with the 5 above, this tries values on both sides of the valid range. A check of the
  // upper bound alone on a signed value would let -1 through.
  EXPECT_EQ(p->SetTileMode(static_cast<ETileMode>(-1)), E_INVALIDARG);
  ETileMode mode = ETileMode::None;
  ASSERT_EQ(p->GetTileMode(&mode), S_OK);
  EXPECT_EQ(mode, ETileMode::FlipXY);

  // Rectangles are stored as passed, negative and empty ones included.
  const SRasterRect odd{-5, 7, -3, 0};
  const SRect far(-1e9, 2.5, -4, 0);
  // The width of -3 and the height of 0 are accepted here, so any check for an empty or inverted
  // rectangle is left to the code that uses it.
  ASSERT_EQ(p->SetSourceRect(&odd), S_OK);
  ASSERT_EQ(p->SetTileRect(&far), S_OK);
  ASSERT_EQ(p->GetSourceRect(&source), S_OK);
  ASSERT_EQ(p->GetTileRect(&tile), S_OK);
  EXPECT_EQ(source.x, -5);
  EXPECT_EQ(source.width, -3);
  EXPECT_EQ(tile.X, -1e9);
  EXPECT_EQ(tile.Width, -4);
  EXPECT_EQ(p->SetSourceRect(nullptr), E_POINTER);
  EXPECT_EQ(p->SetTileRect(nullptr), E_POINTER);
  EXPECT_EQ(p->GetImage(nullptr), E_POINTER);
  EXPECT_EQ(p->GetTileMode(nullptr), E_POINTER);
}

}  // namespace
}  // namespace KorvTest
