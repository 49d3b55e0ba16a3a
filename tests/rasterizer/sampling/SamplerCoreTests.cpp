// The sampler core: scale set-up, the sampling states and the filter table.
#include <gtest/gtest.h>

#include <agg_trans_affine.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "ByteDoubles.h"
#include "CBilinearLanes.h"
#include "CAreaSampleStateT.h"
#include "CColorSumsT.h"
#include "CFilterSampleStateT.h"
#include "CFilterSampleWalkT.h"
#include "CGrayOutputT.h"
#include "CRgbaOutputT.h"
#include "CTileSpanGeneratorT.h"
#include "Gray8SamplerStrategies.h"
#include "ImageFilterTaps.h"
#include "RgbaSampleSources.h"
#include "SamplerFixture.h"
#include "WholeMean.h"

namespace KorvTest {
namespace {

using Korv::CAreaSampleStateT;
using Korv::CFilterSampleStateT;
using Korv::CLinearSpanInterpolator;
using Korv::CTileSpanGeneratorT;
using Korv::ETileMode;
using Korv::SPixelBounds;
using Korv::SPoint;
using Korv::SRect;

struct SPrepared {
  std::int32_t Rx, Ry, RxInv, RyInv, ScaleX256, ScaleY256;
  double ScaleX, ScaleY;
};

SPrepared Prepare(const agg::trans_affine& inverse) {
  CLinearSpanInterpolator interpolator(&inverse);
  CTileSpanGeneratorT<2> g;
  g.Interpolator = &interpolator;
  g.Prepare();
  return {g.Rx, g.Ry, g.RxInv, g.RyInv, g.ScaleX256, g.ScaleY256, g.ScaleX, g.ScaleY};
}

TEST(SamplerCore, PrepareKnownAnswers) {
  struct SCase {
    const char* name;
    agg::trans_affine inverse;
    SPrepared want;
  };
  const SCase cases[] = {
      {"identity", agg::trans_affine(), {256, 256, 256, 256, 256, 256, 1.0, 1.0}},
      {"magnified by 4", agg::trans_affine_scaling(0.25), {256, 256, 256, 256, 64, 64, 0.25, 0.25}},
      {"reduced by 4", agg::trans_affine_scaling(4.0), {1024, 1024, 64, 64, 1024, 1024, 4.0, 4.0}},
      {"20 x 20 limited", agg::trans_affine_scaling(20.0), {2560, 2560, 26, 26, 2560, 2560, 10.0, 10.0}},
      {"product exactly 200", agg::trans_affine_scaling(10.0, 20.0), {2560, 5120, 26, 13, 2560, 5120, 10.0, 20.0}},
      {"300 x 0.5", agg::trans_affine_scaling(300.0, 0.5), {51200, 256, 1, 256, 76800, 128, 300.0, 0.5}},
      {"zero linear part", agg::trans_affine(0, 0, 0, 0, 5, 7), {256, 256, 256, 256, 1, 1, 0.0, 0.0}},
      {"sheared", agg::trans_affine(1, 0, 1, 1, 0, 0), {362, 256, 181, 256, 362, 256, std::sqrt(2.0), 1.0}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SPrepared p = Prepare(c.inverse);
    EXPECT_EQ(p.Rx, c.want.Rx);
    EXPECT_EQ(p.Ry, c.want.Ry);
    EXPECT_EQ(p.RxInv, c.want.RxInv);
    EXPECT_EQ(p.RyInv, c.want.RyInv);
    EXPECT_EQ(p.ScaleX256, c.want.ScaleX256);
    EXPECT_EQ(p.ScaleY256, c.want.ScaleY256);
    EXPECT_DOUBLE_EQ(p.ScaleX, c.want.ScaleX);
    EXPECT_DOUBLE_EQ(p.ScaleY, c.want.ScaleY);
    // The raw scales are AGG's scaling_abs whenever no limit applies.
    double x = 0, y = 0;
    c.inverse.scaling_abs(&x, &y);
    if (x * y <= 200.0) {
      EXPECT_EQ(p.ScaleX, x);
      EXPECT_EQ(p.ScaleY, y);
    }
  }
}

TEST(SamplerCore, PrepareKeepsDegenerateTransformsInRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  agg::trans_affine singular(1, 2, 2, 4, 0, 0);
  singular.invert();  // AGG divides by a zero determinant
  const agg::trans_affine cases[] = {singular,
                                     agg::trans_affine(nan, 0, 0, nan, 0, 0),
                                     agg::trans_affine(inf, 0, 0, 1, 0, 0),
                                     agg::trans_affine(-inf, 0, 0, -inf, 0, 0),
                                     agg::trans_affine(1e300, 0, 0, 1e300, 0, 0),
                                     agg::trans_affine(1e100, 0, 0, 0, 0, 0),
                                     agg::trans_affine(1e6, 0, 0, 1e-4, 0, 0)};
  int i = 0;
  for (const agg::trans_affine& m : cases) {
    SCOPED_TRACE(i++);
    const SPrepared p = Prepare(m);
    EXPECT_GE(p.Rx, 256);
    EXPECT_GE(p.Ry, 256);
    EXPECT_LE(p.Rx, 200 * 256);
    EXPECT_LE(p.Ry, 200 * 256);
    EXPECT_GE(p.RxInv, 1);
    EXPECT_LE(p.RxInv, 256);
    EXPECT_GE(p.RyInv, 1);
    EXPECT_LE(p.RyInv, 256);
    EXPECT_GE(p.ScaleX256, 1);
    EXPECT_GE(p.ScaleY256, 1);
    EXPECT_TRUE(std::isfinite(p.ScaleX) && std::isfinite(p.ScaleY));
  }
  // A 1e100 scale on one axis and 0 on the other is not limited: the integer
  // form saturates.
  EXPECT_EQ(Prepare(cases[5]).ScaleX256, INT_MAX);
  EXPECT_EQ(Prepare(cases[4]).ScaleX256, 256);  // limited by an infinite product
}

TEST(SamplerCore, FilterTableIsAggsNormalisedBilinearTable) {
  agg::image_filter_lut table;
  Korv::BuildBilinearFilterTable(table);
  ASSERT_EQ(table.diameter(), 2u);
  const std::int16_t* w = table.weight_array();
  EXPECT_EQ(w[0], 64);
  for (int i = 1; i < 256; ++i) ASSERT_EQ(w[i], 64 * i) << i;
  EXPECT_EQ(w[256], 16320);
  for (int i = 257; i < 512; ++i) ASSERT_EQ(w[i], 64 * (512 - i)) << i;
  EXPECT_EQ(Korv::FilterTapCount(512, 255, 256), 2);
  EXPECT_EQ(Korv::FilterTapCount(512, 4, 13), 40);
  EXPECT_EQ(Korv::FilterTapCount(512, 5, 13), 39);
  EXPECT_EQ(Korv::FilterTapCount(512, 512, 13), 0);
  EXPECT_EQ(Korv::FilterTapWeight(16384, 16384), 16384);
  EXPECT_EQ(Korv::FilterTapWeight(64, 64), 0);  // (4096 + 8192) >> 14
  EXPECT_EQ(Korv::FilterTapWeight(128, 128), 1);
}

TEST(SamplerCore, StateTable) {
  SSamplerSource src("gray8", 10, 10);
  const SPixelBounds all{0, 9, 0, 9};
  // The continuous extent ends fourteen nines past the last pixel.
  CAreaSampleStateT<ETileMode::None> a(0, all, SRect(0, 0, 10, 10), 0, 0, SPoint(1, 1), 2, 2, &src.Pixels);
  EXPECT_EQ(a.Bounds.Left, 0.0);
  EXPECT_EQ(a.Bounds.Right, 9.99999999999999);
  EXPECT_NE(a.Bounds.Right, 10.0);
  EXPECT_EQ(a.Bounds.Bottom, 9.99999999999999);
  // NoMinifyX lowers ExtentX to the readable width; the y extent stays.
  CFilterSampleStateT<ETileMode::None> f(0, SPixelBounds{0, 4, 0, 1}, SRect(0, 0, 5, 5), 1, 0, SPoint(1, 1), 7, 3,
                                         &src.Pixels);
  EXPECT_EQ(f.ExtentX, 5);
  EXPECT_EQ(f.ExtentY, 3);
  EXPECT_EQ(f.SpanX, 7);
  EXPECT_EQ(f.SpanY, 3);
  EXPECT_EQ(f.PixelPtr, nullptr);
  EXPECT_EQ(f.PixelStep, 1);
  // The 0.3 rule, per axis, from the extents as passed.
  struct SRule {
    double width, height;
    std::int32_t ex, ey;
    double wantW, wantH;
  };
  const SRule rules[] = {{0.3, 5, 5, 5, 0.3, 4.0}, {0.31, 5, 5, 5, 4.0, 4.0}, {5, 0.2, 5, 5, 4.0, 0.2},
                         {0.3, 0.3, 1, 1, 0.0, 0.0}};
  for (const SRule& r : rules) {
    CAreaSampleStateT<ETileMode::Tile> s(0, all, SRect(0, 0, r.width, r.height), 0, 0, SPoint(1, 1), r.ex, r.ey,
                                         &src.Pixels);
    EXPECT_EQ(s.AreaWidth, r.wantW) << r.width;
    EXPECT_EQ(s.AreaHeight, r.wantH) << r.height;
  }
  CAreaSampleStateT<ETileMode::None> narrow(0, SPixelBounds{0, 0, 0, 9}, SRect(0, 0, 5, 5), 1, 0, SPoint(1, 1), 5, 2,
                                            &src.Pixels);
  EXPECT_EQ(narrow.ExtentX, 1);
  EXPECT_EQ(narrow.AreaWidth, 4.0);
  // Truncation toward zero.
  CAreaSampleStateT<ETileMode::Tile> t(0, all, SRect(-1.5, 2.7, 3.9, 4.2), 0, 0, SPoint(1, 1), 2, 2, &src.Pixels);
  EXPECT_EQ(t.TileX, -1);
  EXPECT_EQ(t.TileY, 2);
  EXPECT_EQ(t.TileWidth, 3);
  EXPECT_EQ(t.TileHeight, 4);
  EXPECT_EQ(t.TileRight, 3.9 + -1.5);
  EXPECT_EQ(t.TileBottom, 4.2 + 2.7);
  EXPECT_TRUE(t.CanSample);
  // Tiles that cannot be wrapped, and an empty box, sample nothing.
  EXPECT_FALSE((CAreaSampleStateT<ETileMode::Tile>(0, all, SRect(0, 0, 0, 5), 0, 0, SPoint(1, 1), 2, 2, &src.Pixels)
                    .CanSample));
  EXPECT_FALSE((CFilterSampleStateT<ETileMode::FlipX>(0, all, SRect(0, 0, 0.5, 5), 0, 0, SPoint(1, 1), 2, 2,
                                                      &src.Pixels)
                    .CanSample));
  EXPECT_FALSE((CAreaSampleStateT<ETileMode::None>(0, SPixelBounds{5, 4, 0, 9}, SRect(0, 0, 1, 1), 0, 0, SPoint(1, 1),
                                                   2, 2, &src.Pixels)
                    .CanSample));
  EXPECT_FALSE((CAreaSampleStateT<ETileMode::None>(0, all, SRect(0, 0, 3e9, 1), 0, 0, SPoint(1, 1), 2, 2, &src.Pixels)
                    .CanSample));
}

// A bilinear sample's first column and row are floor(v) when it fits 32 bits,
// with the fraction in 1/256 rounded, 256 carrying into the column.
TEST(SamplerCore, BilinearPositionSplitsAtTheEdgesOf32Bits) {
  SSamplerSource src("gray8", 4, 4);
  const CFilterSampleStateT<ETileMode::Tile> s(0, SPixelBounds{0, 3, 0, 3}, SRect(0, 0, 4, 4), 0, 0, SPoint(1, 1), 2,
                                               2, &src.Pixels);
  using Walk = Korv::CFilterSampleWalkT<ETileMode::Tile>;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct SCase {
    double v;
    bool ok;
    std::int64_t whole;
    std::int32_t fraction;
  } cases[] = {
      {12.625, true, 12, 160},
      {-0.5, true, -1, 128},
      {-0.001, true, 0, 0},
      {-2147483648.0, true, INT32_MIN, 0},
      {-2147483647.75, true, INT32_MIN, 64},
      {-2147483648.25, false, 0, 0},
      {-2147483649.0, false, 0, 0},
      {2147483647.5, true, 2147483647, 128},
      {2147483647.999, true, 2147483648LL, 0},
      {2147483648.0, false, 0, 0},
      {nan, false, 0, 0},
      {1e300, false, 0, 0},
  };
  for (const SCase& c : cases) {
    for (bool onX : {true, false}) {
      SCOPED_TRACE(std::to_string(c.v) + (onX ? " on x" : " on y"));
      const double x = onX ? c.v : 1.5;
      const double y = onX ? 1.5 : c.v;
      const auto at = Walk::BilinearPosition(s, x, x, y, y);
      EXPECT_FALSE(at.Empty);
      ASSERT_EQ(at.Ok, c.ok);
      if (!c.ok) continue;
      EXPECT_EQ(onX ? at.FootX : at.FootY, c.whole);
      EXPECT_EQ(onX ? at.Fx : at.Fy, c.fraction);
      EXPECT_EQ(onX ? at.FootY : at.FootX, 1);
      EXPECT_EQ(onX ? at.Fy : at.Fx, 128);
    }
  }
}

TEST(SamplerCore, NullSourceIsAPointerErrorAtLine28) {
  const Korv::CTilePixelsT<2>* none = nullptr;
  try {
    Korv::CSamplerStrategy* s =
        new Korv::CSamplerStrategyT<Korv::Gray8, ETileMode::Tile, Korv::GrayA8, Korv::ESampleMethod::Filter>(
            0, SPixelBounds{0, 1, 0, 1}, SRect(0, 0, 2, 2), 0, 0, SPoint(1, 1), 2, 2, none);
    delete s;
    FAIL() << "no exception";
  } catch (const Korv::CException& e) {
    EXPECT_EQ(e.hr, E_POINTER);
    EXPECT_EQ(e.line, 28);
    EXPECT_EQ(std::u16string(e.file), u"CPixelAccessorT");
  }
  // Tile pixels without a source raster likewise.
  Korv::CTilePixelsT<2> empty;
  EXPECT_EQ(CaughtHr([&] { CAreaSampleStateT<ETileMode::None>(0, SPixelBounds{}, SRect(), 0, 0, SPoint(), 2, 2, &empty); }),
            E_POINTER);
}

namespace ColorSumsFour {

// Four taps at once must leave the very sums four single taps leave: for
// 8-bit layouts with and without alpha, pixels whose alpha is 0 (which lend no
// colour) and weights past 16 bits or negative (which the paired sums cannot
// take), and for a 16-bit layout.
template <class Src>
void ExpectFourEqualsSingles(unsigned seed) {
  using Sums = Korv::CColorSumsT<Src, std::int64_t>;
  constexpr std::size_t kElementSize = sizeof(typename Src::Element);
  std::mt19937 rng(seed);
  const std::int64_t weights[] = {0, 1, 4096, 8192, 16384, 32767, 32768, -1, -32768, -32769, 65535};
  for (int trial = 0; trial < 2000; ++trial) {
    // Four pixels of four elements; alpha 0 in about one pixel in four.
    std::uint8_t pixels[4][4 * kElementSize];
    for (auto& pixel : pixels) {
      for (auto& b : pixel) b = static_cast<std::uint8_t>(rng());
      if (Src::kHasAlpha && rng() % 4 == 0) std::memset(pixel + Src::kAlphaIndex * kElementSize, 0, kElementSize);
    }
    std::int64_t w[4];
    for (auto& v : w) v = trial % 3 == 0 ? weights[rng() % std::size(weights)] : static_cast<std::int64_t>(rng() % 16385);
    Sums four, singles;
    four.InsideFour(pixels[0], pixels[1], pixels[2], pixels[3], w[0], w[1], w[2], w[3]);
    for (int i = 0; i < 4; ++i) singles.Inside(pixels[i], w[i]);
    for (int c = 0; c < 3; ++c) ASSERT_EQ(four.Color[c], singles.Color[c]) << "trial " << trial << " colour " << c;
    ASSERT_EQ(four.ColorWeight, singles.ColorWeight) << "trial " << trial;
    ASSERT_EQ(four.Alpha, singles.Alpha) << "trial " << trial;
    ASSERT_EQ(four.Total, singles.Total) << "trial " << trial;
  }
}

TEST(SamplerCore, FourTapsSumAsFourSingleTaps) {
  ExpectFourEqualsSingles<Korv::SampleLayout::Bgra8>(1);
  ExpectFourEqualsSingles<Korv::SampleLayout::Rgba8>(2);
  ExpectFourEqualsSingles<Korv::SampleLayout::Bgr8>(3);
  ExpectFourEqualsSingles<Korv::SampleLayout::GrayA8>(4);
  ExpectFourEqualsSingles<Korv::SampleLayout::Gray8>(5);
  ExpectFourEqualsSingles<Korv::SampleLayout::Rgba16>(6);
}

// The branchless colour weight of the area sums must be the compare it
// stands for, bit for bit, for every byte and for weights of every kind
// (signed zeros, the smallest and largest, infinities and NaN); and double
// sums over pixels some of whose alphas are 0 must be those the compare
// gives, step by step.
TEST(SamplerCore, ColourWeightIsTheWeightUnlessAlphaIsZero) {
  const double weights[] = {0.0,
                            -0.0,
                            1.0,
                            0.5,
                            -3.25,
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  for (int b = 0; b < 256; ++b) {
    for (const double w : weights) {
      const double want = Korv::kByteDoubles[static_cast<std::size_t>(b)] != 0 ? w : 0.0;
      ASSERT_EQ(bits(Korv::WeightUnlessZero(w, static_cast<std::uint8_t>(b))), bits(want)) << "byte " << b << " weight " << w;
    }
  }
  std::mt19937 rng(7);
  for (int trial = 0; trial < 500; ++trial) {
    Korv::CColorSumsT<Korv::SampleLayout::Bgra8, double> sums;
    double color[3] = {0, 0, 0}, colorWeight = 0, alpha = 0, total = 0;
    for (int cell = 0; cell < 40; ++cell) {
      std::uint8_t pixel[4];
      for (auto& v : pixel) v = static_cast<std::uint8_t>(rng());
      if (rng() % 3 == 0) pixel[3] = 0;
      const double w = static_cast<double>(rng() % 100000) / 997.0;
      sums.Inside(pixel, w);
      const double a = pixel[3];
      const double wc = a != 0 ? w : 0.0;
      for (int c = 0; c < 3; ++c) color[c] += static_cast<double>(pixel[2 - c]) * wc;
      colorWeight += wc;
      alpha += a * w;
      total += w;
    }
    for (int c = 0; c < 3; ++c) ASSERT_EQ(bits(sums.Color[c]), bits(color[c])) << "trial " << trial << " colour " << c;
    ASSERT_EQ(bits(sums.ColorWeight), bits(colorWeight)) << "trial " << trial;
    ASSERT_EQ(bits(sums.Alpha), bits(alpha)) << "trial " << trial;
    ASSERT_EQ(bits(sums.Total), bits(total)) << "trial " << trial;
  }
}

// A random filter tap weight: one time in four a weight at or beside a limit
// of -16384 .. 16384 (or 0), else any weight in that range.
[[maybe_unused]] std::int32_t RandomTapWeight(std::mt19937& rng) {
  static constexpr std::int32_t kEdges[] = {-16384, -16383, -1, 0, 1, 8191, 8192, 16383, 16384};
  return rng() % 4 == 0 ? kEdges[rng() % std::size(kEdges)] : static_cast<std::int32_t>(rng() % 32769) - 16384;
}

// The column weights of a row of n taps (the rest of the 64 weigh 0) and the
// packed column entries the tap row code reads: the weight's low 16 bits, and
// 1 above them.
[[maybe_unused]] void FillColumnTaps(std::mt19937& rng, int n, std::uint32_t (&columns)[64],
                                     std::int32_t (&weights)[64]) {
  for (int i = 0; i < 64; ++i) {
    weights[i] = i < n ? RandomTapWeight(rng) : 0;
    columns[i] = static_cast<std::uint16_t>(weights[i]) | (1u << 16);
  }
}

#if defined(__SSE2__)
// The area sums of one sample in lanes must be those Inside leaves, bit for
// bit, from sums already under way: for alpha in each element of four
// (the two layouts that take them and made-up ones), pixels whose alpha is
// 0, and weights of every kind (signed zeros, the smallest and largest,
// infinities and NaN among plain ones; any NaN stands for any other).
template <class Src>
void ExpectLanesEqualInside(unsigned seed) {
  using Sums = Korv::CColorSumsT<Src, double>;
  static_assert(Sums::SLanes::kTaken);
  const double specials[] = {0.0,
                             -0.0,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
  // Bit for bit, but for NaNs: which of two NaNs an add keeps follows the
  // order the compiler gives its operands, and no finish tells NaNs apart.
  const auto bits = [](double v) { return std::isnan(v) ? std::uint64_t{0x7FF8000000000000} : std::bit_cast<std::uint64_t>(v); };
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 300; ++trial) {
    Sums lanes, inside;
    // Sums under way, the same on both sides.
    const int before = static_cast<int>(rng() % 3);
    for (int cell = 0; cell < before; ++cell) {
      std::uint8_t pixel[4];
      for (auto& v : pixel) v = static_cast<std::uint8_t>(rng());
      const double w = static_cast<double>(rng() % 100000) / 997.0;
      lanes.Inside(pixel, w);
      inside.Inside(pixel, w);
    }
    typename Sums::SLanes two(lanes);
    for (int cell = 0; cell < 40; ++cell) {
      std::uint8_t pixel[4];
      for (auto& v : pixel) v = static_cast<std::uint8_t>(rng());
      if (rng() % 3 == 0) pixel[Src::kAlphaIndex] = 0;
      const double w = trial % 10 == 0 && rng() % 4 == 0 ? specials[rng() % std::size(specials)]
                                                         : static_cast<double>(rng() % 100000) / 997.0;
      two.Inside(pixel, _mm_set1_pd(w));
      inside.Inside(pixel, w);
    }
    two.Store(lanes);
    for (int c = 0; c < 3; ++c) ASSERT_EQ(bits(lanes.Color[c]), bits(inside.Color[c])) << "trial " << trial << " colour " << c;
    ASSERT_EQ(bits(lanes.ColorWeight), bits(inside.ColorWeight)) << "trial " << trial;
    ASSERT_EQ(bits(lanes.Alpha), bits(inside.Alpha)) << "trial " << trial;
    ASSERT_EQ(bits(lanes.Total), bits(inside.Total)) << "trial " << trial;
  }
}

TEST(SamplerCore, AreaSumsInLanesAreInsideSums) {
  using Korv::CSampleSourceT;
  using Korv::EChannelType;
  ExpectLanesEqualInside<Korv::SampleLayout::Bgra8>(1);
  ExpectLanesEqualInside<Korv::SampleLayout::Rgba8>(2);
  ExpectLanesEqualInside<CSampleSourceT<EChannelType::UInt8, 0, 1, 2, 3>>(3);
  ExpectLanesEqualInside<CSampleSourceT<EChannelType::UInt8, 1, 0, 2, 3>>(4);
  ExpectLanesEqualInside<CSampleSourceT<EChannelType::UInt8, 2, 3, 1, 0>>(5);
  static_assert(!Korv::CColorSumsT<Korv::SampleLayout::GrayA8, double>::SLanes::kTaken);
  static_assert(!Korv::CColorSumsT<Korv::SampleLayout::Bgra8, std::int64_t>::SLanes::kTaken);
}

// Rows of filter taps taken at once must leave the very sums their single
// taps leave: rows of 1 to 64 taps read either way, pixels one pixel apart
// (three-byte pixels among them, read in blocks) or wider apart, column and
// row weights at and inside the limits of -16384 .. 16384, pixels whose
// alpha is 0, and several rows into the same lanes (up to 512 taps). Each
// row lies alone in a buffer of its own size, so no read strays past it.
template <class Src>
void ExpectTapRowsEqualSingles(std::ptrdiff_t pixelSize, unsigned seed) {
  using Sums = Korv::CColorSumsT<Src, std::int64_t>;
  std::mt19937 rng(seed);
  const auto weight = [&]() { return RandomTapWeight(rng); };
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 1 + trial % 64;
    const bool backwards = (trial / 64) % 2 == 1;
    const std::ptrdiff_t step = backwards ? -pixelSize : pixelSize;
    alignas(16) std::uint32_t columns[64];
    std::int32_t columnWeights[64];
    FillColumnTaps(rng, n, columns, columnWeights);
    Sums rows, singles;
    typename Sums::STapLanes lanes;
    const int rowCount = 1 + static_cast<int>(rng() % static_cast<unsigned>(512 / n < 8 ? 512 / n : 8));
    for (int r = 0; r < rowCount; ++r) {
      std::vector<std::uint8_t> row(static_cast<std::size_t>(n * pixelSize));
      for (auto& b : row) b = static_cast<std::uint8_t>(rng());
      if (Src::kHasAlpha) {
        for (int i = 0; i < n; ++i)
          if (rng() % 5 == 0) row[static_cast<std::size_t>(i * pixelSize + Src::kAlphaIndex)] = 0;
      }
      const std::uint8_t* first = backwards ? row.data() + (n - 1) * pixelSize : row.data();
      const std::int32_t wy = weight();
      rows.InsideTapRow(lanes, first, step, reinterpret_cast<const __m128i*>(columns), wy, n);
      for (int i = 0; i < n; ++i) singles.Inside(first + i * step, Korv::FilterTapWeight(wy, columnWeights[i]));
    }
    rows.AddTapLanes(lanes);
    for (int c = 0; c < 3; ++c) ASSERT_EQ(rows.Color[c], singles.Color[c]) << "trial " << trial << " colour " << c;
    ASSERT_EQ(rows.ColorWeight, singles.ColorWeight) << "trial " << trial;
    ASSERT_EQ(rows.Alpha, singles.Alpha) << "trial " << trial;
    ASSERT_EQ(rows.Total, singles.Total) << "trial " << trial;
  }
}

TEST(SamplerCore, TapRowsSumAsSingleTaps) {
  ExpectTapRowsEqualSingles<Korv::SampleLayout::Bgra8>(4, 1);
  ExpectTapRowsEqualSingles<Korv::SampleLayout::Rgba8>(4, 2);
  ExpectTapRowsEqualSingles<Korv::SampleLayout::Bgr8>(3, 3);
  ExpectTapRowsEqualSingles<Korv::SampleLayout::Bgr8>(4, 4);
  ExpectTapRowsEqualSingles<Korv::SampleLayout::Rgb8>(3, 5);
  ExpectTapRowsEqualSingles<Korv::SampleLayout::GrayA8>(2, 6);
  ExpectTapRowsEqualSingles<Korv::SampleLayout::Gray8>(1, 7);
  ExpectTapRowsEqualSingles<Korv::SampleLayout::Gray8>(3, 8);
}
#endif

#if KORV_SAMPLE_AVX2
// Rows of filter taps taken eight at a time in AVX2 lanes must leave the very
// sums the single taps leave: 8 to 64 taps a row (every remainder of eight),
// up to 512 taps in all, three- and four-byte pixels without alpha, weights at
// and inside the limits. All rows lie in one buffer that ends with the last
// tap of the last row, so a read past a row's taps there shows under the
// address sanitizer.
template <class Src>
void ExpectQuadTapRowsEqualSingles(std::ptrdiff_t pixelSize, unsigned seed) {
  using Sums = Korv::CColorSumsT<Src, std::int64_t>;
  if (!Korv::SampleAvx2()) GTEST_SKIP() << "no AVX2";
  ASSERT_TRUE(Sums::TakesTapRowsQuad(pixelSize));
  ASSERT_FALSE(Sums::TakesTapRowsQuad(-pixelSize));
  std::mt19937 rng(seed);
  const auto weight = [&]() { return RandomTapWeight(rng); };
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 8 + trial % 57;
    alignas(16) std::uint32_t columns[64];
    std::int32_t columnWeights[64];
    FillColumnTaps(rng, n, columns, columnWeights);
    const int rowCount = 1 + static_cast<int>(rng() % static_cast<unsigned>(512 / n < 8 ? 512 / n : 8));
    // Rows `stride` bytes apart, the last ending the buffer.
    const std::ptrdiff_t stride = n * pixelSize + static_cast<std::ptrdiff_t>(rng() % 7);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>((rowCount - 1) * stride + n * pixelSize));
    for (auto& b : buffer) b = static_cast<std::uint8_t>(rng());
    std::vector<std::ptrdiff_t> offsets(static_cast<std::size_t>(rowCount));
    std::vector<std::int32_t> rowWeights(static_cast<std::size_t>(rowCount));
    Sums quad, singles;
    for (int r = 0; r < rowCount; ++r) {
      offsets[static_cast<std::size_t>(r)] = static_cast<std::ptrdiff_t>(rowCount - 1 - r) * stride;
      rowWeights[static_cast<std::size_t>(r)] = weight();
      const std::uint8_t* first = buffer.data() + offsets[static_cast<std::size_t>(r)];
      for (int i = 0; i < n; ++i)
        singles.Inside(first + i * pixelSize, Korv::FilterTapWeight(rowWeights[static_cast<std::size_t>(r)],
                                                                    columnWeights[i]));
    }
    typename Sums::STapLanes lanes;
    quad.InsideTapRowsQuad(lanes, buffer.data(), offsets.data(), rowWeights.data(), rowCount, pixelSize, columns, n);
    quad.AddTapLanes(lanes);
    for (int c = 0; c < 3; ++c) ASSERT_EQ(quad.Color[c], singles.Color[c]) << "trial " << trial << " colour " << c;
    ASSERT_EQ(quad.Total, singles.Total) << "trial " << trial;
  }
}

// The last 1 - 7 taps of rows taken eight at a time, and rows with none
// left over, in rows that abut with no gap, the buffer starting with the
// first row's first tap and ending with the last row's last tap: the sums
// must be the single taps' bit for bit (a tap counted twice or left out
// changes them) and no read may pass the buffer (the address sanitizer).
// Some cases weigh every tap at the limit on pixels of 255, where a lane
// taking too many taps would overflow.
struct SQuadTailCase {
  int N;
  int Rows;
  bool Extreme;
};

template <class Src>
void ExpectQuadTailsEqualSingles(std::ptrdiff_t pixelSize, const SQuadTailCase& c, unsigned seed) {
  using Sums = Korv::CColorSumsT<Src, std::int64_t>;
  std::mt19937 rng(seed);
  alignas(16) std::uint32_t columns[64];
  std::int32_t columnWeights[64];
  for (int i = 0; i < 64; ++i) {
    columnWeights[i] = i >= c.N ? 0 : c.Extreme ? 16384 : static_cast<std::int32_t>(rng() % 32769) - 16384;
    columns[i] = static_cast<std::uint16_t>(columnWeights[i]) | (1u << 16);
  }
  const std::ptrdiff_t stride = c.N * pixelSize;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.Rows * stride));
  for (auto& b : buffer) b = c.Extreme ? 0xFF : static_cast<std::uint8_t>(rng());
  std::vector<std::ptrdiff_t> offsets;
  std::vector<std::int32_t> rowWeights;
  Sums quad, singles;
  for (int r = 0; r < c.Rows; ++r) {
    offsets.push_back(r * stride);
    rowWeights.push_back(c.Extreme ? 16384 : static_cast<std::int32_t>(rng() % 32769) - 16384);
    for (int i = 0; i < c.N; ++i)
      singles.Inside(buffer.data() + offsets.back() + i * pixelSize,
                     Korv::FilterTapWeight(rowWeights.back(), columnWeights[i]));
  }
  typename Sums::STapLanes lanes;
  quad.InsideTapRowsQuad(lanes, buffer.data(), offsets.data(), rowWeights.data(), c.Rows, pixelSize, columns, c.N);
  quad.AddTapLanes(lanes);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(quad.Color[k], singles.Color[k]) << "colour " << k;
  EXPECT_EQ(quad.Total, singles.Total);
}

