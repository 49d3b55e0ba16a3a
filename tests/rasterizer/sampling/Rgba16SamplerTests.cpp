// The RGBA 16-bit strategies: worked numbers of the area and filter walks as
// table rows (cells, then the four 16-bit channels), the tile-index tables
// under the floor rule, and the cross-output check that every class's result
// is its RGBA 8-bit twin's widened (8-bit sources) or its high byte is the
// twin's (16-bit sources).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "CTileAxesT.h"
#include "Rgba16SamplerOutput.h"
#include "Rgba16SamplerStrategies.h"
#include "Rgba8SamplerStrategies.h"
#include "RgbaSamplerSuite.h"

namespace KorvTest {
namespace {

using Korv::Rgba16;
using Korv::Rgba8;

// The typed RGBA strategy suite: the reference sampler with the RGBA finish
// on every class, the two oracles, division against reciprocal and the worked
// walks, over the 16-bit output.
INSTANTIATE_TYPED_TEST_SUITE_P(Rgba16Sampler, RgbaSamplerStrategies, Korv::Rgba16);

using SColor = std::array<unsigned, 4>;

template <class Out, ETileMode Tile, ESampleMethod Res, std::size_t... I>
std::unique_ptr<Korv::CSamplerStrategy> NewOf(int index, std::uint8_t edge, const SSetup& s,
                                              const SSamplerSource& src, std::index_sequence<I...>) {
  // The comma expression in the fold yields true after the reset, so the || chain stops at the
  // first match and at most one strategy is built.
  std::unique_ptr<Korv::CSamplerStrategy> made;
  (void)((index == static_cast<int>(I)
              ? (made.reset(new Korv::CSamplerStrategyT<Out, Tile, std::tuple_element_t<I, typename Out::Sources>, Res>(
                     edge, s.Bounds, s.Tile, s.NoMinifyX, s.NoMinifyY, s.Scale, s.ExtentX, s.ExtentY,
                     src.PixelsFor<Out::ColorSize>())),
                 true)
              : false) ||
         ...);
  return made;
}

// Looks up the source's place in Out::Sources from its pixel format, then fixes the sampling
// method as a template argument. The overload above does the building.
template <class Out, ETileMode Tile>
std::unique_ptr<Korv::CSamplerStrategy> NewOf(ESampleMethod res, std::uint8_t edge, const SSetup& s,
                                              const SSamplerSource& src) {
  const SPixelFormat& f = src.Image.PixelFormat();
  // The index has to count in the order of Out::Sources, because the fold uses the same number to
  // pick the tuple element.
  const int index = Out::SourceIndex(f.ColorModel, f.DataType, f.AlphaMode);
  // Only the type of this empty object matters: it carries the positions 0 to size - 1 into the
  // fold as the pack I.
  constexpr auto kSources = std::make_index_sequence<std::tuple_size_v<typename Out::Sources>>();
  if (res == ESampleMethod::Area) return NewOf<Out, Tile, ESampleMethod::Area>(index, edge, s, src, kSources);
  return NewOf<Out, Tile, ESampleMethod::Filter>(index, edge, s, src, kSources);
}

// The strategy of output Out that the loops build for `src`'s format.
template <class Out>
std::unique_ptr<Korv::CSamplerStrategy> NewStrategy(ETileMode mode, ESampleMethod res, std::uint8_t edge,
                                                    const SSetup& s, const SSamplerSource& src) {
  // The tile mode is a template argument of the strategy, so each value needs its own call. The
  // default branch stands for FlipXY and also gives the function a return on every path.
  switch (mode) {
    case ETileMode::None: return NewOf<Out, ETileMode::None>(res, edge, s, src);
    case ETileMode::Tile: return NewOf<Out, ETileMode::Tile>(res, edge, s, src);
    case ETileMode::FlipX: return NewOf<Out, ETileMode::FlipX>(res, edge, s, src);
    case ETileMode::FlipY: return NewOf<Out, ETileMode::FlipY>(res, edge, s, src);
    default: return NewOf<Out, ETileMode::FlipXY>(res, edge, s, src);
  }
}

// A footprint's top-left corner; the centre lies half a footprint further.
struct SOrigin {
  double X, Y;
};

// The extents are one more than the footprint's size, hence the half taken off again. With ExtentX
// 4 and a corner at 2 the footprint is 3 wide and its centre is 2 + 2 - 0.5 = 3.5. The order of
// the result is centre x, corner x, centre y, corner y, as in the arguments of Sample.
SPosition CentredAt(const SSetup& s, const SOrigin& o) {
  return {o.X + s.ExtentX / 2.0 - 0.5, o.X, o.Y + s.ExtentY / 2.0 - 0.5, o.Y};
}

// Runs one strategy at one footprint and returns its channels as red, green, blue, alpha, whatever
// the channel order of the source: a Bgr8 pixel of B 10, G 20, R 30 comes back as 7710, 5140,
// 2570.
SColor Sample16(Korv::CSamplerStrategy& s, const SSetup& setup, const SOrigin& o) {
  const std::vector<unsigned> v = SampleValues<Rgba16>(s, CentredAt(setup, o));
  return {v[0], v[1], v[2], v[3]};
}

// The cells (taps) of the 16-bit output's walk from a footprint's corner.
template <ESampleMethod Res>
std::vector<SRefVisit> Cells(ETileMode mode, const SSamplerSource& src, const SSetup& s, const SOrigin& o) {
  // No strategy object takes part here. The visits come from the suite's Walk, with the same setup
  // and position that a strategy would get.
  const SPosition p = CentredAt(s, o);
  switch (mode) {
    case ETileMode::None: return Walk<Rgba16, ETileMode::None, Res>(src, s, p);
    case ETileMode::Tile: return Walk<Rgba16, ETileMode::Tile, Res>(src, s, p);
    case ETileMode::FlipX: return Walk<Rgba16, ETileMode::FlipX, Res>(src, s, p);
    case ETileMode::FlipY: return Walk<Rgba16, ETileMode::FlipY, Res>(src, s, p);
    default: return Walk<Rgba16, ETileMode::FlipXY, Res>(src, s, p);
  }
}

// ---- Painters of the worked sources ----

using Painter = void (*)(const CTestImage&);

// Bgr8: pixel (2, 3) is B 10, G 20, R 30.
void Pixel23(const CTestImage& im) { im.SetPixel(2, 3, {10, 20, 30}); }
// Bgr8: pixel (2, 3) as above, pixel (3, 3) with R 31.
void Pixels23And33(const CTestImage& im) {
  // Values follow the channel order of the format, so the third one is red. The reds 30 and 31
  // average to exactly 30.5, and the row that uses them expects 31 * 257 = 7967: the half goes up
  // on the 8-bit scale, before widening.
  im.SetPixel(2, 3, {10, 20, 30});
  im.SetPixel(3, 3, {10, 20, 31});
}
// Bgr8 (and Bgr16 scaled): B 50, G 100, R 200 everywhere.
void Brown(const CTestImage& im) { im.Fill({50, 100, 200}); }
// Bgr8: B 70, G 60, R 50 everywhere.
void Olive(const CTestImage& im) { im.Fill({70, 60, 50}); }
// Rgb8: red is the column, green the row.
void ColumnRowRamp(const CTestImage& im) {
  // On a ramp the mean names the pixels that were read: red 771 is 3 * 257, the mean of columns 2,
  // 3 and 4.
  for (std::uint32_t y = 0; y < im.Height(); ++y)
    for (std::uint32_t x = 0; x < im.Width(); ++x) im.SetPixel(x, y, {double(x), double(y), 0});
}
// Gray8: 100 everywhere.
void Gray100(const CTestImage& im) { im.Fill({100}); }
void Gray128(const CTestImage& im) { im.Fill({128}); }
void Gray200(const CTestImage& im) { im.Fill({200}); }
// Gray8: pixel 0 of row 0 is 10, pixel 1 is 11.
void TenEleven(const CTestImage& im) {
  // Half of each pixel averages to 10.5, which becomes 11 and then 11 * 257 = 2827. Widening first
  // and rounding afterwards would give 2699 instead.
  im.SetPixel(0, 0, {10});
  im.SetPixel(1, 0, {11});
}
// Rgba8: a transparent red 255 beside an opaque red 100.
void TransparentBesideOpaque(const CTestImage& im) {
  // Half of each pixel gives red 100, since the colour mean is weighted by alpha; a plain mean
  // would give 177.5. Alpha itself averages to 127.5 and becomes 128.
  im.SetPixel(0, 0, {255, 0, 0, 0});
  im.SetPixel(1, 0, {100, 0, 0, 255});
}
// Rgba8: an opaque red beside a transparent pixel.
void OpaqueBesideTransparent(const CTestImage& im) {
  // The transparent pixel is 9, not 0, so that a leak of its colour would show in green and blue
  // as well as in red.
  im.SetPixel(0, 0, {255, 0, 0, 255});
  im.SetPixel(1, 0, {9, 9, 9, 0});
}
// GrayA8: pixel 0 gray 100 alpha 0, pixel 1 gray 200 alpha 255.
void GrayAlphaPair(const CTestImage& im) {
  // Alpha weighting holds for gray sources too: the expected gray is 200 rather than the plain
  // mean of 150.
  im.SetPixel(0, 0, {100, 0});
  im.SetPixel(1, 0, {200, 255});
}
// Rgb16: pixel (2, 2) is (1000, 2000, 3000).
void Deep22(const CTestImage& im) { im.SetPixel(2, 2, {1000, 2000, 3000}); }
// Gray8: row 0 holds 10, 20, 60 at columns 2, 3, 4; the rest 250.
void RowZeroMean30(const CTestImage& im) {
  // The row's tile ends at y 0.5, so a footprint from 0.2 covers row 0 and then wraps to rows
  // above the source. The expected 30 is (10 + 20 + 60) / 3; reading another row or column would
  // bring in 250 and raise it.
  im.Fill({250});
  im.SetPixel(2, 0, {10});
  im.SetPixel(3, 0, {20});
  im.SetPixel(4, 0, {60});
}
// Rgb8: red 240 from column 10 on.
void RedRight(const CTestImage& im) {
  // The FlipXY tile that uses this is 10 wide, so red is reached only by reading past the tile.
  // From 8.5 a width of 3 covers 0.5 of column 8, columns 9 and 10, and 0.5 of column 11: 240 *
  // 1.5 / 3 = 120, widened to 30840.
  for (std::uint32_t y = 0; y < im.Height(); ++y)
    for (std::uint32_t x = 10; x < im.Width(); ++x) im.SetPixel(x, y, {240, 0, 0});
}
// Rgb8: green 240 in row 8.
void GreenRow8(const CTestImage& im) {
  // From y 8.5 in a tile 10 high, half a row of the three falls on row 8 and the rest on row 9.
  // Green is then 240 * 0.5 / 3 = 40, widened to 10280.
  for (std::uint32_t x = 0; x < im.Width(); ++x) im.SetPixel(x, 8, {0, 240, 0});
}
// Gray8: row 10 holds 100, row 11 holds 200.
void Rows100And200(const CTestImage& im) {
  // The footprint starts at 10.1 and the tile ends at 10.3, so only 0.2 of row 10 counts and the
  // mean is 100. Without the cut the row below would join in with a weight of 0.1 and give 110.
  for (std::uint32_t x = 0; x < im.Width(); ++x) {
    im.SetPixel(x, 10, {100});
    im.SetPixel(x, 11, {200});
  }
}
// Gray8: rows 0, 40, 80, 120 (by row).
void RowSteps(const CTestImage& im) {
  // Steps of 40 tell the rows apart. In a tile 4 high, y 5 mirrors to row 2 and y 6 to row 1. The
  // small weight of row 1 vanishes in rounding, so y 5 gives 80, while y 5.5 gives their mean, 60.
  for (std::uint32_t y = 0; y < im.Height(); ++y)
    for (std::uint32_t x = 0; x < im.Width(); ++x) im.SetPixel(x, y, {40.0 * y});
}
// Bgr8 or Gray8: column x holds red (gray) 10 x.
void RedByColumn(const CTestImage& im) {
  // The channel list has to fit the format: gray takes one value, while Bgr8 holds red in its
  // third place.
  const bool gray = im.PixelFormat().ChannelCount == 1;
  for (std::uint32_t y = 0; y < im.Height(); ++y)
    for (std::uint32_t x = 0; x < im.Width(); ++x) {
      if (gray)
        im.SetPixel(x, y, {10.0 * x});
      else
        im.SetPixel(x, y, {0, 0, 10.0 * x});
    }
}
// Bgra8: column 2 is R 100 with alpha 0, the others R 200 opaque.
void ClearColumn2(const CTestImage& im) {
  // The clear column keeps a red of 100, so ignoring alpha would pull the result below 200. With
  // the footprint at column 2 only a weight of 64 in 16384 lies on opaque pixels: alpha is 255 *
  // 64 / 16384, which rounds to 1 and widens to 257, while red stays 200.
  for (std::uint32_t y = 0; y < im.Height(); ++y)
    for (std::uint32_t x = 0; x < im.Width(); ++x) im.SetPixel(x, y, {0, 0, x == 2 ? 100.0 : 200.0, x == 2 ? 0.0 : 255.0});
}
// Bgr8: B 10, G 20, R 30 everywhere; Rgb16: (1000, 2000, 3000) everywhere.
void Uniform102030(const CTestImage& im) { im.Fill({10, 20, 30}); }
// Also used on gray16, where the expected gray of 1000 is the first value.
void Uniform123(const CTestImage& im) { im.Fill({1000, 2000, 3000}); }

// Multiplying by 257 repeats a byte in both halves of 16 bits, so 0 stays 0 and 255 becomes
// exactly 65535.
constexpr unsigned k257 = 257;

// ---- Worked rows: the four channels ----

struct SRow {
  // Shown by SCOPED_TRACE, so a failing row can be found by its text.
  const char* What;
  ETileMode Mode;
  ESampleMethod Res;
  // The name from which SSamplerSource makes the image. It decides the source class and the order
  // of the values the painter gives.
  const char* Format;
  std::uint32_t Width, Height;
  Painter Paint;
  SRect Tile;
  // WorkedRows adds 1 to each of these to get the extents, and CentredAt takes the 1 off again.
  int Wf, Hf;  // footprint in whole pixels (area) or filter lengths minus 1
  // The footprint's top-left corner in source coordinates. It may lie outside both the tile and
  // the image.
  double OriginX, OriginY;
  // Decides whether the part of a footprint outside the image lowers alpha. The colour is the mean
  // of what was counted in both cases.
  bool EdgeExtend;
  // Red, green, blue and alpha at 16 bits. For 8-bit sources these are multiples of 257.
  SColor Want;
};

// Gray sources put their one value in all three colour channels; those without alpha are opaque
// unless the edge flag lowers alpha.
SColor Grey(unsigned v, unsigned a = 65535) { return {v, v, v, a}; }

// Several rows come in pairs that differ only in the edge flag. A cell from 9.5 in a ten-column
// image lies half outside: the colour stays 200, and alpha is 65535 without the flag but 255 / 2 =
// 127.5, rounded to 128, with it. The filter row at 3.5 gets alpha 127 instead (32639 = 127 *
// 257), because at fraction 128 the first tap weighs slightly less than the second and only the
// first is inside.
const SRow kRows[] = {
    // Untiled area average.
    {"uniform 200", ETileMode::None, ESampleMethod::Area, "gray8", 4, 4, Gray200, SRect(0, 0, 4.5, 4.5), 1, 1, 1.25, 1.5,
     false, Grey(51400)},
    {"10 and 11 round up", ETileMode::None, ESampleMethod::Area, "gray8", 4, 1, TenEleven, SRect(0, 0, 4.5, 1.5), 1, 1,
     0.5, 0, false, Grey(2827)},
    {"transparent red adds no colour", ETileMode::None, ESampleMethod::Area, "rgba8", 2, 1, TransparentBesideOpaque,
     SRect(0, 0, 2.5, 1.5), 1, 1, 0.5, 0, false, {100 * k257, 0, 0, 128 * k257}},
    {"left right of the tile's right edge", ETileMode::None, ESampleMethod::Area, "gray8", 16, 16, Gray200,
     SRect(0, 0, 10, 10), 1, 1, 10.5, 2, false, Grey(51400)},
    {"half outside, edges kept", ETileMode::None, ESampleMethod::Area, "bgr8", 4, 4, Brown, SRect(0, 0, 4.5, 4.5), 1, 1,
     -0.5, 1, false, {51400, 100 * k257, 12850, 65535}},
    {"half outside, edges extended", ETileMode::None, ESampleMethod::Area, "bgr8", 4, 4, Brown, SRect(0, 0, 4.5, 4.5), 1,
     1, -0.5, 1, true, {51400, 100 * k257, 12850, 128 * k257}},
    // The fast walk of a large footprint cuts its first row at the tile's
    // bottom edge too: only row 10 is counted.
    {"first row cut at the bottom edge", ETileMode::None, ESampleMethod::Area, "gray8", 20, 20, Rows100And200,
     SRect(0, 0, 19.5, 10.3), 7, 1, 5, 10.1, false, Grey(100 * k257)},
    // Tiled area average.
    {"tile above the source: the mean of row 0", ETileMode::Tile, ESampleMethod::Area, "gray8", 20, 20, RowZeroMean30,
     SRect(0, -10, 10.5, 10.5), 3, 3, 2, 0.2, false, Grey(30 * k257)},
    {"opaque red beside alpha 0", ETileMode::Tile, ESampleMethod::Area, "rgba8", 4, 4, OpaqueBesideTransparent,
     SRect(0, 0, 10.5, 10.5), 1, 1, 0.5, 0, false, {65535, 0, 0, 128 * k257}},
    {"gray 128 without alpha", ETileMode::Tile, ESampleMethod::Area, "gray8", 4, 4, Gray128, SRect(0, 0, 3.5, 3.5), 1,
     1, 2.25, 0.75, false, Grey(128 * k257)},
    {"tile past the source, edges kept", ETileMode::Tile, ESampleMethod::Area, "bgr8", 4, 4, Brown,
     SRect(0, 0, 8.5, 8.5), 1, 1, 3.5, 1, false, {51400, 100 * k257, 12850, 65535}},
    {"tile past the source, edges extended", ETileMode::Tile, ESampleMethod::Area, "bgr8", 4, 4, Brown,
     SRect(0, 0, 8.5, 8.5), 1, 1, 3.5, 1, true, {51400, 100 * k257, 12850, 128 * k257}},
    {"16-bit maximum stays", ETileMode::Tile, ESampleMethod::Area, "gray16", 4, 4, Uniform123, SRect(0, 0, 3.5, 3.5), 1,
     1, 1.5, 1.5, false, Grey(1000)},
    // FlipX area average.
    {"one Bgr8 pixel", ETileMode::FlipX, ESampleMethod::Area, "bgr8", 16, 16, Pixel23, SRect(0, 0, 10.5, 10.5), 1, 1, 2,
     3, false, {7710, 5140, 2570, 65535}},
    {"an exact half goes up", ETileMode::FlipX, ESampleMethod::Area, "bgr8", 16, 16, Pixels23And33,
     SRect(0, 0, 10.5, 10.5), 1, 1, 2.5, 3, false, {7967, 5140, 2570, 65535}},
    {"GrayA8: transparent gray adds no colour", ETileMode::FlipX, ESampleMethod::Area, "graya8", 4, 4, GrayAlphaPair,
     SRect(0, 0, 10.5, 10.5), 1, 1, 0.5, 0, false, Grey(51400, 128 * k257)},
    {"Rgb16 passes unchanged", ETileMode::FlipX, ESampleMethod::Area, "rgb16", 8, 8, Deep22, SRect(0, 0, 10.5, 10.5), 1,
     1, 2, 2, false, {1000, 2000, 3000, 65535}},
    {"wrapping above the source", ETileMode::FlipX, ESampleMethod::Area, "rgb8", 16, 16, ColumnRowRamp,
     SRect(0, -2.5, 10.5, 8.0), 3, 3, 2, 4, false, {771, 1028, 0, 65535}},
    // FlipY area average.
    {"10 x 10, half beyond the last column", ETileMode::FlipY, ESampleMethod::Area, "bgr8", 10, 10, Brown,
     SRect(0.5, 0, 100, 100), 1, 1, 9.5, 2, false, {51400, 100 * k257, 12850, 65535}},
    {"10 x 10, edges extended", ETileMode::FlipY, ESampleMethod::Area, "bgr8", 10, 10, Brown, SRect(0.5, 0, 100, 100), 1,
     1, 9.5, 2, true, {51400, 100 * k257, 12850, 128 * k257}},
    {"5 x 1 over a short tile above the source", ETileMode::FlipY, ESampleMethod::Area, "gray8", 20, 20, Gray100,
     SRect(0, -0.5, 10, 0.75), 5, 1, 2, 0.1, false, Grey(100 * k257)},
    // The general walk (every row reached by a mirror must be readable for
    // the fast one): 0.4 of the area inside.
    {"5 x 1, edges extended", ETileMode::FlipY, ESampleMethod::Area, "gray8", 20, 20, Gray100, SRect(0, -0.5, 10, 0.75),
     5, 1, 2, 0.1, true, Grey(100 * k257, 102 * k257)},
    // FlipXY area average.
    {"fast walk past the right edge", ETileMode::FlipXY, ESampleMethod::Area, "rgb8", 16, 16, RedRight,
     SRect(0, 0, 10, 10.5), 3, 3, 8.5, 1, false, {30840, 0, 0, 65535}},
    {"fast walk at the bottom edge", ETileMode::FlipXY, ESampleMethod::Area, "rgb8", 32, 32, GreenRow8,
     SRect(0, 0, 20.5, 10), 3, 3, 2, 8.5, false, {0, 10280, 0, 65535}},
    {"rows mirrored above the source", ETileMode::FlipXY, ESampleMethod::Area, "rgb8", 16, 16, ColumnRowRamp,
     SRect(0, -5.5, 10.5, 6), 3, 3, 2, 0.2, false, {771, 0, 0, 65535}},
    {"rows mirrored above the source, edges extended", ETileMode::FlipXY, ESampleMethod::Area, "rgb8", 16, 16,
     ColumnRowRamp, SRect(0, -5.5, 10.5, 6), 3, 3, 2, 0.2, true, {771, 0, 0, 128 * k257}},
    {"column 16 outside", ETileMode::FlipXY, ESampleMethod::Area, "bgr8", 16, 16, Brown, SRect(0, 0, 16.5, 16.5), 1, 1,
     15.5, 3, false, {51400, 100 * k257, 12850, 65535}},
    {"column 16 outside, edges extended", ETileMode::FlipXY, ESampleMethod::Area, "bgr8", 16, 16, Brown,
     SRect(0, 0, 16.5, 16.5), 1, 1, 15.5, 3, true, {51400, 100 * k257, 12850, 128 * k257}},
    // Tiled filter table.
    {"uniform Bgr8", ETileMode::Tile, ESampleMethod::Filter, "bgr8", 5, 4, Uniform102030, SRect(1, 0, 3, 4), 1, 1, -7.3,
     12.6, false, {7710, 5140, 2570, 65535}},
    {"uniform Rgb16", ETileMode::FlipX, ESampleMethod::Filter, "rgb16", 5, 4, Uniform123, SRect(0, 0, 5, 4), 1, 1, 3.7,
     -2.2, false, {1000, 2000, 3000, 65535}},
    // FlipY and FlipXY filter table over rows 0, 40, 80, 120.
    {"mirrored rows 2 and 1", ETileMode::FlipY, ESampleMethod::Filter, "gray8", 8, 4, RowSteps, SRect(0, 0, 8, 4), 1, 1,
     2, 5, false, Grey(20560)},
    {"mirrored rows 2 and 1, halfway", ETileMode::FlipY, ESampleMethod::Filter, "gray8", 8, 4, RowSteps,
     SRect(0, 0, 8, 4), 1, 1, 2, 5.5, false, Grey(60 * k257)},
    {"row 3 twice", ETileMode::FlipY, ESampleMethod::Filter, "gray8", 8, 4, RowSteps, SRect(0, 0, 8, 4), 1, 1, 2, 3,
     false, Grey(30840)},
    {"row 0 twice", ETileMode::FlipY, ESampleMethod::Filter, "gray8", 8, 4, RowSteps, SRect(0, 0, 8, 4), 1, 1, 2, -1,
     false, Grey(0)},
    {"rows 3 and 2 of tile -1", ETileMode::FlipY, ESampleMethod::Filter, "gray8", 8, 4, RowSteps, SRect(0, 0, 8, 4), 1,
     1, 2, -4, false, Grey(30840)},
    {"mirrored rows 2 and 1 (both axes)", ETileMode::FlipXY, ESampleMethod::Filter, "gray8", 8, 4, RowSteps,
     SRect(0, 0, 8, 4), 1, 1, 2, 5, false, Grey(20560)},
    {"halfway (both axes)", ETileMode::FlipXY, ESampleMethod::Filter, "gray8", 8, 4, RowSteps, SRect(0, 0, 8, 4), 1, 1,
     2, 5.5, false, Grey(60 * k257)},
    {"row 3 twice (both axes)", ETileMode::FlipXY, ESampleMethod::Filter, "gray8", 8, 4, RowSteps, SRect(0, 0, 8, 4), 1,
     1, 2, 3, false, Grey(30840)},
    {"row 0 twice (both axes)", ETileMode::FlipXY, ESampleMethod::Filter, "gray8", 8, 4, RowSteps, SRect(0, 0, 8, 4), 1,
     1, 2, -1, false, Grey(0)},
    {"rows 3 and 2 of tile -1 (both axes)", ETileMode::FlipXY, ESampleMethod::Filter, "gray8", 8, 4, RowSteps,
     SRect(0, 0, 8, 4), 1, 1, 2, -4, false, Grey(30840)},
    // Bgra8 with a transparent column 2.
    {"half on the transparent column", ETileMode::FlipY, ESampleMethod::Filter, "bgra8", 8, 8, ClearColumn2,
     SRect(0, 0, 8, 8), 1, 1, 2.5, 1, false, {51400, 0, 0, 128 * k257}},
    {"mostly on the transparent column", ETileMode::FlipY, ESampleMethod::Filter, "bgra8", 8, 8, ClearColumn2,
     SRect(0, 0, 8, 8), 1, 1, 2, 1, false, {51400, 0, 0, 257}},
    // A tile twice the source's size.
    {"every tap outside", ETileMode::FlipY, ESampleMethod::Filter, "bgr8", 4, 4, Olive, SRect(0, 0, 8, 8), 1, 1, 5, 5,
     false, {0, 0, 0, 0}},
    {"column 4 outside", ETileMode::FlipY, ESampleMethod::Filter, "bgr8", 4, 4, Olive, SRect(0, 0, 8, 8), 1, 1, 3.5, 1,
     false, {12850, 60 * k257, 70 * k257, 65535}},
    {"column 4 outside, edges extended", ETileMode::FlipY, ESampleMethod::Filter, "bgr8", 4, 4, Olive,
     SRect(0, 0, 8, 8), 1, 1, 3.5, 1, true, {12850, 60 * k257, 70 * k257, 32639}},
    // A direct row bleeds past a narrow tile into the source beside it.
    {"direct rows read column 4", ETileMode::FlipY, ESampleMethod::Filter, "bgr8", 8, 8, RedByColumn, SRect(0, 0, 4, 8),
     1, 1, 3.5, 1, false, {8995, 0, 0, 65535}},
    {"one direct row, one mirrored", ETileMode::FlipXY, ESampleMethod::Filter, "gray8", 8, 2, RedByColumn,
     SRect(0, 0, 4, 2), 1, 1, 3.5, 0, false, Grey(8995)},
};

// Builds the real strategy for each row and compares its four channels exactly. Each row gets its
// own source, so nothing carries over from one to the next. The setup fields not assigned here
// keep the defaults of SSetup.
TEST(Rgba16Sampler, WorkedRows) {
  for (const SRow& row : kRows) {
    SCOPED_TRACE(row.What);
    SSamplerSource src(row.Format, row.Width, row.Height);
    // Must come before Paint: painters such as Pixel23 set a single pixel and rely on the rest
    // being 0.
    src.Image.Fill({0, 0, 0, 0});
    row.Paint(src.Image);
    SSetup s;
    s.Bounds = Whole(src);
    s.Tile = row.Tile;
    s.ExtentX = row.Wf + 1;
    s.ExtentY = row.Hf + 1;
    // The strategy points into src, which is declared earlier in the same loop body and is
    // therefore destroyed after it.
    auto strategy = NewStrategy<Rgba16>(row.Mode, row.Res, row.EdgeExtend ? 1 : 0, s, src);
    // NewOf returns null when no source class matches the format; stopping here avoids sampling
    // through a null pointer.
    ASSERT_NE(strategy, nullptr);
    EXPECT_EQ(Sample16(*strategy, s, {row.OriginX, row.OriginY}), row.Want);
  }
}

// ---- Worked walks: the cells ----

struct SWalk {
  const char* What;
  ETileMode Mode;
  // The image size is part of the case, because it helps to decide the walk. The same tile and 3 x
  // 3 footprint at (9, 2) run on to column 11 in a 16-wide image, but wrap to column 0 in a
  // 12-wide one.
  std::uint32_t Width, Height;
  SRect Tile;
  // The footprint's size matters in the same way: at (25, 25) in a 20.5 tile, 3 x 3 takes the fast
  // walk and reads 12 to 14, while 2 x 2 takes the general walk and reads 15 and 16.
  int Wf, Hf;
  double OriginX, OriginY;
  // Column, row and covered area of each cell, in the order of the visit. Grid takes the rows
  // first and then the columns.
  std::vector<SCell> Want;
};

// Checks which cells are visited and with what area, not the colours, so a wrong walk cannot hide
// behind a matching mean.
TEST(Rgba16Sampler, AreaWalks) {
  // A mirrored position is the left or top end of the cells read, and reading goes on forwards
  // from it. In a 4.5 tile, -4.75 is offset 4.25 of tile -2 and covers 0.25 of column 4. The rest
  // starts tile -1 at offset 0, which mirrors to 4.5 - 1 - 0 = 3.5: 0.5 of column 3, then 0.25 of
  // column 4. In the first case the tile's edge at 10 lies left of the corner at 10.5, hence a
  // width of -0.5; the matching row in kRows still gives 200, since the sign cancels in the mean.
  const SWalk walks[] = {
      // Untiled: a cell of negative width, then one of width 0 that ends the row.
      {"left right of the tile's right edge", ETileMode::None, 16, 16, SRect(0, 0, 10, 10), 1, 1, 10.5, 2,
       {{10, 2, -0.5}, {10, 2, 0}}},
      // Tiled, floor rule.
      {"-0.25 wraps to 10.25", ETileMode::Tile, 16, 16, SRect(0, 0, 10.5, 10.5), 1, 1, -0.25, 0,
       {{10, 0, 0.25}, {0, 0, 0.75}}},
      {"-11 wraps to 10, as 10 does", ETileMode::Tile, 16, 16, SRect(0, 0, 10.5, 10.5), 1, 1, -11, 0,
       {{10, 0, 0.5}, {0, 0, 0.5}}},
      {"10", ETileMode::Tile, 16, 16, SRect(0, 0, 10.5, 10.5), 1, 1, 10, 0, {{10, 0, 0.5}, {0, 0, 0.5}}},
      {"-10.25 wraps to 0.25", ETileMode::Tile, 16, 16, SRect(0, 0, 10.5, 10.5), 1, 1, -10.25, 0,
       {{0, 0, 0.75}, {1, 0, 0.25}}},
      {"16 wide: the fast walk reads past the tile", ETileMode::Tile, 16, 16, SRect(0, 0, 10.5, 10.5), 3, 3, 9, 2,
       Grid({{2, 1}, {3, 1}, {4, 1}}, {{9, 1}, {10, 1}, {11, 1}})},
      {"12 wide: the general walk wraps", ETileMode::Tile, 12, 16, SRect(0, 0, 10.5, 10.5), 3, 3, 9, 2,
       Grid({{2, 1}, {3, 1}, {4, 1}}, {{9, 1}, {10, 0.5}, {0, 1}, {1, 0.5}})},
      // FlipX.
      {"tile 1 mirrors 5.0 to pixel 3", ETileMode::FlipX, 8, 8, SRect(0, 0, 4.5, 4.5), 1, 1, 5, 1, {{3, 1, 1}}},
      {"tile -1 mirrors -1.0 to pixel 0", ETileMode::FlipX, 8, 8, SRect(0, 0, 4.5, 4.5), 1, 1, -1, 1, {{0, 1, 1}}},
      {"y -4.75 wraps to row 4, then row 0", ETileMode::FlipX, 8, 8, SRect(0, 0, 4.5, 4.5), 1, 1, 1, -4.75,
       {{1, 4, 0.25}, {1, 0, 0.75}}},
      {"odd tile: the fast walk lies left of 15", ETileMode::FlipX, 32, 32, SRect(0, 0, 20.5, 20.5), 3, 3, 25, 5,
       Grid({{5, 1}, {6, 1}, {7, 1}}, {{12, 1}, {13, 1}, {14, 1}})},
      {"even tile", ETileMode::FlipX, 32, 32, SRect(0, 0, 20.5, 20.5), 3, 3, 5, 5,
       Grid({{5, 1}, {6, 1}, {7, 1}}, {{5, 1}, {6, 1}, {7, 1}})},
      {"odd tile: the general walk from 15", ETileMode::FlipX, 32, 8, SRect(0, 0, 20.5, 20.5), 3, 3, 25, 5,
       Grid({{5, 1}, {6, 1}, {7, 1}}, {{15, 1}, {16, 1}, {17, 1}})},
      {"0.2 wide tile", ETileMode::FlipX, 8, 8, SRect(0, 0, 0.2, 10.5), 1, 1, 0.1, 0, {{0, 0, 0.1}, {0, 0, 0.1}}},
      // FlipY.
      {"tile 1 mirrors 5.0 to row 3", ETileMode::FlipY, 8, 8, SRect(0, 0, 4.5, 4.5), 1, 1, 1, 5, {{1, 3, 1}}},
      {"tile -1 mirrors -1.0 to row 0", ETileMode::FlipY, 8, 8, SRect(0, 0, 4.5, 4.5), 1, 1, 1, -1, {{1, 0, 1}}},
      {"x -4.75 wraps to column 4, then column 0", ETileMode::FlipY, 8, 8, SRect(0, 0, 4.5, 4.5), 1, 1, -4.75, 0,
       {{4, 0, 0.25}, {0, 0, 0.75}}},
      {"bottom edge: rows 3, 4, 3", ETileMode::FlipY, 8, 8, SRect(0, 0, 4.5, 4.5), 1, 1, 1, 3.75,
       {{1, 3, 0.25}, {1, 4, 0.5}, {1, 3, 0.25}}},
      {"odd tile row: the fast walk lies above 15", ETileMode::FlipY, 32, 32, SRect(0, 0, 20.5, 20.5), 3, 3, 5, 25,
       Grid({{12, 1}, {13, 1}, {14, 1}}, {{5, 1}, {6, 1}, {7, 1}})},
      {"odd tile row: the general walk from 15", ETileMode::FlipY, 8, 32, SRect(0, 0, 20.5, 20.5), 3, 3, 5, 25,
       Grid({{15, 1}, {16, 1}, {17, 1}}, {{5, 1}, {6, 1}, {7, 1}})},
      {"0.25 high tile", ETileMode::FlipY, 8, 8, SRect(0, 0, 10.5, 0.25), 1, 1, 1, 0.1, {{1, 0, 0.15}, {1, 0, 0.1}}},
      // FlipXY.
      {"mirror in x", ETileMode::FlipXY, 16, 16, SRect(0, 0, 10.5, 10.5), 1, 1, -4.75, 0, {{3, 0, 0.25}, {4, 0, 0.75}}},
      {"mirror in y", ETileMode::FlipXY, 16, 16, SRect(0, 0, 10.5, 10.5), 1, 1, 0, 11, {{0, 9, 1}}},
      {"mirror in both", ETileMode::FlipXY, 16, 16, SRect(0, 0, 10.5, 10.5), 1, 1, 11, 11, {{9, 9, 1}}},
      {"4.5 tile, -4.75: columns 4, 3, 4", ETileMode::FlipXY, 8, 8, SRect(0, 0, 4.5, 4.5), 1, 1, -4.75, 0,
       {{4, 0, 0.25}, {3, 0, 0.5}, {4, 0, 0.25}}},
      {"4.5 tile, -1.0: column 0", ETileMode::FlipXY, 8, 8, SRect(0, 0, 4.5, 4.5), 1, 1, -1, 0, {{0, 0, 1}}},
      {"the seam repeats column 9", ETileMode::FlipXY, 16, 16, SRect(0, 0, 10, 10.5), 1, 1, 9.5, 0,
       {{9, 0, 0.5}, {9, 0, 0.5}}},
      {"odd tiles: the fast walk", ETileMode::FlipXY, 32, 32, SRect(0, 0, 20.5, 20.5), 3, 3, 25, 25,
       Grid({{12, 1}, {13, 1}, {14, 1}}, {{12, 1}, {13, 1}, {14, 1}})},
      {"even tiles: the fast walk", ETileMode::FlipXY, 32, 32, SRect(0, 0, 20.5, 20.5), 3, 3, 5, 5,
       Grid({{5, 1}, {6, 1}, {7, 1}}, {{5, 1}, {6, 1}, {7, 1}})},
      {"2 x 2 takes the general walk", ETileMode::FlipXY, 32, 32, SRect(0, 0, 20.5, 20.5), 2, 2, 25, 25,
       Grid({{15, 1}, {16, 1}}, {{15, 1}, {16, 1}})},
      {"fast walk past the right edge", ETileMode::FlipXY, 16, 16, SRect(0, 0, 10, 10.5), 3, 3, 8.5, 1,
       Grid({{1, 1}, {2, 1}, {3, 1}}, {{8, 0.5}, {9, 1}, {10, 1}, {11, 0.5}})},
      {"fast walk at the bottom edge", ETileMode::FlipXY, 32, 32, SRect(0, 0, 20.5, 10), 3, 3, 2, 8.5,
       Grid({{8, 0.5}, {9, 1}, {9, 1}, {9, 0.5}}, {{2, 1}, {3, 1}, {4, 1}})},
      {"0.2 wide tile", ETileMode::FlipXY, 8, 8, SRect(0, 0, 0.2, 10.5), 1, 1, 0.1, 0, {{0, 0, 0.1}, {0, 0, 0.1}}},
  };
  for (const SWalk& walk : walks) {
    SCOPED_TRACE(walk.What);
    // The pixels are left unpainted, because only positions and areas are compared.
    SSamplerSource src("gray8", walk.Width, walk.Height);
    SSetup s;
    s.Bounds = Whole(src);
    s.Tile = walk.Tile;
    s.ExtentX = walk.Wf + 1;
    s.ExtentY = walk.Hf + 1;
    ExpectCells(Cells<ESampleMethod::Area>(walk.Mode, src, s, {walk.OriginX, walk.OriginY}), walk.Want);
  }
}

// The tile index is the floor of d / s on every axis: the offsets within a
// pixel before a tile boundary left of the tile map into the tile's last
// pixel, not its first.
TEST(Rgba16Sampler, FloorTileIndexTables) {
  bool odd = false;
  struct SCase {
    // These positions and tile sizes have exact binary values, so the results are compared with
    // EXPECT_EQ rather than with a tolerance.
    double v, mapped;
  };
  // Wrap over {0, 10}.
  const SCase wraps[] = {{10, 0}, {20.25, 0.25}, {-0.25, 9.75}, {-11, 9}, {-10, 0}, {-10.5, 9.5}};
  // For -11 the index is floor(-1.1) = -2, and -11 + 20 = 9. Cutting -1.1 to -1 would leave -1,
  // outside the tile.
  for (const SCase& c : wraps) {
    // No expected value is negative, so a result that Map failed to write would show.
    double mapped = -1;
    ASSERT_TRUE((Korv::CTileAxesT<ETileMode::Tile>::X::Map(c.v, 0.0, 10.0, mapped, odd)));
    EXPECT_EQ(mapped, c.mapped) << c.v;
  }
  // Mirror over {0, 4.5}: -6 to 9.
  const double mirrors[] = {3, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 3, 2, 1, 0, 0};
  // Odd tiles mirror to 3.5 - offset: -4 has offset 0.5 in tile -1 and gives 3, and 8 has offset
  // 3.5 in tile 1 and gives 0. Tile -2 is even, so -6 keeps its offset of 3.
  for (int v = -6; v <= 9; ++v) {
    double mapped = -1;
    ASSERT_TRUE((Korv::CTileAxesT<ETileMode::FlipXY>::X::Map(double(v), 0.0, 4.5, mapped, odd)));
    EXPECT_EQ(mapped, mirrors[v + 6]) << v;
  }
  // Whole columns and rows -5 to 8 over {0, 4}: wrapped and mirrored axes of
  // each tile mode.
  const int wrap4[] = {3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0};
  // For whole pixels the seam repeats a pixel: 3 and 4 both give 3, and -1 and 0 both give 0.
  const int mirror4[] = {3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0, 0};
  // The axis argument is passed only for its type, from which decltype reaches the static Map. The
  // flag picks the table the axis must follow.
  const auto check = [&](auto axis, bool mirrors, const char* name) {
    for (int v = -5; v <= 8; ++v)
      EXPECT_EQ(decltype(axis)::Map(std::int64_t{v}, 0, 4, odd), mirrors ? mirror4[v + 5] : wrap4[v + 5])
          << name << " " << v;
  };
  // FlipX mirrors columns and wraps rows, FlipY does the reverse, and FlipXY mirrors both.
  // Swapping X and Y in one of the axis pairs would fail in the two single-flip modes, whose axes
  // differ.
  check(Korv::CTileAxesT<ETileMode::Tile>::X(), false, "Tile x");
  check(Korv::CTileAxesT<ETileMode::Tile>::Y(), false, "Tile y");
  check(Korv::CTileAxesT<ETileMode::FlipX>::X(), true, "FlipX x");
  check(Korv::CTileAxesT<ETileMode::FlipX>::Y(), false, "FlipX y");
  check(Korv::CTileAxesT<ETileMode::FlipY>::X(), false, "FlipY x");
  check(Korv::CTileAxesT<ETileMode::FlipY>::Y(), true, "FlipY y");
  check(Korv::CTileAxesT<ETileMode::FlipXY>::X(), true, "FlipXY x");
  check(Korv::CTileAxesT<ETileMode::FlipXY>::Y(), true, "FlipXY y");
}

// The filter window's first column and phase: the first tap's column (mapped
// into a 16-wide tile) and weight, with whole rows.
TEST(Rgba16Sampler, FilterPhases) {
  SSamplerSource src("gray8", 16, 16);
  SSetup s = WholeSetup(src, SRect(0, 0, 16, 16));
  // The weights are fixed-point numbers in which 16384 stands for 1.
  const std::int16_t* w = Weights();
  // A tap's weight is the product of its x and y weights, brought back to 14 bits. Adding 8192,
  // half of 16384, before the shift rounds to the nearest value.
  const auto weight = [&](int ix, int iy) { return static_cast<double>((w[ix] * w[iy] + 8192) >> 14); };
  struct SCase {
    double origin;
    // The first tap's column after wrapping into the tile, and the position within a pixel in
    // 256ths.
    int column, fraction;
  };
  // The corner is rounded to the nearest 256th before it is split. 2.999 * 256 = 767.7 becomes
  // 768, which is column 3 with fraction 0; 2.998 * 256 = 767.5, just below the half, becomes 767,
  // which is column 2 with fraction 255. -0.25 gives -64, which is column -1 with fraction 192,
  // and column -1 wraps to 15.
  const SCase cases[] = {{4.999, 5, 0}, {-0.25, 15, 192}, {-1.0, 15, 0}, {2.999, 3, 0}, {2.998, 2, 255}};
  for (const SCase& c : cases) {
    const auto taps = Cells<ESampleMethod::Filter>(ETileMode::Tile, src, s, {c.origin, 3});
    // An extent of 2 at full step gives two taps on each axis, hence four, with the two columns of
    // the first row coming first.
    ASSERT_EQ(taps.size(), 4u) << c.origin;
    EXPECT_EQ(taps[0].Column, c.column) << c.origin;
    // The first tap reads entry 255 - fraction and the next column's tap lies 256 entries further
    // on. The whole y gives the first row entry 255.
    EXPECT_EQ(taps[0].Weight, weight(255 - c.fraction, 255)) << c.origin;
    EXPECT_EQ(taps[1].Weight, weight(511 - c.fraction, 255)) << c.origin;
  }
  // Whole origins: 16256, 64, 64 and 0, together 16384.
  const auto whole = Cells<ESampleMethod::Filter>(ETileMode::FlipXY, src, s, {6, 7});
  ASSERT_EQ(whole.size(), 4u);
  EXPECT_EQ(whole[0].Weight, 16256);
  EXPECT_EQ(whole[1].Weight, 64);
  EXPECT_EQ(whole[2].Weight, 64);
  EXPECT_EQ(whole[3].Weight, 0);
  // Phase 127 weighs table entries 128 and 384 equally.
  EXPECT_EQ(w[128], w[384]);
  // 255 - 127 = 128 and 511 - 127 = 384, so the exact halfway point between two columns lies at
  // fraction 127, not 128.
  const auto even = Cells<ESampleMethod::Filter>(ETileMode::None, src, s, {6 + 127.0 / 256, 7});
  ASSERT_EQ(even.size(), 4u);
  EXPECT_EQ(even[0].Weight, even[1].Weight);
}

// ---- The RGBA 8-bit twin ----

// Every class of one tile mode and method against its RGBA 8-bit twin, with the
// same state and arguments and a tile that contains the source. The classes
// are made through NewStrategy, so the check compiles once for every mode and
// method.
void CheckTwins(ETileMode tile, ESampleMethod res, std::uint32_t seed) {
  static const char* const kFormats[] = {"bgr8",  "bgra8",  "bgr16",    "bgra16", "rgb8",   "rgba8 premul",
                                         "rgb16", "rgba16", "gray8",    "graya8", "gray16", "graya16",
                                         "alpha8", "alpha16"};
  // One generator feeds every draw below, so adding or moving a draw changes all the cases that
  // follow it.
  std::mt19937 rng(seed);
  for (const char* format : kFormats) {
    SCOPED_TRACE(::testing::Message() << format << ", tile mode " << static_cast<int>(tile)
                                      << (res == ESampleMethod::Area ? ", area" : ", filter"));
    const std::uint32_t w = 3 + rng() % 10, h = 3 + rng() % 10;
    SSamplerSource src(format, w, h, rng() % 3, rng() % 2 == 0);
    // The largest channel value also tells the two comparisons at the end apart.
    const double max = src.Image.PixelFormat().BytesPerChannel == 1 ? 255 : 65535;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        for (std::uint32_t k = 0; k < src.Image.PixelFormat().ChannelCount; ++k) {
          // About one value in six is 0 and one in six is the maximum, so clear and fully opaque
          // pixels turn up often. The rest are cut to whole numbers, as the channels hold
          // integers.
          const unsigned roll = rng() % 6;
          src.Image.Set(x, y, k, roll == 0 ? 0 : roll == 1 ? max : std::floor(max * (rng() % 1001) / 1000.0));
        }
    for (int setup = 0; setup < 8; ++setup) {
      SSetup s;
      s.Bounds = Whole(src);
      // About a quarter of the setups extend the edges.
      const std::uint8_t edge = rng() % 4 == 0 ? 1 : 0;
      const double left = -static_cast<double>(rng() % 3), top = -static_cast<double>(rng() % 3);
      if (res == ESampleMethod::Filter) {
        // The right edge is left + width = w plus 0 to 2, so the whole source lies inside the
        // tile.
        s.Tile = SRect(left, top, w - left + rng() % 3, h - top + rng() % 3);
      } else {
        // The left edge moves out by up to 7/8, which also draws the right edge in. The added 1
        // makes up for that: the right edge is never below w + 1 - 7/8, so the tile still contains
        // the source.
        s.Tile = SRect(left - (rng() % 8) / 8.0, top - (rng() % 8) / 8.0, w - left + 1 + (rng() % 8) / 8.0,
                       h - top + 1 + (rng() % 8) / 8.0);
      }
      s.NoMinifyX = rng() % 2;
      s.NoMinifyY = rng() % 2;
      // Scales from 0.5 to 4.25 are drawn independently of the flags and extents. The combinations
      // need not be ones the render loops produce, as both outputs get the same.
      s.Scale = SPoint(0.5 + (rng() % 16) / 4.0, 0.5 + (rng() % 16) / 4.0);
      s.ExtentX = 2 + static_cast<std::int32_t>(rng() % 7);
      s.ExtentY = 2 + static_cast<std::int32_t>(rng() % 7);
      // The two strategies share the source, the setup and the edge flag and differ only in the
      // output type, so a difference between them comes from the output.
      auto wide = NewStrategy<Rgba16>(tile, res, edge, s, src);
      auto narrow = NewStrategy<Rgba8>(tile, res, edge, s, src);
      // Table steps, not scales: a smaller step takes more taps across the 512 entries, from 2 at
      // step 256 to 40 at step 13.
      constexpr std::int32_t kSteps[] = {256, 171, 64, 13};
      for (int i = 0; i < 300; ++i) {
        // Corners run from -20 to just under 44 in steps of 1/32. With tiles of at most 16 pixels
        // this reaches neighbouring tiles on both sides.
        const double ox = -20 + (rng() % 2048) / 32.0, oy = -20 + (rng() % 2048) / 32.0;
        // The centre is drawn apart from the corner, so it need not match the extents; the check
        // needs only that both strategies get the same pair.
        const double x = ox + (rng() % 64) / 16.0, y = oy + (rng() % 64) / 16.0;
        const std::int32_t rx = kSteps[rng() % 4], ry = kSteps[rng() % 4];
        // Sample writes through a byte pointer, so the 16-bit result is held in an array of its
        // own type, which has the right size and alignment for the 8 bytes.
        std::uint16_t got[4];
        std::uint8_t twin[4];
        wide->Sample(512, Weights(), x, ox, y, oy, rx, ry, reinterpret_cast<std::uint8_t*>(got));
        narrow->Sample(512, Weights(), x, ox, y, oy, rx, ry, twin);
        for (int c = 0; c < 4; ++c) {
          // From 8-bit sources both outputs hold the same rounded mean, so 18 must appear as 18 *
          // 257 = 4626. From 16-bit sources the twin keeps only the high byte: 4660 is 0x1234 and
          // the twin gives 0x12. A failed ASSERT ends this call of CheckTwins, so only the first
          // difference is reported.
          if (max == 255)
            ASSERT_EQ(got[c], twin[c] * 257u) << "channel " << c << " at (" << ox << ", " << oy << ")";
          else
            ASSERT_EQ(got[c] >> 8, twin[c]) << "channel " << c << " at (" << ox << ", " << oy << ")";
        }
      }
    }
  }
}

void CheckTwinsOfMode(ETileMode tile) {
  // The seeds 100 to 104 and 200 to 204 give each mode and method its own sequence of cases.
  CheckTwins(tile, ESampleMethod::Area, 100 + static_cast<unsigned>(tile));
  CheckTwins(tile, ESampleMethod::Filter, 200 + static_cast<unsigned>(tile));
}

// A test per tile mode, so that a failure names the mode and the others still run.
TEST(Rgba16Sampler, NoneIsTheRgba8TwinWidened) { CheckTwinsOfMode(ETileMode::None); }
TEST(Rgba16Sampler, TileIsTheRgba8TwinWidened) { CheckTwinsOfMode(ETileMode::Tile); }
TEST(Rgba16Sampler, FlipXIsTheRgba8TwinWidened) { CheckTwinsOfMode(ETileMode::FlipX); }
TEST(Rgba16Sampler, FlipYIsTheRgba8TwinWidened) { CheckTwinsOfMode(ETileMode::FlipY); }
TEST(Rgba16Sampler, FlipXYIsTheRgba8TwinWidened) { CheckTwinsOfMode(ETileMode::FlipXY); }

// The finish alone: 8-bit means widened by 257 from their low byte, 16-bit
// means as their low 16 bits, after the clamp to the source maximum.
TEST(Rgba16Sampler, Widening) {
  using Korv::SampleLayout::Gray16;
  using Korv::SampleLayout::Gray8;
  // Narrow cuts off the fraction: 1.9 gives 1 and 254.999 gives 254. The rounding of halves seen
  // in the worked rows therefore has to be in the mean before this step.
  const struct {
    double mean;
    // The same mean is read by two rules. 4660.7 is cut to 4660 = 0x1234: an 8-bit source keeps
    // the low byte 0x34 and widens it to 52 * 257 = 13364, while a 16-bit source keeps 4660 as it
    // is.
    unsigned from8, from16;
  } cases[] = {{0, 0, 0}, {1.9, 257, 1}, {128.5, 128 * 257, 128}, {254.999, 254 * 257, 254}, {255, 65535, 255},
               {4660.7, 0x34 * 257, 4660}, {65535, 65535, 65535}};
  for (const auto& c : cases) {
    EXPECT_EQ(Rgba16::Narrow<Gray8>(c.mean), c.from8) << c.mean;
    EXPECT_EQ(Rgba16::Narrow<Gray16>(c.mean), c.from16) << c.mean;
  }
}

}  // namespace
}  // namespace KorvTest
