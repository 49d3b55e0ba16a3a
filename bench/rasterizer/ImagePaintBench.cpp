// Image paints through a factory-made Bgr24 raster context (DrawPath with an
// image paint, the anti-aliased rasterizer) against AGG's bilinear image span
// generator on its own 2000 x 2000 Bgr24 target, in the same run. The source
// is a seeded 256 x 256 straight RGBA image, every alpha 255, smooth gradients
// with a few hard-edged blocks; the whole image is the tile; the paint
// transform rotates by 30 degrees about the target's centre. The path covers
// every pixel with cover 255. Cases: Tile (AGG: repeat) and FlipXY (AGG:
// reflect, which mirrors the same way).
// Before timing the run checks that both sides agree (no channel more than 4
// apart in more than 0.1% of the pixels) and exits non-zero if not.
// Run: image_paint_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <agg_image_accessors.h>
#include <agg_pixfmt_rgb.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "AffineTransform.h"
#include "CInterleavedArguments.h"
#include "CRatioReporter.h"
#include "CTransformT.h"
#include "IAGGPath.h"
#include "IRasterizer.h"

using namespace Korv;

namespace {

// Fills a square target with a rotated, repeating image, once through a Korv raster context and
// once through AGG, and reports megapixels per second for both. SOurs and SAgg do all their setup
// in their constructors, so their Fill methods hold just the repeated work. Both read the same
// source bytes and start from the same paint matrix. main first has Agree compare the two results
// for each tile mode and stops before any timing if they differ too much; afterwards it looks up
// the rates in g_rates by case name and prints the ratios.
constexpr int kSize = 2000;
constexpr int kSource = 256;
// One fill covers 4 million pixels.
constexpr double kPixels = static_cast<double>(kSize) * kSize;

std::map<std::string, double> g_rates;

SPixelFormat Format(EColorModel model, std::uint64_t channels) {
  SPixelFormat f;
  f.ChannelCount = channels;
  f.BytesPerChannel = 1;
  f.DataType = EChannelType::UInt8;
  // Four channels mean straight alpha in the last one; with three there is no alpha and the index
  // is just set to 0.
  f.AlphaMode = channels == 4 ? EAlphaMode::Straight : EAlphaMode::None;
  f.AlphaIndex = channels == 4 ? 3 : 0;
  f.ColorModel = model;
  return f;
}

// Smooth ramps in every channel, then a dozen blocks of one colour.
std::vector<std::uint8_t> MakeSource() {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kSource) * kSource * 4);
  for (int y = 0; y < kSource; ++y) {
    for (int x = 0; x < kSource; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kSource + x) * 4];
      // x and y fit a byte because the image is 256 wide and high; the sine term stays between 28
      // and 228, so no channel wraps.
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin((x + 2 * y) * 0.03));
      p[3] = 255;
    }
  }
  std::mt19937 rng(20261216);
  // The bounds keep each block inside the image: the largest position, 216, plus the largest side,
  // 40, is exactly 256.
  std::uniform_int_distribution<int> pos(0, kSource - 40), side(8, 40), value(0, 255);
  for (int k = 0; k < 12; ++k) {
    const int x0 = pos(rng), y0 = pos(rng), w = side(rng), h = side(rng);
    // Braced initialisers are evaluated left to right, which fixes the order of the draws and so
    // the colours.
    const std::uint8_t c[3] = {static_cast<std::uint8_t>(value(rng)), static_cast<std::uint8_t>(value(rng)),
                               static_cast<std::uint8_t>(value(rng))};
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        for (int i = 0; i < 3; ++i) rgba[(static_cast<std::size_t>(y) * kSource + x) * 4 + i] = c[i];
  }
  return rgba;
}

const std::vector<std::uint8_t>& SourceBytes() {
  // Built once and shared by both sides, so they sample identical pixels.
  static const std::vector<std::uint8_t> source = MakeSource();
  return source;
}

// Paint space to target pixels: a rotation by 30 degrees about the centre.
agg::trans_affine PaintTransform() {
  // Each factor is applied after the ones before it: centre to the origin, rotate, move back. The
  // point (2000, 1000) goes to (1000, 0), then to about (866, 500), and ends at (1866, 1500).
  agg::trans_affine m = agg::trans_affine_translation(-kSize / 2.0, -kSize / 2.0);
  m *= agg::trans_affine_rotation(30.0 * 3.14159265358979323846 / 180.0);
  m *= agg::trans_affine_translation(kSize / 2.0, kSize / 2.0);
  return m;
}

agg::path_storage WholeTarget() {
  agg::path_storage p;
  p.move_to(0, 0);
  p.line_to(kSize, 0);
  p.line_to(kSize, kSize);
  p.line_to(0, kSize);
  p.close_polygon();
  return p;
}

