// Whole fills through a factory-made Bgra32 raster context (DrawPath, the
// anti-aliased rasterizer, the path built once) against AGG alone on its own
// 2000 x 2000 target, in the same run:
//   Fill/*: the polygon sets A and B under both rules, solid (200, 30, 60, 255);
//   Gradient/*: a path covering every pixel with linear Pad, linear Reflect and
//   radial Pad gradients of three stops, tables rebuilt per fill on both sides.
// Before timing the run checks that both sides agree (fills: total coverage
// within 1%; gradients: no byte more than 1 apart) and exits non-zero if not.
// Run: raster_fill_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <agg_conv_curve.h>
#include <agg_gradient_lut.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_span_gradient.h>
#include <agg_span_interpolator_linear.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CRasterPaintLinear.h"
#include "CRasterPaintRadial.h"
#include "IAGGPath.h"
#include "IRasterizer.h"
#include "CInterleavedArguments.h"
#include "CRatioReporter.h"
#include "RasterBenchSets.h"

using namespace Korv;

namespace {

// Runs the same fills through two wrappers, each with its own pixel buffer, and compares their
// speed. A wrapper takes a path and a paint or colour and blends the result into its buffer, which
// the checks then read byte by byte. Checks use new, zeroed wrappers; a benchmark keeps one
// wrapper for all its iterations and does not clear it in between. main runs every check first and
// stops if one fails, then runs the benchmarks and prints ratios from a shared map of rates keyed
// by benchmark name.
constexpr int kSize = KorvBench::kSetTargetSize;
constexpr double kPixels = static_cast<double>(kSize) * kSize;

// Byte order B, G, R, A, as in SAgg's pixfmt_bgra32, so the checks can compare the two buffers
// index by index.
SPixelFormat Bgra() {
  SPixelFormat f;
  f.ChannelCount = 4;
  f.BytesPerChannel = 1;
  f.DataType = EChannelType::UInt8;
  f.AlphaMode = EAlphaMode::Straight;
  f.AlphaIndex = 3;
  f.ColorModel = EColorModel::BGR;
  return f;
}

// Describes the colour arrays given to the paints, where {200, 30, 60, 255} is red, green, blue,
// alpha; the target stays in Bgra order.
SPixelFormat Rgba() {
  SPixelFormat f = Bgra();
  f.ColorModel = EColorModel::RGB;
  return f;
}

enum class EGradient { LinearPad, LinearReflect, RadialPad };

// Our side: a context over its own target, one raster path, one paint.
struct SOurs {
  // The factory comes first because it makes the other objects. pixels is already allocated, since
  // members are initialised before the constructor body runs.
  SOurs() {
    CreateRasterizer(&factory);
    const SPixelFormat f = Bgra();
    factory->CreateRasterContext(&f, &context);
    factory->CreateRasterImage(&f, &image);
    const SBitmapSize size{kSize, kSize};
    image->SetBuffer(pixels.data(), pixels.size(), &size, kSize * 4, &f);
    context->SetTarget(image);
    factory->CreateScanlineRasterizer(EScanlineRasterizerKind::AntiAliased, &scanline);
    context->SetScanlineRasterizer(scanline);
    factory->CreateRasterPath(&path);
  }
  // Runs before the members are destroyed, so the image is released while pixels still exists.
  // paint is null if neither SetSolid nor SetGradient was called.
  ~SOurs() {
    if (paint != nullptr) paint->Release();
    path->Release();
    scanline->Release();
    context->Release();
    image->Release();
    factory->Release();
  }
  // Copies source over the storage inside the raster path, leaving source unchanged.
  // QueryInterface adds a reference, which the last line gives back.
  void SetPath(const agg::path_storage& source) {
    void* inner = nullptr;
    path->QueryInterface(IID_IAGGPath, &inner);
    agg::path_storage* storage = nullptr;
    static_cast<IAGGPath*>(inner)->GetPathStorage(&storage);
    *storage = source;
    static_cast<IAGGPath*>(inner)->Release();
  }
  void SetSolid() {
    IRasterPaintSolid* solid = nullptr;
    factory->CreateSolidPaint(&solid);
    const std::uint8_t colour[] = {200, 30, 60, 255};
    const SPixelFormat f = Rgba();
    solid->SetColor(colour, 4, &f);
    Use(solid);
  }
  void SetGradient(EGradient kind) {
    const SPixelFormat f = Rgba();
    const std::uint8_t red[] = {255, 0, 0, 255};
    const std::uint8_t green[] = {0, 255, 0, 200};
    const std::uint8_t blue[] = {0, 0, 255, 255};
    IRasterPaintGradient* stops = nullptr;
    if (kind == EGradient::RadialPad) {
      IRasterPaintRadial* radial = nullptr;
      factory->CreateRadialGradientPaint(&radial);
      const SPoint centre(1000, 1000), origin(1150, 900);
      radial->SetEllipse(&centre, &origin, 700, 490);
      // The cast adds no reference: stops is a second view of the paint that Use takes over, so it
      // must not be released separately.
      stops = dynamic_cast<CRasterPaintRadial*>(radial);
      Use(radial);
    } else {
      IRasterPaintLinear* linear = nullptr;
      factory->CreateLinearGradientPaint(&linear);
      const SPoint start(100, 200);
      // The Pad vector is (1400, 700), about 1565 long; the Reflect one is (300, 150), about 335
      // long, so the gradient turns back several times across the target. FillGradient repeats
      // these numbers as dx and dy, so change both together.
      const SPoint end = kind == EGradient::LinearPad ? SPoint(1500, 900) : SPoint(400, 350);
      linear->SetPoints(&start, &end);
      stops = dynamic_cast<CRasterPaintLinear*>(linear);
      Use(linear);
    }
    // The stops go onto a paint already given to the context, so Fill depends on the context
    // seeing changes made after SetPaint.
    stops->AddStop(0, red, 4, &f);
    stops->AddStop(0.5, green, 4, &f);
    stops->AddStop(1, blue, 4, &f);
    stops->SetSpreadMethod(kind == EGradient::LinearReflect ? EGradientSpreadMethod::Reflect
                                                           : EGradientSpreadMethod::Pad);
  }
  // Takes over the caller's reference to p and drops the one on the previous paint; the destructor
  // releases the last.
  void Use(IRasterPaint* p) {
    if (paint != nullptr) paint->Release();
    paint = p;
    context->SetPaint(paint, EDrawPathMode::Fill);
  }
  // Rule 0 is non-zero and any other value even-odd, the same mapping as SAgg::Add. Callers
  // compare the result with S_OK, so another success code would count as failure.
  HRESULT Fill(unsigned rule) {
    context->SetFillRule(rule == 0 ? EFillRule::NonZero : EFillRule::EvenOdd);
    return context->DrawPath(path, EDrawPathMode::Fill);
  }

