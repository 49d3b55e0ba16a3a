// CImageBlend: refusals in order, known answers, clipping and traversal, and
// the handling of out-of-range opacities and values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "BlendRunner.h"
#include "ImageBlendKernels.h"

namespace KorvTest {
namespace {

using namespace Korv;

// Drives the blend with small images built from tables of cases and compares the destination's
// elements, bytes or snapshot afterwards. RunBlend is used where the rectangle, the origin or the
// returned codes matter, and BlendAll where only the resulting pixels do. Images are built anew
// for each table row, so no row depends on the one before it. Values are written and read in the
// units of the element type: up to 255 or 65535 for integers, with 1.0 as full for floats. The
// last test needs no image and checks the kernels' division helper directly.
constexpr SRasterRect kWhole{0, 0, 4, 3};
using Alter = std::function<void(SBitmapData&)>;

// One refused call. The Alter functions change the descriptor handed to the blend, not the image
// behind it, and an empty one means no change. atConstruction tells whether hr is expected from
// constructing the blend or from the call after it.
struct SFailureCase {
  const char* label;
  const char* source;
  Alter alterSource;
  const char* destination;
  Alter alterDestination;
  const char* mask;  // null: Blend, else BlendMasked with this mask
  Alter alterMask;
  bool atConstruction;
  HRESULT hr;
};

void Null(SBitmapData& d) { d.Data = nullptr; }
// One byte less than the image needs is the smallest shortage, so a size check that is off by one
// is caught.
void Short(SBitmapData& d) { d.DataSize -= 1; }
void Premultiplied(SBitmapData& d) { d.Format.AlphaMode = EAlphaMode::Premultiplied; }

TEST(ImageBlend, RefusesInOrderAndLeavesTheDestinationUntouched) {
  // Rows with two faults pin the order of the checks. A null mask with a Half source must give
  // E_POINTER, not E_NOTIMPL, and a short source with a gray destination must report the buffer,
  // not the model. The two entry points also differ: a CMYK source is E_NOTIMPL for Blend but
  // E_INVALIDARG for BlendMasked. Moving a check in the blend changes the code some row gets back.
  const SFailureCase cases[] = {
      // Construction.
      {"null source", "Rgb8", Null, "Rgb8", Null, nullptr, {}, true, E_POINTER},
      {"null destination", "Gray8", {}, "Rgb8", Null, nullptr, {}, true, E_POINTER},
      {"gray source on RGB", "Gray8", {}, "Rgb8", {}, nullptr, {}, true, E_INVALIDARG},
      {"alpha-only source on BGR", "Alpha8", {}, "Bgra8", {}, "Alpha8", {}, true, E_INVALIDARG},
      // Mask checks come before everything else of BlendMasked.
      {"null mask before a Half source", "RgbH", {}, "Rgb8", {}, "Alpha8", Null, false, E_POINTER},
      {"16-bit mask", "Rgb8", {}, "Rgb8", {}, "Alpha16", {}, false, E_INVALIDARG},
      {"two-channel mask", "Rgb8", {}, "Rgb8", {}, "Graya8", [](SBitmapData& d) { d.Format.ColorModel = EColorModel::AlphaOnly; },
       false, E_INVALIDARG},
      {"gray mask", "Rgb8", {}, "Rgb8", {}, "Gray8", [](SBitmapData& d) { d.Format.AlphaMode = EAlphaMode::Straight; },
       false, E_INVALIDARG},
      {"premultiplied mask before a Half source", "RgbH", {}, "Rgb8", {}, "Alpha8", Premultiplied, false, E_INVALIDARG},
      {"short mask", "Rgb8", {}, "Rgb8", {}, "Alpha8", Short, false, STRSAFE_E_INSUFFICIENT_BUFFER},
      // Channel types, source first, before any accessor.
      {"Half source", "RgbH", {}, "RgbH", Short, nullptr, {}, false, E_NOTIMPL},
      {"Half destination with a short buffer", "Rgb8", Short, "RgbH", Short, nullptr, {}, false, E_NOTIMPL},
      {"Fixed7_24 destination, masked", "Rgb8", {}, "Rgb8",
       [](SBitmapData& d) { d.Format.DataType = EChannelType::Fixed7_24; }, "Alpha8", {}, false, E_NOTIMPL},
      // Source colour model.
      {"CMYK source", "Cmyk8", {}, "Rgb8", {}, nullptr, {}, false, E_NOTIMPL},
      {"NChannel source", "Rgb16", [](SBitmapData& d) { d.Format.ColorModel = EColorModel::NChannel; }, "Rgb16", {},
       nullptr, {}, false, E_NOTIMPL},
      {"CMYK source, masked", "Cmyk8", {}, "Rgb8", {}, "Alpha8", {}, false, E_INVALIDARG},
      {"unset source model", "Rgb8", [](SBitmapData& d) { d.Format.ColorModel = EColorModel::Unset; }, "Rgb8", {},
       nullptr, {}, false, E_INVALIDARG},
      {"alpha-only source on gray", "Alpha8", {}, "Gray8", {}, nullptr, {}, false, E_INVALIDARG},
      {"alpha-only source on gray, masked", "Alpha8", {}, "Gray8", {}, "Alpha8", {}, false, E_INVALIDARG},
      {"alpha-only Float source", "AlphaF", {}, "Alpha8", {}, nullptr, {}, false, E_NOTIMPL},
      {"alpha-only Float destination", "Alpha16", {}, "AlphaF", {}, nullptr, {}, false, E_NOTIMPL},
      {"alpha-only source buffer before destination type", "Alpha16", Short, "AlphaF", {}, nullptr, {}, false,
       STRSAFE_E_INSUFFICIENT_BUFFER},
      // Accessors: source, then destination.
      {"RGB source on gray", "Rgb8", {}, "Gray8", {}, nullptr, {}, false, E_INVALIDARG},
      {"gray source on alpha-only", "Gray8", {}, "Alpha8", {}, nullptr, {}, false, E_INVALIDARG},
      {"short source before wrong destination", "Rgb8", Short, "Gray8", {}, nullptr, {}, false,
       STRSAFE_E_INSUFFICIENT_BUFFER},
      {"short destination", "RgbaF premul", {}, "Bgr16", Short, nullptr, {}, false, STRSAFE_E_INSUFFICIENT_BUFFER},
      {"short destination, masked", "Gray16", {}, "GrayaF", Short, "Alpha8", {}, false, STRSAFE_E_INSUFFICIENT_BUFFER},
      {"four-channel source without alpha", "Rgba8", [](SBitmapData& d) { d.Format.AlphaMode = EAlphaMode::None; },
       "Rgb8", {}, nullptr, {}, false, STRSAFE_E_INSUFFICIENT_BUFFER},
      {"gray destination of a colour source, masked", "Bgra8", {}, "Graya8", {}, "Alpha8", {}, false, E_INVALIDARG},
  };
  for (const SFailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    const CTestImage source(c.source, 4, 3);
    const CTestImage destination(c.destination, 4, 3);
    for (std::uint32_t y = 0; y < 3; ++y)
      for (std::uint32_t x = 0; x < 4; ++x) destination.SetPixel(x, y, {7, 9, 11, 13});
    // Unmasked rows have no mask name, so a stand-by format is used to build the image; the null
    // name later makes RunBlend get no mask at all.
    const CTestImage mask(c.mask != nullptr ? c.mask : "Alpha8", 4, 3);
    mask.Fill({255, 255});
    source.Fill({200, 100, 50, 255});
    // Local copies of the descriptors take the alterations. The images keep their own pointer and
    // size, so Snapshot can still read the whole destination after a row has nulled or shortened
    // its descriptor.
    SBitmapData s = source.Data();
    SBitmapData d = destination.Data();
    SBitmapData m = mask.Data();
    // Calling an empty std::function throws std::bad_function_call, so rows without an alteration
    // must be skipped.
    if (c.alterSource) c.alterSource(s);
    if (c.alterDestination) c.alterDestination(d);
    if (c.alterMask) c.alterMask(m);
    const auto before = destination.Snapshot();
    const SBlendOutcome outcome = RunBlend(s, d, 1.0f, kWhole, POINT{0, 0}, c.mask != nullptr ? &m : nullptr);
    if (c.atConstruction) {
      EXPECT_EQ(outcome.construction, c.hr);
    } else {
      // The construction must have succeeded here, so a check that moves from the call into the
      // constructor fails the test even if its code stays the same.
      EXPECT_EQ(outcome.construction, S_OK);
      EXPECT_EQ(outcome.call, c.hr);
    }
    EXPECT_EQ(destination.Snapshot(), before);
  }
}

// One pixel blended onto another. Values stand in the element order of their own format, so a
// colour {10, 20, 30} in RGB is expected as blue, green, red in a BGR destination. An
// initializer_list does not own its elements, and copying a row copies none of them; use rows by
// reference while the table lives.
struct SKnownAnswer {
  const char* label;
  const char* source;
  std::initializer_list<double> sourcePixel;
  const char* destination;
  std::initializer_list<double> destinationPixel;
  float opacity;
  int mask;  // -1: Blend
  std::initializer_list<double> expected;
};

TEST(ImageBlend, KnownAnswers) {
  // In the first row the colour 200 exceeds alpha 128 and counts as 128: 128 + 50 * 127 / 255 =
  // 152.9, stored as 153. At opacity 0.5 both halve to 64, giving 64 + 50 * 191 / 255 = 101.45,
  // stored as 101. Mask 128 is slightly more than one half, 128 / 255, and gives 101.65, hence
  // 102. Halves round up: 0.5 * 255 = 127.5 becomes 128. From 8 to 16 bits the factor is 257, as
  // 255 * 257 = 65535.
  const SKnownAnswer cases[] = {
      {"8-bit premultiplied, opacity 1", "Bgra8 premul", {200, 200, 200, 128}, "Bgra8", {50, 50, 50, 0}, 1.0f, -1,
       {153, 153, 153, 128}},
      {"8-bit premultiplied, opacity 0.5", "Bgra8 premul", {200, 200, 200, 128}, "Bgra8", {50, 50, 50, 0}, 0.5f, -1,
       {101, 101, 101, 64}},
      {"8-bit premultiplied without destination alpha", "Rgba8 premul", {200, 200, 200, 128}, "Bgr8", {50, 50, 50},
       1.0f, -1, {153, 153, 153}},
      {"8-bit premultiplied, mask 255", "Bgra8 premul", {200, 200, 200, 128}, "Bgra8", {50, 50, 50, 0}, 1.0f, 255,
       {153, 153, 153, 128}},
      {"8-bit premultiplied, mask 128", "Bgra8 premul", {200, 200, 200, 128}, "Bgra8", {50, 50, 50, 0}, 1.0f, 128,
       {102, 102, 102, 64}},
      {"8-bit premultiplied, mask 128, opacity 0.5", "Bgra8 premul", {200, 200, 200, 128}, "Bgra8", {50, 50, 50, 0},
       0.5f, 128, {76, 76, 76, 32}},
      {"float 0.5 into 8 bits", "RgbF", {0.5, 0.5, 0.5}, "Rgb8", {9, 99, 199}, 1.0f, -1, {128, 128, 128}},
      {"float 1.0 into 8 bits", "GrayF", {1.0}, "Gray8", {3}, 1.0f, -1, {255}},
      {"float 1.0 into 16 bits", "RgbF", {1.0, 1.0, 1.0}, "Rgb16", {9, 99, 199}, 1.0f, -1, {65535, 65535, 65535}},
      {"16-bit over 0 at 0.5", "Rgb16", {65535, 65535, 65535}, "Rgb16", {0, 0, 0}, 0.5f, -1, {32768, 32768, 32768}},
      {"16-bit into float", "Rgb16", {65535, 0, 65535}, "RgbF", {0.25, 0.5, 0.75}, 1.0f, -1, {1.0, 0.0, 1.0}},
      {"16-bit into float, masked", "Rgb16", {65535, 0, 65535}, "RgbF", {0.25, 0.5, 0.75}, 1.0f, 255,
       {1.0, 0.0, 1.0}},
      {"float 1.5 stays 1.5", "RgbF", {1.5, 1.5, 1.5}, "RgbF", {0, 0, 0}, 1.0f, -1, {1.5, 1.5, 1.5}},
      {"opaque source makes destination alpha full", "Rgb8", {10, 20, 30}, "Bgra16", {1, 2, 3, 4}, 1.0f, -1,
       {30 * 257, 20 * 257, 10 * 257, 65535}},
      {"alpha-only 255 onto 8 bits", "Alpha8", {255}, "Alpha8", {17}, 1.0f, -1, {255}},
      {"alpha-only 255 onto 16 bits", "Alpha8", {255}, "Alpha16", {17}, 1.0f, -1, {65535}},
      {"alpha-only 0 leaves 16 bits", "Alpha16", {0}, "Alpha8", {17}, 1.0f, -1, {17}},
      {"alpha-only 65535 at 0.5", "Alpha16", {65535}, "Alpha16", {0}, 0.5f, -1, {32768}},
      {"premultiplied colour above alpha counts as alpha", "RgbaF premul", {0.9, 0.5, 0.1, 0.5}, "RgbF",
       {0, 0, 0}, 1.0f, -1, {0.5, 0.5, 0.1}},
      {"straight colour not clamped to alpha", "RgbaF straight", {0.9, 0.5, 0.1, 0.5}, "RgbF", {0, 0, 0}, 1.0f, -1,
       {0.45, 0.25, 0.05}},
      {"gray straight over gray alpha", "Graya8 straight", {255, 51}, "Graya8", {0, 0}, 1.0f, -1, {51, 51}},
  };
  for (const SKnownAnswer& c : cases) {
    SCOPED_TRACE(c.label);
    const CTestImage source(c.source, 1, 1);
    const CTestImage destination(c.destination, 1, 1);
    const CTestImage mask("Alpha8", 1, 1);
    source.SetPixel(0, 0, c.sourcePixel);
    destination.SetPixel(0, 0, c.destinationPixel);
    if (c.mask >= 0) mask.SetPixel(0, 0, {static_cast<double>(c.mask)});
    BlendAll(source, destination, c.opacity, c.mask >= 0 ? &mask : nullptr);
    std::uint32_t k = 0;
    for (double expected : c.expected) {
      // Float elements get a small tolerance because values such as 0.1 or 0.45 have no exact
      // float form and are compared with doubles. Integer results must match exactly, which fixes
      // the rounding.
      if (destination.PixelFormat().DataType == EChannelType::Float) {
        EXPECT_NEAR(destination.Get(0, 0, k), expected, 1e-6) << "element " << k;
      } else {
        EXPECT_EQ(destination.Get(0, 0, k), expected) << "element " << k;
      }
      ++k;
    }
  }
}

TEST(ImageBlend, ExactFloatResults) {
  // 65535 / 65535 is exactly 1 and 1.5 passes through unchanged.
  const CTestImage source("Rgb16", 1, 1);
  const CTestImage destination("RgbF", 1, 1);
  source.SetPixel(0, 0, {65535, 0, 65535});
  // The start value differs from the results wanted, so a remainder of the destination left at
  // opacity 1 would show. KnownAnswers cannot see a tiny one, as it allows 1e-6 for floats.
  destination.SetPixel(0, 0, {0.3, 0.3, 0.3});
  BlendAll(source, destination, 1.0f);
  EXPECT_EQ(destination.Get(0, 0, 0), 1.0);
  EXPECT_EQ(destination.Get(0, 0, 1), 0.0);
  const CTestImage floatSource("GrayF", 1, 1);
  const CTestImage floatDestination("GrayF", 1, 1);
  floatSource.SetPixel(0, 0, {1.5});
  floatDestination.SetPixel(0, 0, {0.25});
  BlendAll(floatSource, floatDestination, 1.0f);
  EXPECT_EQ(floatDestination.Get(0, 0, 0), 1.5);
}

// A 10 x 10 gray source with distinct values, drawn at opacity 1 (so each drawn
// destination pixel takes its source value exactly).
struct SClipCase {
  const char* label;
  // Sizes are written as signed numbers but read as unsigned by the blend: a width of -1 acts as
  // 4294967295 and is cut to the images. A negative position is different; it draws nothing at all
  // instead of the part that would still overlap.
  SRasterRect rect;
  POINT origin;
  std::uint32_t columns, rows;  // drawn area
};

TEST(ImageBlend, ClipsToBothImagesAndWritesNothingElse) {
  // The drawn size is the least of the rectangle, what the source has left and what the
  // destination has left. For {2, 3, 1000, 1000} at (0, 0) that is min(1000, 8, 5) = 5 columns and
  // min(1000, 7, 20) = 7 rows. At origin (4, 15) the 5 x 20 destination leaves 1 column and 5
  // rows.
  const SClipCase cases[] = {
      {"rectangle past both images", {2, 3, 1000, 1000}, {0, 0}, 5, 7},
      {"width and height 4294967295", {2, 3, -1, -1}, {0, 0}, 5, 7},
      {"inner rectangle at an origin", {1, 1, 3, 4}, {2, 10}, 3, 4},
      {"cut by destination bottom", {0, 0, 10, 10}, {4, 15}, 1, 5},
      {"origin (-1, 0)", {0, 0, 10, 10}, {-1, 0}, 0, 0},
      {"origin (0, -1)", {0, 0, 10, 10}, {0, -1}, 0, 0},
      {"width 0", {2, 3, 0, 5}, {0, 0}, 0, 0},
      {"height 0", {2, 3, 5, 0}, {0, 0}, 0, 0},
      {"x at the source width", {10, 0, 5, 5}, {0, 0}, 0, 0},
      {"y at the source height", {0, 10, 5, 5}, {0, 0}, 0, 0},
      {"negative x", {-2, 0, 5, 5}, {0, 0}, 0, 0},
      {"origin at the destination's right edge", {0, 0, 5, 5}, {5, 0}, 0, 0},
      {"origin at the destination's bottom", {0, 0, 5, 5}, {0, 20}, 0, 0},
  };
  for (bool masked : {false, true}) {
    for (const SClipCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (masked ? ", masked" : ""));
      const CTestImage source("Gray8", 10, 10);
      // The values run from 1 to 100 without repeats, so a wrong source position changes the
      // result, and none equals the 0xEE that marks untouched bytes.
      for (std::uint32_t y = 0; y < 10; ++y)
        for (std::uint32_t x = 0; x < 10; ++x) source.Set(x, y, 0, 1 + x * 10 + y);
      const CTestImage destination("Gray8", 5, 20, 8);  // three padding bytes per row
      std::memset(destination.Bytes(), 0xEE, destination.DataSize());
      const CTestImage mask("Alpha8", 5, 20);
      mask.Fill({255});
      const SBitmapData maskData = mask.Data();
      const SBlendOutcome outcome = RunBlend(source.Data(), destination.Data(), 1.0f, c.rect, c.origin,
                                             masked ? &maskData : nullptr);
      ASSERT_EQ(outcome.call, S_OK);
      // An origin of -1 becomes 4294967295 here. No x or y in the loop reaches it, so no byte
      // counts as drawn, in line with the 0 columns and rows of those cases.
      const auto dx = static_cast<std::uint32_t>(c.origin.x);
      const auto dy = static_cast<std::uint32_t>(c.origin.y);
      // Walks bytes instead of pixels so that the row padding is checked as well: offsets with x
      // from 5 to 7 lie beyond the 5 pixels and must keep 0xEE.
      for (std::uint64_t offset = 0; offset < destination.DataSize(); ++offset) {
        const std::uint32_t y = static_cast<std::uint32_t>(offset / 8);
        const std::uint32_t x = static_cast<std::uint32_t>(offset % 8);
        const bool drawn = x >= dx && x < dx + c.columns && y >= dy && y < dy + c.rows;
        // Maps a destination byte back to its source pixel. With the rectangle at (2, 3) and
        // origin (0, 0), byte 9 is x = 1, y = 1, so source pixel (3, 4) is expected: 1 + 3 * 10 +
        // 4 = 35.
        const double expected =
            drawn ? 1 + (static_cast<std::uint32_t>(c.rect.x) + x - dx) * 10 + (c.rect.y + y - dy) : 0xEE;
        ASSERT_EQ(destination.Bytes()[offset], expected) << "byte " << offset;
      }
    }
  }
}

TEST(ImageBlend, ShapesWriteOnlyTheirOwnElements) {
  const struct {
    const char* label;
    const char* source;
    const char* destination;
    std::uint64_t destinationChannels;
    std::initializer_list<double> expected;  // every element of the destination pixel
  } cases[] = {
      {"gray with alpha, third element spare", "Graya8 straight", "Graya8", 3, {255, 255, 99}},
      {"gray without alpha, second element spare", "Gray8", "Gray8", 2, {255, 99}},
      {"gray source without alpha onto gray with alpha", "Gray8", "Graya8", 3, {255, 255, 99}},
      {"RGB onto BGR with alpha first", "Rgb8", "Abgr8", 4, {255, 30, 20, 10}},
      {"BGR with alpha onto RGB", "Bgra8 straight", "Rgb8", 3, {10, 20, 30}},
  };
  for (bool masked : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (masked ? ", masked" : ""));
      SPixelFormat format = Format(c.destination);
      // Set before the image is built, so that its pixels are laid out with the spare element. The
      // blend has to step over that element and leave its 99 in place.
      format.ChannelCount = c.destinationChannels;
      const CTestImage source(c.source, 1, 1);
      const CTestImage destination(format, 1, 1);
      const CTestImage mask("Alpha8", 1, 1);
      mask.Fill({255});
      if (std::string(c.source).rfind("Gray", 0) == 0) {
        source.SetPixel(0, 0, {255, 255});
      } else if (std::string(c.source).rfind("Bgr", 0) == 0) {
        // Same colour as in the RGB branch, red 10, green 20 and blue 30, but in blue-first order
        // and with full alpha.
        source.SetPixel(0, 0, {30, 20, 10, 255});
      } else {
        source.SetPixel(0, 0, {10, 20, 30});
      }
      destination.SetPixel(0, 0, {99, 99, 99, 99});
      BlendAll(source, destination, 1.0f, masked ? &mask : nullptr);
      std::uint32_t k = 0;
      // EXPECT_EQ evaluates its arguments once, so k moves on by one per value. The message is
      // built after that, which is why it names k - 1.
      for (double expected : c.expected) EXPECT_EQ(destination.Get(0, 0, k++), expected) << "element " << k - 1;
    }
  }
}

