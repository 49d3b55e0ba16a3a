// Gradient fills: the colour table, the span generator's index rules and the
// geometry of linear and radial paints, and whole gradient draws.
#include <agg_pixfmt_gray.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CReciprocalDivisor.h"
#include "RasterContextTestSupport.h"
#include "RasterGradient.h"

using namespace Korv;
using namespace KorvTest;

namespace {

// The bytes are laid out in whatever format the paint is built with; the stop itself does not
// record it.
struct SStop {
  double offset;
  std::vector<std::uint8_t> bytes;
};

// Copies the words in the machine's own byte order, which is how 16-bit channels are read back: on
// a little-endian machine 1000 (0x03E8) becomes E8 03.
std::vector<std::uint8_t> Words(std::vector<std::uint16_t> w) {
  std::vector<std::uint8_t> b(w.size() * 2);
  std::memcpy(b.data(), w.data(), b.size());
  return b;
}

// A linear paint made by the factory with the stops given in one format.
struct SLinear {
  // Uses non-fatal checks, because GoogleTest's fatal ones cannot be used in a constructor. A
  // failed creation is therefore reported, but the following lines still run.
  SLinear(const std::vector<SStop>& stops, const char* format,
          EColorInterpolationMode mode = EColorInterpolationMode::SRgbLinearInterpolation) {
    EXPECT_EQ(CreateRasterizer(&factory), S_OK);
    EXPECT_EQ(factory->CreateLinearGradientPaint(&paint), S_OK);
    const SPixelFormat f = Format(format);
    for (const SStop& s : stops) EXPECT_EQ(Stops()->AddStop(s.offset, s.bytes.data(), s.bytes.size(), &f), S_OK);
    EXPECT_EQ(Stops()->SetColorInterpolationMode(mode), S_OK);
  }
  // Goes through the concrete class to reach the stop interface. The pointer is borrowed: no
  // reference is added, so it must not outlive this object.
  IRasterPaintGradient* Stops() const { return dynamic_cast<CRasterPaintLinear*>(paint.get()); }
  // Members are destroyed in reverse order, so the paint is released before the factory that made
  // it.
  SRef<IRasterizer> factory;
  SRef<IRasterPaintLinear> paint;
};

// Builds a fresh table on each call, so the caller can change the paint or the opacity and
// compare. The builder's return value is dropped here; the test for empty stop lists checks it
// directly.
template <class Color>
gradient_lut<Color> Table(const SLinear& paint, double opacity = 1.0) {
  gradient_lut<Color> table;
  BuildGradientColorTable(paint.Stops(), table, opacity);
  return table;
}

}  // namespace

TEST(GradientTable, GrayEntriesAndModes) {
  // Grey colours must come out the same in both interpolation modes, so one set of expected values
  // serves both.
  for (auto mode : {EColorInterpolationMode::SRgbLinearInterpolation, EColorInterpolationMode::ScRgbLinearInterpolation}) {
    SLinear up({{0, {0, 255}}, {1, {255, 255}}}, "Graya8", mode);
    const auto t = Table<agg::gray8>(up);
    EXPECT_EQ(t[0].v, 0);
    // The span from entry 0 to 10000 is divided by 10001, not 10000: 255 x 5000 / 10001 = 127.49,
    // cut to 127.
    EXPECT_EQ(t[5000].v, 127);
    EXPECT_EQ(t[9999].v, 254);
    // The last entry is 255 x 9999 / 10001 = 254.95, cut to 254, so a ramp stops just short of its
    // end colour.
    for (unsigned i = 0; i < 10000; ++i) ASSERT_LT(t[i].v, 255);
    SLinear down({{0, {255, 255}}, {1, {0, 255}}}, "Graya8", mode);
    const auto d = Table<agg::gray8>(down);
    EXPECT_EQ(d[0].v, 255);
    EXPECT_EQ(d[5000].v, 127);
    EXPECT_EQ(d[9999].v, 0);
    // 16-bit: c1 + floor((c2 - c1) ik / 65536), ik = trunc(k / count x 65536 + 0.5).
    SLinear wide({{0, Words({1000, 65535})}, {1, Words({60000, 0})}}, "Graya16", mode);
    const auto w = Table<agg::gray16>(wide);
    // For k = 5000, ik is 32765, so the value is 1000 + floor(29497.3) = 30497.
    for (unsigned k : {0u, 1u, 777u, 5000u, 9999u}) {
      const double t = static_cast<double>(k) / 10001.0;
      // Must be 64 bits wide: 59000 x 65536 is about 3.9e9, beyond a signed 32-bit integer.
      const auto ik = static_cast<std::int64_t>(t * 65536.0 + 0.5);
      EXPECT_EQ(w[k].v, 1000 + ((59000 * ik) >> 16)) << k;
      // The shift rounds a negative product down, where a division would cut towards zero. At k =
      // 5000 the term is -32764.5, so the shift gives -32765 and an alpha of 32770; a division
      // would give 32771.
      EXPECT_EQ(w[k].a, 65535 + ((-65535 * ik) >> 16)) << k;
    }
  }
}