TEST(SamplerCore, QuadTapRowTailsSumAsSingleTaps) {
  if (!Korv::SampleAvx2()) GTEST_SKIP() << "no AVX2";
  std::vector<SQuadTailCase> cases;
  for (int n = 8; n <= 16; ++n) cases.push_back({n, 1, false});
  for (int n = 8; n <= 16; ++n) cases.push_back({n, 3, false});
  for (int n = 56; n <= 64; ++n) cases.push_back({n, 512 / n, false});
  // 512 taps at the limit, and rows whose remainder takes the most lanes.
  cases.push_back({64, 8, true});
  cases.push_back({15, 34, true});
  cases.push_back({63, 8, true});
  unsigned seed = 100;
  for (const SQuadTailCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.N << " rows " << c.Rows << (c.Extreme ? " at the limit" : ""));
    ExpectQuadTailsEqualSingles<Korv::SampleLayout::Bgr8>(3, c, ++seed);
    ExpectQuadTailsEqualSingles<Korv::SampleLayout::Rgb8>(3, c, ++seed);
    ExpectQuadTailsEqualSingles<Korv::SampleLayout::Bgr8>(4, c, ++seed);
    ExpectQuadTailsEqualSingles<Korv::SampleLayout::Rgb8>(4, c, ++seed);
  }
}

