// The sampler strategies of one RGBA output, typed over the output trait:
// every class against the reference sampler with the RGBA finish on seeded
// inputs and all twelve layouts, two independent oracles (the exact overlap
// integral of area sampling over the tiled plane, and the filter taps each
// mapped on its own), the finish's division and reciprocal, and the worked
// numbers of the sampling rules. A test program includes this once and
// instantiates the suite `RgbaSamplerStrategies` for its output, the output's
// name in the instantiation's (INSTANTIATE_TYPED_TEST_SUITE_P(Rgba8Sampler,
// ...)). COutputProbeT<Out> (RgbaSamplerOutput.h) must be specialised.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "CSamplerStrategySample.h"
#include "RgbaSamplerOutput.h"
#include "RgbaSamplerReference.h"
#include "SamplerStrategySuite.h"

// This program runs the strategy suite's helpers, not its gray cases.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SamplerStrategies);

namespace KorvTest {
namespace {

namespace Layout = Korv::SampleLayout;

// A source format with at least the layout's channels, chosen by `rng`.
std::string RgbaFormatFor(const SRgbaLayout& l, std::mt19937& rng) {
  const std::string bits = l.Wide ? "16" : "8";
  switch (l.Channels()) {
    case 4: {
      const char* names[] = {"rgba", "bgra"};
      return names[rng() % 2] + bits + (rng() % 2 ? " premul" : "");
    }
    case 3: {
      const char* names[] = {"rgb", "bgr", "rgba"};
      return names[rng() % 3] + bits;
    }
    case 2: return "graya" + bits;
    default: {
      const char* names[] = {"gray", "alpha", "rgb", "graya"};
      return names[rng() % 4] + bits;
    }
  }
}

template <class Out>
std::vector<unsigned> SampleValues(Korv::CSamplerStrategy& s, const SPosition& p) {
  std::uint8_t out[Out::ColorSize];
  std::memset(out, 0xEE, sizeof out);
  s.Sample(512, Weights(), p.X, p.OriginX, p.Y, p.OriginY, p.RxInv, p.RyInv, out);
  return COutputProbeT<Out>::Values(out);
}

// ---- Every class against the reference ----

// CheckRgbaAgainstReference's body, for the layout given by its index and its
// maker.
template <class Out, ETileMode Tile, ESampleMethod Res>
void CheckRgbaAgainstReferenceOf(std::uint32_t seed, int sourceIndex, MakeAnyFn<Tile, Res> make) {
  const SRgbaLayout& layout = kRgbaLayouts[sourceIndex];
  const bool reciprocal = COutputProbeT<Out>::Reciprocal(Tile, Res);
  SCOPED_TRACE(::testing::Message() << "tile mode " << static_cast<int>(Tile) << ", layout " << sourceIndex
                                    << (Res == ESampleMethod::Area ? ", area" : ", filter") << ", seed " << seed);
  std::mt19937 rng(seed);
  for (int setupIndex = 0; setupIndex < 12; ++setupIndex) {
    const std::uint32_t w = 1 + rng() % 14, h = 1 + rng() % 14;
    SSamplerSource src(RgbaFormatFor(layout, rng), w, h, rng() % 4, rng() % 3 == 0);
    FillSeeded(src, rng);
    const SSetup s = RandomSetup<Tile, Res>(rng, src);
    const SAnyStrategy<Tile, Res> strategy = make(src, s);
    EXPECT_EQ(strategy.SourceMax, layout.Wide ? 65535u : 255u);
    const CRefSampler ref(RefOf(src, Tile, Res == ESampleMethod::Filter, s));
    for (int i = 0; i < 12; ++i) {
      const SPosition p = RandomPosition(rng);
      const std::vector<SRefVisit> want = ref.Visits(p.X, p.OriginX, p.Y, p.OriginY, 512, Weights(), p.RxInv, p.RyInv);
      const std::vector<SRefVisit> got = VisitsOfState<Tile, Res>(*strategy.State, src, p);
      ASSERT_EQ(got, want) << "origin (" << p.OriginX << ", " << p.OriginY << ")";
      std::uint8_t expected[Out::ColorSize];
      RefFinishRgba<typename Out::OutElement>(ref, want, layout, reciprocal, false, expected);
      ASSERT_EQ(SampleValues<Out>(*strategy.Strategy, p), COutputProbeT<Out>::Values(expected))
          << "origin (" << p.OriginX << ", " << p.OriginY << ")";
    }
  }
}

template <class Out, ETileMode Tile, int SourceIndex, ESampleMethod Res>
void CheckRgbaAgainstReference(std::uint32_t seed) {
  using Src = std::tuple_element_t<SourceIndex, typename Out::Sources>;
  CheckRgbaAgainstReferenceOf<Out, Tile, Res>(seed, SourceIndex, &MakeAny<Out, Tile, Src, Res>);
}

template <class Out, ETileMode Tile, ESampleMethod Res, std::size_t... I>
void CheckRgbaSources(std::index_sequence<I...>) {
  (CheckRgbaAgainstReference<Out, Tile, static_cast<int>(I), Res>(
       5000u + 1000u * static_cast<unsigned>(Tile) + 100u * I + (Res == ESampleMethod::Filter ? 7u : 0u)),
   ...);
}

template <class Out, ETileMode Tile>
void CheckRgbaTileMode() {
  static_assert(std::tuple_size_v<typename Out::Sources> == 12);
  constexpr auto kSources = std::make_index_sequence<12>();
  CheckRgbaSources<Out, Tile, ESampleMethod::Area>(kSources);
  CheckRgbaSources<Out, Tile, ESampleMethod::Filter>(kSources);
}

template <class Out>
class RgbaSamplerStrategies : public ::testing::Test {};
TYPED_TEST_SUITE_P(RgbaSamplerStrategies);

TYPED_TEST_P(RgbaSamplerStrategies, NoneMatchesReference) { CheckRgbaTileMode<TypeParam, ETileMode::None>(); }
TYPED_TEST_P(RgbaSamplerStrategies, TileMatchesReference) { CheckRgbaTileMode<TypeParam, ETileMode::Tile>(); }
TYPED_TEST_P(RgbaSamplerStrategies, FlipXMatchesReference) { CheckRgbaTileMode<TypeParam, ETileMode::FlipX>(); }
TYPED_TEST_P(RgbaSamplerStrategies, FlipYMatchesReference) { CheckRgbaTileMode<TypeParam, ETileMode::FlipY>(); }
TYPED_TEST_P(RgbaSamplerStrategies, FlipXYMatchesReference) { CheckRgbaTileMode<TypeParam, ETileMode::FlipXY>(); }

// ---- Oracles ----

bool Mirrors(ETileMode mode, bool yAxis) {
  return mode == ETileMode::FlipXY || mode == (yAxis ? ETileMode::FlipY : ETileMode::FlipX);
}

// The cells one axis of an area footprint [a, a + len) covers, with their
// lengths: on the plane tiled with period s from o (or untiled), each piece of
// the interval in one tile copy moved into the tile (a mirrored copy
// reflected), then cut at whole numbers.
std::map<std::int64_t, double> AxisCells(double a, double len, bool tiled, bool mirrored, double o, double s) {
  std::map<std::int64_t, double> cells;
  const auto cut = [&](double lo, double hi) {
    for (double c = std::floor(lo); c < hi; c += 1) {
      const double w = std::min(hi, c + 1) - std::max(lo, c);
      if (w > 0) cells[static_cast<std::int64_t>(c)] += w;
    }
  };
  if (!tiled) {
    cut(a, a + len);
    return cells;
  }
  double lo = a;
  while (lo < a + len) {
    const double k = std::floor((lo - o) / s);
    const double hi = std::min(a + len, o + (k + 1) * s);
    const bool odd = mirrored && std::fmod(std::fabs(k), 2.0) == 1.0;
    if (odd)
      cut(o + s - (hi - o - k * s), o + s - (lo - o - k * s));
    else
      cut(lo - k * s, hi - k * s);
    lo = hi;
  }
  return cells;
}

// The output of a footprint's exact weights over `src` (bounds the whole
// image): each pair of an x cell and a y cell weighs the product of their
// lengths, added in any order (dyadic inputs keep every sum exact).
template <class Out>
std::vector<unsigned> OracleFinish(const SSamplerSource& src, const SRgbaLayout& layout, bool reciprocal,
                                   const std::map<std::int64_t, double>& xs, const std::map<std::int64_t, double>& ys) {
  const CRefSampler ref(src.Reference());
  SRgbaSums sums;
  for (auto [r, hy] : ys)
    for (auto [c, wx] : xs)
      if (c >= 0 && c < src.Rows.width() && r >= 0 && r < src.Rows.height())
        RefAddRgba(sums, ref.Address(c, r), layout, wx * hy, true);
  std::uint8_t out[Out::ColorSize];
  RefFinishRgbaSums<typename Out::OutElement>(sums, layout, reciprocal, out);
  return COutputProbeT<Out>::Values(out);
}

template <class Out, ETileMode Tile>
void CheckAreaOracle(std::uint32_t seed) {
  SCOPED_TRACE(::testing::Message() << "tile mode " << static_cast<int>(Tile));
  constexpr int kLayout = 7;  // Rgba16: every channel of its own, alpha, full precision
  using Src = std::tuple_element_t<kLayout, typename Out::Sources>;
  std::mt19937 rng(seed);
  for (int setupIndex = 0; setupIndex < 8; ++setupIndex) {
    const std::uint32_t w = 3 + rng() % 10, h = 3 + rng() % 10;
    SSamplerSource src("rgba16", w, h, 2 * (rng() % 3), rng() % 2 == 0);
    FillSeeded(src, rng);
    // A tile equal to the image or containing it, on a grid of 1/8.
    const bool equal = rng() % 2 == 0;
    const double tx = equal ? 0 : -Grid8(rng, 0, 2), ty = equal ? 0 : -Grid8(rng, 0, 2);
    const double tw = equal ? w + 0.125 : w - tx + Grid8(rng, 0, 2) + 0.125;
    const double th = equal ? h + 0.125 : h - ty + Grid8(rng, 0, 2) + 0.125;
    const SRect tile(tx, ty, tw, th);
    for (int i = 0; i < 24; ++i) {
      // A mirrored axis takes unit footprints, and then the other axis at most
      // four pixels, so the walk is never the fast one (whose start in a
      // mirrored copy moves back by the whole footprint).
      const bool unitX = Mirrors(Tile, false), unitY = Mirrors(Tile, true);
      const int spread = unitX || unitY ? 4 : 6;
      const int ex = unitX ? 2 : 2 + static_cast<int>(rng() % spread);
      const int ey = unitY ? 2 : 2 + static_cast<int>(rng() % spread);
      SSetup s = AreaSetup(src, tile, ex - 1, ey - 1);
      auto strategy = Make<Out, Tile, Src, ESampleMethod::Area>(src, s);
      // Unit footprints on a mirrored axis lie inside one tile copy.
      const auto origin = [&](bool unit, double o, double size, double len) {
        if (!unit) return Grid8(rng, -20, 30);
        const double k = static_cast<double>(static_cast<int>(rng() % 7) - 3);
        return o + k * size + Grid8(rng, 0, static_cast<int>(std::floor(size - len)));
      };
      SPosition p;
      p.OriginX = origin(unitX, tx, tw, 1);
      p.OriginY = origin(unitY, ty, th, 1);
      if (Tile == ETileMode::None) {
        p.OriginX = Grid8(rng, -2, static_cast<int>(w));
        p.OriginY = Grid8(rng, -2, static_cast<int>(h));
      }
      p.X = p.OriginX + (ex - 1) / 2.0;
      p.Y = p.OriginY + (ey - 1) / 2.0;
      const bool tiled = Tile != ETileMode::None;
      const auto xs = AxisCells(p.OriginX, ex - 1, tiled, unitX, tx, tw);
      const auto ys = AxisCells(p.OriginY, ey - 1, tiled, unitY, ty, th);
      ASSERT_EQ(SampleValues<Out>(strategy, p),
                OracleFinish<Out>(src, kRgbaLayouts[kLayout], COutputProbeT<Out>::Reciprocal(Tile, ESampleMethod::Area),
                                  xs, ys))
          << "origin (" << p.OriginX << ", " << p.OriginY << "), extents " << ex << " x " << ey << ", tile " << tx
          << ", " << ty << ", " << tw << ", " << th;
    }
  }
}

// One whole position mapped into the tile on its own: floor-periodic, a
// mirrored copy by pixel index.
std::int64_t MapTap(std::int64_t v, bool tiled, bool mirrored, std::int64_t o, std::int64_t s) {
  if (!tiled) return v;
  const std::int64_t d = v - o;
  std::int64_t k = d / s;
  if (d % s != 0 && d < 0) --k;
  const std::int64_t r = d - k * s;
  return o + (mirrored && (k % 2 != 0) ? s - 1 - r : r);
}

// Compiled once for every tile mode: the strategy is held through its base.
template <class Out>
void CheckFilterOracle(ETileMode tile, std::uint32_t seed) {
  SCOPED_TRACE(::testing::Message() << "tile mode " << static_cast<int>(tile));
  constexpr int kLayout = 1;  // Bgra8
  using Src = std::tuple_element_t<kLayout, typename Out::Sources>;
  const std::int16_t* table = Weights();
  std::mt19937 rng(seed);
  constexpr std::int32_t kSteps[] = {256, 171, 64, 13, 1};
  for (int setupIndex = 0; setupIndex < 8; ++setupIndex) {
    const std::uint32_t w = 2 + rng() % 12, h = 2 + rng() % 12;
    SSamplerSource src(rng() % 2 ? "bgra8" : "rgba8 premul", w, h, rng() % 3, rng() % 2 == 0);
    FillSeeded(src, rng);
    const bool equal = rng() % 2 == 0;
    const int tx = equal ? 0 : -static_cast<int>(rng() % 3), ty = equal ? 0 : -static_cast<int>(rng() % 3);
    const int tw = equal ? static_cast<int>(w) : static_cast<int>(w) - tx + static_cast<int>(rng() % 3);
    const int th = equal ? static_cast<int>(h) : static_cast<int>(h) - ty + static_cast<int>(rng() % 3);
    for (int i = 0; i < 24; ++i) {
      SSetup s = WholeSetup(src, SRect(tx, ty, tw, th));
      s.ExtentX = 2 + static_cast<std::int32_t>(rng() % 30);
      s.ExtentY = 2 + static_cast<std::int32_t>(rng() % 30);
      const std::unique_ptr<Korv::CSamplerStrategy> strategy = MakeHeld<Out, Src, ESampleMethod::Filter>(tile, src, s);
      SPosition p;
      const int span = tile == ETileMode::None ? 0 : 20;
      p.OriginX = Grid8(rng, -span, static_cast<int>(w) - 1 + span) + (rng() % 4) / 256.0;
      p.OriginY = Grid8(rng, -span, static_cast<int>(h) - 1 + span);
      p.X = p.OriginX + 0.5;
      p.Y = p.OriginY + 0.5;
      p.RxInv = kSteps[rng() % 5];
      p.RyInv = kSteps[rng() % 5];
      // The taps: phase fx of floor(left) in 1/256, the carry, then every
      // (row, column) pair of the table's steps.
      const double fl = std::floor(p.OriginX), ft = std::floor(p.OriginY);
      std::int64_t footX = static_cast<std::int64_t>(fl), footY = static_cast<std::int64_t>(ft);
      std::int64_t fx = static_cast<std::int64_t>((p.OriginX - fl) * 256 + 0.5);
      std::int64_t fy = static_cast<std::int64_t>((p.OriginY - ft) * 256 + 0.5);
      if (fx == 256) ++footX, fx = 0;
      if (fy == 256) ++footY, fy = 0;
      const bool tiled = tile != ETileMode::None;
      const CRefSampler ref(src.Reference());
      SRgbaSums sums;
      std::int64_t j = 0;
      for (std::int64_t yHr = ((255 - fy) * p.RyInv) >> 8; yHr < 512; yHr += p.RyInv, ++j) {
        const std::int64_t r = MapTap(footY + j, tiled, Mirrors(tile, true), ty, th);
        std::int64_t k = 0;
        for (std::int64_t xHr = ((255 - fx) * p.RxInv) >> 8; xHr < 512; xHr += p.RxInv, ++k) {
          const std::int64_t c = MapTap(footX + k, tiled, Mirrors(tile, false), tx, tw);
          if (c < 0 || c >= w || r < 0 || r >= h) continue;
          RefAddRgba(sums, ref.Address(c, r), kRgbaLayouts[kLayout], (table[yHr] * table[xHr] + 8192) >> 14, true);
        }
      }
      std::uint8_t want[Out::ColorSize];
      RefFinishRgbaSums<typename Out::OutElement>(sums, kRgbaLayouts[kLayout],
                                                  COutputProbeT<Out>::Reciprocal(tile, ESampleMethod::Filter), want);
      ASSERT_EQ(SampleValues<Out>(*strategy, p), COutputProbeT<Out>::Values(want))
          << "origin (" << p.OriginX << ", " << p.OriginY << "), steps " << p.RxInv << ", " << p.RyInv << ", tile "
          << tx << ", " << ty << ", " << tw << ", " << th;
    }
  }
}

TYPED_TEST_P(RgbaSamplerStrategies, AreaMatchesTheOverlapIntegral) {
  using Out = TypeParam;
  CheckAreaOracle<Out, ETileMode::None>(71);
  CheckAreaOracle<Out, ETileMode::Tile>(72);
  CheckAreaOracle<Out, ETileMode::FlipX>(73);
  CheckAreaOracle<Out, ETileMode::FlipY>(74);
  CheckAreaOracle<Out, ETileMode::FlipXY>(75);
}

TYPED_TEST_P(RgbaSamplerStrategies, FilterMatchesTapByTapLoops) {
  using Out = TypeParam;
  CheckFilterOracle<Out>(ETileMode::None, 81);
  CheckFilterOracle<Out>(ETileMode::Tile, 82);
  CheckFilterOracle<Out>(ETileMode::FlipX, 83);
  CheckFilterOracle<Out>(ETileMode::FlipY, 84);
  CheckFilterOracle<Out>(ETileMode::FlipXY, 85);
}

// ---- The finish: division against the reciprocal ----

// A (sum, weight) pair whose colour mean truncates to different whole numbers
// by division and by the reciprocal; whole sums when `whole`.
bool FindSplitPair(bool whole, double& sum, double& weight) {
  for (int w = 2; w < 4000; ++w) {
    const double cw = whole ? 2.0 * w : w + 0.25;
    for (int k = 1; k < 256; ++k) {
      const double s = k * cw - cw * 0.5;  // mean exactly k by division
      const double n = s + cw * 0.5;
      if (std::trunc(n / cw) != std::trunc(n * (1.0 / cw))) {
        sum = s;
        weight = cw;
        return true;
      }
    }
  }
  return false;
}

template <class Out, ETileMode Tile, class TSum, std::size_t... I>
void CheckFinishOfEachLayout(double sum, double weight, std::index_sequence<I...>) {
  const auto one = [&](auto index) {
    constexpr std::size_t kIndex = decltype(index)::value;
    using Src = std::tuple_element_t<kIndex, typename Out::Sources>;
    typename Out::template Sums<Src, TSum> sums;
    // Every colour channel and the weights from the pair; alpha the total.
    for (TSum& c : sums.Color) c = static_cast<TSum>(sum);
    sums.ColorWeight = static_cast<TSum>(weight);
    sums.Alpha = static_cast<TSum>(sum);
    sums.Total = static_cast<TSum>(weight);
    std::uint8_t out[Out::ColorSize];
    Korv::FinishSample<Out, Tile>(sums, out);
    SRgbaSums ref;
    for (double& c : ref.Color) c = sum;
    ref.ColorWeight = weight;
    ref.Alpha = Src::kHasAlpha ? sum : (kRgbaLayouts[kIndex].Wide ? 65535.0 : 255.0) * weight;
    ref.Total = weight;
    std::uint8_t want[Out::ColorSize];
    RefFinishRgbaSums<typename Out::OutElement>(ref, kRgbaLayouts[kIndex], COutputProbeT<Out>::Reciprocal(Tile, ESampleMethod::Area), want);
    EXPECT_EQ(COutputProbeT<Out>::Values(out), COutputProbeT<Out>::Values(want))
        << "tile mode " << static_cast<int>(Tile) << ", layout " << kIndex;
  };
  (one(std::integral_constant<std::size_t, I>()), ...);
}

template <class Out, ETileMode Tile>
void CheckFinishOfTileMode(double areaSum, double areaWeight, double wholeSum, double wholeWeight) {
  CheckFinishOfEachLayout<Out, Tile, double>(areaSum, areaWeight, std::make_index_sequence<12>());
  CheckFinishOfEachLayout<Out, Tile, std::int64_t>(wholeSum, wholeWeight, std::make_index_sequence<12>());
}

TYPED_TEST_P(RgbaSamplerStrategies, DivisionAndReciprocalFinish) {
  using Out = TypeParam;
  double areaSum = 0, areaWeight = 0, wholeSum = 0, wholeWeight = 0;
  ASSERT_TRUE(FindSplitPair(false, areaSum, areaWeight));
  ASSERT_TRUE(FindSplitPair(true, wholeSum, wholeWeight));
  // The pair does split: the two forms truncate one apart.
  const double n = areaSum + areaWeight * 0.5;
  EXPECT_NE(std::trunc(n / areaWeight), std::trunc(n * (1.0 / areaWeight)));
  CheckFinishOfTileMode<Out, ETileMode::None>(areaSum, areaWeight, wholeSum, wholeWeight);
  CheckFinishOfTileMode<Out, ETileMode::Tile>(areaSum, areaWeight, wholeSum, wholeWeight);
  CheckFinishOfTileMode<Out, ETileMode::FlipX>(areaSum, areaWeight, wholeSum, wholeWeight);
  CheckFinishOfTileMode<Out, ETileMode::FlipY>(areaSum, areaWeight, wholeSum, wholeWeight);
  CheckFinishOfTileMode<Out, ETileMode::FlipXY>(areaSum, areaWeight, wholeSum, wholeWeight);
}

TYPED_TEST_P(RgbaSamplerStrategies, FilterSpansGiveTheirSamples) {
  using Out = TypeParam;
  static_assert(std::tuple_size_v<typename Out::Sources> == std::size(kRgbaLayouts));
  CheckSpansInEveryTileMode<Out>(25, []<std::size_t I>(std::mt19937& rng) { return RgbaFormatFor(kRgbaLayouts[I], rng); });
}

TYPED_TEST_P(RgbaSamplerStrategies, ReducingFilterSpansGiveTheirSamples) {
  using Out = TypeParam;
  CheckReducingSpansInEveryTileMode<Out>(25, []<std::size_t I>(std::mt19937& rng) {
    return RgbaFormatFor(kRgbaLayouts[I], rng);
  });
}

// Spans whose samples repeat every tile or two (CheckRepeatingSpansInTiledModes).
TYPED_TEST_P(RgbaSamplerStrategies, RepeatingFilterSpansGiveTheirSamples) {
  CheckRepeatingSpansInTiledModes<TypeParam>();
}

REGISTER_TYPED_TEST_SUITE_P(RgbaSamplerStrategies, NoneMatchesReference, TileMatchesReference, FlipXMatchesReference,
                            FlipYMatchesReference, FlipXYMatchesReference, AreaMatchesTheOverlapIntegral,
                            FilterMatchesTapByTapLoops, DivisionAndReciprocalFinish, FilterSpansGiveTheirSamples,
                            ReducingFilterSpansGiveTheirSamples, RepeatingFilterSpansGiveTheirSamples);

}  // namespace
}  // namespace KorvTest