// Compares with a second blend at an opacity in range instead of fixed numbers, so the test holds
// whatever the rounding is. Opacities above 1 must act as 1; zero, negative ones and NaN must
// leave the destination as it was.
TEST(ImageBlend, OpacityIsClampedAndNanDrawsNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float opacity;
    float sameAs;  // -1: destination unchanged
  } cases[] = {{2.0f, 1.0f}, {1e30f, 1.0f}, {std::numeric_limits<float>::infinity(), 1.0f}, {-1.0f, -1.0f},
               {nan, -1.0f}, {0.0f, -1.0f}};
  for (const char* sourceName : {"Bgra8 premul", "Rgba16 straight", "BgraF premul"}) {
    for (bool masked : {false, true}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(sourceName) + " opacity " + std::to_string(c.opacity) + (masked ? " masked" : ""));
        const CTestImage source(sourceName, 2, 1);
        const bool isFloat = source.PixelFormat().DataType == EChannelType::Float;
        const double full = source.PixelFormat().DataType == EChannelType::UInt8 ? 255 : isFloat ? 1.0 : 65535;
        // Colour stays below alpha (0.4, 0.2 and 0.1 against 0.6), so the pixel is valid as
        // premultiplied too. It is translucent and the next one opaque, which covers both kinds
        // under each opacity.
        source.SetPixel(0, 0, {full * 0.4, full * 0.2, full * 0.1, full * 0.6});
        source.SetPixel(1, 0, {full, full, full, full});
        const CTestImage mask("Alpha8", 2, 1);
        mask.Fill({200});
        const CTestImage destination("Rgba8", 2, 1);
        destination.Fill({40, 80, 120, 160});
        const CTestImage reference("Rgba8", 2, 1);
        reference.Fill({40, 80, 120, 160});
        BlendAll(source, destination, c.opacity, masked ? &mask : nullptr);
        // Skipped for -1, where the reference keeps its filled pixels and thereby stands for an
        // unchanged destination.
        if (c.sameAs >= 0) BlendAll(source, reference, c.sameAs, masked ? &mask : nullptr);
        EXPECT_EQ(destination.Snapshot(), reference.Snapshot());
      }
    }
  }
}

