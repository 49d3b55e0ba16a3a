// Whole anti-aliased fills, coverage and span generation together, of our
// rasterizer against AGG's rasterizer_scanline_aa into the same BGRA target.
//   A, the page set: 5000 self-intersecting random 20-gons in 32 x 32 boxes.
//   B: 50 random 20-gons with vertices anywhere in the target.
// Each set is one path, filled under the non-zero and the even-odd rule.
//   G, glyph-sized shapes: 2000 rings of quadratic curves (an outer contour
//   and an inner one the other way round, 4 to 12 pixels across, placed at
//   random subpixel positions), each its own fill, as a page's text fills
//   every glyph; non-zero only.
//   T, a page of text: the 26,000-odd glyph placements of a page like
//   render_bench's "text" document (DejaVu Sans at 7.5 to 13.5 pixels), each
//   its own fill, one iteration a page; non-zero only. Left out when the font
//   is missing.
// Coverage/* rows sweep into a renderer that only sums covers.
// Run: scanline_aa_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <agg_conv_curve.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CScanlineRasterizer.h"
#include "CoverageOracle.h"
#include "CInterleavedArguments.h"
#include "CRatioReporter.h"
#include "RasterBenchSets.h"
#include "TextPageGlyphs.h"

namespace {

constexpr int kSize = KorvBench::kSetTargetSize;

// Our rasterizer as agg::render_scanlines takes a rasterizer.
class COurs {
 public:
  explicit COurs(Korv::CScanlineRasterizerAA& r) : m_r(r) {}
  bool rewind_scanlines() { return m_r.RewindScanlines(); }
  int min_x() { return m_r.MinX(); }
  int max_x() { return m_r.MaxX(); }
  bool sweep_scanline(agg::scanline32_u8& sl) { return m_r.SweepScanline(&sl); }