// Tap rows taken through a kept weight table must leave the single taps'
// sums bit for bit: when the footprint comes first (no table), when the table
// is filled, when it is reused for other pixels, after it is dropped, and
// when a footprint of another shape (taps, rows or step) comes to a kept
// table, which must refill it rather than take weights or offsets of the
// last footprint. Cases cover every remainder of
// eight, odd and even rows (the remainders go two rows to a register) and the
// most registers the table keeps.
struct STapTableCase {
  int N;
  int Rows;
};

template <class Src>
void ExpectTableTapRowsEqualSingles(std::ptrdiff_t pixelSize, const STapTableCase& c, Korv::CTapWeightTable& table,
                                    bool drop, unsigned seed) {
  using Sums = Korv::CColorSumsT<Src, std::int64_t>;
  std::mt19937 rng(seed);
  alignas(16) std::uint32_t columns[64];
  std::int32_t columnWeights[64];
  FillColumnTaps(rng, c.N, columns, columnWeights);
  std::vector<std::int32_t> rowWeights(static_cast<std::size_t>(c.Rows));
  for (auto& w : rowWeights) w = RandomTapWeight(rng);
  // Rows in reverse order with gaps, the first ending the buffer.
  const std::ptrdiff_t stride = c.N * pixelSize + 5;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>((c.Rows - 1) * stride + c.N * pixelSize));
  std::vector<std::ptrdiff_t> offsets(static_cast<std::size_t>(c.Rows));
  for (int r = 0; r < c.Rows; ++r) offsets[static_cast<std::size_t>(r)] = (c.Rows - 1 - r) * stride;
  if (drop) table.Drop();
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(::testing::Message() << "pass " << pass);
    for (auto& b : buffer) b = static_cast<std::uint8_t>(rng());
    Sums quad, singles;
    for (int r = 0; r < c.Rows; ++r) {
      const std::uint8_t* first = buffer.data() + offsets[static_cast<std::size_t>(r)];
      for (int i = 0; i < c.N; ++i)
        singles.Inside(first + i * pixelSize,
                       Korv::FilterTapWeight(rowWeights[static_cast<std::size_t>(r)], columnWeights[i]));
    }
    typename Sums::STapLanes lanes;
    quad.InsideTapRowsQuad(lanes, buffer.data(), offsets.data(), rowWeights.data(), c.Rows, pixelSize, columns, c.N,
                           &table);
    quad.AddTapLanes(lanes);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(quad.Color[k], singles.Color[k]) << "colour " << k;
    ASSERT_EQ(quad.Total, singles.Total);
  }
}