TEST(GradientTable, RgbaEntriesWithGamma) {
  const std::vector<SStop> redBlue = {{0, {255, 0, 0, 255}}, {1, {0, 0, 255, 255}}};
  SLinear srgb(redBlue, "Rgba8", EColorInterpolationMode::SRgbLinearInterpolation);
  SLinear scrgb(redBlue, "Rgba8", EColorInterpolationMode::ScRgbLinearInterpolation);
  const auto a = Table<agg::rgba8>(srgb);
  const auto b = Table<agg::rgba8>(scrgb);
  auto rgb = [](const agg::rgba8& c) { return std::vector<int>{c.r, c.g, c.b}; };
  EXPECT_EQ(rgb(a[0]), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(rgb(b[0]), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(rgb(a[5000]), (std::vector<int>{127, 0, 127}));
  // Interpolated in linear light, the middle is still 127, but it is then raised by the inverse
  // gamma: (127 / 255)^(1 / 2.2) x 255 = 185.7, rounded to 186.
  EXPECT_EQ(rgb(b[5000]), (std::vector<int>{186, 0, 186}));
  EXPECT_EQ(rgb(a[9999]), (std::vector<int>{0, 0, 254}));
  // Here the inverse gamma lifts the last blue from 254 to 254.5, which rounds to 255, unlike the
  // other mode.
  EXPECT_EQ(rgb(b[9999]), (std::vector<int>{0, 0, 255}));
}

// Every entry of an 8-bit RGBA table is the entry raised channel by channel
// through the inverse gamma, whatever the gamma and however often the table is
// rebuilt with another one.
TEST(GradientTable, RgbaEntriesMatchChannelByChannelRaising) {
  using Lut = gradient_lut<agg::rgba8>;
  // The reference for one channel: scale to 0..1, raise, scale back and round half up. It goes
  // through floating point each time, so it cannot carry anything over from an earlier gamma.
  const auto raise = [](unsigned v, double exponent) {
    return static_cast<agg::int8u>(std::trunc(std::pow(v / 255.0, exponent) * 255.0 + 0.5));
  };
  struct SPoint {
    double offset;
    agg::rgba8 color;
  };
  // The two points at 0.5 make a step, and the alphas vary because alpha must pass through without
  // being raised.
  const std::vector<SPoint> points = {{0.0, agg::rgba8(255, 0, 7, 255)},   {0.25, agg::rgba8(0, 255, 128, 200)},
                                      {0.5, agg::rgba8(3, 250, 1, 0)},     {0.5, agg::rgba8(200, 100, 50, 255)},
                                      {0.9, agg::rgba8(17, 34, 255, 128)}, {1.0, agg::rgba8(255, 255, 255, 255)}};
  Lut table;
  // 1.0 comes both first and last, so that returning to it after other exponents shows up any
  // lookup data left from them.
  for (double gamma : {1.0, 2.2, 1.0 / 2.2, 0.75, 3.0, 1.0}) {
    SCOPED_TRACE(gamma);
    // The gamma must be set before the points are added, since add_color already raises each
    // colour by it. The old points are removed for the same reason: they were raised by the
    // previous gamma.
    table.gamma(gamma);
    table.remove_all();
    for (const SPoint& p : points) table.add_color(p.offset, p.color);
    table.build_lut();
    // The stored points as add_color raised them, in sorted order (stable
    // here: the only equal offsets are adjacent and keep their order).
    std::vector<agg::rgba8> stored;
    for (const SPoint& p : points) {
      agg::rgba8 c = p.color;
      c.r = raise(c.r, gamma);
      c.g = raise(c.g, gamma);
      c.b = raise(c.b, gamma);
      stored.push_back(c);
    }
    // Takes its colour by value and raises it by 1 / gamma, undoing what was done to the stored
    // points; alpha is left alone.
    const auto out = [&](agg::rgba8 c) {
      c.r = raise(c.r, 1.0 / gamma);
      c.g = raise(c.g, 1.0 / gamma);
      c.b = raise(c.b, 1.0 / gamma);
      return c;
    };
    // Entries past the last point would keep its colour. With a last offset of 1 the loop below
    // overwrites the whole table.
    std::vector<agg::rgba8> expected(Lut::size(), out(stored.back()));
    // Starting at 0 is right only because the first point's offset is 0; s then carries on from
    // one segment to the next.
    std::int64_t s = 0;
    for (std::size_t p = 1; p < points.size(); ++p) {
      const std::int64_t e = static_cast<std::int64_t>(points[p].offset * Lut::size() + 0.5);
      // One more than the number of entries, so k / count stays below 1 and the segment never
      // quite reaches its second colour. From 0 to 0.25, e is 2500 and count is 2501. For the pair
      // at 0.5, s already equals e and no entry is written, which leaves a sharp step.
      const std::int64_t count = e - s + 1;
      for (std::int64_t k = 0; s < e; ++k, ++s) expected[s] = out(Lut::Interpolate(stored[p - 1], stored[p], k, count));
    }
    // Counts the differences rather than checking each entry, so a broken gamma gives one failure
    // and not thousands.
    unsigned wrong = 0;
    for (unsigned i = 0; i < Lut::size(); ++i) {
      const agg::rgba8 a = table[i];
      const agg::rgba8 b = expected[i];
      if (a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(GradientTable, OpacityBoundariesAndSteps) {
  SLinear opaque({{0, {0, 255}}, {1, {255, 255}}}, "Graya8");
  // The opacity is clamped to 0..1 before it scales alpha: 0.5 gives 127.5, cut to 127, while 1.7
  // acts as 1 and -0.2 as 0.
  for (auto [opacity, alpha] : std::vector<std::pair<double, int>>{{0.5, 127}, {1.7, 255}, {-0.2, 0}}) {
    const auto t = Table<agg::gray8>(opaque, opacity);
    EXPECT_EQ(t[0].a, alpha);
    EXPECT_EQ(t[9999].a, alpha);
  }
  // Stops outside [0, 1] become the gradient's colour at the end.
  SLinear below({{-0.5, {0, 255}}, {0.5, {255, 255}}}, "Graya8");
  // Offset 0 lies halfway between -0.5 and 0.5, so the colour there is 127.5, cut to 127. The stop
  // at 2 works the same way, with offset 1 as the halfway point.
  EXPECT_EQ(GetGradientBoundaryColor(below.Stops(), -0.5, agg::gray8(0, 255)).v, 127);
  EXPECT_EQ(Table<agg::gray8>(below)[0].v, 127);
  SLinear above({{0, {0, 255}}, {2, {255, 255}}}, "Graya8");
  EXPECT_EQ(GetGradientBoundaryColor(above.Stops(), 2.0, agg::gray8(255, 255)).v, 127);
  EXPECT_EQ(Table<agg::gray8>(above)[0].v, 0);
  EXPECT_LE(Table<agg::gray8>(above)[9999].v, 127);
  // An offset inside [0, 1] has no boundary to be moved to, so asking for one is an error.
  EXPECT_THROW(GetGradientBoundaryColor(above.Stops(), 0.5, agg::gray8(0, 255)), CException);
  // The step at 0.5.
  SLinear step({{0, {0, 255}}, {0.5, {0, 255}}, {0.5, {255, 255}}, {1, {255, 255}}}, "Graya8");
  const auto s = Table<agg::gray8>(step);
  EXPECT_EQ(s[0].v, 0);
  EXPECT_EQ(s[4999].v, 0);
  EXPECT_EQ(s[5000].v, 255);
  EXPECT_EQ(s[9999].v, 255);
  // Ten points: the quicksort exchanges the two at 0.4, so the table runs
  // towards the second one's colour and continues from the first one's.
  std::vector<SStop> ten;
  // The stop values are 20 times their position, so the pair at 0.4 holds 80 and 100. After the
  // exchange, entry 3999 is 60 + 40 x 999 / 1001 = 99.9, cut to 99, and entry 4000 starts again
  // from 80. In the order given, entry 3999 would be 79.
  const double offsets[] = {0, 0.1, 0.2, 0.3, 0.4, 0.4, 0.6, 0.7, 0.8, 0.9};
  for (int i = 0; i < 10; ++i) ten.push_back({offsets[i], {static_cast<std::uint8_t>(i * 20), 255}});
  SLinear tenPoints(ten, "Graya8");
  const auto x = Table<agg::gray8>(tenPoints);
  EXPECT_EQ(x[3999].v, 99);
  EXPECT_EQ(x[4000].v, 80);
}

TEST(GradientTable, DegenerateStopLists) {
  // No stop: the builder reports none (nothing is drawn).
  SLinear none({}, "Graya8");
  gradient_lut<agg::gray8> table;
  EXPECT_EQ(BuildGradientColorTable(none.Stops(), table, 1.0), 0u);
  // One stop, anywhere: the whole table is its colour with the opacity.
  for (double offset : {0.3, -2.0, 1.5}) {
    // The offset plays no part with a single stop, not even outside [0, 1]. Alpha is 200 x 0.5 =
    // 100.
    SLinear one({{offset, {90, 200}}}, "Graya8");
    const auto t = Table<agg::gray8>(one, 0.5);
    for (unsigned i : {0u, 4000u, 9999u}) {
      EXPECT_EQ(t[i].v, 90) << offset;
      EXPECT_EQ(t[i].a, 100) << offset;
    }
  }
  // A colour of another model fails the build.
  SLinear rgb({{0, {1, 2, 3}}, {1, {1, 2, 3}}}, "Rgb8");
  EXPECT_THROW(Table<agg::gray8>(rgb), CException);
}

namespace {

// A table whose entry i holds i, so that spans show indices.
gradient_lut<agg::gray16> IndexTable() {
  gradient_lut<agg::gray16> t;
  for (unsigned i = 0; i < 10000; ++i) t[i] = agg::gray16(i, 0);
  return t;
}

using Interp = agg::span_interpolator_linear<CClampedTransform, 8>;

// Runs the span generator at pixel (x, y) with the index table and returns the entry it chose. The
// template arguments select shape and spread at compile time, so each combination is its own
// instantiation with its own static table.
template <EGradientShape TShape, int TSpread, class F>
unsigned IndexAt(const agg::trans_affine& gradientToPixels, const F& function, double de, int x, int y) {
  static const gradient_lut<agg::gray16> table = IndexTable();
  // The generator walks over pixels and needs the way back to gradient space. Inversion works in
  // place, hence the copy.
  agg::trans_affine inverse = gradientToPixels;
  inverse.invert();
  CClampedTransform transform(inverse);
  Interp interpolator(transform);
  span_gradient<agg::gray16, Interp, F, TShape, TSpread> g(interpolator, function, table, 0, de);
  agg::gray16 out[2];
  g.generate(out, x, y, 2);
  return out[0].v;
}

}  // namespace

TEST(GradientSpan, LinearIndexRules) {
  agg::trans_affine m;
  double length = 0;
  // The last two values are extents, not an end point: this line runs from (0, 0) to (100, 0), and
  // the point further down has zero extents.
  const SRect rect(0, 0, 100, 0);
  ASSERT_EQ(SetupLinearGradient(&rect, &m, &length), S_OK);
  EXPECT_EQ(length, 100);
  const agg::gradient_x f;
  struct Case {
    int x;
    unsigned pad, reflect, repeat;
  };
  // Pixels are sampled at their centres, so pixel 10 gives 10.5 / 100 x 10000 = 1050. Pixel -5
  // gives -450: pad clamps to 0, reflect mirrors to 450, and repeat wraps to 10000 - 450 = 9550.
  // Pixel 150 gives 15050, which reflects to 20000 - 15050 = 4950 and repeats as 5050.
  const Case cases[] = {{10, 1050, 1050, 1050},
                        {-5, 0, 450, 9550},
                        {-10, 0, 950, 9050},
                        {150, 9999, 4950, 5050},
                        {100 + 20000, 9999, 9950, 50}};  // over 13422 pixels beyond the end
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // The extra parentheses keep the commas of the template list from splitting the macro's
    // arguments.
    EXPECT_EQ((IndexAt<EGradientShape::Linear, 0>(m, f, length, c.x, 0)), c.pad);
    EXPECT_EQ((IndexAt<EGradientShape::Linear, 1>(m, f, length, c.x, 0)), c.reflect);
    EXPECT_EQ((IndexAt<EGradientShape::Linear, 2>(m, f, length, c.x, 0)), c.repeat);
  }
  // Start = end: de = 0; every spread indexes as Pad.
  agg::trans_affine point;
  const SRect dot(5, 5, 0, 0);
  ASSERT_EQ(SetupLinearGradient(&dot, &point, &length), S_OK);
  EXPECT_EQ(length, 0);
  // With no length there is no ramp, only two sides: pixel 2 lies before the point at 5 and takes
  // the first entry, pixel 7 lies after it and takes the last.
  EXPECT_EQ((IndexAt<EGradientShape::Linear, 0>(point, f, 0, 2, 5)), 0u);
  EXPECT_EQ((IndexAt<EGradientShape::Linear, 0>(point, f, 0, 7, 5)), 9999u);
  EXPECT_EQ((IndexAt<EGradientShape::Linear, 1>(point, f, 0, 7, 5)), 9999u);
  EXPECT_EQ((IndexAt<EGradientShape::Linear, 2>(point, f, 0, 2, 5)), 0u);
}

TEST(GradientSpan, RadialIndexRules) {
  const SPoint centre(50, 50);
  // Not const, because the setup rewrites it into the gradient's own scale; the focus must be
  // computed from it afterwards.
  SPoint origin(50, 50);
  agg::trans_affine m;
  double radius = 0;
  ASSERT_EQ(SetupRadialGradient(&centre, &origin, 50, 50, &m, &radius), S_OK);
  gradient_radial_focus f;
  f.init(radius, origin.x - centre.x, origin.y - centre.y);
  // Distances are whole sixteenths of a pixel. The centre of (74, 49) is (392, -8) sixteenths
  // away, a distance of 392.08 cut to 392, and 392 / 800 x 10000 = 4900. Full precision would give
  // 4901.
  EXPECT_EQ((IndexAt<EGradientShape::Radial, 0>(m, f, radius, 74, 49)), 4900u);
  EXPECT_EQ((IndexAt<EGradientShape::Radial, 0>(m, f, radius, 49, 49)), 137u);
  EXPECT_EQ((IndexAt<EGradientShape::Radial, 0>(m, f, radius, 0, 0)), 9999u);
  // A focus outside the circle: points beyond its tangents.
  gradient_radial_focus outside;
  outside.init(50, 80, 0);
  // The ray from the focus straight up to this point never meets the circle; -1 marks such a miss.
  EXPECT_EQ(outside.calculate(80 * 16, 100 * 16, 0), -1);
  agg::trans_affine shift;
  shift.tx = 50;
  shift.ty = 50;
  // A miss does not behave like an ordinary negative distance, which pad would clamp to the first
  // entry: pad and repeat take the last entry, and reflect takes the first.
  EXPECT_EQ((IndexAt<EGradientShape::Radial, 0>(shift, outside, 50, 130, 150)), 9999u);
  EXPECT_EQ((IndexAt<EGradientShape::Radial, 2>(shift, outside, 50, 130, 150)), 9999u);
  EXPECT_EQ((IndexAt<EGradientShape::Radial, 1>(shift, outside, 50, 130, 150)), 0u);
  // A focus on the circle moves one sixteenth towards the centre.
  gradient_radial_focus on;
  // The radius is 800 sixteenths, so the focus at 800 becomes 799. In the next case -48 and -64
  // become -47 and -63: each axis moves towards zero, whatever its sign.
  on.init(50, 50, 0);
  EXPECT_EQ(on.focus_x(), 799);
  EXPECT_EQ(on.focus_y(), 0);
  gradient_radial_focus onNegative;
  onNegative.init(5, -3, -4);
  EXPECT_EQ(onNegative.focus_x(), -47);
  EXPECT_EQ(onNegative.focus_y(), -63);
  // Not-a-number becomes 0 and large values are clamped. The lower limit is -2147483647, one above
  // the smallest 32-bit integer, so the result can be negated without overflow.
  EXPECT_EQ(iround(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(iround(-1e300), -2147483647);
}

// The reciprocal gives the quotients of truncating division for divisors
// around every power of two and numerators around every multiple's edge,
// both signs, up to the 32-bit limits.
TEST(GradientSpan, ReciprocalDivisionTruncatesLikeDivision) {
  std::vector<std::int64_t> divisors = {3, 7, 10, 9999, 10000, 10001, 123456789, 2147483647};
  for (int l = 0; l <= 31; ++l) {
    for (std::int64_t k = -1; k <= 1; ++k) {
      const std::int64_t d = (std::int64_t{1} << l) + k;
      // Drops the divisor 0, which arises from 2^0 - 1, and those above the supported limit.
      if (d >= 1 && d <= CReciprocalDivisor::kLargest) divisors.push_back(d);
    }
  }
  // A fixed seed makes each run use the same numbers, so a failure can be repeated.
  std::uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::int64_t>(state >> 33);  // 0 .. 2^31 - 1
  };
  for (const std::int64_t d : divisors) {
    const CReciprocalDivisor divisor(d);
    // The largest multiple of d within the limit. The quotient changes between top - 1 and top,
    // where an error in the reciprocal would show first.
    const std::int64_t top = CReciprocalDivisor::kLargest / d * d;
    std::vector<std::int64_t> numerators = {0, 1, d - 1, d, d + 1, 2 * d - 1, 2 * d, top - 1, top, top - d + 1,
                                            CReciprocalDivisor::kLargest};
    for (int i = 0; i < 200; ++i) numerators.push_back(next());
    for (const std::int64_t m : numerators) {
      for (const std::int64_t n : {m, -m}) {
        // For large divisors 2 * d passes the limit; such a numerator must be skipped before the
        // cast to 32 bits would change it.
        if (n < -CReciprocalDivisor::kLargest || n > CReciprocalDivisor::kLargest) continue;
        // The reference is a plain 64-bit division, which cuts towards zero: -7 / 3 is -2, not -3.
        ASSERT_EQ(divisor.Divide(static_cast<std::int32_t>(n)), n / d) << n << " / " << d;
      }
    }
  }
}

// The radial distances of a run, two at a time, are those of calculate point
// by point: inside and outside the circle (misses -1), a focus moved off the
// circle, a zero radius (no distance: 0), distances past the 32-bit limits,
// and odd run lengths for the last point alone.
TEST(GradientSpan, RadialRunMatchesPointByPoint) {
  struct Case {
    double r, fx, fy;
  };
  const Case cases[] = {{50, 0, 0},    {50, 20, -10}, {50, 80, 0},     {50, 50, 0},    {5, -3, -4},
                        {0, 0, 0},     {0, 3, 0},     {0.01, 0, 0.02}, {1e8, 9e7, 0},  {3e8, -2.9e8, 5e7},
                        {2000, -2500, 1000}};
  std::uint64_t state = 777;
  const auto next = [&state](std::int64_t range) {
    // The arithmetic is 64 bits wide because 2 * range + 1 overflows 32 bits for the largest
    // range.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::int32_t>(static_cast<std::int64_t>(state >> 33) % (2 * range + 1) - range);
  };
  for (const Case& c : cases) {
    gradient_radial_focus f;
    f.init(c.r, c.fx, c.fy);
    for (const std::int64_t range : {std::int64_t{2000}, std::int64_t{200000}, std::int64_t{2147483647}}) {
      std::vector<std::int32_t> xs;
      std::vector<std::int32_t> ys;
      for (int i = 0; i < 257; ++i) {
        xs.push_back(next(range));
        ys.push_back(next(range));
      }
      // The random points are followed by three chosen ones: a far corner, a far point on the
      // focus's own row, and the focus itself, where the distance has no direction.
      xs.push_back(2147483647);
      ys.push_back(-2147483647);
      xs.push_back(-2147483647);
      ys.push_back(f.focus_y());
      xs.push_back(f.focus_x());
      ys.push_back(f.focus_y());
      for (const unsigned count : {static_cast<unsigned>(xs.size()), 7u, 1u}) {
        // Prefilled with an odd value, so an entry the run leaves unwritten is noticed.
        std::vector<std::int32_t> out(count, 12345);
        // Short runs are taken from the end of the list, so they include the chosen points: the
        // run of one is the focus itself, and the run of seven holds all three.
        const unsigned from = static_cast<unsigned>(xs.size()) - count;
        f.calculate_run(xs.data() + from, ys.data() + from, out.data(), count);
        for (unsigned i = 0; i < count; ++i) {
          ASSERT_EQ(out[i], f.calculate(xs[from + i], ys[from + i], 0))
              << "r " << c.r << " focus " << c.fx << "," << c.fy << " point " << xs[from + i] << "," << ys[from + i];
        }
      }
    }
  }
}

namespace {

// Draws a gradient paint over a width x 1 Gray16 target fully covered by an
// aliased rectangle; returns the pixel values.
std::vector<std::uint16_t> DrawGray16(IRasterizer* factory, IRasterPaint* paint, unsigned width,
                                      const CTransformT<double>& fill, HRESULT expected = S_OK) {
  // The target is filled with the byte 0x11, so a pixel nothing was drawn on reads 0x1111.
  STarget target(factory, "Gray16", width, 1, 2, 0x11);
  SRef<IRasterContext> context;
  EXPECT_EQ(factory->CreateRasterContext(&target.format, &context), S_OK);
  EXPECT_EQ(context->SetTarget(target.image), S_OK);
  SRef<IScanlineRasterizer> scanline;
  EXPECT_EQ(factory->CreateScanlineRasterizer(EScanlineRasterizerKind::Aliased, &scanline), S_OK);
  EXPECT_EQ(context->SetScanlineRasterizer(scanline.get()), S_OK);
  EXPECT_EQ(context->SetPaint(paint, EDrawPathMode::Fill), S_OK);
  EXPECT_EQ(context->SetTransform(&fill, 2), S_OK);
  SRef<IRasterPath> path;
  EXPECT_EQ(factory->CreateRasterPath(&path), S_OK);
  // The rectangle reaches a pixel past the target on each side, so edge coverage cannot mix the
  // background into the result.
  AddPolygon(path.get(), {-1, -1, width + 1.0, -1, width + 1.0, 2, -1, 2});
  EXPECT_EQ(context->DrawPath(path.get(), EDrawPathMode::Fill), expected);
  // Copied out because the target is destroyed on return.
  std::vector<std::uint16_t> out(width);
  std::memcpy(out.data(), target.Pixels(), width * 2);
  return out;
}

}  // namespace

TEST(GradientPaint, LinearDraws) {
  SLinear ramp({{0, Words({0, 65535})}, {1, Words({65535, 65535})}}, "Graya16");
  const auto table = Table<agg::gray16>(ramp);
  const SPoint start(10, 0), end(110, 0);
  ASSERT_EQ(ramp.paint->SetPoints(&start, &end), S_OK);
  const auto pixels = DrawGray16(ramp.factory.get(), ramp.paint.get(), 130, CTransformT<double>());
  // Pixel 60 has its centre at 60.5, and (60.5 - 10) / 100 is 0.505, entry 5050. Pixels 5 and 120
  // lie before the start and past the end, so they take the end entries.
  EXPECT_EQ(pixels[60], table[5050].v);
  EXPECT_EQ(pixels[5], table[0].v);
  EXPECT_EQ(pixels[120], table[9999].v);
  // Scale 2: twice as long on the target.
  const auto scaled = DrawGray16(ramp.factory.get(), ramp.paint.get(), 260, CTransformT<double>(2, 0, 0, 2, 0, 0));
  // On the target the line now runs from 20 to 220, so pixel 120 gives (120.5 - 20) / 200 =
  // 0.5025.
  EXPECT_EQ(scaled[120], table[5025].v);
  // A singular fill transform draws nothing; an extreme scale draws valid entries.
  const auto none = DrawGray16(ramp.factory.get(), ramp.paint.get(), 8, CTransformT<double>(0, 0, 0, 0, 0, 0));
  EXPECT_EQ(none, std::vector<std::uint16_t>(8, 0x1111));
  for (double scale : {1e-9, 1e9}) {
    SCOPED_TRACE(scale);
    const auto extreme = DrawGray16(ramp.factory.get(), ramp.paint.get(), 8, CTransformT<double>(scale, 0, 0, scale, 0, 0));
    for (std::uint16_t v : extreme) EXPECT_NE(v, 0x1111);  // drawn, from the table
  }
  for (auto spread : {EGradientSpreadMethod::Reflect, EGradientSpreadMethod::Repeat}) {
    ASSERT_EQ(ramp.Stops()->SetSpreadMethod(spread), S_OK);
    // Equal points leave no period to reflect or repeat, so both spreads fall back to two flat
    // sides around x = 3.
    const SPoint same(3, 0);
    ASSERT_EQ(ramp.paint->SetPoints(&same, &same), S_OK);
    const auto dot = DrawGray16(ramp.factory.get(), ramp.paint.get(), 8, CTransformT<double>());
    EXPECT_EQ(dot[1], table[0].v);
    EXPECT_EQ(dot[5], table[9999].v);
  }
  // No stop: nothing drawn.
  SLinear empty({}, "Graya16");
  EXPECT_EQ(DrawGray16(empty.factory.get(), empty.paint.get(), 4, CTransformT<double>()),
            std::vector<std::uint16_t>(4, 0x1111));
}

TEST(GradientPaint, RadialDraws) {
  SPoint centre(0, 0), origin(0, 4);
  agg::trans_affine m;
  double radius = 0;
  // The vertical axis is scaled by 10 / 20 to turn the ellipse into a circle of the first radius,
  // so the focus offset of 4 becomes 2.
  ASSERT_EQ(SetupRadialGradient(&centre, &origin, 10, 20, &m, &radius), S_OK);
  EXPECT_EQ(radius, 10);
  EXPECT_EQ(origin.x - centre.x, 0);
  EXPECT_EQ(origin.y - centre.y, 2);
  SRef<IRasterizer> factory;
  ASSERT_EQ(CreateRasterizer(&factory), S_OK);
  SRef<IRasterPaintRadial> paint;
  ASSERT_EQ(factory->CreateRadialGradientPaint(&paint), S_OK);
  auto* stops = dynamic_cast<CRasterPaintRadial*>(paint.get());
  const SPixelFormat f = Format("Graya16");
  const auto black = Words({0, 65535});
  const auto white = Words({65535, 65535});
  ASSERT_EQ(stops->AddStop(0, black.data(), black.size(), &f), S_OK);
  ASSERT_EQ(stops->AddStop(1, white.data(), white.size(), &f), S_OK);
  const SPoint c(50, 0);
  ASSERT_EQ(paint->SetEllipse(&c, &c, 50, 50), S_OK);
  const auto pixels = DrawGray16(factory.get(), paint.get(), 120, CTransformT<double>());
  // The pixel's centre is half a pixel off in both directions, 11 of 800 sixteenths, so the value
  // is small, about 900, but not 0.
  EXPECT_LT(pixels[50], 2000);
  EXPECT_EQ(pixels[110], pixels[119]);  // outside the circle: the last entry
  EXPECT_GT(pixels[95], pixels[70]);
  // Zero, negative and non-finite radii paint the last entry everywhere.
  for (double r : {0.0, -3.0, std::numeric_limits<double>::infinity(), 0.01}) {
    SCOPED_TRACE(r);
    ASSERT_EQ(paint->SetEllipse(&c, &c, r, 50), S_OK);
    const auto flat = DrawGray16(factory.get(), paint.get(), 6, CTransformT<double>());
    for (std::uint16_t v : flat) EXPECT_EQ(v, pixels[119]);
  }
}

TEST(GradientPaint, ForeignPaintsAreRefused) {
  SRef<IRasterizer> factory;
  ASSERT_EQ(CreateRasterizer(&factory), S_OK);
  // Claims to be a linear gradient by kind and interface but is not the library's own class, so
  // its stops cannot be reached.
  class CForeignLinear final : public IRasterPaintLinear {
   public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
      *out = IsEqualIID(iid, IID_IRasterPaintLinear) ? this : nullptr;
      if (*out != nullptr) ++refs;
      return *out != nullptr ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Never deletes: the object lives on the stack, and the initial count of 1 stands for that
    // owner.
    ULONG Release() override { return --refs; }
    HRESULT GetKind(ERasterPaintKind* kind) override {
      *kind = ERasterPaintKind::LinearGradient;
      return S_OK;
    }
    HRESULT SetPoints(const SPoint*, const SPoint*) override { return S_OK; }
    HRESULT GetPoints(SPoint*, SPoint*) override { return S_OK; }
    HRESULT SetColor(const void*, std::uint64_t, const SPixelFormat*) override { return S_OK; }
    HRESULT GetColor(const void**, std::uint64_t*, SPixelFormat*) override { return S_OK; }
    ULONG refs = 1;
  } foreign;
  // The refusal comes from DrawPath; the helper still expects SetPaint to accept the object.
  DrawGray16(factory.get(), &foreign, 4, CTransformT<double>(), E_NOINTERFACE);
  // The helper's context is gone by now, so a count above 1 would mean a reference leaked on the
  // failing path.
  EXPECT_EQ(foreign.refs, 1u);
}
