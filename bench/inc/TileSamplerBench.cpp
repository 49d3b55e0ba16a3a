// Image-brush sampling speed: the gray 8-bit render loop against AGG's
// bilinear gray span generator over the same source and transform, per tile
// mode, in the same run. A 512 x 512 gray source is painted rotated by 30
// degrees and scaled by 3.5 about the centre of a 2000 x 2000 target, one
// 2000-pixel span per row, into a renderer that sums the colours. Before
// timing, every pixel whose 2 x 2 neighbourhood lies in one tile copy must
// agree with AGG's within 3 (AGG truncates and weighs 256 - f).
#include <benchmark/benchmark.h>

#include <agg_image_accessors.h>
#include <agg_image_filters.h>
#include <agg_pixfmt_gray.h>
#include <agg_rendering_buffer.h>
#include <agg_span_image_filter_gray.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "CRatioReporter.h"
#include "CSpanBufferT.h"
#include "CTileSpanGeneratorT.h"
#include "Gray8SamplerStrategies.h"
#include "ImageFilterTaps.h"
#include "RenderTileScanline.h"

namespace {

using Korv::Gray8;

constexpr int kSource = 512;
constexpr int kTarget = 2000;
std::map<std::string, double> g_rates;

const char* const kModes[] = {"None", "Tile", "FlipX", "FlipY", "FlipXY"};

struct SSource {
  std::vector<std::uint8_t> Pixels = std::vector<std::uint8_t>(kSource * kSource);
  agg::rendering_buffer Rows;
  SSource() {
    // Seeded value noise: random values every 8 pixels, bilinear between them,
    // plus a little per-pixel noise. Neighbours differ by at most about 36,
    // so the 1/256-pixel differences of the two samplers' positions (AGG's
    // stepped interpolator, our table's phase) stay within the tolerance.
    std::mt19937 rng(512);
    constexpr int kCell = 8, kLattice = kSource / kCell + 1;
    std::vector<int> lattice(kLattice * kLattice);
    for (int& v : lattice) v = static_cast<int>(rng() % 240);
    for (int y = 0; y < kSource; ++y)
      for (int x = 0; x < kSource; ++x) {
        const int gx = x / kCell, gy = y / kCell, fx = x % kCell, fy = y % kCell;
        const auto at = [&](int i, int j) { return lattice[j * kLattice + i]; };
        const int top = at(gx, gy) * (kCell - fx) + at(gx + 1, gy) * fx;
        const int bottom = at(gx, gy + 1) * (kCell - fx) + at(gx + 1, gy + 1) * fx;
        const int smooth = (top * (kCell - fy) + bottom * fy) / (kCell * kCell);
        Pixels[y * kSource + x] = static_cast<std::uint8_t>(smooth + static_cast<int>(rng() % 16));
      }
    Rows.attach(Pixels.data(), kSource, kSource, kSource);
  }
};

const SSource& Source() {
  static const SSource source;
  return source;
}

// Target -> source: the inverse of rotate(30), scale(3.5) about the centres.
agg::trans_affine InverseTransform() {
  agg::trans_affine forward = agg::trans_affine_translation(-kSource / 2.0, -kSource / 2.0);
  forward *= agg::trans_affine_scaling(3.5);
  forward *= agg::trans_affine_rotation(M_PI / 6);
  forward *= agg::trans_affine_translation(kTarget / 2.0, kTarget / 2.0);
  forward.invert();
  return forward;
}

// A renderer that sums the gray values it is handed (and keeps one row).
struct SSummingRenderer {
  std::uint64_t Sum = 0;
  std::uint8_t* Row = nullptr;  // optional copy of the span's gray values
  template <class TColor>
  void blend_color_hspan(int, int, int len, const TColor* colors, const std::uint8_t*, std::uint8_t) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(colors);
    for (int i = 0; i < len; ++i) Sum += bytes[2 * i];
    if (Row != nullptr)
      for (int i = 0; i < len; ++i) Row[i] = bytes[2 * i];
  }
};

struct SScanline {
  struct SSpan {
    std::int32_t x, len;
    const std::uint8_t* covers;
  };
  int Y = 0;
  SSpan Span{0, kTarget, nullptr};
  int y() const { return Y; }
  unsigned num_spans() const { return 1; }
  const SSpan* begin() const { return &Span; }
};

