// BlendMasked: the reference model, its relations to Blend, and the mask's
// placement, clamping and empty forms.
#include <gtest/gtest.h>

#include <limits>

#include "BlendReference.h"

namespace KorvTest {
namespace {

using namespace Korv;

// Checks masked blending on small images in three ways: against expected values from a
// double-precision model, against a second blend that must give the same pixels, and against a
// snapshot where nothing may be drawn. The blend writes into the destination, so expected values
// and snapshots are taken before the call. The case list here is AllBlendCases without its
// alpha-only pairs; those run only unmasked, in the opacity test. Tests with random pixels seed
// their own generator with a constant and share it across their cases, so adding or reordering
// cases changes the pixels of later ones.
std::vector<SBlendCase> MaskedCases() {
  std::vector<SBlendCase> cases = AllBlendCases();
  cases.erase(std::remove_if(cases.begin(), cases.end(), [](const SBlendCase& c) { return c.alphaOnly; }), cases.end());
  return cases;
}

TEST(ImageBlendMasked, MatchesTheReferenceModelForEveryShapeAndTypePair) {
  std::mt19937 rng(77u);
  const std::vector<SBlendCase> cases = MaskedCases();
  // A type pair has 12 colour shapes without source alpha, 48 with it and 6 gray ones, 66 in all.
  // That leaves 594 of the 598 cases once the 4 alpha-only pairs are gone, and the count catches a
  // generator or filter that drops shapes silently.
  ASSERT_EQ(cases.size(), 9u * 66u);
  for (const SBlendCase& c : cases) {
    for (float opacity : {1.0f, 0.6f}) {
      SCOPED_TRACE(c.Label() + " opacity " + std::to_string(opacity));
      const CTestImage source(c.source, 7, 6);
      const CTestImage destination(c.destination, 6, 5);
      const CTestImage mask("Alpha8", 4, 3);  // smaller than the drawn area
      RandomFill(source, rng);
      RandomFill(destination, rng);
      RandomFill(mask, rng);
      // From (1, 1) the source has 6 x 5 pixels left, and from (1, 0) the destination has 5 x 5,
      // so 5 x 5 are drawn. They reach destination column 5 and row 4, past the mask's last column
      // 3 and row 2.
      const SRasterRect rect{1, 1, 6, 6};
      const POINT origin{1, 0};
      // Must run before RunBlend, which overwrites the destination pixels the model starts from.
      const std::vector<double> expected = ReferenceBlend(source, destination, opacity, rect, origin, &mask);
      const SBitmapData maskData = mask.Data();
      const SBlendOutcome outcome = RunBlend(source.Data(), destination.Data(), opacity, rect, origin, &maskData);
      ASSERT_EQ(outcome.construction, S_OK);
      ASSERT_EQ(outcome.call, S_OK);
      ExpectMatchesReference(destination, expected);
    }
  }
}

// The one shape whose masked and unmasked paths round differently: an 8-bit
// premultiplied colour source with alpha onto 8-bit colour without alpha.
bool MayDifferByOneStep(const SBlendCase& c) {
  const SPixelFormat s = Format(c.source);
  const SPixelFormat d = Format(c.destination);
  // The conditions must hold together. With destination alpha, a straight source, or a 16-bit or
  // float type on either side, FullMaskEqualsBlend demands identical results.
  return c.color && c.sourceAlpha && c.premultiplied && !c.destinationAlpha && s.DataType == EChannelType::UInt8 &&
         d.DataType == EChannelType::UInt8;
}

TEST(ImageBlendMasked, FullMaskEqualsBlend) {
  std::mt19937 rng(5u);
  for (const SBlendCase& c : MaskedCases()) {
    for (float opacity : {1.0f, 0.35f}) {
      SCOPED_TRACE(c.Label() + " opacity " + std::to_string(opacity));
      const CTestImage source(c.source, 5, 4);
      const CTestImage plain(c.destination, 5, 4);
      const CTestImage masked(c.destination, 5, 4);
      const CTestImage mask("Alpha8", 5, 4);
      mask.Fill({255});
      RandomFill(source, rng);
      RandomFill(plain, rng);
      // Equal format and size give both images the same layout. A second RandomFill would draw
      // other values from rng, and the two blends would no longer start from the same pixels.
      std::memcpy(masked.Bytes(), plain.Bytes(), plain.DataSize());
      BlendAll(source, plain, opacity);
      BlendAll(source, masked, opacity, &mask);
      const SPixelFormat& f = plain.PixelFormat();
      // Get returns raw element values, so 1.0 is one step of 255 in an 8-bit element. With 0.0
      // the check below is exact equality, and a NaN in either image fails it, since comparisons
      // with NaN are false.
      const double tolerance = MayDifferByOneStep(c) ? 1.0 : 0.0;
      for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 5; ++x)
          for (std::uint32_t k = 0; k < f.ChannelCount; ++k)
            ASSERT_LE(std::fabs(masked.Get(x, y, k) - plain.Get(x, y, k)), tolerance) << x << "," << y << "," << k;
    }
  }
}

TEST(ImageBlendMasked, OpacityZeroAndMaskZeroLeaveEverythingUnchanged) {
  std::mt19937 rng(9u);
  for (const SBlendCase& c : AllBlendCases()) {
    for (int variant = 0; variant < 3; ++variant) {  // opacity 0; opacity 0 masked; mask 0
      // Alpha-only pairs have no place in the masked variants, just as MaskedCases drops them.
      if (c.alphaOnly && variant != 0) continue;
      SCOPED_TRACE(c.Label() + " variant " + std::to_string(variant));
      const CTestImage source(c.source, 4, 4);
      const CTestImage destination(c.destination, 4, 4);
      const CTestImage mask("Alpha8", 4, 4);
      RandomFill(source, rng);
      RandomFill(destination, rng);
      mask.Fill({variant == 2 ? 0.0 : 255.0});
      const auto before = destination.Snapshot();
      BlendAll(source, destination, variant == 2 ? 1.0f : 0.0f, variant == 0 ? nullptr : &mask);
      EXPECT_EQ(destination.Snapshot(), before);
    }
  }
}

// Colour is at its full value while alpha is zero, negative or NaN. Simply adding a premultiplied
// colour to the destination scaled by 1 - alpha would change the pixel here, so alpha has to
// decide alone that nothing is drawn.
TEST(ImageBlendMasked, TransparentSourcePixelsLeaveTheDestinationUntouched) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* source;
    double alpha;
  } cases[] = {{"Bgra8 premul", 0},      {"Argb8 straight", 0},      {"Rgba16 premul", 0},
               {"Graya16 straight", 0},  {"RgbaF premul", 0},        {"RgbaF straight", -1},
               {"GrayaF premul", nan},   {"BgraF straight", -1e-30}, {"GrayaF straight", nan}};
  for (bool masked : {false, true}) {
    for (const auto& c : cases) {
      for (const char* destinationName : {"Rgba8", "Bgra16 premul", "AbgrF", "Bgr8", "Graya8", "GrayF"}) {
        const SPixelFormat sf = Format(c.source);
        const SPixelFormat df = Format(destinationName);
        // A gray and a colour format cannot be blended with each other; such a pair would be
        // refused instead of testing transparency.
        if ((sf.ColorModel == EColorModel::Gray) != (df.ColorModel == EColorModel::Gray)) continue;
        SCOPED_TRACE(std::string(c.source) + " onto " + destinationName + (masked ? " masked" : ""));
        const CTestImage source(sf, 1, 1);
        const double full = MaximumOf(sf);
        source.SetPixel(0, 0, {full, full, full, full});
        // Has to follow SetPixel, which also wrote the full value into the alpha element.
        source.Set(0, 0, AlphaElement(sf), c.alpha);
        const CTestImage destination(df, 1, 1);
        destination.SetPixel(0, 0, {0.25, 0.5, 0.75, 0.125});
        // The fractions above suit float elements only; integer destinations get whole numbers
        // that differ per element.
        if (df.DataType != EChannelType::Float) destination.SetPixel(0, 0, {11, 22, 33, 44});
        const CTestImage mask("Alpha8", 1, 1);
        mask.Fill({255});
        const auto before = destination.Snapshot();
        BlendAll(source, destination, 1.0f, masked ? &mask : nullptr);
        EXPECT_EQ(destination.Snapshot(), before);
      }
    }
  }
}