// Converting a float that is out of range or NaN to an integer is undefined in C++, so values must
// be limited before the conversion. The rows close to the range matter most for 16 bits: 1.001 *
// 255 = 255.3 still rounds to 255, but 1.001 * 65535 is about 65600 and no longer fits. A NaN
// colour becomes 0, unlike a NaN alpha, which makes the blend skip the pixel.
TEST(ImageBlend, OutOfRangeFloatSourcesSaturate) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    double expected8, expected16;
  } cases[] = {
      {2.0f, 255, 65535}, {-1.0f, 0, 0},       {std::numeric_limits<float>::quiet_NaN(), 0, 0},
      {1e30f, 255, 65535}, {inf, 255, 65535},  {-inf, 0, 0},
      {1.001f, 255, 65535}, {-0.001f, 0, 0},
  };
  for (bool masked : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.value) + (masked ? " masked" : ""));
      const CTestImage source("RgbF", 1, 1);
      source.SetPixel(0, 0, {c.value, c.value, c.value});
      const CTestImage mask("Alpha8", 1, 1);
      mask.Fill({255});
      const CTestImage destination8("Bgr8", 1, 1);
      // Starts from 7 so that an expected 0 proves the element was written and not merely left
      // alone.
      destination8.Fill({7, 7, 7});
      const CTestImage destination16("Rgba16", 1, 1);
      destination16.Fill({7, 7, 7, 7});
      BlendAll(source, destination8, 1.0f, masked ? &mask : nullptr);
      BlendAll(source, destination16, 1.0f, masked ? &mask : nullptr);
      for (std::uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(destination8.Get(0, 0, k), c.expected8);
        EXPECT_EQ(destination16.Get(0, 0, k), c.expected16);
      }
      // The source has no alpha and counts as opaque, so destination alpha becomes full even where
      // the colour was NaN or negative.
      EXPECT_EQ(destination16.Get(0, 0, 3), 65535);
    }
  }
}

