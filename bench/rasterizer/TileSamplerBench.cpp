// Image-brush sampling speed: the gray 8-bit, gray 16-bit, RGBA 8-bit and
// RGBA 16-bit render loops against AGG's bilinear gray and RGBA span
// generators over the same source and transform (gray8, gray16, rgba32 and
// rgba64 pixel formats), per tile mode, in the same run. A 512 x 512 source
// (8-bit gray, a 16-bit gray one made from it, an opaque RGBA one of three
// noise planes and a 16-bit RGBA one made from that) is painted rotated by 30
// degrees and scaled by 3.5 about the centre of a 2000 x 2000 target, one
// 2000-pixel span per row, into a renderer that sums the colour channels.
// Before timing, every colour channel of every pixel whose 2 x 2
// neighbourhood lies in one tile copy must agree with AGG's within 3 (8-bit)
// or 3 x 257 (16-bit): AGG truncates and weighs 256 - f.
//
// Then the image cases of real pages, into RGBA 8-bit: strips of office
// gradients stretched over a page (against our own filter row), photos
// reduced with the area method (against AGG's RGB resampler) and a 64 x 64
// tile repeated at 1:1 in each tile mode (against AGG's bilinear RGBA spans).
#include <benchmark/benchmark.h>

#include <agg_image_accessors.h>
#include <agg_image_filters.h>
#include <agg_pixfmt_gray.h>
#include <agg_pixfmt_rgb.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rendering_buffer.h>
#include <agg_span_image_filter_gray.h>
#include <agg_span_image_filter_rgb.h>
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

#include "CInterleavedArguments.h"
#include "CRatioReporter.h"
#include "CSpanBufferT.h"
#include "CTileSpanGeneratorT.h"
#include "Gray16SamplerStrategies.h"
#include "Gray8SamplerStrategies.h"
#include "ImageFilterTaps.h"
#include "RenderTileScanline.h"
#include "Rgba16SamplerStrategies.h"
#include "Rgba8SamplerStrategies.h"

