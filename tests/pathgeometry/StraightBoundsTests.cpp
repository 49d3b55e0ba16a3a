#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "CPathBoundsSinkT.h"
#include "CPathT.h"
#include "CPointPairT.h"
#include "CPointBuffer.h"
#include "CStraightPathBoundsT.h"
#include "TestHelpers.h"

using namespace Korv;
using namespace PathTest;

namespace {

template <class T>
bool SameBits(T a, T b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class T>
bool SameBounds(const typename CGeometryTraitsT<T>::Bounds& a, const typename CGeometryTraitsT<T>::Bounds& b) {
  return SameBits(a.Left, b.Left) && SameBits(a.Right, b.Right) && SameBits(a.Top, b.Top) &&
         SameBits(a.Bottom, b.Bottom);
}

// The extent as the segment walk measures it.
template <class T>
typename CGeometryTraitsT<T>::Bounds Walked(const CPathT<T>& view, const CTransformT<T>& m) {
  CPathBoundsSinkT<T> sink{m};
  view.Walk(sink);
  return sink.bounds;
}

struct StraightCase {
  const char* name;
  std::vector<PathTest::Seg> segments;
  CTransformT<double> matrix;
  double left, top, right, bottom;
};

}  // namespace

// Hand-worked extents: a line before any move starts at the origin, a close
// returns to the figure's start, horizontal and vertical lines keep the other
// coordinate, and the matrix maps every end.
TEST(StraightBounds, HandWorkedPaths) {
  const CTransformT<double> identity;
  const CTransformT<double> scaleShift(2, 0, 0, 3, 10, -5);
  const CTransformT<double> quarterTurn(0, 1, -1, 0, 0, 0);
  const std::vector<StraightCase> cases = {
      {"line from the origin", {{SegmentLine, {4, -2}}}, identity, 0, -2, 4, 0},
      {"single move", {{SegmentMove, {3, 7}}}, identity, 3, 7, 3, 7},
      {"rectangle by H and V", {{SegmentMove, {1, 1}}, {SegmentLineH, {5}}, {SegmentLineV, {4}}, {SegmentLineH, {1}},
                                {SegmentClose, {}}}, identity, 1, 1, 5, 4},
      {"close then line from the start",
       {{SegmentMove, {2, 2}}, {SegmentLine, {3, 3}}, {SegmentClose, {}}, {SegmentLineV, {-6}}}, identity, 2, -6, 3, 3},
      {"unfilled move and unstroked lines",
       {{0x40, {-1, -1}}, {SegmentLine | 0x80, {1, 2}}, {SegmentLineH | 0x80, {-3}}}, identity, -3, -1, 1, 2},
      {"scaled and shifted", {{SegmentMove, {1, 1}}, {SegmentLine, {2, -1}}}, scaleShift, 12, -8, 14, -2},
      {"quarter turn", {{SegmentMove, {1, 0}}, {SegmentLineH, {3}}, {SegmentLineV, {2}}}, quarterTurn, -2, 1, 0, 3},
      {"second figure", {{SegmentMove, {0, 0}}, {SegmentLine, {1, 1}}, {SegmentMove, {-4, 9}}, {SegmentLineH, {-5}}},
       identity, -5, 0, 1, 9},
  };
  for (const StraightCase& c : cases) {
    SCOPED_TRACE(c.name);
    CPathBuilderT<double> d;
    PathTest::Fill(d, c.segments);
    CPathBuilderT<float> f;
    PathTest::Fill(f, c.segments);
    SBounds bd;
    ASSERT_TRUE(CStraightPathBoundsT<double>::Measure(CPathT<double>(d), c.matrix, bd));
    EXPECT_EQ(bd.Left, c.left);
    EXPECT_EQ(bd.Top, c.top);
    EXPECT_EQ(bd.Right, c.right);
    EXPECT_EQ(bd.Bottom, c.bottom);
    SBoundsF bf;
    ASSERT_TRUE(CStraightPathBoundsT<float>::Measure(CPathT<float>(f), CTransformT<float>(c.matrix), bf));
    EXPECT_EQ(bf.Left, static_cast<float>(c.left));
    EXPECT_EQ(bf.Top, static_cast<float>(c.top));
    EXPECT_EQ(bf.Right, static_cast<float>(c.right));
    EXPECT_EQ(bf.Bottom, static_cast<float>(c.bottom));
  }
}

// A point at negative zero under a matrix that keeps it there: the left side
// keeps the sign, the right side is the point plus an empty width, positive
// zero, as the walk gives it; the buffer's rectangle reports both.
TEST(StraightBounds, SignedZeroesAsTheWalkGivesThem) {
  const CTransformT<double> m(1, 0, 0, 1, -0.0, -0.0);
  for (int precision : {PointPrecisionFloat, PointPrecisionDouble}) {
    IPointBuffer* b = nullptr;
    ASSERT_EQ(CreatePointBuffer(precision, &b), S_OK);
    const double pd[2] = {-0.0, -0.0};
    const float pf[2] = {-0.0f, -0.0f};
    const void* values = precision == PointPrecisionFloat ? static_cast<const void*>(pf) : pd;
    ASSERT_EQ(b->AddSegment(values, precision == PointPrecisionFloat ? 8 : 16, 2, SegmentMove), S_OK);
    SRect r;
    ASSERT_EQ(b->GetBounds(&m, &r), S_OK);
    EXPECT_TRUE(std::signbit(r.X));
    EXPECT_TRUE(std::signbit(r.Y));
    EXPECT_EQ(r.Width, 0.0);
    EXPECT_FALSE(std::signbit(r.Width));
    b->Release();
  }
}

// Curves, arcs, bytes the walk does not know and values that run short are
// left to the walk: the answer is false, the extent and the values untouched
// (an arc's radii are only ever enlarged by the walk).
TEST(StraightBounds, LeavesOtherPathsToTheWalk) {
  const std::vector<std::vector<PathTest::Seg>> paths = {
      {{SegmentMove, {0, 0}}, {SegmentLine, {1, 1}}, {SegmentCBez, {1, 2, 3, 4, 5, 6}}},
      {{SegmentMove, {0, 0}}, {SegmentQBez, {1, 2, 3, 4}}},
      {{SegmentMove, {0, 0}}, {SegmentSCBez, {1, 2, 3, 4}}},
      {{SegmentMove, {0, 0}}, {SegmentElliptArc, {0.1, 0.1, 0, 0, 1, 10, 0}}},
  };
  for (const auto& segments : paths) {
    CPathBuilderT<double> store;
    PathTest::Fill(store, segments);
    const std::vector<double> before = PathTest::Values(store);
    SBounds b = SBounds::FromEdges(1, 2, 3, 4);
    EXPECT_FALSE(CStraightPathBoundsT<double>::Measure(CPathT<double>(store), CTransformT<double>(), b));
    EXPECT_EQ(PathTest::Values(store), before);
    EXPECT_TRUE(SameBounds<double>(b, SBounds::FromEdges(1, 2, 3, 4)));
  }
  double values[4] = {0, 0, 1, 1};
  const std::uint8_t unknown[2] = {SegmentMove, 0x09};
  SBounds b;
  EXPECT_FALSE(CStraightPathBoundsT<double>::Measure(CPathT<double>(values, 4, unknown, 2), CTransformT<double>(), b));
  const std::uint8_t shortTypes[3] = {SegmentMove, SegmentLine, SegmentLine};
  EXPECT_FALSE(
      CStraightPathBoundsT<double>::Measure(CPathT<double>(values, 4, shortTypes, 3), CTransformT<double>(), b));
  EXPECT_TRUE(SameBounds<double>(b, SBounds()));
}

namespace {

template <class T>
T AwkwardValue(PathTest::Random& r) {
  const double pick = r.Uniform(0, 12);
  if (pick < 1) return std::numeric_limits<T>::quiet_NaN();
  if (pick < 2) return r.Coin() ? std::numeric_limits<T>::infinity() : -std::numeric_limits<T>::infinity();
  if (pick < 3) return r.Coin() ? T(0) : -T(0);
  if (pick < 4) return r.Coin() ? std::numeric_limits<T>::max() : -std::numeric_limits<T>::max();
  if (pick < 5) return std::numeric_limits<T>::denorm_min() * T(r.Coin() ? 3 : -2);
  if (pick < 6) return T(std::ldexp(r.Uniform(-1, 1), static_cast<int>(r.Uniform(-120, 120))));
  return T(r.Uniform(-500, 500));
}

// Random straight paths with awkward values under awkward matrices: the one
// pass answers exactly what the walk answers, bit for bit.
// An arc's values: radii mostly on a coarse grid (some too small to join the
// ends, some zero), rotations of 0, -0, right angles and odd degrees, both
// flags, and now and then an awkward value.
template <class T>
void PushArcValues(PathTest::Random& r, std::vector<T>& values) {
  const auto coarse = [&r] { return T(std::floor(r.Uniform(-8, 8)) / 2); };
  const auto radius = [&] { return r.Uniform(0, 6) < 1 ? AwkwardValue<T>(r) : T(std::floor(r.Uniform(0, 12)) / 4); };
  const T rx = radius();
  values.push_back(rx);
  values.push_back(r.Coin() ? rx : radius());
  static constexpr double kRotations[] = {0, -0.0, 90, -180, 30, 17.5};
  values.push_back(r.Uniform(0, 8) < 1 ? AwkwardValue<T>(r) : T(kRotations[static_cast<int>(r.Uniform(0, 6)) % 6]));
  values.push_back(T(r.Coin() ? 1 : 0));
  values.push_back(T(r.Coin() ? 1 : 0));
  const bool plain = r.Uniform(0, 5) < 4;
  values.push_back(plain ? coarse() : AwkwardValue<T>(r));
  values.push_back(plain ? coarse() : AwkwardValue<T>(r));
}

// A random path of 1 to 12 segments of the given kinds: mostly plain values
// on a coarse grid, so that extrema and ties come often, now and then an
// awkward one; arcs take PushArcValues.
template <class T, std::size_t N>
void PushRandomPath(PathTest::Random& r, const std::uint8_t (&kinds)[N], std::vector<std::uint8_t>& types,
                    std::vector<T>& values) {
  const int count = 1 + static_cast<int>(r.Uniform(0, 12));
  for (int s = 0; s < count; ++s) {
    const std::uint8_t type = kinds[static_cast<int>(r.Uniform(0, static_cast<double>(N))) % static_cast<int>(N)];
    types.push_back(type);
    if (SegmentKindOf(type) == SegmentElliptArc) {
      PushArcValues<T>(r, values);
      continue;
    }
    const bool plain = r.Uniform(0, 4) < 3;
    for (std::size_t k = 0; k < kSegmentValueCounts[SegmentKindOf(type)]; ++k) {
      values.push_back(plain ? T(std::floor(r.Uniform(-8, 8)) / 2) : AwkwardValue<T>(r));
    }
  }
  if (values.empty()) values.push_back(0);  // a view needs a value array
}

// A random matrix: awkward values, a modest general one, or (with
// `diagonal`) an axis-aligned one with a -0 shift; else the identity.
template <class T>
CTransformT<T> RandomMatrix(PathTest::Random& r, bool diagonal) {
  const double pick = r.Uniform(0, diagonal ? 4 : 3);
  if (pick < 1) {
    return CTransformT<T>(AwkwardValue<T>(r), AwkwardValue<T>(r), AwkwardValue<T>(r), AwkwardValue<T>(r),
                          AwkwardValue<T>(r), AwkwardValue<T>(r));
  }
  if (pick < 2) {
    return CTransformT<T>(T(r.Uniform(-3, 3)), T(r.Uniform(-1, 1)), T(r.Uniform(-1, 1)), T(r.Uniform(-3, 3)),
                          T(r.Uniform(-9, 9)), T(r.Uniform(-9, 9)));
  }
  if (diagonal && pick < 3) return CTransformT<T>(T(r.Uniform(-3, 3)), 0, 0, T(r.Uniform(-3, 3)), -T(0), T(r.Uniform(-9, 9)));
  return CTransformT<T>();
}

template <class T>
void CheckAgreesWithWalk() {
  PathTest::Random r(sizeof(T) * 7919);
  for (int i = 0; i < 4000; ++i) {
    std::vector<std::uint8_t> types;
    std::vector<T> values;
    const int count = 1 + static_cast<int>(r.Uniform(0, 10));
    for (int s = 0; s < count; ++s) {
      static constexpr std::uint8_t kKinds[] = {SegmentMove, 0x40,         SegmentClose,        SegmentLine,
                                                SegmentLine, SegmentLineH, SegmentLineV | 0x80, SegmentLine | 0x80};
      const std::uint8_t type = kKinds[static_cast<int>(r.Uniform(0, 8)) % 8];
      types.push_back(type);
      for (std::size_t k = 0; k < kSegmentValueCounts[SegmentKindOf(type)]; ++k) values.push_back(AwkwardValue<T>(r));
    }
    if (values.empty()) values.push_back(0);  // a view needs a value array
    CTransformT<T> m;
    if (r.Coin()) m = CTransformT<T>(AwkwardValue<T>(r), AwkwardValue<T>(r), AwkwardValue<T>(r), AwkwardValue<T>(r),
                                     AwkwardValue<T>(r), AwkwardValue<T>(r));
    else if (r.Coin()) m = CTransformT<T>(T(r.Uniform(-3, 3)), 0, 0, T(r.Uniform(-3, 3)), -T(0), T(r.Uniform(-9, 9)));
    const CPathT<T> view(values.data(), values.size(), types.data(), types.size());
    typename CGeometryTraitsT<T>::Bounds measured;
    ASSERT_TRUE(CStraightPathBoundsT<T>::Measure(view, m, measured));
    ASSERT_TRUE(SameBounds<T>(measured, Walked(view, m))) << "case " << i;
  }
}

}  // namespace

TEST(StraightBounds, AgreesWithWalkFloat) { CheckAgreesWithWalk<float>(); }
TEST(StraightBounds, AgreesWithWalkDouble) { CheckAgreesWithWalk<double>(); }

namespace {

// Random paths of moves, lines, quadratics and closes with awkward values
// (NaNs, infinities, signed zeros, huge and tiny values, control points that
// make an axis' extremum fall inside the curve or near its ends) under
// awkward matrices: measured with quadratics, the one pass answers exactly
// what the walk answers, bit for bit.
template <class T>
void CheckQuadraticsAgreeWithWalk() {
  PathTest::Random r(sizeof(T) * 104729);
  for (int i = 0; i < 6000; ++i) {
    std::vector<std::uint8_t> types;
    std::vector<T> values;
    static constexpr std::uint8_t kKinds[] = {SegmentMove,  0x40,        SegmentClose,        SegmentLine,
                                              SegmentQBez,  SegmentQBez, SegmentQBez | 0x80,  SegmentLineH,
                                              SegmentLineV, SegmentQBez, SegmentLine | 0x80, SegmentQBez};
    PushRandomPath<T>(r, kKinds, types, values);
    const CTransformT<T> m = RandomMatrix<T>(r, false);
    const CPathT<T> view(values.data(), values.size(), types.data(), types.size());
    typename CGeometryTraitsT<T>::Bounds measured;
    ASSERT_TRUE((CStraightPathBoundsT<T, true>::Measure(view, m, measured))) << "case " << i;
    ASSERT_TRUE(SameBounds<T>(measured, Walked(view, m))) << "case " << i;
  }
}

}  // namespace

TEST(StraightBounds, QuadraticsAgreeWithWalkFloat) { CheckQuadraticsAgreeWithWalk<float>(); }
TEST(StraightBounds, QuadraticsAgreeWithWalkDouble) { CheckQuadraticsAgreeWithWalk<double>(); }

// With quadratics measured, cubics, smooth cubics, arcs, unknown bytes and a
// quadratic whose values run short are still left to the walk, the extent
// untouched.
TEST(StraightBounds, QuadraticsLeaveOtherPathsToTheWalk) {
  const std::vector<std::vector<PathTest::Seg>> paths = {
      {{SegmentMove, {0, 0}}, {SegmentQBez, {1, 2, 3, 4}}, {SegmentCBez, {1, 2, 3, 4, 5, 6}}},
      {{SegmentMove, {0, 0}}, {SegmentQBez, {1, 2, 3, 4}}, {SegmentSCBez, {1, 2, 3, 4}}},
      {{SegmentMove, {0, 0}}, {SegmentElliptArc, {0.1, 0.1, 0, 0, 1, 10, 0}}},
  };
  for (const auto& segments : paths) {
    CPathBuilderT<double> store;
    PathTest::Fill(store, segments);
    SBounds b = SBounds::FromEdges(1, 2, 3, 4);
    EXPECT_FALSE((CStraightPathBoundsT<double, true>::Measure(CPathT<double>(store), CTransformT<double>(), b)));
    EXPECT_TRUE(SameBounds<double>(b, SBounds::FromEdges(1, 2, 3, 4)));
  }
  double values[5] = {0, 0, 1, 1, 2};
  const std::uint8_t shortQuadratic[2] = {SegmentMove, SegmentQBez};
  SBounds b;
  EXPECT_FALSE((CStraightPathBoundsT<double, true>::Measure(CPathT<double>(values, 5, shortQuadratic, 2),
                                                           CTransformT<double>(), b)));
  EXPECT_TRUE(SameBounds<double>(b, SBounds()));
}

namespace {

// Every pair of awkward values (NaNs, infinities, both zeros, the largest,
// the smallest, plain ones), in x as (a, b) and in y as (b, a): each lane of
// a pair's operations holds exactly what the scalar expression gives, and a
// pair loads, reads back and broadcasts its coordinates bit for bit. Which
// NaN a sum or product of two NaNs answers is not fixed for scalars either
// (the compiler may swap the operands), so there a NaN is all that is asked.
template <class T>
void CheckPairLanesAreScalars() {
  using Pair = CPointPairT<T>;
  using L = std::numeric_limits<T>;
  const T cases[] = {L::quiet_NaN(), -L::quiet_NaN(), L::infinity(), -L::infinity(), T(0),        -T(0),
                     L::max(),       -L::max(),       L::denorm_min(), -L::denorm_min(), T(1),    T(-1.5),
                     T(3),           T(0.1),          T(1) / T(3),     T(-7e3)};
  for (const T a : cases) {
    for (const T b : cases) {
      const T ab[2] = {a, b};
      const Pair p = Pair::Load(ab), q(b, a);
      ASSERT_TRUE(SameBits(p.X(), a) && SameBits(p.Y(), b));
      ASSERT_TRUE(SameBits(p.BroadcastX().X(), a) && SameBits(p.BroadcastX().Y(), a));
      ASSERT_TRUE(SameBits(p.BroadcastY().X(), b) && SameBits(p.BroadcastY().Y(), b));
      const struct {
        const char* name;
        Pair got;
        T x, y;
        bool selects;
      } results[] = {
          {"min", Pair::Min(p, q), a < b ? a : b, b < a ? b : a, true},
          {"max", Pair::Max(p, q), a > b ? a : b, b > a ? b : a, true},
          {"sum", p + q, a + b, b + a, false},
          {"difference", p - q, a - b, b - a, false},
          {"product", p * q, a * b, b * a, false},
      };
      const bool twoNaNs = std::isnan(a) && std::isnan(b);
      const auto same = [&](T got, T expected, bool selects) {
        return (!selects && twoNaNs) ? std::isnan(got) : SameBits(got, expected);
      };
      for (const auto& r : results) {
        ASSERT_TRUE(same(r.got.X(), r.x, r.selects)) << r.name << " " << a << " " << b;
        ASSERT_TRUE(same(r.got.Y(), r.y, r.selects)) << r.name << " " << a << " " << b;
      }
    }
  }
  const Pair zero;
  EXPECT_TRUE(SameBits(zero.X(), T(0)) && SameBits(zero.Y(), T(0)));
}

}  // namespace

TEST(StraightBounds, PairLanesAreScalarsFloat) { CheckPairLanesAreScalars<float>(); }
TEST(StraightBounds, PairLanesAreScalarsDouble) { CheckPairLanesAreScalars<double>(); }

namespace {

// Every triple of awkward and plain values as one axis of a quadratic (the
// other axis holding the triple reversed, or a straight one): a pair says
// the curve may turn exactly when QuadraticExtent's early outs let one axis
// through, and when it says not, each axis's extent is its ends' (which the
// one pass then takes without asking QuadraticExtent).
template <class T>
void CheckMayTurnAsTheExtentFindsIt() {
  using Pair = CPointPairT<T>;
  using Extent = CSegmentExtentT<T>;
  using L = std::numeric_limits<T>;
  const T values[] = {L::quiet_NaN(), L::infinity(), -L::infinity(), T(0),   -T(0),  L::max(),
                      -L::max(),      L::denorm_min(), T(1),         T(-1.5), T(3),  T(0.1),
                      T(1) / T(3),    T(-7e3),        T(2),          T(1) + L::epsilon()};
  const auto letThrough = [](T p0, T p1, T p2) {
    const T a = p2 - T(2) * p1 + p0;
    if (std::fabs(a) <= Extent::kEpsilon) return false;
    const T n = T(2) * (p1 - p0) * T(-0.5);
    return n > 0 ? a > n : n < 0 && a < n;
  };
  int turning = 0;
  for (const T p0 : values) {
    for (const T p1 : values) {
      for (const T p2 : values) {
        const T other[][3] = {{p2, p1, p0}, {T(0), T(1), T(2)}};
        for (const auto& o : other) {
          const bool expected = letThrough(p0, p1, p2) || letThrough(o[0], o[1], o[2]);
          const bool got = Pair::MayTurn(Pair(p0, o[0]), Pair(p1, o[1]), Pair(p2, o[2]), Extent::kEpsilon);
          ASSERT_EQ(got, expected) << p0 << " " << p1 << " " << p2;
          if (got) {
            ++turning;
            continue;
          }
          T lo, hi;
          Extent::QuadraticExtent(p0, p1, p2, lo, hi);
          ASSERT_TRUE(SameBits(lo, p0 < p2 ? p0 : p2) && SameBits(hi, p2 > p0 ? p2 : p0))
              << p0 << " " << p1 << " " << p2;
        }
      }
    }
  }
  // Both answers were met.
  EXPECT_GT(turning, 0);
}

}  // namespace

TEST(StraightBounds, MayTurnAsTheExtentFindsItFloat) { CheckMayTurnAsTheExtentFindsIt<float>(); }
TEST(StraightBounds, MayTurnAsTheExtentFindsItDouble) { CheckMayTurnAsTheExtentFindsIt<double>(); }

namespace {

// Random paths of moves, lines, quadratics, arcs and closes (the shapes of
// stroke outlines with round joins, and worse) under awkward matrices:
// measured with arcs, the one pass answers exactly what the walk answers, and
// leaves the values (radii enlarged to join the ends) exactly as the walk
// leaves them.
template <class T>
void CheckArcsAgreeWithWalk() {
  PathTest::Random r(sizeof(T) * 15485863);
  for (int i = 0; i < 6000; ++i) {
    std::vector<std::uint8_t> types;
    std::vector<T> values;
    static constexpr std::uint8_t kKinds[] = {SegmentMove,      0x40,         SegmentClose, SegmentLine,
                                              SegmentElliptArc, SegmentQBez,  SegmentLineH, SegmentElliptArc | 0x80,
                                              SegmentLineV,     SegmentLine | 0x80};
    PushRandomPath<T>(r, kKinds, types, values);
    const CTransformT<T> m = RandomMatrix<T>(r, true);
    std::vector<T> walkedValues = values;
    const CPathT<T> view(values.data(), values.size(), types.data(), types.size());
    const CPathT<T> walkedView(walkedValues.data(), walkedValues.size(), types.data(), types.size());
    typename CGeometryTraitsT<T>::Bounds measured;
    ASSERT_TRUE((CStraightPathBoundsT<T, true, true>::Measure(view, m, measured))) << "case " << i;
    ASSERT_TRUE(SameBounds<T>(measured, Walked(walkedView, m))) << "case " << i;
    ASSERT_EQ(std::memcmp(values.data(), walkedValues.data(), values.size() * sizeof(T)), 0) << "case " << i;
  }
}

}  // namespace

TEST(StraightBounds, ArcsAgreeWithWalkFloat) { CheckArcsAgreeWithWalk<float>(); }
TEST(StraightBounds, ArcsAgreeWithWalkDouble) { CheckArcsAgreeWithWalk<double>(); }

// With arcs measured, a path that holds an arc before or after something the
// one pass leaves to the walk (a cubic, a smooth cubic, an unknown byte,
// values that run short) answers false with the extent untouched and no arc
// measured: radii too small to join their ends are still as written.
TEST(StraightBounds, ArcsLeaveOtherPathsToTheWalk) {
  const std::vector<std::vector<PathTest::Seg>> paths = {
      {{SegmentMove, {0, 0}}, {SegmentElliptArc, {0.1, 0.1, 0, 0, 1, 10, 0}}, {SegmentCBez, {1, 2, 3, 4, 5, 6}}},
      {{SegmentMove, {0, 0}}, {SegmentCBez, {1, 2, 3, 4, 5, 6}}, {SegmentElliptArc, {0.1, 0.1, 0, 0, 1, 10, 0}}},
      {{SegmentMove, {0, 0}}, {SegmentElliptArc, {0.1, 0.1, 0, 0, 1, 10, 0}}, {SegmentSCBez, {1, 2, 3, 4}}},
      {{SegmentMove, {0, 0}}, {SegmentLine, {1, 1}}, {SegmentElliptArc, {0.1, 0.2, 30, 1, 0, 10, 0}},
       {SegmentClose, {}}, {SegmentSCBez, {1, 2, 3, 4}}},
  };
  for (const auto& segments : paths) {
    CPathBuilderT<double> store;
    PathTest::Fill(store, segments);
    const std::vector<double> before = PathTest::Values(store);
    SBounds b = SBounds::FromEdges(1, 2, 3, 4);
    EXPECT_FALSE((CStraightPathBoundsT<double, true, true>::Measure(CPathT<double>(store), CTransformT<double>(), b)));
    EXPECT_EQ(PathTest::Values(store), before);
    EXPECT_TRUE(SameBounds<double>(b, SBounds::FromEdges(1, 2, 3, 4)));
  }
  // {move, arc, unknown byte} and {move, arc, line} with the line's values
  // missing.
  const double written[9] = {0, 0, 0.1, 0.1, 0, 0, 1, 10, 0};
  const std::uint8_t unknown[3] = {SegmentMove, SegmentElliptArc, 0x09};
  const std::uint8_t shortLine[3] = {SegmentMove, SegmentElliptArc, SegmentLine};
  for (const std::uint8_t* types : {unknown, shortLine}) {
    double values[9];
    std::memcpy(values, written, sizeof values);
    SBounds b;
    EXPECT_FALSE((CStraightPathBoundsT<double, true, true>::Measure(CPathT<double>(values, 9, types, 3),
                                                                  CTransformT<double>(), b)));
    EXPECT_EQ(std::memcmp(values, written, sizeof values), 0);
    EXPECT_TRUE(SameBounds<double>(b, SBounds()));
  }
}
