// Image-brush sampling speed: the gray 8-bit, gray 16-bit and RGBA 8-bit
// render loops against AGG's bilinear gray and RGBA span generators over the
// same source and transform (gray8, gray16 and rgba32 pixel formats), per tile
// mode, in the same run. A 512 x 512 source (8-bit gray, a 16-bit gray one
// made from it, and an opaque RGBA one of three noise planes) is painted
// rotated by 30 degrees and scaled by 3.5 about the centre of a 2000 x 2000
// target, one 2000-pixel span per row, into a renderer that sums the colour
// channels. Before timing, every colour channel of every pixel whose 2 x 2
// neighbourhood lies in one tile copy must agree with AGG's within 3 (8-bit)
// or 3 x 257 (16-bit): AGG truncates and weighs 256 - f.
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
#include "Rgba8SamplerStrategies.h"

namespace {

using Korv::Gray16;
using Korv::Gray8;
using Korv::Rgba8;

constexpr int kSource = 512;
constexpr int kTarget = 2000;
std::map<std::string, double> g_rates;

const char* const kModes[] = {"None", "Tile", "FlipX", "FlipY", "FlipXY"};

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

struct SSource {
  std::vector<std::uint8_t> Pixels = Noise(512);
  agg::rendering_buffer Rows;
  SSource() { Rows.attach(Pixels.data(), kSource, kSource, kSource); }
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

// The RGBA source: three noise planes in red, green and blue, alpha 255
// (straight alpha).
struct SSourceRgba {
  std::vector<std::uint8_t> Pixels = std::vector<std::uint8_t>(kSource * kSource * 4);
  agg::rendering_buffer Rows;
  SSourceRgba() {
    const std::vector<std::uint8_t> planes[3] = {Noise(512), Noise(513), Noise(514)};
    for (std::size_t i = 0; i < planes[0].size(); ++i) {
      for (int c = 0; c < 3; ++c) Pixels[4 * i + c] = planes[c][i];
      Pixels[4 * i + 3] = 255;
    }
    Rows.attach(Pixels.data(), kSource, kSource, kSource * 4);
  }
};

const SSourceRgba& SourceRgba() {
  static const SSourceRgba source;
  return source;
}

// What the benchmark of one output reads and compares: the source rows and
// format, AGG's pixel format and generator, the colour channels summed and
// compared, the tolerance and the row names' prefix.
template <class Out>
struct SBenchOutput;

template <>
struct SBenchOutput<Gray8> {
  using PixFmt = agg::pixfmt_gray8;
  template <class TAccessor, class TInterpolator>
  using Generator = agg::span_image_filter_gray_bilinear<TAccessor, TInterpolator>;
  static constexpr int kChannels = 1;
  static constexpr int kTolerance = 3;
  static constexpr const char* kName = "Gray8";
  static constexpr const char* kPrefix = "";
  static const agg::rendering_buffer& Rows() { return Source().Rows; }
  static Korv::SPixelFormat Format() {
    Korv::SPixelFormat f;
    f.ChannelCount = 1;
    f.BytesPerChannel = 1;
    f.DataType = Korv::EChannelType::UInt8;
    f.ColorModel = Korv::EColorModel::Gray;
    return f;
  }
  static int Channel(const agg::gray8& c, int) { return c.v; }
};

template <>
struct SBenchOutput<Gray16> {
  using PixFmt = agg::pixfmt_gray16;
  template <class TAccessor, class TInterpolator>
  using Generator = agg::span_image_filter_gray_bilinear<TAccessor, TInterpolator>;
  static constexpr int kChannels = 1;
  static constexpr int kTolerance = 3 * 257;
  static constexpr const char* kName = "Gray16";
  static constexpr const char* kPrefix = "Gray16/";
  static const agg::rendering_buffer& Rows() { return Source16().Rows; }
  static Korv::SPixelFormat Format() {
    Korv::SPixelFormat f = SBenchOutput<Gray8>::Format();
    f.BytesPerChannel = 2;
    f.DataType = Korv::EChannelType::UInt16;
    return f;
  }
  static int Channel(const agg::gray16& c, int) { return c.v; }
};

template <>
struct SBenchOutput<Rgba8> {
  using PixFmt = agg::pixfmt_rgba32;
  template <class TAccessor, class TInterpolator>
  using Generator = agg::span_image_filter_rgba_bilinear<TAccessor, TInterpolator>;
  static constexpr int kChannels = 3;
  static constexpr int kTolerance = 3;
  static constexpr const char* kName = "Rgba8";
  static constexpr const char* kPrefix = "Rgba8/";
  static const agg::rendering_buffer& Rows() { return SourceRgba().Rows; }
  static Korv::SPixelFormat Format() {
    Korv::SPixelFormat f;
    f.ChannelCount = 4;
    f.BytesPerChannel = 1;
    f.DataType = Korv::EChannelType::UInt8;
    f.ColorModel = Korv::EColorModel::RGB;
    f.AlphaMode = Korv::EAlphaMode::Straight;
    f.AlphaIndex = 3;
    return f;
  }
  static int Channel(const agg::rgba8& c, int k) { return k == 0 ? c.r : k == 1 ? c.g : c.b; }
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

// A renderer that sums the colour channels it is handed (alpha left out) and
// optionally keeps one row of them.
template <class Out>
struct SSummingRenderer {
  using Element = typename Out::OutElement;
  static constexpr int kChannels = SBenchOutput<Out>::kChannels;
  std::uint64_t Sum = 0;
  int* Row = nullptr;  // optional copy of the span's channels
  template <class TColor>
  void blend_color_hspan(int, int, int len, const TColor* colors, const std::uint8_t*, std::uint8_t) {
    static_assert(sizeof(TColor) == Out::ColorSize);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(colors);
    for (int i = 0; i < len; ++i)
      for (int k = 0; k < kChannels; ++k) {
        Element v;
        std::memcpy(&v, bytes + Out::ColorSize * i + sizeof(Element) * k, sizeof v);
        Sum += v;
        if (Row != nullptr) Row[kChannels * i + k] = v;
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
// colour channels, and the rows' channels when `rows` is given.
template <class Out>
class COurs {
  static constexpr unsigned kColorSize = Out::ColorSize;

 public:
  COurs(int mode, bool area)
      : m_rows(SBenchOutput<Out>::Rows()), m_sampler(SourcePixels(m_pixels, m_rows)), m_inverse(InverseTransform()),
        m_interpolator(&m_inverse) {
    Korv::BuildBilinearFilterTable(m_table);
    m_generator.Sampler = &m_sampler;
    m_generator.Interpolator = &m_interpolator;
    m_generator.FilterTable = &m_table;
    m_generator.TileMode = mode;
    m_generator.TileRect = area ? Korv::SRect(0, 0, 511.75, 511.75) : Korv::SRect(0, 0, kSource, kSource);
    m_generator.SourceRect = Korv::SRasterRect{0, 0, kSource, kSource};
  }
  std::uint64_t Run(std::vector<int>* rows = nullptr) {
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
  static Korv::CTilePixelsT<kColorSize>* SourcePixels(Korv::CTilePixelsT<kColorSize>& pixels,
                                                       agg::rendering_buffer& rows) {
    pixels.SourceFormat = SBenchOutput<Out>::Format();
    pixels.SourceBuffer = &rows;
    pixels.SourcePixelSize = pixels.SourceFormat.ChannelCount * pixels.SourceFormat.BytesPerChannel;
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

// AGG's bilinear generator of the output with the accessor of the mode.
template <class Out, class TAccessor>
std::uint64_t RunAggWith(TAccessor& accessor, std::vector<int>* rows) {
  using Bench = SBenchOutput<Out>;
  using Interpolator = agg::span_interpolator_linear<>;
  agg::trans_affine inverse = InverseTransform();
  Interpolator interpolator(inverse);
  typename Bench::template Generator<TAccessor, Interpolator> generator(accessor, interpolator);
  std::vector<typename TAccessor::color_type> span(kTarget);
  std::uint64_t sum = 0;
  for (int y = 0; y < kTarget; ++y) {
    generator.generate(span.data(), 0, y, kTarget);
    for (int i = 0; i < kTarget; ++i)
      for (int k = 0; k < Bench::kChannels; ++k) {
        const int v = Bench::Channel(span[i], k);
        sum += static_cast<std::uint64_t>(v);
        if (rows != nullptr) (*rows)[(static_cast<std::size_t>(y) * kTarget + i) * Bench::kChannels + k] = v;
      }
  }
  return sum;
}

template <class Out>
std::uint64_t RunAgg(int mode, std::vector<int>* rows = nullptr) {
  using PixFmt = typename SBenchOutput<Out>::PixFmt;
  using Color = typename PixFmt::color_type;
  agg::rendering_buffer buffer = SBenchOutput<Out>::Rows();
  PixFmt pixf(buffer);
  using Repeat = agg::wrap_mode_repeat;
  using Reflect = agg::wrap_mode_reflect;
  switch (mode) {
    case 0: {
      agg::image_accessor_clip<PixFmt> a(pixf, Color::no_color());
      return RunAggWith<Out>(a, rows);
    }
    case 1: {
      agg::image_accessor_wrap<PixFmt, Repeat, Repeat> a(pixf);
      return RunAggWith<Out>(a, rows);
    }
    case 2: {
      agg::image_accessor_wrap<PixFmt, Reflect, Repeat> a(pixf);
      return RunAggWith<Out>(a, rows);
    }
    case 3: {
      agg::image_accessor_wrap<PixFmt, Repeat, Reflect> a(pixf);
      return RunAggWith<Out>(a, rows);
    }
    default: {
      agg::image_accessor_wrap<PixFmt, Reflect, Reflect> a(pixf);
      return RunAggWith<Out>(a, rows);
    }
  }
}

// The largest difference of any colour channel where the 2 x 2 neighbourhood
// (AGG's, from the centre less half a pixel) lies in one tile copy.
template <class Out>
int LargestDifference(int mode) {
  constexpr int kChannels = SBenchOutput<Out>::kChannels;
  std::vector<int> ours(static_cast<std::size_t>(kTarget) * kTarget * kChannels);
  std::vector<int> agg(ours.size());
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
  std::fprintf(stderr, "%-6s %-6s compared %ld pixels, largest difference %d\n", SBenchOutput<Out>::kName,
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

// Rows "<prefix><method>/<Ours|AGG>/<mode>"; the gray 8-bit rows keep their
// names without a prefix.
template <class Out>
void Register(bool area) {
  const std::string prefix = SBenchOutput<Out>::kPrefix;
  for (int mode = 0; mode < 5; ++mode) {
    const std::string name = kModes[mode];
    benchmark::RegisterBenchmark((prefix + "Filter/Ours/" + name).c_str(), BM_Ours<Out>, mode, false)
        ->Repetitions(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "Filter/AGG/" + name).c_str(), BM_Agg<Out>, mode)
        ->Repetitions(5)
        ->Unit(benchmark::kMillisecond);
    if (area)
      benchmark::RegisterBenchmark((prefix + "Area/Ours/" + name).c_str(), BM_Ours<Out>, mode, true)
          ->Repetitions(5)
          ->Unit(benchmark::kMillisecond);
  }
}

template <class Out>
void PrintRatios() {
  const std::string prefix = SBenchOutput<Out>::kPrefix;
  for (const char* mode : kModes) {
    const std::string agg = prefix + "Filter/AGG/" + mode;
    for (const char* method : {"Filter", "Area"}) {
      const std::string ours = prefix + method + "/Ours/" + mode;
      if (g_rates.count(ours) != 0 && g_rates.count(agg) != 0 && g_rates[agg] > 0)
        std::printf("  %-6s %-6s %-6s ours %8.1f  AGG %8.1f  ratio %6.3f\n", SBenchOutput<Out>::kName, method, mode,
                    g_rates[ours], g_rates[agg], g_rates[ours] / g_rates[agg]);
    }
  }
}

template <class Out>
bool Agrees() {
  bool agree = true;
  for (int mode = 0; mode < 5; ++mode) agree = LargestDifference<Out>(mode) <= SBenchOutput<Out>::kTolerance && agree;
  return agree;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const bool agree = Agrees<Gray8>() & Agrees<Gray16>() & Agrees<Rgba8>();
  if (!agree) {
    std::fprintf(stderr, "our samples differ from AGG's by more than 3 (3 x 257 in 16 bits)\n");
    return 1;
  }
  Register<Gray8>(true);
  Register<Gray16>(false);
  Register<Rgba8>(true);
  CRatioReporter reporter("MP/s", g_rates);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nMP/s medians, ours / AGG (Filter: 0.667 or more meets the target; Area for information):\n");
  PrintRatios<Gray8>();
  PrintRatios<Gray16>();
  PrintRatios<Rgba8>();
  benchmark::Shutdown();
  return 0;
}