  // Starts with zero alpha, so after one fill with an opaque colour a pixel's alpha byte is its
  // coverage, which FillsAgree relies on.
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(static_cast<std::size_t>(kSize) * kSize * 4, 0);
  IRasterizer* factory = nullptr;
  IRasterContext* context = nullptr;
  IRasterImage* image = nullptr;
  IScanlineRasterizer* scanline = nullptr;
  IRasterPath* path = nullptr;
  IRasterPaint* paint = nullptr;
};

// AGG's side on its own target.
struct SAgg {
  using PixFmt = agg::pixfmt_bgra32;
  using Lut = agg::gradient_lut<agg::color_interpolator<agg::rgba8>, 10000>;
  using Interpolator = agg::span_interpolator_linear<>;
  // Members are built in declaration order, so pixels, rbuf, pf and ren must stay in that
  // sequence: each refers to the one before.
  SAgg() : rbuf(pixels.data(), kSize, kSize, kSize * 4), pf(rbuf), ren(pf) { ras.clip_box(0, 0, kSize, kSize); }

  void Add(const agg::path_storage& source, unsigned rule) {
    // Without the reset each iteration would add its outline to the previous one.
    ras.reset();
    ras.filling_rule(rule == 0 ? agg::fill_non_zero : agg::fill_even_odd);
    // AGG reads vertices by moving a cursor inside the path, which a const source does not allow,
    // hence the copy. add_path reads the whole curve at once, so both locals may go when Add
    // returns.
    agg::path_storage copy = source;
    agg::conv_curve<agg::path_storage> curve(copy);
    ras.add_path(curve);
  }
  void FillSolid(const agg::path_storage& source, unsigned rule) {
    Add(source, rule);
    agg::render_scanlines_aa_solid(ras, sl, ren, agg::rgba8(200, 30, 60, 255));
  }
  void FillGradient(const agg::path_storage& source, EGradient kind) {
    Add(source, 0);
    // The stop list lives across fills, so it is emptied before the three stops are added again.
    lut.remove_all();
    lut.add_color(0, agg::rgba8(255, 0, 0, 255));
    lut.add_color(0.5, agg::rgba8(0, 255, 0, 200));
    lut.add_color(1, agg::rgba8(0, 0, 255, 255));
    lut.build_lut();
    agg::trans_affine m;
    double d2 = 0;
    if (kind == EGradient::RadialPad) {
      d2 = 700;
      // Maps gradient space to the target: a circle of radius 700 is squeezed by 490 / 700 = 0.7
      // in y, then moved to the centre. Scaling after the move would shift the centre too.
      m *= agg::trans_affine_scaling(1, 490.0 / 700.0);
      m *= agg::trans_affine_translation(1000, 1000);
    } else {
      const double dx = kind == EGradient::LinearPad ? 1400 : 300;
      const double dy = kind == EGradient::LinearPad ? 700 : 150;
      d2 = std::sqrt(dx * dx + dy * dy);
      m *= agg::trans_affine_rotation(std::atan2(dy, dx));
      m *= agg::trans_affine_translation(100, 200);
    }
    // The interpolator goes from pixels to gradient space, hence the inverse. For LinearPad the
    // end point (1500, 900) then lands on the x axis at about 1565, which is d2.
    m.invert();
    Interpolator interpolator(m);
    if (kind == EGradient::LinearPad) {
      // Pad needs no adaptor: span_gradient clamps distances outside 0 to d2 to the end entries.
      // The corner (2000, 2000) lies about 2504 along the axis, past 1565, and gets the last
      // colour.
      agg::gradient_x g;
      Sweep(interpolator, g, d2);
    } else if (kind == EGradient::LinearReflect) {
      agg::gradient_x g;
      agg::gradient_reflect_adaptor<agg::gradient_x> reflect(g);
      Sweep(interpolator, reflect, d2);
    } else {
      // The focus is relative to the centre, in circle space. The origin (1150, 900) is 150 right
      // and 100 up; undoing the squeeze turns -100 into about -142.9.
      agg::gradient_radial_focus g(700, 150, (900.0 - 1000.0) / 490.0 * 700.0);
      Sweep(interpolator, g, d2);
    }
  }
  template <class F>
  void Sweep(Interpolator& interpolator, F& function, double d2) {
    // sg keeps pointers to the interpolator, function and table, so they must outlive the
    // rendering below. A distance of half d2 picks an entry near 5000 of 10000, the green stop.
    agg::span_gradient<agg::rgba8, Interpolator, F, Lut> sg(interpolator, function, lut, 0, d2);
    agg::render_scanlines_aa(ras, sl, ren, alloc, sg);
  }

  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(static_cast<std::size_t>(kSize) * kSize * 4, 0);
  agg::rendering_buffer rbuf;
  PixFmt pf;
  agg::renderer_base<PixFmt> ren;
  agg::rasterizer_scanline_aa<> ras;
  agg::scanline_u8 sl;
  agg::span_allocator<agg::rgba8> alloc;
  Lut lut;
};

// The edges lie 8 pixels outside the target, so no pixel is partly covered and GradientsAgree
// compares gradient colours without edge coverage.
agg::path_storage& Cover() {
  static agg::path_storage path = [] {
    agg::path_storage p;
    p.move_to(-8, -8);
    p.line_to(2008, -8);
    p.line_to(2008, 2008);
    p.line_to(-8, 2008);
    p.close_polygon();
    return p;
  }();
  return path;
}

bool FillsAgree(char set, unsigned rule) {
  SOurs ours;
  SAgg agg;
  ours.SetPath(KorvBench::SetPath(set));
  ours.SetSolid();
  if (ours.Fill(rule) != S_OK) return false;
  agg.FillSolid(KorvBench::SetPath(set), rule);
  double a = 0, b = 0;
  for (std::size_t i = 3; i < ours.pixels.size(); i += 4) {
    a += ours.pixels[i];
    b += agg.pixels[i];
  }
  // If AGG drew nothing, b is 0 and the ratio is infinite or not a number; either fails the range
  // test below.
  const double ratio = a / b;
  std::printf("fill set %c rule %u: coverage ours/AGG %.5f\n", set, rule, ratio);
  return ratio > 0.99 && ratio < 1.01;
}

const char* Name(EGradient kind) {
  return kind == EGradient::LinearPad ? "LinearPad" : kind == EGradient::LinearReflect ? "LinearReflect" : "RadialPad";
}

bool GradientsAgree(EGradient kind) {
  SOurs ours;
  SAgg agg;
  ours.SetPath(Cover());
  ours.SetGradient(kind);
  if (ours.Fill(0) != S_OK) return false;
  agg.FillGradient(Cover(), kind);
  std::size_t off = 0;
  for (std::size_t i = 0; i < ours.pixels.size(); ++i) {
    // The difference is taken as int so it can be negative: 128 against 129 passes, 128 against
    // 130 counts. Alpha bytes are compared too.
    if (std::abs(static_cast<int>(ours.pixels[i]) - agg.pixels[i]) > 1) ++off;
  }
  std::printf("gradient %s: bytes more than 1 apart: %zu\n", Name(kind), off);
  return off == 0;
}

void SetRate(benchmark::State& state) {
  // Counts the whole target, 4 megapixels, per iteration, whatever area the shape covers: 10 ms an
  // iteration gives 400 MP/s. The key must match the one main gives the reporter.
  state.counters["MP/s"] = benchmark::Counter(kPixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void FillOurs(benchmark::State& state, char set, unsigned rule) {
  SOurs ours;
  ours.SetPath(KorvBench::SetPath(set));
  ours.SetSolid();
  for (auto _ : state) {
    if (ours.Fill(rule) != S_OK) state.SkipWithError("DrawPath failed");
  }
  SetRate(state);
}

void FillAgg(benchmark::State& state, char set, unsigned rule) {
  SAgg agg;
  // FillsAgree has already filled the path cache when this runs, so building the polygons is not
  // timed.
  for (auto _ : state) agg.FillSolid(KorvBench::SetPath(set), rule);
  SetRate(state);
}

void GradientOurs(benchmark::State& state, EGradient kind) {
  SOurs ours;
  ours.SetPath(Cover());
  ours.SetGradient(kind);
  for (auto _ : state) {
    if (ours.Fill(0) != S_OK) state.SkipWithError("DrawPath failed");
  }
  SetRate(state);
}

void GradientAgg(benchmark::State& state, EGradient kind) {
  SAgg agg;
  for (auto _ : state) agg.FillGradient(Cover(), kind);
  SetRate(state);
}

std::map<std::string, double> g_rates;


}  // namespace

// The last argument is the rule, 0u or 1u. Each name must match the kind, side and row that main
// joins for its table, or the row is left out there.
BENCHMARK_CAPTURE(FillOurs, A_NonZero, 'A', 0u)->Name("Fill/Ours/A_NonZero")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FillAgg, A_NonZero, 'A', 0u)->Name("Fill/AGG/A_NonZero")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FillOurs, A_EvenOdd, 'A', 1u)->Name("Fill/Ours/A_EvenOdd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FillAgg, A_EvenOdd, 'A', 1u)->Name("Fill/AGG/A_EvenOdd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FillOurs, B_NonZero, 'B', 0u)->Name("Fill/Ours/B_NonZero")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FillAgg, B_NonZero, 'B', 0u)->Name("Fill/AGG/B_NonZero")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FillOurs, B_EvenOdd, 'B', 1u)->Name("Fill/Ours/B_EvenOdd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FillAgg, B_EvenOdd, 'B', 1u)->Name("Fill/AGG/B_EvenOdd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GradientOurs, LinearPad, EGradient::LinearPad)->Name("Gradient/Ours/LinearPad")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GradientAgg, LinearPad, EGradient::LinearPad)->Name("Gradient/AGG/LinearPad")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GradientOurs, LinearReflect, EGradient::LinearReflect)->Name("Gradient/Ours/LinearReflect")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GradientAgg, LinearReflect, EGradient::LinearReflect)->Name("Gradient/AGG/LinearReflect")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GradientOurs, RadialPad, EGradient::RadialPad)->Name("Gradient/Ours/RadialPad")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GradientAgg, RadialPad, EGradient::RadialPad)->Name("Gradient/AGG/RadialPad")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Built before Initialize, which removes the flags it recognises from argc and argv.
  const CInterleavedArguments arguments(argc, argv);
  benchmark::Initialize(&argc, argv);
  bool agree = true;
  for (char set : {'A', 'B'}) {
    // The check stands left of && so that it still runs and prints its line after an earlier one
    // has failed.
    for (unsigned rule : {0u, 1u}) agree = FillsAgree(set, rule) && agree;
  }
  for (EGradient kind : {EGradient::LinearPad, EGradient::LinearReflect, EGradient::RadialPad}) {
    agree = GradientsAgree(kind) && agree;
  }
  if (!agree) {
    std::fprintf(stderr, "results differ from AGG's beyond the bounds\n");
    return 1;
  }
  CRatioReporter reporter("MP/s", g_rates);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nMP/s, ours / AGG (0.9 or more meets the target):\n");
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"Fill", "A_NonZero"},          {"Fill", "A_EvenOdd"},         {"Fill", "B_NonZero"}, {"Fill", "B_EvenOdd"},
      {"Gradient", "LinearPad"}, {"Gradient", "LinearReflect"}, {"Gradient", "RadialPad"}};
  for (const auto& [kind, row] : rows) {
    const std::string ours = std::string(kind) + "/Ours/" + row;
    const std::string agg = std::string(kind) + "/AGG/" + row;
    // A benchmark filter can leave either side out. count is asked first because operator[] would
    // insert a missing name with rate 0.
    if (g_rates.count(ours) != 0 && g_rates.count(agg) != 0 && g_rates[agg] > 0) {
      std::printf("  %-9s %-14s ours %8.1f  AGG %8.1f  ratio %6.3f\n", kind, row, g_rates[ours], g_rates[agg],
                  g_rates[ours] / g_rates[agg]);
    }
  }
  benchmark::Shutdown();
  return 0;
}