// Our render loop over the whole target; answers the sum of the gray values,
// and the rows' gray values when `rows` is given.
class COurs {
 public:
  COurs(int mode, bool area)
      : m_rows(Source().Rows), m_sampler(GraySource(m_pixels, m_rows)), m_inverse(InverseTransform()),
        m_interpolator(&m_inverse) {
    Korv::BuildBilinearFilterTable(m_table);
    m_generator.Sampler = &m_sampler;
    m_generator.Interpolator = &m_interpolator;
    m_generator.FilterTable = &m_table;
    m_generator.TileMode = mode;
    m_generator.TileRect = area ? Korv::SRect(0, 0, 511.75, 511.75) : Korv::SRect(0, 0, kSource, kSource);
    m_generator.SourceRect = Korv::SRasterRect{0, 0, kSource, kSource};
  }
  std::uint64_t Run(std::vector<std::uint8_t>* rows = nullptr) {
    m_generator.Prepare();
    SSummingRenderer ren;
    SScanline sl;
    sl.Span.covers = &m_cover;
    for (int y = 0; y < kTarget; ++y) {
      sl.Y = y;
      ren.Row = rows != nullptr ? rows->data() + static_cast<std::size_t>(y) * kTarget : nullptr;
      Korv::RenderTileScanline<Gray8, Korv::ETileRendererKind::Plain>(sl, ren, m_buffer, m_generator);
    }
    m_sampler.ReleaseStrategy();
    return ren.Sum;
  }

 private:
  static Korv::CTilePixelsT<2>* GraySource(Korv::CTilePixelsT<2>& pixels, agg::rendering_buffer& rows) {
    pixels.SourceFormat.ChannelCount = 1;
    pixels.SourceFormat.BytesPerChannel = 1;
    pixels.SourceFormat.DataType = Korv::EChannelType::UInt8;
    pixels.SourceFormat.ColorModel = Korv::EColorModel::Gray;
    pixels.SourceBuffer = &rows;
    pixels.SourcePixelSize = 1;
    return &pixels;
  }

  Korv::CTilePixelsT<2> m_pixels;
  agg::rendering_buffer m_rows;
  Korv::CTilePixelSamplerT<2> m_sampler;
  agg::trans_affine m_inverse;
  Korv::CLinearSpanInterpolator m_interpolator;
  agg::image_filter_lut m_table;
  Korv::CTileSpanGeneratorT<2> m_generator;
  Korv::CSpanBufferT<Gray8::Color> m_buffer;
  std::uint8_t m_cover = 255;
};

// AGG's bilinear gray generator with the accessor of the mode.
template <class TAccessor>
std::uint64_t RunAggWith(TAccessor& accessor, std::vector<std::uint8_t>* rows) {
  agg::trans_affine inverse = InverseTransform();
  agg::span_interpolator_linear<> interpolator(inverse);
  agg::span_image_filter_gray_bilinear<TAccessor, agg::span_interpolator_linear<>> generator(accessor, interpolator);
  std::vector<agg::gray8> span(kTarget);
  std::uint64_t sum = 0;
  for (int y = 0; y < kTarget; ++y) {
    generator.generate(span.data(), 0, y, kTarget);
    for (int i = 0; i < kTarget; ++i) sum += span[i].v;
    if (rows != nullptr)
      for (int i = 0; i < kTarget; ++i) (*rows)[static_cast<std::size_t>(y) * kTarget + i] = span[i].v;
  }
  return sum;
}

std::uint64_t RunAgg(int mode, std::vector<std::uint8_t>* rows = nullptr) {
  agg::rendering_buffer buffer = Source().Rows;
  agg::pixfmt_gray8 pixf(buffer);
  using Repeat = agg::wrap_mode_repeat;
  using Reflect = agg::wrap_mode_reflect;
  switch (mode) {
    case 0: {
      agg::image_accessor_clip<agg::pixfmt_gray8> a(pixf, agg::gray8(0, 0));
      return RunAggWith(a, rows);
    }
    case 1: {
      agg::image_accessor_wrap<agg::pixfmt_gray8, Repeat, Repeat> a(pixf);
      return RunAggWith(a, rows);
    }
    case 2: {
      agg::image_accessor_wrap<agg::pixfmt_gray8, Reflect, Repeat> a(pixf);
      return RunAggWith(a, rows);
    }
    case 3: {
      agg::image_accessor_wrap<agg::pixfmt_gray8, Repeat, Reflect> a(pixf);
      return RunAggWith(a, rows);
    }
    default: {
      agg::image_accessor_wrap<agg::pixfmt_gray8, Reflect, Reflect> a(pixf);
      return RunAggWith(a, rows);
    }
  }
}

