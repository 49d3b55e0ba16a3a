// Image-brush sampling speed: the gray 8-bit and RGBA 8-bit render loops
// against AGG's bilinear gray and RGBA span generators over the same source
// and transform, per tile mode, in the same run. A 512 x 512 gray (or opaque
// RGBA) source is painted rotated by 30 degrees and scaled by 3.5 about the
// centre of a 2000 x 2000 target, one 2000-pixel span per row, into a renderer
// that sums the colours. Before timing, every channel of every pixel whose
// 2 x 2 neighbourhood lies in one tile copy must agree with AGG's within 3
// (AGG truncates and weighs 256 - f).
#include <benchmark/benchmark.h>

#include <agg_image_accessors.h>
#include <agg_image_filters.h>
#include <agg_pixfmt_gray.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rendering_buffer.h>
#include <agg_span_image_filter_gray.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "CRatioReporter.h"
#include "CSpanBufferT.h"
#include "CTileSpanGeneratorT.h"
#include "Gray8SamplerStrategies.h"
#include "ImageFilterTaps.h"
#include "RenderTileScanline.h"
#include "Rgba8SamplerStrategies.h"

namespace {

using Korv::Gray8;
using Korv::Rgba8;

constexpr int kSource = 512;
constexpr int kTarget = 2000;
std::map<std::string, double> g_rates;

const char* const kModes[] = {"None", "Tile", "FlipX", "FlipY", "FlipXY"};
const char* const kOutputs[] = {"Gray8", "Rgba8"};

// Seeded value noise: random values every 8 pixels, bilinear between them,
// plus a little per-pixel noise. Neighbours differ by at most about 36, so the
// 1/256-pixel differences of the two samplers' positions (AGG's stepped
// interpolator, our table's phase) stay within the tolerance.
std::vector<std::uint8_t> Noise(unsigned seed) {
  std::vector<std::uint8_t> pixels(kSource * kSource);
  std::mt19937 rng(seed);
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
      pixels[y * kSource + x] = static_cast<std::uint8_t>(smooth + static_cast<int>(rng() % 16));
    }
  return pixels;
}

// The source of an output: gray for Gray8, opaque RGBA (three noise planes,
// alpha 255, straight alpha) for Rgba8.
template <class Out>
struct SSource {
  static constexpr int kChannels = std::is_same_v<Out, Gray8> ? 1 : 4;
  std::vector<std::uint8_t> Pixels = std::vector<std::uint8_t>(kSource * kSource * kChannels);
  agg::rendering_buffer Rows;
  SSource() {
    if constexpr (kChannels == 1) {
      Pixels = Noise(512);
    } else {
      const std::vector<std::uint8_t> planes[3] = {Noise(512), Noise(513), Noise(514)};
      for (std::size_t i = 0; i < planes[0].size(); ++i) {
        for (int c = 0; c < 3; ++c) Pixels[4 * i + c] = planes[c][i];
        Pixels[4 * i + 3] = 255;
      }
    }
    Rows.attach(Pixels.data(), kSource, kSource, kSource * kChannels);
  }
};

