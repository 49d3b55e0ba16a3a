// Image-brush sampling speed: the gray 8-bit and gray 16-bit render loops
// against AGG's bilinear gray span generator over the same source and
// transform (gray8 and gray16 pixel formats), per tile mode, in the same run.
// A 512 x 512 gray source (8-bit, and a 16-bit one made from it) is painted
// rotated by 30 degrees and scaled by 3.5 about the centre of a 2000 x 2000
// target, one 2000-pixel span per row, into a renderer that sums the colours.
// Before timing, every pixel whose 2 x 2 neighbourhood lies in one tile copy
// must agree with AGG's within 3 (8-bit) or 3 x 257 (16-bit): AGG truncates
// and weighs 256 - f.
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
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "CRatioReporter.h"
#include "CSpanBufferT.h"
#include "CTileSpanGeneratorT.h"
#include "Gray16SamplerStrategies.h"
#include "Gray8SamplerStrategies.h"
#include "ImageFilterTaps.h"
#include "RenderTileScanline.h"

namespace {

using Korv::Gray16;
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

// The 16-bit source: the 8-bit one times 257 plus seeded noise below one
// 8-bit step, so neighbours differ by at most about 37 x 257.
struct SSource16 {
  std::vector<std::uint16_t> Pixels = std::vector<std::uint16_t>(kSource * kSource);
  agg::rendering_buffer Rows;
  SSource16() {
    std::mt19937 rng(1616);
    const std::vector<std::uint8_t>& narrow = Source().Pixels;
    for (std::size_t i = 0; i < Pixels.size(); ++i)
      Pixels[i] = static_cast<std::uint16_t>(narrow[i] * 257 + static_cast<int>(rng() % 257));
    Rows.attach(reinterpret_cast<std::uint8_t*>(Pixels.data()), kSource, kSource, kSource * 2);
  }
};

const SSource16& Source16() {
  static const SSource16 source;
  return source;
}

// The source rows and element type of an output's benchmark.
template <class Out>
struct SBenchSource {
  using Element = std::uint8_t;
  static const agg::rendering_buffer& Rows() { return Source().Rows; }
};
template <>
struct SBenchSource<Gray16> {
  using Element = std::uint16_t;
  static const agg::rendering_buffer& Rows() { return Source16().Rows; }
};

// Target -> source: the inverse of rotate(30), scale(3.5) about the centres.
agg::trans_affine InverseTransform() {
  agg::trans_affine forward = agg::trans_affine_translation(-kSource / 2.0, -kSource / 2.0);
  forward *= agg::trans_affine_scaling(3.5);
  forward *= agg::trans_affine_rotation(M_PI / 6);
  forward *= agg::trans_affine_translation(kTarget / 2.0, kTarget / 2.0);
  forward.invert();
  return forward;
}

// A renderer that sums the gray values it is handed (and keeps one row);
// TElement is the output's element.
template <class TElement>
struct SSummingRenderer {
  std::uint64_t Sum = 0;
  TElement* Row = nullptr;  // optional copy of the span's gray values
  template <class TColor>
  void blend_color_hspan(int, int, int len, const TColor* colors, const std::uint8_t*, std::uint8_t) {
    static_assert(sizeof(TColor) == 2 * sizeof(TElement));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(colors);
    for (int i = 0; i < len; ++i) {
      TElement v;
      std::memcpy(&v, bytes + 2 * sizeof(TElement) * i, sizeof v);
      Sum += v;
      if (Row != nullptr) Row[i] = v;
    }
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

// Our render loop of output Out over the whole target; answers the sum of the
// gray values, and the rows' gray values when `rows` is given.
template <class Out>
class COurs {
  using Element = typename SBenchSource<Out>::Element;
  static constexpr unsigned kColorSize = Out::ColorSize;

 public:
  COurs(int mode, bool area)
      : m_rows(SBenchSource<Out>::Rows()), m_sampler(GraySource(m_pixels, m_rows)), m_inverse(InverseTransform()),
        m_interpolator(&m_inverse) {
    Korv::BuildBilinearFilterTable(m_table);
    m_generator.Sampler = &m_sampler;
    m_generator.Interpolator = &m_interpolator;
    m_generator.FilterTable = &m_table;
    m_generator.TileMode = mode;
    m_generator.TileRect = area ? Korv::SRect(0, 0, 511.75, 511.75) : Korv::SRect(0, 0, kSource, kSource);
    m_generator.SourceRect = Korv::SRasterRect{0, 0, kSource, kSource};
  }
  std::uint64_t Run(std::vector<typename Out::OutElement>* rows = nullptr) {
    m_generator.Prepare();
    SSummingRenderer<typename Out::OutElement> ren;
    SScanline sl;
    sl.Span.covers = &m_cover;
    for (int y = 0; y < kTarget; ++y) {
      sl.Y = y;
      ren.Row = rows != nullptr ? rows->data() + static_cast<std::size_t>(y) * kTarget : nullptr;
      Korv::RenderTileScanline<Out, Korv::ETileRendererKind::Plain>(sl, ren, m_buffer, m_generator);
    }
    m_sampler.ReleaseStrategy();
    return ren.Sum;
  }

 private:
  static Korv::CTilePixelsT<kColorSize>* GraySource(Korv::CTilePixelsT<kColorSize>& pixels,
                                                     agg::rendering_buffer& rows) {
    pixels.SourceFormat.ChannelCount = 1;
    pixels.SourceFormat.BytesPerChannel = sizeof(Element);
    pixels.SourceFormat.DataType = sizeof(Element) == 1 ? Korv::EChannelType::UInt8 : Korv::EChannelType::UInt16;
    pixels.SourceFormat.ColorModel = Korv::EColorModel::Gray;
    pixels.SourceBuffer = &rows;
    pixels.SourcePixelSize = sizeof(Element);
    return &pixels;
  }

  Korv::CTilePixelsT<kColorSize> m_pixels;
  agg::rendering_buffer m_rows;
  Korv::CTilePixelSamplerT<kColorSize> m_sampler;
  agg::trans_affine m_inverse;
  Korv::CLinearSpanInterpolator m_interpolator;
  agg::image_filter_lut m_table;
  Korv::CTileSpanGeneratorT<kColorSize> m_generator;
  Korv::CSpanBufferT<typename Out::Color> m_buffer;
  std::uint8_t m_cover = 255;
};

// AGG's bilinear gray generator with the accessor of the mode.
template <class TAccessor, class TElement>
std::uint64_t RunAggWith(TAccessor& accessor, std::vector<TElement>* rows) {
  agg::trans_affine inverse = InverseTransform();
  agg::span_interpolator_linear<> interpolator(inverse);
  agg::span_image_filter_gray_bilinear<TAccessor, agg::span_interpolator_linear<>> generator(accessor, interpolator);
  std::vector<typename TAccessor::color_type> span(kTarget);
  std::uint64_t sum = 0;
  for (int y = 0; y < kTarget; ++y) {
    generator.generate(span.data(), 0, y, kTarget);
    for (int i = 0; i < kTarget; ++i) sum += span[i].v;
    if (rows != nullptr)
      for (int i = 0; i < kTarget; ++i) (*rows)[static_cast<std::size_t>(y) * kTarget + i] = span[i].v;
  }
  return sum;
}

// AGG's run over the source of output Out, with gray8 or gray16 pixels.
template <class Out>
std::uint64_t RunAgg(int mode, std::vector<typename SBenchSource<Out>::Element>* rows = nullptr) {
  using PixFmt = std::conditional_t<sizeof(typename SBenchSource<Out>::Element) == 1, agg::pixfmt_gray8,
                                    agg::pixfmt_gray16>;
  using Color = typename PixFmt::color_type;
  agg::rendering_buffer buffer = SBenchSource<Out>::Rows();
  PixFmt pixf(buffer);
  using Repeat = agg::wrap_mode_repeat;
  using Reflect = agg::wrap_mode_reflect;
  switch (mode) {
    case 0: {
      agg::image_accessor_clip<PixFmt> a(pixf, Color(0, 0));
      return RunAggWith(a, rows);
    }
    case 1: {
      agg::image_accessor_wrap<PixFmt, Repeat, Repeat> a(pixf);
      return RunAggWith(a, rows);
    }
    case 2: {
      agg::image_accessor_wrap<PixFmt, Reflect, Repeat> a(pixf);
      return RunAggWith(a, rows);
    }
    case 3: {
      agg::image_accessor_wrap<PixFmt, Repeat, Reflect> a(pixf);
      return RunAggWith(a, rows);
    }
    default: {
      agg::image_accessor_wrap<PixFmt, Reflect, Reflect> a(pixf);
      return RunAggWith(a, rows);
    }
  }
}

// The largest difference where the 2 x 2 neighbourhood (AGG's, from the
// centre less half a pixel) lies in one tile copy.
template <class Out>
int LargestDifference(int mode) {
  std::vector<typename Out::OutElement> ours(static_cast<std::size_t>(kTarget) * kTarget);
  std::vector<typename SBenchSource<Out>::Element> agg(ours.size());
  COurs<Out>(mode, false).Run(&ours);
  RunAgg<Out>(mode, &agg);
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
      largest = std::max(largest, std::abs(static_cast<int>(ours[i]) - static_cast<int>(agg[i])));
      ++compared;
    }
  std::fprintf(stderr, "%-6s %-6s compared %ld pixels, largest difference %d\n", sizeof(ours[0]) == 1 ? "Gray8" : "Gray16",
               kModes[mode], compared, largest);
  return largest;
}

void SetRate(benchmark::State& state, std::uint64_t sum) {
  benchmark::DoNotOptimize(sum);
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kTarget) * kTarget / 1e6 *
                                                  static_cast<double>(state.iterations()),
                                              benchmark::Counter::kIsRate);
}