TEST(ImageBlendMasked, SmallMaskRepeatsItsLastColumnAndRow) {
  // A 3 x 2 mask under a 6 x 5 destination, drawn from (1, 1): a gray source of
  // 255 at opacity 1 over 0 writes round(mask value) at every pixel.
  const CTestImage source("Gray8", 6, 5);
  source.Fill({255});
  const CTestImage destination("Gray8", 6, 5);
  destination.Fill({0});
  const CTestImage mask("Alpha8", 3, 2);
  const double values[2][3] = {{10, 20, 30}, {40, 0, 60}};
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 3; ++x) mask.Set(x, y, 0, values[y][x]);
  const SBitmapData maskData = mask.Data();
  const SBlendOutcome outcome =
      RunBlend(source.Data(), destination.Data(), 1.0f, SRasterRect{0, 0, 6, 5}, POINT{1, 1}, &maskData);
  ASSERT_EQ(outcome.call, S_OK);
  for (std::uint32_t y = 0; y < 5; ++y) {
    for (std::uint32_t x = 0; x < 6; ++x) {
      // The mask is indexed by destination position, not by distance from the origin. The first
      // drawn pixel (1, 1) therefore takes values[1][1] = 0 rather than values[0][0] = 10, and
      // pixel (5, 4) is held at values[1][2] = 60.
      const double expected = (x >= 1 && y >= 1) ? values[std::min(y, 1u)][std::min(x, 2u)] : 0;
      EXPECT_EQ(destination.Get(x, y, 0), expected) << x << "," << y;
    }
  }
}