 private:
  Korv::CScanlineRasterizerAA& m_r;
};

const std::vector<KorvTest::Polygon>& Polygons(char set) {
  static std::map<char, std::vector<KorvTest::Polygon>> sets;
  auto it = sets.find(set);
  if (it == sets.end()) it = sets.emplace(set, KorvBench::MakeSetPolygons(set)).first;
  return it->second;
}

agg::path_storage& Set(char set) {
  static std::map<char, agg::path_storage> sets;
  auto it = sets.find(set);
  if (it == sets.end()) it = sets.emplace(set, KorvTest::MakePath(Polygons(set))).first;
  return it->second;
}

// Whether the exact 16 x 16 sampler puts our coverage of pixel (px, py) within
// 32 per edge meeting it and 16 per vertex in it.
bool SamplerSidesWithOurs(char set, unsigned rule, int px, int py, int ours) {
  std::vector<KorvTest::Polygon> near;
  for (const KorvTest::Polygon& polygon : Polygons(set)) {
    double minX = 1e300, maxY = -1e300, minY = 1e300;
    for (const KorvTest::SPointD& v : polygon) {
      minX = std::min(minX, v.x);
      minY = std::min(minY, v.y);
      maxY = std::max(maxY, v.y);
    }
    // Contours right of the pixel or wholly above or below it add nothing.
    if (minX <= px + 1 && minY <= py + 1 && maxY >= py) near.push_back(polygon);
  }
  const auto contours = KorvTest::Contours16(near);
  const int exact = KorvTest::OracleCoverage(contours, px, py, rule);
  std::printf("  pixel (%d, %d): exact sampler %d\n", px, py, exact);
  return std::abs(ours - exact) <= KorvTest::Tolerance(contours, px, py, 32);
}

// Sums the covers it is given; keeps a coverage array when asked.
struct CCoverSum {
  std::uint64_t sum = 0;
  std::vector<std::uint8_t>* grid = nullptr;
  void prepare() {}
  template <class TScanline>
  void render(const TScanline& sl) {
    auto span = sl.begin();
    for (unsigned n = sl.num_spans(); n > 0; --n, ++span) {
      const int len = span->len < 0 ? -span->len : span->len;
      for (int i = 0; i < len; ++i) {
        const unsigned cover = span->len < 0 ? span->covers[0] : span->covers[i];
        sum += cover;
        const int x = span->x + i;
        if (grid != nullptr && x >= 0 && x < kSize && sl.y() >= 0 && sl.y() < kSize) {
          (*grid)[static_cast<std::size_t>(sl.y()) * kSize + x] = static_cast<std::uint8_t>(cover);
        }
      }
    }
  }
};

struct STarget {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(static_cast<std::size_t>(kSize) * kSize * 4, 255);
  agg::rendering_buffer buffer{pixels.data(), kSize, kSize, kSize * 4};
  agg::pixfmt_bgra32 format{buffer};
  agg::renderer_base<agg::pixfmt_bgra32> base{format};
  agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_bgra32>> solid{base};
  STarget() { solid.color(agg::rgba8(200, 30, 60, 255)); }
};

template <class TRenderer>
bool FillOurs(Korv::CScanlineRasterizerAA& r, agg::path_storage& path, unsigned rule, TRenderer& renderer) {
  agg::conv_curve<agg::path_storage> curve(path);
  r.Reset();
  if (r.AddPath(&curve) != S_OK) return false;
  r.SetFillingRule(rule);
  agg::scanline32_u8 sl;
  COurs ours(r);
  agg::render_scanlines(ours, sl, renderer);
  return true;
}

template <class TRenderer>
void FillAgg(agg::rasterizer_scanline_aa<>& r, agg::path_storage& path, unsigned rule, TRenderer& renderer) {
  agg::conv_curve<agg::path_storage> curve(path);
  r.reset();
  r.filling_rule(rule == 0 ? agg::fill_non_zero : agg::fill_even_odd);
  r.add_path(curve);
  agg::scanline_u8 sl;
  agg::render_scanlines(r, sl, renderer);
}

Korv::CScanlineRasterizerAA& Ours() {
  static Korv::CScanlineRasterizerAA* r = [] {
    auto* made = new Korv::CScanlineRasterizerAA();
    const Korv::SRect box(0, 0, kSize, kSize);
    made->SetClipBox(&box);
    return made;
  }();
  return *r;
}

agg::rasterizer_scanline_aa<>& Agg() {
  static agg::rasterizer_scanline_aa<>* r = [] {
    auto* made = new agg::rasterizer_scanline_aa<>();
    made->clip_box(0, 0, kSize, kSize);
    return made;
  }();
  return *r;
}

// Sweeps both into coverage arrays and compares them: sums within 1 %, and no
// pixel 0 in one and 255 in the other unless the exact sampler sides with ours
// (AGG adds signed areas: opposite windings in one pixel can cancel).
bool Agree(char set, unsigned rule) {
  std::vector<std::uint8_t> ours(static_cast<std::size_t>(kSize) * kSize, 0);
  std::vector<std::uint8_t> agg(ours.size(), 0);
  CCoverSum a;
  a.grid = &ours;
  CCoverSum b;
  b.grid = &agg;
  if (!FillOurs(Ours(), Set(set), rule, a)) {
    std::fprintf(stderr, "set %c rule %u: AddPath failed\n", set, rule);
    return false;
  }
  FillAgg(Agg(), Set(set), rule, b);
  std::size_t opposite = 0;
  std::size_t unexplained = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    if ((ours[i] == 0 && agg[i] == 255) || (ours[i] == 255 && agg[i] == 0)) {
      ++opposite;
      const int px = static_cast<int>(i % kSize);
      const int py = static_cast<int>(i / kSize);
      std::printf("  pixel (%d, %d): ours %u, AGG %u\n", px, py, ours[i], agg[i]);
      if (!SamplerSidesWithOurs(set, rule, px, py, ours[i])) ++unexplained;
    }
  }
  const double ratio = static_cast<double>(a.sum) / static_cast<double>(b.sum);
  std::printf("set %c rule %u: coverage ours/AGG %.5f, opposite pixels %zu (%zu not explained)\n", set, rule, ratio,
              opposite, unexplained);
  return unexplained == 0 && ratio > 0.99 && ratio < 1.01;
}