template <class Out>
void BM_Ours(benchmark::State& state, int mode, bool area) {
  COurs<Out> ours(mode, area);
  std::uint64_t sum = 0;
  for (auto _ : state) sum += ours.Run();
  SetRate(state, sum);
}

template <class Out>
void BM_Agg(benchmark::State& state, int mode) {
  std::uint64_t sum = 0;
  for (auto _ : state) sum += RunAgg<Out>(mode);
  SetRate(state, sum);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bool agree = true;
  for (int mode = 0; mode < 5; ++mode) agree = LargestDifference<Gray8>(mode) <= 3 && agree;
  for (int mode = 0; mode < 5; ++mode) agree = LargestDifference<Gray16>(mode) <= 3 * 257 && agree;
  if (!agree) {
    std::fprintf(stderr, "our samples differ from AGG's by more than 3 (3 x 257 in 16 bits)\n");
    return 1;
  }
  for (int mode = 0; mode < 5; ++mode) {
    const std::string name = kModes[mode];
    benchmark::RegisterBenchmark(("Filter/Ours/" + name).c_str(), BM_Ours<Gray8>, mode, false)
        ->Repetitions(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Filter/AGG/" + name).c_str(), BM_Agg<Gray8>, mode)
        ->Repetitions(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Area/Ours/" + name).c_str(), BM_Ours<Gray8>, mode, true)
        ->Repetitions(5)
        ->Unit(benchmark::kMillisecond);
  }
  for (int mode = 0; mode < 5; ++mode) {
    const std::string name = kModes[mode];
    benchmark::RegisterBenchmark(("Gray16/Filter/Ours/" + name).c_str(), BM_Ours<Gray16>, mode, false)
        ->Repetitions(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Gray16/Filter/AGG/" + name).c_str(), BM_Agg<Gray16>, mode)
        ->Repetitions(5)
        ->Unit(benchmark::kMillisecond);
  }
  CRatioReporter reporter("MP/s", g_rates);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nMP/s medians, ours / AGG (Filter: 0.667 or more meets the target; Area for information):\n");
  for (const char* output : {"", "Gray16/"}) {
    for (const char* mode : kModes) {
      const std::string agg = std::string(output) + "Filter/AGG/" + mode;
      for (const char* method : {"Filter", "Area"}) {
        const std::string ours = std::string(output) + method + "/Ours/" + mode;
        if (g_rates.count(ours) != 0 && g_rates.count(agg) != 0 && g_rates[agg] > 0)
          std::printf("  %-6s %-6s %-6s ours %8.1f  AGG %8.1f  ratio %6.3f\n", *output != 0 ? "Gray16" : "Gray8",
                      method, mode, g_rates[ours], g_rates[agg], g_rates[ours] / g_rates[agg]);
      }
    }
  }
  benchmark::Shutdown();
  return 0;
}