TEST(SamplerCore, TableTapRowsSumAsSingleTaps) {
  if (!Korv::SampleAvx2()) GTEST_SKIP() << "no AVX2";
  std::vector<STapTableCase> cases;
  for (int n = 8; n <= 16; ++n) {
    cases.push_back({n, 1});
    cases.push_back({n, 2});
    cases.push_back({n, 7});
  }
  cases.push_back({64, 8});
  cases.push_back({9, 56});
  cases.push_back({13, 39});
  cases.push_back({8, 64});
  // One table for all, mostly not dropped between footprints: each must
  // refill it.
  Korv::CTapWeightTable table;
  unsigned seed = 700;
  for (const STapTableCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.N << " rows " << c.Rows);
    ExpectTableTapRowsEqualSingles<Korv::SampleLayout::Bgr8>(3, c, table, false, ++seed);
    ExpectTableTapRowsEqualSingles<Korv::SampleLayout::Rgb8>(4, c, table, false, ++seed);
    ExpectTableTapRowsEqualSingles<Korv::SampleLayout::Rgb8>(3, c, table, true, ++seed);
  }
}

TEST(SamplerCore, QuadTapRowsSumAsSingleTaps) {
  ExpectQuadTapRowsEqualSingles<Korv::SampleLayout::Bgr8>(3, 11);
  ExpectQuadTapRowsEqualSingles<Korv::SampleLayout::Rgb8>(3, 12);
  ExpectQuadTapRowsEqualSingles<Korv::SampleLayout::Bgr8>(4, 13);
  ExpectQuadTapRowsEqualSingles<Korv::SampleLayout::Rgb8>(4, 14);
  // Pixels with alpha keep the rows InsideTapRow takes.
  EXPECT_FALSE((Korv::CColorSumsT<Korv::SampleLayout::Bgra8, std::int64_t>::TakesTapRowsQuad(4)));
  EXPECT_FALSE((Korv::CColorSumsT<Korv::SampleLayout::Rgba8, std::int64_t>::TakesTapRowsQuad(4)));
}
#endif