template <class Out>
const SSource<Out>& Source() {
  static const SSource<Out> source;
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

// A renderer that sums the colour channels it is handed (alpha left out) and
// optionally keeps one row of them.
template <class Out>
struct SSummingRenderer {
  static constexpr int kChannels = std::is_same_v<Out, Gray8> ? 1 : 3;
  std::uint64_t Sum = 0;
  std::uint8_t* Row = nullptr;  // optional copy of the span's channels
  template <class TColor>
  void blend_color_hspan(int, int, int len, const TColor* colors, const std::uint8_t*, std::uint8_t) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(colors);
    for (int i = 0; i < len; ++i)
      for (int c = 0; c < kChannels; ++c) Sum += bytes[Out::ColorSize * i + c];
    if (Row != nullptr)
      for (int i = 0; i < len; ++i)
        for (int c = 0; c < kChannels; ++c) Row[kChannels * i + c] = bytes[Out::ColorSize * i + c];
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

// Our render loop over the whole target; answers the sum of the colour
// channels, and the rows' channels when `rows` is given.
template <class Out>
class COurs {
  static constexpr unsigned kSize = Out::ColorSize;

 public:
  COurs(int mode, bool area)
      : m_rows(Source<Out>().Rows), m_sampler(SourcePixels(m_pixels, m_rows)), m_inverse(InverseTransform()),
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
    SSummingRenderer<Out> ren;
    SScanline sl;
    sl.Span.covers = &m_cover;
    for (int y = 0; y < kTarget; ++y) {
      sl.Y = y;
      ren.Row = rows != nullptr ? rows->data() + static_cast<std::size_t>(y) * kTarget * ren.kChannels : nullptr;
      Korv::RenderTileScanline<Out, Korv::ETileRendererKind::Plain>(sl, ren, m_buffer, m_generator);
    }
    m_sampler.ReleaseStrategy();
    return ren.Sum;
  }

 private:
  static Korv::CTilePixelsT<kSize>* SourcePixels(Korv::CTilePixelsT<kSize>& pixels, agg::rendering_buffer& rows) {
    const bool gray = std::is_same_v<Out, Gray8>;
    pixels.SourceFormat.ChannelCount = gray ? 1 : 4;
    pixels.SourceFormat.BytesPerChannel = 1;
    pixels.SourceFormat.DataType = Korv::EChannelType::UInt8;
    pixels.SourceFormat.ColorModel = gray ? Korv::EColorModel::Gray : Korv::EColorModel::RGB;
    pixels.SourceFormat.AlphaMode = gray ? Korv::EAlphaMode::None : Korv::EAlphaMode::Straight;
    pixels.SourceFormat.AlphaIndex = gray ? 0 : 3;
    pixels.SourceBuffer = &rows;
    pixels.SourcePixelSize = gray ? 1 : 4;
    return &pixels;
  }

  Korv::CTilePixelsT<kSize> m_pixels;
  agg::rendering_buffer m_rows;
  Korv::CTilePixelSamplerT<kSize> m_sampler;
  agg::trans_affine m_inverse;
  Korv::CLinearSpanInterpolator m_interpolator;
  agg::image_filter_lut m_table;
  Korv::CTileSpanGeneratorT<kSize> m_generator;
  Korv::CSpanBufferT<typename Out::Color> m_buffer;
  std::uint8_t m_cover = 255;
};

// AGG's bilinear generator of the output (gray or RGBA) with the accessor of
// the mode.
template <class Out, class TAccessor>
std::uint64_t RunAggWith(TAccessor& accessor, std::vector<std::uint8_t>* rows) {
  constexpr bool kGray = std::is_same_v<Out, Gray8>;
  using Interpolator = agg::span_interpolator_linear<>;
  using Generator = std::conditional_t<kGray, agg::span_image_filter_gray_bilinear<TAccessor, Interpolator>,
                                       agg::span_image_filter_rgba_bilinear<TAccessor, Interpolator>>;
  agg::trans_affine inverse = InverseTransform();
  Interpolator interpolator(inverse);
  Generator generator(accessor, interpolator);
  std::vector<typename Generator::color_type> span(kTarget);
  std::uint64_t sum = 0;
  for (int y = 0; y < kTarget; ++y) {
    generator.generate(span.data(), 0, y, kTarget);
    if constexpr (kGray) {
      for (int i = 0; i < kTarget; ++i) sum += span[i].v;
      if (rows != nullptr)
        for (int i = 0; i < kTarget; ++i) (*rows)[static_cast<std::size_t>(y) * kTarget + i] = span[i].v;
    } else {
      for (int i = 0; i < kTarget; ++i) sum += span[i].r + span[i].g + span[i].b;
      if (rows != nullptr)
        for (int i = 0; i < kTarget; ++i) {
          std::uint8_t* row = rows->data() + (static_cast<std::size_t>(y) * kTarget + i) * 3;
          row[0] = span[i].r;
          row[1] = span[i].g;
          row[2] = span[i].b;
        }
    }
  }
  return sum;
}

template <class Out>
std::uint64_t RunAgg(int mode, std::vector<std::uint8_t>* rows = nullptr) {
  using PixelFormat = std::conditional_t<std::is_same_v<Out, Gray8>, agg::pixfmt_gray8, agg::pixfmt_rgba32>;
  using Color = typename PixelFormat::color_type;
  agg::rendering_buffer buffer = Source<Out>().Rows;
  PixelFormat pixf(buffer);
  using Repeat = agg::wrap_mode_repeat;
  using Reflect = agg::wrap_mode_reflect;
  switch (mode) {
    case 0: {
      agg::image_accessor_clip<PixelFormat> a(pixf, Color::no_color());
      return RunAggWith<Out>(a, rows);
    }
    case 1: {
      agg::image_accessor_wrap<PixelFormat, Repeat, Repeat> a(pixf);
      return RunAggWith<Out>(a, rows);
    }
    case 2: {
      agg::image_accessor_wrap<PixelFormat, Reflect, Repeat> a(pixf);
      return RunAggWith<Out>(a, rows);
    }
    case 3: {
      agg::image_accessor_wrap<PixelFormat, Repeat, Reflect> a(pixf);
      return RunAggWith<Out>(a, rows);
    }
    default: {
      agg::image_accessor_wrap<PixelFormat, Reflect, Reflect> a(pixf);
      return RunAggWith<Out>(a, rows);
    }
  }
}

// The largest difference of any colour channel where the 2 x 2 neighbourhood
// (AGG's, from the centre less half a pixel) lies in one tile copy.
template <class Out>
int LargestDifference(int mode) {
  constexpr int kChannels = SSummingRenderer<Out>::kChannels;
  std::vector<std::uint8_t> ours(static_cast<std::size_t>(kTarget) * kTarget * kChannels);
  std::vector<std::uint8_t> agg(ours.size());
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
      for (int k = 0; k < kChannels; ++k) {
        const std::size_t i = (static_cast<std::size_t>(y) * kTarget + x) * kChannels + k;
        largest = std::max(largest, std::abs(ours[i] - agg[i]));
      }
      ++compared;
    }
  std::fprintf(stderr, "%-5s %-6s compared %ld pixels, largest difference %d\n", kOutputs[kChannels == 1 ? 0 : 1],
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

// Rows "<output>/<method>/<Ours|AGG>/<mode>"; the gray rows keep their
// original names without the output.
template <class Out>
void Register(const std::string& prefix) {
  for (int mode = 0; mode < 5; ++mode) {
    const std::string name = kModes[mode];
    benchmark::RegisterBenchmark((prefix + "Filter/Ours/" + name).c_str(), BM_Ours<Out>, mode, false)
        ->Repetitions(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "Filter/AGG/" + name).c_str(), BM_Agg<Out>, mode)
        ->Repetitions(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "Area/Ours/" + name).c_str(), BM_Ours<Out>, mode, true)
        ->Repetitions(5)
        ->Unit(benchmark::kMillisecond);
  }
}