void FillOursRow(benchmark::State& state, char set, unsigned rule) {
  STarget target;
  for (auto _ : state) {
    if (!FillOurs(Ours(), Set(set), rule, target.solid)) state.SkipWithError("AddPath failed");
  }
  benchmark::DoNotOptimize(target.pixels.data());
  state.counters["fills/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void FillAggRow(benchmark::State& state, char set, unsigned rule) {
  STarget target;
  for (auto _ : state) FillAgg(Agg(), Set(set), rule, target.solid);
  benchmark::DoNotOptimize(target.pixels.data());
  state.counters["fills/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void CoverageOursRow(benchmark::State& state, char set, unsigned rule) {
  CCoverSum sum;
  for (auto _ : state) {
    if (!FillOurs(Ours(), Set(set), rule, sum)) state.SkipWithError("AddPath failed");
  }
  benchmark::DoNotOptimize(sum.sum);
  state.counters["fills/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void CoverageAggRow(benchmark::State& state, char set, unsigned rule) {
  CCoverSum sum;
  for (auto _ : state) FillAgg(Agg(), Set(set), rule, sum);
  benchmark::DoNotOptimize(sum.sum);
  state.counters["fills/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

// One ring of quadratic curves: k arcs around (cx, cy) at radius r, each
// arc's control point pushed out (or in) at random, like a glyph's curved
// strokes.
void AddRing(agg::path_storage& path, std::mt19937_64& random, double cx, double cy, double r, bool reversed) {
  std::uniform_real_distribution<double> bulge(0.9, 1.25);
  constexpr int kArcs = 8;
  constexpr double kTurn = 6.283185307179586 / kArcs;
  const double sign = reversed ? -1.0 : 1.0;
  path.move_to(cx + r, cy);
  for (int k = 0; k < kArcs; ++k) {
    const double mid = sign * (k + 0.5) * kTurn;
    const double end = sign * (k + 1) * kTurn;
    const double c = r * bulge(random) / std::cos(kTurn / 2);
    path.curve3(cx + c * std::cos(mid), cy + c * std::sin(mid), cx + r * std::cos(end), cy + r * std::sin(end));
  }
  path.close_polygon();
}

std::vector<agg::path_storage>& Glyphs() {
  static std::vector<agg::path_storage> glyphs = [] {
    std::mt19937_64 random(20261221);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<agg::path_storage> made(2000);
    for (agg::path_storage& path : made) {
      const double outer = 2.0 + 4.0 * unit(random);
      const double cx = 8 + unit(random) * (kSize - 16);
      const double cy = 8 + unit(random) * (kSize - 16);
      AddRing(path, random, cx, cy, outer, false);
      const double inner = outer * (0.35 + 0.3 * unit(random));
      AddRing(path, random, cx + 0.3 * unit(random), cy + 0.3 * unit(random), inner, true);
    }
    return made;
  }();
  return glyphs;
}

std::vector<agg::path_storage>& TextPage() {
  static std::vector<agg::path_storage> page = KorvBench::MakeTextPageGlyphs(KORV_BENCH_DEJAVU_SANS_FILE);
  return page;
}

// A set of fills, each path its own: the glyph set or the text page.
using FillSet = std::vector<agg::path_storage>& (*)();

void EachFillOursRow(benchmark::State& state, FillSet set) {
  STarget target;
  for (auto _ : state) {
    for (agg::path_storage& glyph : set()) {
      if (!FillOurs(Ours(), glyph, 0u, target.solid)) state.SkipWithError("AddPath failed");
    }
  }
  benchmark::DoNotOptimize(target.pixels.data());
  state.counters["fills/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void EachFillAggRow(benchmark::State& state, FillSet set) {
  STarget target;
  for (auto _ : state) {
    for (agg::path_storage& glyph : set()) FillAgg(Agg(), glyph, 0u, target.solid);
  }
  benchmark::DoNotOptimize(target.pixels.data());
  state.counters["fills/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

// Whether a set's coverage, summed, is AGG's within 1 %.
bool EachFillAgrees(char name, FillSet set) {
  CCoverSum a;
  CCoverSum b;
  for (agg::path_storage& glyph : set()) {
    if (!FillOurs(Ours(), glyph, 0u, a)) return false;
    FillAgg(Agg(), glyph, 0u, b);
  }
  const double ratio = static_cast<double>(a.sum) / static_cast<double>(b.sum);
  std::printf("set %c rule 0: %zu fills, coverage ours/AGG %.5f\n", name, set().size(), ratio);
  return ratio > 0.99 && ratio < 1.01;
}

std::map<std::string, double> g_rates;


}  // namespace

BENCHMARK_CAPTURE(FillOursRow, A_NonZero, 'A', 0u)->Name("Fill/Ours/A_NonZero")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FillAggRow, A_NonZero, 'A', 0u)->Name("Fill/AGG/A_NonZero")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FillOursRow, A_EvenOdd, 'A', 1u)->Name("Fill/Ours/A_EvenOdd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FillAggRow, A_EvenOdd, 'A', 1u)->Name("Fill/AGG/A_EvenOdd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FillOursRow, B_NonZero, 'B', 0u)->Name("Fill/Ours/B_NonZero")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FillAggRow, B_NonZero, 'B', 0u)->Name("Fill/AGG/B_NonZero")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FillOursRow, B_EvenOdd, 'B', 1u)->Name("Fill/Ours/B_EvenOdd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FillAggRow, B_EvenOdd, 'B', 1u)->Name("Fill/AGG/B_EvenOdd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CoverageOursRow, A_NonZero, 'A', 0u)->Name("Coverage/Ours/A_NonZero")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CoverageAggRow, A_NonZero, 'A', 0u)->Name("Coverage/AGG/A_NonZero")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CoverageOursRow, A_EvenOdd, 'A', 1u)->Name("Coverage/Ours/A_EvenOdd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CoverageAggRow, A_EvenOdd, 'A', 1u)->Name("Coverage/AGG/A_EvenOdd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CoverageOursRow, B_NonZero, 'B', 0u)->Name("Coverage/Ours/B_NonZero")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CoverageAggRow, B_NonZero, 'B', 0u)->Name("Coverage/AGG/B_NonZero")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CoverageOursRow, B_EvenOdd, 'B', 1u)->Name("Coverage/Ours/B_EvenOdd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CoverageAggRow, B_EvenOdd, 'B', 1u)->Name("Coverage/AGG/B_EvenOdd")->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(EachFillOursRow, G_NonZero, &Glyphs)->Name("Fill/Ours/G_NonZero")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EachFillAggRow, G_NonZero, &Glyphs)->Name("Fill/AGG/G_NonZero")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  const CInterleavedArguments arguments(argc, argv);
  benchmark::Initialize(&argc, argv);
  bool agree = true;
  for (char set : {'A', 'B'}) {
    for (unsigned rule : {0u, 1u}) agree = Agree(set, rule) && agree;
  }
  agree = EachFillAgrees('G', &Glyphs) && agree;
  if (TextPage().empty()) {
    std::printf("no font at %s: the T rows are left out\n", KORV_BENCH_DEJAVU_SANS_FILE);
  } else {
    agree = EachFillAgrees('T', &TextPage) && agree;
    benchmark::RegisterBenchmark("Fill/Ours/T_NonZero", EachFillOursRow, &TextPage)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Fill/AGG/T_NonZero", EachFillAggRow, &TextPage)->Unit(benchmark::kMillisecond);
  }
  if (!agree) {
    std::fprintf(stderr, "coverage differs from AGG's beyond the bounds\n");
    return 1;
  }
  CRatioReporter reporter("fills/s", g_rates);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nFills per second, ours / AGG (0.9 or more meets the target):\n");
  for (const char* kind : {"Fill", "Coverage"}) {
    for (const char* row : {"A_NonZero", "A_EvenOdd", "B_NonZero", "B_EvenOdd", "G_NonZero", "T_NonZero"}) {
      const std::string ours = std::string(kind) + "/Ours/" + row;
      const std::string agg = std::string(kind) + "/AGG/" + row;
      if (g_rates.count(ours) != 0 && g_rates.count(agg) != 0 && g_rates[agg] > 0) {
        std::printf("  %-9s %-10s %6.3f\n", kind, row, g_rates[ours] / g_rates[agg]);
      }
    }
  }
  if (g_rates.count("Fill/Ours/T_NonZero") != 0 && g_rates.count("Fill/AGG/T_NonZero") != 0) {
    std::printf("\nSeconds for the text page's %zu fills: ours %.4f, AGG %.4f\n", TextPage().size(),
                1 / g_rates["Fill/Ours/T_NonZero"], 1 / g_rates["Fill/AGG/T_NonZero"]);
  }
  benchmark::Shutdown();
  return 0;
}