#if defined(__SSE2__)
// A plain bilinear neighbourhood finished at once must give the very colour
// its four taps' sums give through Finish, wherever it answers at all; and it
// must answer for ordinary weights and pixels. Weights run past 16 bits and
// below 0, and some pixels have alpha 0.
template <class Src, ETileMode Tile>
void ExpectTapsFinishAsSums(unsigned seed) {
  using Out = Korv::CRgbaOutputT<std::uint8_t>;
  using Sums = Korv::CColorSumsT<Src, std::int64_t>;
  std::mt19937 rng(seed);
  const std::int32_t odd[] = {0, 1, 8192, 16384, 32767, -1, -32768, 12000};
  int atOnce = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    // Two rows of two four-byte pixels.
    std::uint8_t rows[2][8];
    for (auto& row : rows) {
      for (auto& b : row) b = static_cast<std::uint8_t>(rng());
      if (Src::kHasAlpha && rng() % 8 == 0) row[(rng() % 2) * 4 + Src::kAlphaIndex] = 0;
    }
    typename Korv::CFilterSampleWalkT<Tile>::STaps taps;
    taps.Top = rows[0];
    taps.Bottom = rows[1];
    taps.Step = 4;
    std::int32_t table[4];
    for (auto& v : table) v = trial % 4 == 0 ? odd[rng() % std::size(odd)] : static_cast<std::int32_t>(rng() % 16385);
    taps.Column0 = table[0];
    taps.Column1 = table[1];
    taps.Row0 = table[2];
    taps.Row1 = table[3];
    Sums sums;
    sums.Inside(rows[0], Korv::FilterTapWeight(taps.Row0, taps.Column0));
    sums.Inside(rows[0] + 4, Korv::FilterTapWeight(taps.Row0, taps.Column1));
    sums.Inside(rows[1], Korv::FilterTapWeight(taps.Row1, taps.Column0));
    sums.Inside(rows[1] + 4, Korv::FilterTapWeight(taps.Row1, taps.Column1));
    std::uint8_t want[4];
    Out::template Finish<Tile>(sums, want);
    std::uint8_t got[4] = {1, 2, 3, 4};
    if (!Out::template FinishTaps<Tile, Src>(taps, got)) continue;
    ++atOnce;
    ASSERT_EQ(std::memcmp(got, want, sizeof want), 0)
        << "trial " << trial << " got " << +got[0] << " " << +got[1] << " " << +got[2] << " " << +got[3] << " want "
        << +want[0] << " " << +want[1] << " " << +want[2] << " " << +want[3];
  }
  EXPECT_GT(atOnce, 1500);
}