// Our side: a context over its own target, one raster path, one image paint.
struct SOurs {
  explicit SOurs(ETileMode mode) {
    CreateRasterizer(&factory);
    const SPixelFormat target = Format(EColorModel::BGR, 3);
    factory->CreateRasterContext(&target, &context);
    factory->CreateRasterImage(&target, &image);
    const SBitmapSize size{kSize, kSize};
    // Rows are packed at 6000 bytes. pixels has a default initialiser, so it is already allocated
    // when this body runs.
    image->SetBuffer(pixels.data(), pixels.size(), &size, kSize * 3, &target);
    context->SetTarget(image);
    factory->CreateScanlineRasterizer(EScanlineRasterizerKind::AntiAliased, &scanline);
    context->SetScanlineRasterizer(scanline);
    factory->CreateRasterPath(&path);
    void* inner = nullptr;
    // The path's geometry is reached through its AGG interface and overwritten in place. Only the
    // extra interface reference is released afterwards; the path keeps its own until the
    // destructor.
    path->QueryInterface(IID_IAGGPath, &inner);
    agg::path_storage* storage = nullptr;
    static_cast<IAGGPath*>(inner)->GetPathStorage(&storage);
    *storage = WholeTarget();
    static_cast<IAGGPath*>(inner)->Release();

    const SPixelFormat sourceFormat = Format(EColorModel::RGB, 4);
    factory->CreateRasterImage(&sourceFormat, &sourceImage);
    const SBitmapSize sourceSize{kSource, kSource};
    // The cast only satisfies the parameter type. The bytes are the shared source, so writing
    // through this image would change AGG's input too.
    sourceImage->SetBuffer(const_cast<std::uint8_t*>(SourceBytes().data()), SourceBytes().size(), &sourceSize, kSource * 4,
                           &sourceFormat);
    factory->CreateImagePaint(&sourceFormat, &paint);
    paint->SetTileMode(mode);
    // Source and tile rectangles have the same size, so one image pixel covers one unit of paint
    // space before the rotation.
    const SRasterRect sourceRect{0, 0, kSource, kSource};
    paint->SetSourceRect(&sourceRect);
    const SRect tileRect(0, 0, kSource, kSource);
    paint->SetTileRect(&tileRect);
    paint->SetImage(sourceImage);
    context->SetPaint(paint, EDrawPathMode::Fill);
    // The forward matrix, the same one that SAgg inverts for its own lookup.
    const agg::trans_affine m = PaintTransform();
    const CTransformT<double> transform = KorvTest::TransformOf(m);
    context->SetTransform(&transform, 2);
  }
  ~SOurs() {
    // The context goes before the image it draws to, and the factory last. pixels is destroyed
    // after this body, so the target memory outlives the image.
    paint->Release();
    sourceImage->Release();
    path->Release();
    scanline->Release();
    context->Release();
    image->Release();
    factory->Release();
  }
  HRESULT Fill() { return context->DrawPath(path, EDrawPathMode::Fill); }

  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(static_cast<std::size_t>(kSize) * kSize * 3, 255);
  IRasterizer* factory = nullptr;
  IRasterContext* context = nullptr;
  IRasterImage* image = nullptr;
  IRasterImage* sourceImage = nullptr;
  IScanlineRasterizer* scanline = nullptr;
  IRasterPath* path = nullptr;
  IRasterPaintImage* paint = nullptr;
};

// AGG's side on its own target.
template <class Wrap>
struct SAgg {
  using Source = agg::pixfmt_rgba32;
  using Accessor = agg::image_accessor_wrap<Source, Wrap, Wrap>;
  using Interpolator = agg::span_interpolator_linear<>;
  using Generator = agg::span_image_filter_rgba_bilinear<Accessor, Interpolator>;

  // Members are initialised in declaration order, and each wraps an earlier one, from the pixel
  // vector up to the generator. Reordering the fields would hand out references to members not yet
  // constructed.
  SAgg()
      : rbuf(pixels.data(), kSize, kSize, kSize * 3),
        pf(rbuf),
        ren(pf),
        sourceRows(const_cast<std::uint8_t*>(SourceBytes().data()), kSource, kSource, kSource * 4),
        sourcePixels(sourceRows),
        accessor(sourcePixels),
        inverse(PaintTransform()),
        interpolator(inverse),
        generator(accessor, interpolator) {
    // Spans are looked up from target pixel to image, so the inverse is needed. The interpolator
    // keeps a pointer to this matrix, so inverting it after the interpolator was built still takes
    // effect.
    inverse.invert();
    ras.clip_box(0, 0, kSize, kSize);
  }