namespace {

using Korv::Gray16;
using Korv::Gray8;
using Korv::Rgba16;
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

// The RGBA 16-bit source: the RGBA one's channels times 257 plus seeded noise
// below one 8-bit step, alpha 65535.
struct SSourceRgba16 {
  std::vector<std::uint16_t> Pixels = std::vector<std::uint16_t>(kSource * kSource * 4);
  agg::rendering_buffer Rows;
  SSourceRgba16() {
    std::mt19937 rng(6464);
    const std::vector<std::uint8_t>& narrow = SourceRgba().Pixels;
    for (std::size_t i = 0; i < Pixels.size(); ++i)
      Pixels[i] = (i & 3) == 3 ? 65535 : static_cast<std::uint16_t>(narrow[i] * 257 + static_cast<int>(rng() % 257));
    Rows.attach(reinterpret_cast<std::uint8_t*>(Pixels.data()), kSource, kSource, kSource * 8);
  }
};

const SSourceRgba16& SourceRgba16() {
  static const SSourceRgba16 source;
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

template <>
struct SBenchOutput<Rgba16> {
  using PixFmt = agg::pixfmt_rgba64;
  template <class TAccessor, class TInterpolator>
  using Generator = agg::span_image_filter_rgba_bilinear<TAccessor, TInterpolator>;
  static constexpr int kChannels = 3;
  static constexpr int kTolerance = 3 * 257;
  static constexpr const char* kName = "Rgba16";
  static constexpr const char* kPrefix = "Rgba16/";
  static const agg::rendering_buffer& Rows() { return SourceRgba16().Rows; }
  static Korv::SPixelFormat Format() {
    Korv::SPixelFormat f = SBenchOutput<Rgba8>::Format();
    f.BytesPerChannel = 2;
    f.DataType = Korv::EChannelType::UInt16;
    return f;
  }
  static int Channel(const agg::rgba16& c, int k) { return k == 0 ? c.r : k == 1 ? c.g : c.b; }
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

// One image paint of the bench: the source rows and format, the target size,
// the inverse transform (target to source), the tile and source rectangles
// and the tile mode.
struct SImageCase {
  const agg::rendering_buffer* Rows = nullptr;
  Korv::SPixelFormat Format;
  int Width = kTarget;
  int Height = kTarget;
  agg::trans_affine Inverse;
  Korv::SRect TileRect;
  Korv::SRasterRect SourceRect;
  int Mode = 0;
};

// Our render loop of output Out over the whole target of a case; answers the
// sum of the colour channels, and the rows' channels when `rows` is given.
template <class Out>
class COurs {
  static constexpr unsigned kColorSize = Out::ColorSize;

 public:
  explicit COurs(const SImageCase& c)
      : m_case(c), m_rows(*c.Rows), m_sampler(SourcePixels(m_pixels, m_rows, c.Format)), m_inverse(c.Inverse),
        m_interpolator(&m_inverse) {
    Korv::BuildBilinearFilterTable(m_table);
    m_generator.Sampler = &m_sampler;
    m_generator.Interpolator = &m_interpolator;
    m_generator.FilterTable = &m_table;
    m_generator.TileMode = c.Mode;
    m_generator.TileRect = c.TileRect;
    m_generator.SourceRect = c.SourceRect;
  }
  // The rotated noise source of the output over the whole 2000 x 2000 target.
  COurs(int mode, bool area) : COurs(NoiseCase(mode, area)) {}

  static SImageCase NoiseCase(int mode, bool area) {
    SImageCase c;
    c.Rows = &SBenchOutput<Out>::Rows();
    c.Format = SBenchOutput<Out>::Format();
    c.Inverse = InverseTransform();
    c.TileRect = area ? Korv::SRect(0, 0, 511.75, 511.75) : Korv::SRect(0, 0, kSource, kSource);
    c.SourceRect = Korv::SRasterRect{0, 0, kSource, kSource};
    c.Mode = mode;
    return c;
  }

  std::uint64_t Run(std::vector<int>* rows = nullptr) {
    m_generator.Prepare();
    SSummingRenderer<Out> ren;
    SScanline sl;
    sl.Span.len = m_case.Width;
    sl.Span.covers = &m_cover;
    for (int y = 0; y < m_case.Height; ++y) {
      sl.Y = y;
      ren.Row = rows != nullptr ? rows->data() + static_cast<std::size_t>(y) * m_case.Width * ren.kChannels : nullptr;
      Korv::RenderTileScanline<Out, Korv::ETileRendererKind::Plain>(sl, ren, m_buffer, m_generator);
    }
    m_sampler.ReleaseStrategy();
    return ren.Sum;
  }

 private:
  static Korv::CTilePixelsT<kColorSize>* SourcePixels(Korv::CTilePixelsT<kColorSize>& pixels,
                                                       agg::rendering_buffer& rows, const Korv::SPixelFormat& format) {
    pixels.SourceFormat = format;
    pixels.SourceBuffer = &rows;
    pixels.SourcePixelSize = pixels.SourceFormat.ChannelCount * pixels.SourceFormat.BytesPerChannel;
    return &pixels;
  }

  SImageCase m_case;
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

void SetRate(benchmark::State& state, std::uint64_t sum, double pixels = static_cast<double>(kTarget) * kTarget) {
  benchmark::DoNotOptimize(sum);
  state.counters["MP/s"] = benchmark::Counter(pixels / 1e6 *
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

// Image cases beyond the rotated noise: strips stretched over a page, photos
// reduced, a small tile repeated. Their sources are 8-bit RGB without alpha
// (three bytes a pixel), as decoded photos and office gradients are.
struct SRgbSource {
  std::vector<std::uint8_t> Pixels;
  agg::rendering_buffer Rows;
  SRgbSource(int width, int height, unsigned seed) : Pixels(static_cast<std::size_t>(width) * height * 3) {
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) {
          const double ramp = 120 + 100 * std::sin((x * (c + 1) + y * (3 - c)) * 0.002);
          Pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
              static_cast<std::uint8_t>(ramp + static_cast<int>(rng() % 24));
        }
    Rows.attach(Pixels.data(), width, height, width * 3);
  }
  static Korv::SPixelFormat Format() {
    Korv::SPixelFormat f;
    f.ChannelCount = 3;
    f.BytesPerChannel = 1;
    f.DataType = Korv::EChannelType::UInt8;
    f.ColorModel = Korv::EColorModel::RGB;
    f.AlphaMode = Korv::EAlphaMode::None;
    return f;
  }
};

const SRgbSource& WideStrip() {
  static const SRgbSource source(6000, 1, 61);
  return source;
}
const SRgbSource& TallStrip() {
  static const SRgbSource source(1, 6000, 16);
  return source;
}
const SRgbSource& Photo() {
  static const SRgbSource source(4000, 3000, 43);
  return source;
}

// A source rectangle drawn over width x height target pixels, axis-aligned.
// The tile rectangle is the source rectangle less `shortBy` on each far edge:
// a fractional one (as the viewboxes of images whose resolution is not 96 dpi
// give) makes the render loops pick the area method.
SImageCase Stretched(const SRgbSource& source, int width, int height, double shortBy, int mode) {
  SImageCase c;
  c.Rows = &source.Rows;
  c.Format = SRgbSource::Format();
  c.Width = width;
  c.Height = height;
  const int sw = static_cast<int>(source.Rows.width());
  const int sh = static_cast<int>(source.Rows.height());
  c.TileRect = Korv::SRect(0, 0, sw - shortBy, sh - shortBy);
  c.SourceRect = Korv::SRasterRect{0, 0, sw, sh};
  c.Inverse = agg::trans_affine_scaling(c.TileRect.Width / width, c.TileRect.Height / height);
  c.Mode = mode;
  return c;
}

// The strips of office gradients: 6000 x 1 over 960 x 720 and 1 x 6000 over
// 720 x 960, tile mode None, with a fractional tile (the area method, as the
// renderer picks for these pages).
SImageCase StripCase(bool wide) {
  return wide ? Stretched(WideStrip(), 960, 720, 0.25, 0) : Stretched(TallStrip(), 720, 960, 0.25, 0);
}

// The photo reduced 5 x (800 x 600) or 10 x (400 x 300), the area method.
SImageCase PhotoCase(int width) { return Stretched(Photo(), width, width * 3 / 4, 0.25, 0); }

// The top-left 64 x 64 of the RGBA noise repeated over the 2000 x 2000 target
// at 1:1 in a tile mode, the whole tile (the filter method).
agg::rendering_buffer& SmallTileRows() {
  static agg::rendering_buffer rows(const_cast<std::uint8_t*>(SourceRgba().Pixels.data()), 64, 64, kSource * 4);
  return rows;
}

SImageCase SmallTileCase(int mode) {
  SImageCase c;
  c.Rows = &SmallTileRows();
  c.Format = SBenchOutput<Rgba8>::Format();
  c.TileRect = Korv::SRect(0, 0, 64, 64);
  c.SourceRect = Korv::SRasterRect{0, 0, 64, 64};
  c.Mode = mode;
  return c;
}

// AGG's spans of any generator over width x height pixels, summing the three
// colour channels.
template <class TGenerator>
std::uint64_t SumAggSpans(TGenerator& generator, int width, int height) {
  std::vector<agg::rgba8> span(static_cast<std::size_t>(width));
  generator.prepare();
  std::uint64_t sum = 0;
  for (int y = 0; y < height; ++y) {
    generator.generate(span.data(), 0, y, static_cast<unsigned>(width));
    for (const agg::rgba8& c : span) sum += static_cast<std::uint64_t>(c.r) + c.g + c.b;
  }
  return sum;
}

// AGG's image resampler for RGB (the filter widened by the reduction) over the
// photo, edges cloned.
std::uint64_t RunAggResample(int width) {
  const SImageCase c = PhotoCase(width);
  agg::rendering_buffer rows = *c.Rows;
  agg::pixfmt_rgb24 pixf(rows);
  agg::image_accessor_clone<agg::pixfmt_rgb24> accessor(pixf);
  agg::trans_affine inverse = c.Inverse;
  agg::span_interpolator_linear<> interpolator(inverse);
  static agg::image_filter_lut filter(agg::image_filter_bilinear(), true);
  agg::span_image_resample_rgb_affine<agg::image_accessor_clone<agg::pixfmt_rgb24>> generator(accessor, interpolator,
                                                                                               filter);
  return SumAggSpans(generator, c.Width, c.Height);
}

// AGG's bilinear RGBA generator over the small tile, wrapped as the mode.
std::uint64_t RunAggSmallTile(int mode) {
  agg::rendering_buffer rows = SmallTileRows();
  agg::pixfmt_rgba32 pixf(rows);
  agg::trans_affine identity;
  agg::span_interpolator_linear<> interpolator(identity);
  const auto run = [&](auto& accessor) {
    agg::span_image_filter_rgba_bilinear<std::remove_reference_t<decltype(accessor)>, agg::span_interpolator_linear<>>
        generator(accessor, interpolator);
    return SumAggSpans(generator, kTarget, kTarget);
  };
  using Repeat = agg::wrap_mode_repeat;
  using Reflect = agg::wrap_mode_reflect;
  switch (mode) {
    case 0: {
      agg::image_accessor_clip<agg::pixfmt_rgba32> a(pixf, agg::rgba8::no_color());
      return run(a);
    }
    case 1: {
      agg::image_accessor_wrap<agg::pixfmt_rgba32, Repeat, Repeat> a(pixf);
      return run(a);
    }
    case 2: {
      agg::image_accessor_wrap<agg::pixfmt_rgba32, Reflect, Repeat> a(pixf);
      return run(a);
    }
    case 3: {
      agg::image_accessor_wrap<agg::pixfmt_rgba32, Repeat, Reflect> a(pixf);
      return run(a);
    }
    default: {
      agg::image_accessor_wrap<agg::pixfmt_rgba32, Reflect, Reflect> a(pixf);
      return run(a);
    }
  }
}

void BM_OursCase(benchmark::State& state, SImageCase c) {
  COurs<Rgba8> ours(c);
  std::uint64_t sum = 0;
  for (auto _ : state) sum += ours.Run();
  SetRate(state, sum, static_cast<double>(c.Width) * c.Height);
}

void BM_AggResample(benchmark::State& state, int width) {
  std::uint64_t sum = 0;
  for (auto _ : state) sum += RunAggResample(width);
  SetRate(state, sum, static_cast<double>(width) * (width * 3 / 4));
}

void BM_AggSmallTile(benchmark::State& state, int mode) {
  std::uint64_t sum = 0;
  for (auto _ : state) sum += RunAggSmallTile(mode);
  SetRate(state, sum);
}

void RegisterImageCases() {
  const auto add = [](const std::string& name, auto fn, auto arg) {
    benchmark::RegisterBenchmark(name.c_str(), fn, arg)->Repetitions(9)->Unit(benchmark::kMillisecond);
  };
  add("Strip/Ours/Wide", BM_OursCase, StripCase(true));
  add("Strip/Ours/Tall", BM_OursCase, StripCase(false));
  for (const int width : {800, 400}) {
    add("Photo/Ours/" + std::to_string(width), BM_OursCase, PhotoCase(width));
    add("Photo/AGG/" + std::to_string(width), BM_AggResample, width);
  }
  for (int mode = 0; mode < 5; ++mode) {
    add(std::string("SmallTile/Ours/") + kModes[mode], BM_OursCase, SmallTileCase(mode));
    add(std::string("SmallTile/AGG/") + kModes[mode], BM_AggSmallTile, mode);
  }
}

void PrintImageCaseRatios() {
  const auto print = [](const char* what, const std::string& ours, const std::string& ref) {
    if (g_rates.count(ours) != 0 && g_rates.count(ref) != 0 && g_rates[ref] > 0)
      std::printf("  %-26s ours %8.1f  %-24s %8.1f  ratio %6.3f\n", what, g_rates[ours], ref.c_str(), g_rates[ref],
                  g_rates[ours] / g_rates[ref]);
  };
  // A strip's time per output pixel against the Rgba8 filter row of tile mode
  // None (a ratio of 1 or more meets the target).
  print("Strip Wide", "Strip/Ours/Wide", "Rgba8/Filter/Ours/None");
  print("Strip Tall", "Strip/Ours/Tall", "Rgba8/Filter/Ours/None");
  // Photo reductions against AGG's resampler (0.667 or more meets the target).
  print("Photo 800", "Photo/Ours/800", "Photo/AGG/800");
  print("Photo 400", "Photo/Ours/400", "Photo/AGG/400");
  for (const char* mode : kModes)
    print((std::string("SmallTile ") + mode).c_str(), std::string("SmallTile/Ours/") + mode,
          std::string("SmallTile/AGG/") + mode);
}

// Rows "<prefix><method>/<Ours|AGG>/<mode>"; the gray 8-bit rows keep their
// names without a prefix.
template <class Out>
void Register(bool area) {
  const std::string prefix = SBenchOutput<Out>::kPrefix;
  for (int mode = 0; mode < 5; ++mode) {
    const std::string name = kModes[mode];
    benchmark::RegisterBenchmark((prefix + "Filter/Ours/" + name).c_str(), BM_Ours<Out>, mode, false)
        ->Repetitions(9)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((prefix + "Filter/AGG/" + name).c_str(), BM_Agg<Out>, mode)
        ->Repetitions(9)
        ->Unit(benchmark::kMillisecond);
    if (area)
      benchmark::RegisterBenchmark((prefix + "Area/Ours/" + name).c_str(), BM_Ours<Out>, mode, true)
          ->Repetitions(9)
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
  const CInterleavedArguments arguments(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const bool agree = Agrees<Gray8>() & Agrees<Gray16>() & Agrees<Rgba8>() & Agrees<Rgba16>();
  if (!agree) {
    std::fprintf(stderr, "our samples differ from AGG's by more than 3 (3 x 257 in 16 bits)\n");
    return 1;
  }
  Register<Gray8>(true);
  Register<Gray16>(true);
  Register<Rgba8>(true);
  Register<Rgba16>(false);
  RegisterImageCases();
  CRatioReporter reporter("MP/s", g_rates);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nMP/s medians, ours / AGG (Filter: 0.9 or more meets the target; Area for information):\n");
  PrintRatios<Gray8>();
  PrintRatios<Gray16>();
  PrintRatios<Rgba8>();
  PrintRatios<Rgba16>();
  std::printf("\nImage cases, MP/s medians (strips against our own Rgba8 filter row, 1 or more meets the target;\n"
              "photos against AGG's resampler, 0.667 or more meets the target; small tiles against AGG's bilinear):\n");
  PrintImageCaseRatios();
  benchmark::Shutdown();
  return 0;
}