void PrintRatios(const std::string& prefix) {
  std::printf("\n%sMP/s medians, ours / AGG (Filter: 0.667 or more meets the target; Area for information):\n",
              prefix.c_str());
  for (const char* mode : kModes) {
    const std::string agg = prefix + "Filter/AGG/" + mode;
    for (const char* method : {"Filter", "Area"}) {
      const std::string ours = prefix + method + "/Ours/" + mode;
      if (g_rates.count(ours) != 0 && g_rates.count(agg) != 0 && g_rates[agg] > 0)
        std::printf("  %-6s %-6s ours %8.1f  AGG %8.1f  ratio %6.3f\n", method, mode, g_rates[ours], g_rates[agg],
                    g_rates[ours] / g_rates[agg]);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bool agree = true;
  for (int mode = 0; mode < 5; ++mode) agree = LargestDifference<Gray8>(mode) <= 3 && agree;
  for (int mode = 0; mode < 5; ++mode) agree = LargestDifference<Rgba8>(mode) <= 3 && agree;
  if (!agree) {
    std::fprintf(stderr, "our samples differ from AGG's by more than 3\n");
    return 1;
  }
  Register<Gray8>("");
  Register<Rgba8>("Rgba8/");
  CRatioReporter reporter("MP/s", g_rates);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios("");
  PrintRatios("Rgba8/");
  benchmark::Shutdown();
  return 0;
}