TEST(SamplerCore, PlainNeighbourhoodFinishesAtOnceAsItsSums) {
  ExpectTapsFinishAsSums<Korv::SampleLayout::Bgra8, ETileMode::Tile>(11);
  ExpectTapsFinishAsSums<Korv::SampleLayout::Rgba8, ETileMode::FlipXY>(12);
  ExpectTapsFinishAsSums<Korv::SampleLayout::Bgr8, ETileMode::FlipX>(13);
  ExpectTapsFinishAsSums<Korv::SampleLayout::GrayA8, ETileMode::FlipY>(14);
  ExpectTapsFinishAsSums<Korv::SampleLayout::Bgra8, ETileMode::None>(15);
  ExpectTapsFinishAsSums<Korv::SampleLayout::Rgba8, ETileMode::None>(16);
  ExpectTapsFinishAsSums<Korv::SampleLayout::Gray8, ETileMode::None>(17);
}

// Two rows of two pixels of random bytes (flat at 0xFF every fifth trial);
// now and then one pixel of a row with alpha has its alpha cleared.
template <class Src, std::size_t N>
void FillTrialRows(std::uint8_t (&rows)[2][N], std::mt19937& rng, int trial, std::size_t pixel) {
  using Element = typename Src::Element;
  for (auto& row : rows) {
    for (auto& b : row) b = static_cast<std::uint8_t>(trial % 5 == 0 ? 0xFF : rng());
    if (Src::kHasAlpha && rng() % 8 == 0)
      std::memset(row + (rng() % 2) * pixel + Src::kAlphaIndex * sizeof(Element), 0, sizeof(Element));
  }
}