  void Fill() {
    // Drops the outline of the previous fill, which would otherwise be added to this one.
    ras.reset();
    agg::path_storage path = WholeTarget();
    ras.add_path(path);
    agg::render_scanlines_aa(ras, sl, ren, allocator, generator);
  }

  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(static_cast<std::size_t>(kSize) * kSize * 3, 255);
  agg::rendering_buffer rbuf;
  agg::pixfmt_bgr24 pf;
  agg::renderer_base<agg::pixfmt_bgr24> ren;
  agg::rendering_buffer sourceRows;
  Source sourcePixels;
  Accessor accessor;
  agg::trans_affine inverse;
  Interpolator interpolator;
  Generator generator;
  agg::span_allocator<agg::rgba8> allocator;
  agg::rasterizer_scanline_aa<> ras;
  agg::scanline_u8 sl;
};

// Both sides once; false when more than 0.1% of the pixels have a channel
// more than 4 apart.
template <class Wrap>
bool Agree(ETileMode mode, const char* name) {
  SOurs ours(mode);
  SAgg<Wrap> agg;
  if (FAILED(ours.Fill())) {
    std::fprintf(stderr, "%s: our fill failed\n", name);
    return false;
  }
  agg.Fill();
  std::size_t off = 0;
  int worst = 0;
  for (std::size_t i = 0; i < ours.pixels.size(); i += 3) {
    int d = 0;
    // The bytes are promoted to int before subtracting, so the difference can be negative; d
    // becomes the largest of the three channels.
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(ours.pixels[i + c] - agg.pixels[i + c]));
    worst = std::max(worst, d);
    // A pixel counts once however many channels are off; a difference of 4 passes and 5 counts.
    off += d > 4;
  }
  const double share = static_cast<double>(off) / kPixels;
  std::printf("%s: %zu pixels (%.4f%%) differ by more than 4, at most %d\n", name, off, 100 * share, worst);
  // Up to 4,000 of the 4 million pixels may be off.
  return share <= 0.001;
}

void Finish(benchmark::State& state) {
  // Called after the timed loop, when the iteration count is final. Ten fills are 40 megapixels;
  // in 0.05 seconds that is 800 MP/s.
  state.counters["MP/s"] =
      benchmark::Counter(kPixels * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

template <ETileMode Mode>
void BM_ImagePaint_Ours(benchmark::State& state) {
  // Objects and target are created outside the loop, so only the drawing is timed.
  SOurs ours(Mode);
  for (auto _ : state) {
    if (FAILED(ours.Fill())) state.SkipWithError("fill failed");
    benchmark::DoNotOptimize(ours.pixels.data());
  }
  Finish(state);
}

template <class Wrap>
void BM_ImagePaint_AGG(benchmark::State& state) {
  SAgg<Wrap> agg;
  for (auto _ : state) {
    agg.Fill();
    benchmark::DoNotOptimize(agg.pixels.data());
  }
  Finish(state);
}

// UseRealTime bases the rate on wall-clock time instead of CPU time. main builds the same names to
// look up the rates, so the two must change together.
BENCHMARK(BM_ImagePaint_Ours<ETileMode::Tile>)
    ->Name("ImagePaint/Ours/Tile")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ImagePaint_AGG<agg::wrap_mode_repeat>)
    ->Name("ImagePaint/AGG/Tile")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ImagePaint_Ours<ETileMode::FlipXY>)
    ->Name("ImagePaint/Ours/FlipXY")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ImagePaint_AGG<agg::wrap_mode_reflect>)
    ->Name("ImagePaint/AGG/FlipXY")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Built before Initialize, which removes the flags it recognises from the argument list.
  const CInterleavedArguments arguments(argc, argv);
  benchmark::Initialize(&argc, argv);
  bool agree = Agree<agg::wrap_mode_repeat>(ETileMode::Tile, "Tile");
  // The call stands to the left of &&, so the second mode is checked and printed even when the
  // first has failed.
  agree = Agree<agg::wrap_mode_reflect>(ETileMode::FlipXY, "FlipXY") && agree;
  if (!agree) {
    std::fprintf(stderr, "results differ from AGG's beyond the bounds\n");
    return 1;
  }
  CRatioReporter reporter("MP/s", g_rates);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nMP/s, ours / AGG, and AGG's time over ours (1/1.2 = 0.833 or more meets the target):\n");
  for (const char* row : {"Tile", "FlipXY"}) {
    const std::string ours = std::string("ImagePaint/Ours/") + row;
    const std::string agg = std::string("ImagePaint/AGG/") + row;
    // Checking with count first keeps the lookups from adding empty entries for cases that were
    // filtered out.
    if (g_rates.count(ours) != 0 && g_rates.count(agg) != 0 && g_rates[agg] > 0) {
      // Rates of 1000 for ours and 800 for AGG print a ratio of 1.250 and a time of 0.80x. Time is
      // the inverse of rate, so the second quotient is turned round.
      std::printf("  %-7s ours %8.1f  AGG %8.1f  ratio %6.3f  (our time %.2fx AGG's)\n", row, g_rates[ours],
                  g_rates[agg], g_rates[ours] / g_rates[agg], g_rates[agg] / g_rates[ours]);
    }
  }
  benchmark::Shutdown();
  return 0;
}