TEST(ImageBlend, OddAddressesAndStridesMatchAnAlignedCopy) {
  for (const char* sourceName : {"Rgba16 premul", "GrayaF straight", "BgrF", "Alpha16"}) {
    for (const char* destinationName : {"Bgra16", "RgbaF", "Graya16", "GrayaF", "Alpha16", "Alpha8"}) {
      const SPixelFormat sf = Format(sourceName);
      const SPixelFormat df = Format(destinationName);
      const bool sourceGray = sf.ColorModel != EColorModel::RGB && sf.ColorModel != EColorModel::BGR;
      const bool destinationGray = df.ColorModel != EColorModel::RGB && df.ColorModel != EColorModel::BGR;
      // sourceGray and destinationGray are also true for alpha-only formats, so the second
      // comparison is needed to keep gray and alpha-only apart. Colour, gray and alpha-only
      // formats thus meet only their own kind.
      if (sourceGray != destinationGray || (sf.ColorModel == EColorModel::AlphaOnly) != (df.ColorModel == EColorModel::AlphaOnly)) {
        continue;
      }
      for (bool masked : {false, true}) {
        if (masked && sf.ColorModel == EColorModel::AlphaOnly) continue;
        SCOPED_TRACE(std::string(sourceName) + " onto " + destinationName + (masked ? " masked" : ""));
        const std::uint32_t w = 5, h = 4;
        const std::uint64_t sourcePixel = sf.ChannelCount * sf.BytesPerChannel;
        const std::uint64_t destinationPixel = df.ChannelCount * df.BytesPerChannel;
        const CTestImage alignedSource(sf, w, h);
        // With elements of 2 or 4 bytes a packed row has an even length, and 3 more bytes make the
        // stride odd: Rgba16 gives 8 * 5 + 3 = 43. Rows then start at changing alignments, which
        // code that assumes aligned elements would not survive.
        const CTestImage oddSource(sf, w, h, sourcePixel * w + 3, 1);
        const CTestImage alignedDestination(df, w, h);
        const CTestImage oddDestination(df, w, h, destinationPixel * w + 5, 3);
        const CTestImage mask("Alpha8", w, h);
        const bool isFloat = sf.DataType == EChannelType::Float;
        for (std::uint32_t y = 0; y < h; ++y) {
          for (std::uint32_t x = 0; x < w; ++x) {
            mask.Set(x, y, 0, (x * 53 + y * 31) % 256);
            for (std::uint32_t k = 0; k < sf.ChannelCount; ++k) {
              // Float values are quarters from 0 to 1, which a float holds exactly, so both source
              // images get identical elements. The integer formula serves the 16-bit sources.
              const double v = isFloat ? ((x + k) % 5) / 4.0 : (x * 977 + y * 131 + k * 37) % 65536;
              alignedSource.Set(x, y, k, v);
              oddSource.Set(x, y, k, v);
            }
            for (std::uint32_t k = 0; k < df.ChannelCount; ++k) {
              // The limit of 200 keeps the integers within an Alpha8 destination; the float values
              // 0, 0.5 and 1 are exact.
              const double v = df.DataType == EChannelType::Float ? ((y + k) % 3) / 2.0 : (x * 7 + y * 13 + k) % 200;
              alignedDestination.Set(x, y, k, v);
              oddDestination.Set(x, y, k, v);
            }
          }
        }
        BlendAll(alignedSource, alignedDestination, 0.75f, masked ? &mask : nullptr);
        BlendAll(oddSource, oddDestination, 0.75f, masked ? &mask : nullptr);
        // Compares element by element because the two destinations have different strides, so
        // their raw bytes do not line up.
        for (std::uint32_t y = 0; y < h; ++y)
          for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t k = 0; k < df.ChannelCount; ++k)
              EXPECT_EQ(oddDestination.Get(x, y, k), alignedDestination.Get(x, y, k)) << x << "," << y << "," << k;
      }
    }
  }
}

}  // namespace
}  // namespace KorvTest