// The largest difference where the 2 x 2 neighbourhood (AGG's, from the
// centre less half a pixel) lies in one tile copy.
int LargestDifference(int mode) {
  std::vector<std::uint8_t> ours(static_cast<std::size_t>(kTarget) * kTarget);
  std::vector<std::uint8_t> agg(ours.size());
  COurs(mode, false).Run(&ours);
  RunAgg(mode, &agg);
  const agg::trans_affine inverse = InverseTransform();
  int largest = 0;
  long compared = 0;
  for (int y = 0; y < kTarget; ++y)
    for (int x = 0; x < kTarget; ++x) {
      double sx = x + 0.5, sy = y + 0.5;
      inverse.transform(&sx, &sy);
      const double c = std::floor(sx - 0.5 - 1.0 / 256), r = std::floor(sy - 0.5 - 1.0 / 256);
      const auto copy = [](double v) { return std::floor(v / kSource); };
      const bool oneCopy = copy(c) == copy(c + 2) && copy(r) == copy(r + 2);
      if (!oneCopy || (mode == 0 && (copy(c) != 0 || copy(r) != 0))) continue;
      const std::size_t i = static_cast<std::size_t>(y) * kTarget + x;
      largest = std::max(largest, std::abs(ours[i] - agg[i]));
      ++compared;
    }
  std::fprintf(stderr, "%-6s compared %ld pixels, largest difference %d\n", kModes[mode], compared, largest);
  return largest;
}

void SetRate(benchmark::State& state, std::uint64_t sum) {
  benchmark::DoNotOptimize(sum);
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kTarget) * kTarget / 1e6 *
                                                  static_cast<double>(state.iterations()),
                                              benchmark::Counter::kIsRate);
}

void BM_Ours(benchmark::State& state, int mode, bool area) {
  COurs ours(mode, area);
  std::uint64_t sum = 0;
  for (auto _ : state) sum += ours.Run();
  SetRate(state, sum);
}

void BM_Agg(benchmark::State& state, int mode) {
  std::uint64_t sum = 0;
  for (auto _ : state) sum += RunAgg(mode);
  SetRate(state, sum);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bool agree = true;
  for (int mode = 0; mode < 5; ++mode) agree = LargestDifference(mode) <= 3 && agree;
  if (!agree) {
    std::fprintf(stderr, "our samples differ from AGG's by more than 3\n");
    return 1;
  }
  for (int mode = 0; mode < 5; ++mode) {
    const std::string name = kModes[mode];
    benchmark::RegisterBenchmark(("Filter/Ours/" + name).c_str(), BM_Ours, mode, false)
        ->Repetitions(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Filter/AGG/" + name).c_str(), BM_Agg, mode)->Repetitions(5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Area/Ours/" + name).c_str(), BM_Ours, mode, true)
        ->Repetitions(5)
        ->Unit(benchmark::kMillisecond);
  }
  CRatioReporter reporter("MP/s", g_rates);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nMP/s medians, ours / AGG (Filter: 0.667 or more meets the target; Area for information):\n");
  for (const char* mode : kModes) {
    const std::string agg = std::string("Filter/AGG/") + mode;
    for (const char* method : {"Filter", "Area"}) {
      const std::string ours = std::string(method) + "/Ours/" + mode;
      if (g_rates.count(ours) != 0 && g_rates.count(agg) != 0 && g_rates[agg] > 0)
        std::printf("  %-6s %-6s ours %8.1f  AGG %8.1f  ratio %6.3f\n", method, mode, g_rates[ours], g_rates[agg],
                    g_rates[ours] / g_rates[agg]);
    }
  }
  benchmark::Shutdown();
  return 0;
}