// Neighbourhoods weighed as the bilinear table weighs them (each axis' two
// weights summing to about 1 << 14, so that the total lies in the table of
// multipliers) must finish at once exactly as their sums finish, for the gray
// and RGBA outputs, with and without alpha, on flat pixels (means at the
// maximum) and pixels whose alpha is 0.
template <class Out, class Src, ETileMode Tile>
void ExpectTabledTapsFinishAsSums(unsigned seed) {
  using Element = typename Src::Element;
  using Sums = typename Out::template Sums<Src, std::int64_t>;
  constexpr std::size_t kPixel = 4 * sizeof(Element);
  std::mt19937 rng(seed);
  int atOnce = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    std::uint8_t rows[2][2 * kPixel];
    FillTrialRows<Src>(rows, rng, trial, kPixel);
    typename Korv::CFilterSampleWalkT<Tile>::STaps taps;
    taps.Top = rows[0];
    taps.Bottom = rows[1];
    taps.Step = static_cast<std::ptrdiff_t>(kPixel);
    const auto pair = [&](std::int32_t& a, std::int32_t& b) {
      a = static_cast<std::int32_t>(rng() % 16385);
      b = 16384 - a + static_cast<std::int32_t>(rng() % 5) - 2;
    };
    pair(taps.Column0, taps.Column1);
    pair(taps.Row0, taps.Row1);
    Sums sums;
    sums.Inside(rows[0], Korv::FilterTapWeight(taps.Row0, taps.Column0));
    sums.Inside(rows[0] + kPixel, Korv::FilterTapWeight(taps.Row0, taps.Column1));
    sums.Inside(rows[1], Korv::FilterTapWeight(taps.Row1, taps.Column0));
    sums.Inside(rows[1] + kPixel, Korv::FilterTapWeight(taps.Row1, taps.Column1));
    std::uint8_t want[Out::ColorSize];
    if constexpr (requires { Out::template Finish<Tile>(sums, want); }) {
      Out::template Finish<Tile>(sums, want);
    } else {
      Out::Finish(sums, want);
    }
    std::uint8_t got[Out::ColorSize];
    std::memset(got, 0x5A, sizeof got);
    if (!Out::template FinishTaps<Tile, Src>(taps, got)) continue;
    ++atOnce;
    ASSERT_EQ(std::memcmp(got, want, sizeof want), 0) << "trial " << trial;
  }
  EXPECT_GT(atOnce, 2500);
}

TEST(SamplerCore, TabledNeighbourhoodsFinishAtOnceAsTheirSums) {
  using Gray8Out = Korv::CGrayOutputT<std::uint8_t, -1>;
  using Gray16Out = Korv::CGrayOutputT<std::uint16_t, -1>;
  using Rgba8Out = Korv::CRgbaOutputT<std::uint8_t>;
  ExpectTabledTapsFinishAsSums<Gray8Out, Korv::Opaque8, ETileMode::None>(21);
  ExpectTabledTapsFinishAsSums<Gray8Out, Korv::GrayA8, ETileMode::Tile>(22);
  ExpectTabledTapsFinishAsSums<Gray8Out, Korv::ColorA16, ETileMode::FlipX>(23);
  ExpectTabledTapsFinishAsSums<Gray16Out, Korv::Opaque16, ETileMode::FlipY>(24);
  ExpectTabledTapsFinishAsSums<Gray16Out, Korv::GrayA8, ETileMode::None>(25);
  ExpectTabledTapsFinishAsSums<Rgba8Out, Korv::SampleLayout::Rgba8, ETileMode::None>(26);
  ExpectTabledTapsFinishAsSums<Rgba8Out, Korv::SampleLayout::Bgra8, ETileMode::FlipXY>(27);
  ExpectTabledTapsFinishAsSums<Rgba8Out, Korv::SampleLayout::Bgr8, ETileMode::Tile>(28);
  ExpectTabledTapsFinishAsSums<Rgba8Out, Korv::SampleLayout::Bgr8, ETileMode::None>(29);
}

// Neighbourhoods of two rows of two pixels, 4,000 of them, filled by fill
// (which says whether the rows are read leftwards), each at random weights
// from the bilinear table's rows and columns laid out by CBilinearLanes,
// finished in lanes and from their taps at once: the lanes must answer as the
// taps do and, when they finish one, give the same colour. Read leftwards,
// a neighbourhood's first pixel in memory is its second tap and the columns
// are the swapped ones. Most must finish at once.
template <class Out, class Src, ETileMode Tile, class Fill>
void ExpectTrialsFinishAsTaps(unsigned seed, Fill fill) {
  constexpr std::ptrdiff_t kPixel = Out::template kLanePixelSize<Src>;
  static_assert(Out::template kFinishesLanes<Src>);
  agg::image_filter_lut table;
  Korv::BuildBilinearFilterTable(table);
  const std::int16_t* const weights = table.weight_array();
  const Korv::CBilinearLanes* const lanes = Korv::CBilinearLanes::For(weights);
  ASSERT_NE(lanes, nullptr);
  std::mt19937 rng(seed);
  int atOnce = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    // Two rows of two pixels, one after the other.
    std::uint8_t rows[2][2 * kPixel];
    const bool leftwards = fill(rows, rng, trial);
    const std::ptrdiff_t rowSize = rows[1] - rows[0];
    const auto downX = static_cast<std::uint32_t>(rng() % 256);
    const auto downY = static_cast<std::uint32_t>(rng() % 256);
    typename Korv::CFilterSampleWalkT<Tile>::STaps taps;
    taps.Top = rows[0] + (leftwards ? kPixel : 0);
    taps.Bottom = rows[1] + (leftwards ? kPixel : 0);
    taps.Step = leftwards ? -kPixel : kPixel;
    taps.Column0 = weights[downX];
    taps.Column1 = weights[downX + 256];
    taps.Row0 = weights[downY];
    taps.Row1 = weights[downY + 256];
    std::uint8_t want[Out::ColorSize];
    std::memset(want, 0x5A, sizeof want);
    const bool wantAtOnce = Out::template FinishTaps<Tile, Src>(taps, want);
    std::uint8_t got[Out::ColorSize];
    std::memset(got, 0xA5, sizeof got);
    const bool gotAtOnce = Out::template FinishLanes<Tile, Src>(rows[0], rowSize, lanes->Rows[downY],
                                                                 lanes->Columns[leftwards ? 1 : 0][downX], got);
    ASSERT_EQ(gotAtOnce, wantAtOnce) << "trial " << trial;
    if (!wantAtOnce) continue;
    ++atOnce;
    ASSERT_EQ(std::memcmp(got, want, sizeof want), 0) << "trial " << trial;
  }
  EXPECT_GT(atOnce, 2500);
}

// The colour outputs' lanes, on random and flat pixels and pixels whose alpha
// is 0, from 8- and 16-bit elements to either output, rows read either way.
template <class Out, class Src, ETileMode Tile>
void ExpectLanesFinishAsTaps(unsigned seed) {
  static_assert(Src::kHasAlpha);
  ExpectTrialsFinishAsTaps<Out, Src, Tile>(seed, [](auto& rows, std::mt19937& rng, int trial) {
    FillTrialRows<Src>(rows, rng, trial, Out::template kLanePixelSize<Src>);
    return trial % 2 == 1;
  });
}

TEST(SamplerCore, NeighbourhoodsFinishInLanesAsTheirTaps) {
  using Rgba8Out = Korv::CRgbaOutputT<std::uint8_t>;
  using Rgba16Out = Korv::CRgbaOutputT<std::uint16_t>;
  ExpectLanesFinishAsTaps<Rgba8Out, Korv::SampleLayout::Rgba8, ETileMode::Tile>(31);
  ExpectLanesFinishAsTaps<Rgba8Out, Korv::SampleLayout::Bgra8, ETileMode::None>(32);
  ExpectLanesFinishAsTaps<Rgba8Out, Korv::SampleLayout::Rgba16, ETileMode::FlipX>(33);
  ExpectLanesFinishAsTaps<Rgba16Out, Korv::SampleLayout::Rgba16, ETileMode::FlipY>(34);
  ExpectLanesFinishAsTaps<Rgba16Out, Korv::SampleLayout::Bgra16, ETileMode::None>(35);
  ExpectLanesFinishAsTaps<Rgba16Out, Korv::SampleLayout::Bgra8, ETileMode::FlipXY>(36);
}