namespace KorvTest {
namespace {

TEST(ImageBlend, DivisionBy255IsExactForEvery32BitNumerator) {
  // floor(n / 255) is constant on [255q, 255q + 254] and the shortcut never
  // decreases as n grows, so agreeing at both ends of every such run proves it
  // equal everywhere.
  std::uint64_t mismatches = 0;
  // q is 64 bits wide so that q * 255 can pass the limit and end the loop; in 32 bits the product
  // would wrap and the condition would stay true.
  for (std::uint64_t q = 0; q * 255 <= 0xFFFFFFFFu; ++q) {
    const auto low = static_cast<std::uint32_t>(q * 255);
    // The last run is cut short: 4294967295 is exactly 255 * 16843009, so there low is already the
    // largest 32-bit value and high must be held to it.
    const auto high = static_cast<std::uint32_t>(std::min<std::uint64_t>(q * 255 + 254, 0xFFFFFFFFu));
    // Counts failures instead of asserting inside the loop, which makes almost 17 million rounds.
    mismatches += Korv::ImageBlendKernels::DivideBy255(low) != q;
    mismatches += Korv::ImageBlendKernels::DivideBy255(high) != q;
  }
  EXPECT_EQ(mismatches, 0u);
  // The first number of a run must give its own quotient and the one just below it the previous
  // quotient. The product 2139095040 fits in 32 bits, so the argument does not wrap.
  EXPECT_EQ(Korv::ImageBlendKernels::DivideBy255(255u * 8388608u), 8388608u);
  EXPECT_EQ(Korv::ImageBlendKernels::DivideBy255(255u * 8388608u - 1u), 8388607u);
}

}  // namespace
}  // namespace KorvTest