TEST(ImageBlendMasked, EmptyMaskDrawsNothingAfterAllChecks) {
  const struct {
    const char* label;
    std::uint32_t width, height;
    std::uint64_t stride;
  } masks[] = {{"zero width", 0, 3, 4}, {"zero height, zero stride", 4, 0, 0}, {"zero both", 0, 0, 0}};
  for (const auto& m : masks) {
    SCOPED_TRACE(m.label);
    const CTestImage source("Bgra8 premul", 4, 3);
    source.Fill({100, 100, 100, 200});
    const CTestImage destination("Rgba8", 4, 3);
    destination.Fill({1, 2, 3, 4});
    // A real image behind the mask keeps its data pointer valid, so only the altered sizes are
    // under test. An empty mask has no last column or row to repeat, hence success without
    // drawing.
    const CTestImage backing("Alpha8", 4, 3);
    SBitmapData mask = backing.Data();
    mask.Width = m.width;
    mask.Height = m.height;
    mask.Stride = m.stride;
    const auto before = destination.Snapshot();
    EXPECT_EQ(RunBlend(source.Data(), destination.Data(), 1.0f, SRasterRect{0, 0, 4, 3}, POINT{0, 0}, &mask).call,
              S_OK);
    EXPECT_EQ(destination.Snapshot(), before);
    // The format checks still run: a gray destination under a colour source fails.
    const CTestImage gray("Graya8", 4, 3);
    EXPECT_EQ(RunBlend(source.Data(), gray.Data(), 1.0f, SRasterRect{0, 0, 4, 3}, POINT{0, 0}, &mask).call,
              E_INVALIDARG);
    // Changed last because the same descriptor served the calls above, which need a valid mask
    // format.
    mask.Format.AlphaMode = EAlphaMode::Premultiplied;
    EXPECT_EQ(RunBlend(source.Data(), destination.Data(), 1.0f, SRasterRect{0, 0, 4, 3}, POINT{0, 0}, &mask).call,
              E_INVALIDARG);
  }
}

TEST(ImageBlendMasked, StraightAndPremultipliedDestinationsAgree) {
  std::mt19937 rng(3u);
  for (const char* sourceName : {"Bgra8 premul", "Rgba8 straight", "Graya16 premul", "RgbaF straight"}) {
    for (bool masked : {false, true}) {
      SCOPED_TRACE(std::string(sourceName) + (masked ? " masked" : ""));
      const bool gray = std::string(sourceName).rfind("Gray", 0) == 0;
      const CTestImage source(sourceName, 5, 5);
      const CTestImage straight(gray ? "Graya8 straight" : "Bgra8 straight", 5, 5);
      const CTestImage premultiplied(gray ? "Graya8 premul" : "Bgra8 premul", 5, 5);
      const CTestImage mask("Alpha8", 5, 5);
      RandomFill(source, rng);
      RandomFill(straight, rng);
      RandomFill(mask, rng);
      // The two formats differ only in alpha mode, so the bytes can be copied as they are. Equal
      // snapshots afterwards mean that the destination's alpha mode has no influence on the
      // arithmetic.
      std::memcpy(premultiplied.Bytes(), straight.Bytes(), straight.DataSize());
      BlendAll(source, straight, 0.8f, masked ? &mask : nullptr);
      BlendAll(source, premultiplied, 0.8f, masked ? &mask : nullptr);
      EXPECT_EQ(straight.Snapshot(), premultiplied.Snapshot());
    }
  }
}

}  // namespace
}  // namespace KorvTest