// The gray outputs' lanes (sources without alpha, one element a pixel), rows
// read either way, on random pixels, flat pixels at the maximum and at 0, and
// pairs of the maximum beside 0 (the largest and smallest sums the means
// take).
template <class Out, class Src, ETileMode Tile>
void ExpectGrayLanesFinishAsTaps(unsigned seed) {
  using Element = typename Src::Element;
  constexpr std::ptrdiff_t kPixel = Out::template kLanePixelSize<Src>;
  static_assert(kPixel == sizeof(Element));
  ExpectTrialsFinishAsTaps<Out, Src, Tile>(seed, [](auto& rows, std::mt19937& rng, int trial) {
    for (auto& row : rows) {
      switch (trial % 4) {
        case 0: std::memset(row, 0xFF, sizeof row); break;
        case 1: std::memset(row, 0, sizeof row); break;
        case 2:
          std::memset(row, 0, sizeof row);
          std::memset(row + (rng() % 2) * kPixel, 0xFF, kPixel);
          break;
        default:
          for (auto& b : row) b = static_cast<std::uint8_t>(rng());
      }
    }
    return trial % 8 >= 4;
  });
}

TEST(SamplerCore, GrayNeighbourhoodsFinishInLanesAsTheirTaps) {
  using Gray8Out = Korv::CGrayOutputT<std::uint8_t, -1>;
  using Gray16Out = Korv::CGrayOutputT<std::uint16_t, 0>;
  ExpectGrayLanesFinishAsTaps<Gray8Out, Korv::Opaque8, ETileMode::None>(41);
  ExpectGrayLanesFinishAsTaps<Gray8Out, Korv::Opaque16, ETileMode::FlipX>(42);
  ExpectGrayLanesFinishAsTaps<Gray16Out, Korv::Opaque8, ETileMode::Tile>(43);
  ExpectGrayLanesFinishAsTaps<Gray16Out, Korv::Opaque16, ETileMode::None>(44);
  ExpectGrayLanesFinishAsTaps<Gray16Out, Korv::Opaque16, ETileMode::FlipXY>(45);
}

// The table's multipliers give WholeMean's quotient for every weight of the
// table, at and beside each whole quotient (n = 2 sum + weight at k 2 weight
// and one or two either side), up to the largest sums each form takes: 2^32
// for TableMean, four 8-bit elements times 16-bit weights for the lanes.
TEST(SamplerCore, TableMeansAreWholeMeans) {
  using Korv::WholeMeans::kTableFirst;
  using Korv::WholeMeans::kTableSize;
  const std::int64_t laneLimit = 4 * 255 * 32767;
  const std::int64_t quotients[] = {0, 1, 2, 127, 128, 254, 255, 256, 257, 4095, 65534, 65535, 65536, 131071, 262143};
  for (std::int64_t i = 0; i < kTableSize; ++i) {
    const std::int64_t weight = kTableFirst + i;
    for (const std::int64_t k : quotients) {
      for (std::int64_t delta = -2; delta <= 2; ++delta) {
        const std::int64_t n = k * 2 * weight + delta;
        if (n < weight || (n - weight) % 2 != 0) continue;
        const std::int64_t sum = (n - weight) / 2;
        if (sum >= (std::int64_t{1} << 32)) continue;
        for (const std::uint64_t max : {255ull, 65535ull, 1ull << 40}) {
          ASSERT_EQ(Korv::TableMean(sum, static_cast<std::uint64_t>(i), weight, max), Korv::WholeMean(sum, weight, max))
              << "weight " << weight << " sum " << sum << " max " << max;
        }
        if (sum > laneLimit) continue;
        const __m128i lanes = Korv::CRgbaOutputT<std::uint8_t>::TableLanes(
            _mm_set_epi32(0, static_cast<int>(sum), 0, static_cast<int>(sum)), static_cast<std::int32_t>(weight),
            Korv::WholeMeans::kLaneMultipliers[static_cast<std::size_t>(i)]);
        std::uint32_t got[4];
        std::memcpy(got, &lanes, sizeof got);
        const std::uint64_t want = Korv::WholeMean(sum, weight, 1ull << 40);
        ASSERT_EQ(got[0], want) << "weight " << weight << " sum " << sum;
        ASSERT_EQ(got[2], want) << "weight " << weight << " sum " << sum;
        ASSERT_EQ(got[1], Korv::WholeMean(0, weight, 1ull << 40)) << "weight " << weight;
      }
    }
  }
}

// The wide lane multipliers give WholeMean's quotient in every lane for every
// weight of the table, at and beside each whole quotient up to the largest
// sum of 16-bit elements (65535 times the weight), the largest included.
TEST(SamplerCore, WideTableLanesAreWholeMeans) {
  using Korv::WholeMeans::kTableFirst;
  using Korv::WholeMeans::kTableSize;
  const std::int64_t quotients[] = {0, 1, 2, 127, 255, 256, 4095, 32767, 32768, 65534, 65535};
  for (std::int64_t i = 0; i < kTableSize; ++i) {
    const std::int64_t weight = kTableFirst + i;
    const std::int64_t largest = 65535 * weight;
    std::vector<std::int64_t> sums = {largest, largest - 1, largest - weight / 2, largest - weight / 2 - 1};
    for (const std::int64_t k : quotients) {
      for (std::int64_t delta = -3; delta <= 3; ++delta) {
        const std::int64_t n = k * 2 * weight + delta;
        if (n < weight || (n - weight) % 2 != 0) continue;
        sums.push_back((n - weight) / 2);
      }
    }
    for (const std::int64_t sum : sums) {
      if (sum < 0 || sum > largest) continue;
      // The sum in lanes 0 and 3, its neighbours and 0 in lanes 1 and 2.
      const std::int64_t other = sum > 0 ? sum - 1 : 0;
      const __m128i lanes = Korv::CRgbaOutputT<std::uint16_t>::WideTableLanes(
          _mm_set_epi32(static_cast<int>(static_cast<std::uint32_t>(sum)), 0,
                        static_cast<int>(static_cast<std::uint32_t>(other)),
                        static_cast<int>(static_cast<std::uint32_t>(sum))),
          static_cast<std::int32_t>(weight), Korv::WholeMeans::kWideLaneMultipliers[static_cast<std::size_t>(i)]);
      std::uint32_t got[4];
      std::memcpy(got, &lanes, sizeof got);
      const std::uint64_t want = Korv::WholeMean(sum, weight, 1ull << 40);
      ASSERT_EQ(got[0], want) << "weight " << weight << " sum " << sum;
      ASSERT_EQ(got[3], want) << "weight " << weight << " sum " << sum;
      ASSERT_EQ(got[1], Korv::WholeMean(other, weight, 1ull << 40)) << "weight " << weight << " sum " << other;
      ASSERT_EQ(got[2], Korv::WholeMean(0, weight, 1ull << 40)) << "weight " << weight;
    }
  }
}
#endif

}  // namespace ColorSumsFour
}  // namespace
}  // namespace KorvTest
