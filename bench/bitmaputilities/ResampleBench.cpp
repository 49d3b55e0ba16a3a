// Resampling speed: a 4096 x 4096 RGBA8 image (random opaque colour) reduced by
// 0.37, once through the converter's whole Transform call and once through
// Anti-Grain Geometry's RGBA resampler with the same weight table and
// interpolator. The runs are interleaved and the best of five of each counts,
// timed in thread CPU time.
// Prints source megapixels per second, the ratio AGG / ours for the bilinear
// pass (which must stay at or below 1.5) and the largest interior difference
// between the two outputs.
#include <benchmark/benchmark.h>

#include <agg_image_accessors.h>
#include <agg_image_filters.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rendering_buffer.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <ctime>
#include <vector>

#include "CTransformT.h"
#include "IBitmapConverter.h"
#include "SRect.h"

using namespace Korv;

namespace {

constexpr std::uint32_t kSide = 4096;
constexpr std::uint32_t kTarget = 1516;  // ceil(4096 x 0.37)
constexpr double kScale = 0.37;
constexpr double kSourceMegapixels = double(kSide) * kSide / 1e6;

struct SFixture {
  IBitmapConverter* Converter = nullptr;
  IBitmap* Source = nullptr;
  std::vector<std::uint8_t> Pixels;

  SFixture() {
    if (FAILED(CreateBitmapConverter(&Converter))) std::abort();
    const SPixelFormat format{4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::RGB};
    if (FAILED(CreateBitmap(format, {kSide, kSide}, {96, 96}, &Source))) std::abort();
    Pixels.resize(std::size_t{kSide} * kSide * 4);
    std::mt19937 random(4096);
    for (std::size_t i = 0; i < Pixels.size(); i += 4) {
      const std::uint32_t colour = random();
      Pixels[i] = static_cast<std::uint8_t>(colour);
      Pixels[i + 1] = static_cast<std::uint8_t>(colour >> 8);
      Pixels[i + 2] = static_cast<std::uint8_t>(colour >> 16);
      Pixels[i + 3] = 255;
    }
    void* data = nullptr;
    std::uint64_t size = 0;
    if (FAILED(Source->Lock(&data, &size)) || size != Pixels.size()) std::abort();
    std::memcpy(data, Pixels.data(), size);
    Source->Unlock();
  }
  ~SFixture() {
    Source->Release();
    Converter->Release();
  }
};

SFixture& Fixture() {
  static SFixture fixture;
  return fixture;
}

// The whole Transform call; the target's pixels are copied out when asked.
void RunOurs(EResampleFilter filter, std::vector<std::uint8_t>* copy) {
  SFixture& f = Fixture();
  SRasterRect rectangle{0, 0, static_cast<std::int32_t>(kSide), static_cast<std::int32_t>(kSide)};
  SRect bounds(0, 0, kSide, kSide);
  CTransformT<double> matrix(kScale, 0, 0, kScale, 0, 0);
  IBitmap* target = nullptr;
  if (FAILED(f.Converter->Transform(f.Source, &rectangle, &bounds, &matrix, filter, &target))) std::abort();
  if (copy != nullptr) {
    void* data = nullptr;
    std::uint64_t size = 0;
    if (FAILED(target->Lock(&data, &size))) std::abort();
    copy->assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    target->Unlock();
  }
  target->Release();
}

// AGG's resampler: prepare once, then one generate per target row, copied into the target.
void RunAgg(std::vector<std::uint8_t>* target) {
  SFixture& f = Fixture();
  using PixFmt = agg::pixfmt_rgba32;
  agg::rendering_buffer rows(f.Pixels.data(), kSide, kSide, static_cast<int>(kSide * 4));
  PixFmt pixels(rows);
  agg::image_accessor_clone<PixFmt> accessor(pixels);
  agg::trans_affine matrix(kScale, 0, 0, kScale, 0, 0);
  matrix.invert();
  agg::span_interpolator_linear<> interpolator(matrix);
  agg::image_filter_lut table;
  table.calculate(agg::image_filter_bilinear(), true);
  agg::span_image_resample_rgba_affine<agg::image_accessor_clone<PixFmt>> generator(accessor, interpolator, table);
  generator.prepare();
  target->resize(std::size_t{kTarget} * kTarget * 4);
  std::vector<agg::rgba8> span(kTarget);
  for (std::uint32_t y = 0; y < kTarget; ++y) {
    generator.generate(span.data(), 0, static_cast<int>(y), kTarget);
    std::memcpy(target->data() + std::size_t{y} * kTarget * 4, span.data(), std::size_t{kTarget} * 4);
  }
}

// CPU seconds of this thread for one run: steadier than wall time on a shared
// machine, and the work is single-threaded.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <class F>
double Seconds(F&& run) {
  const double start = ThreadSeconds();
  run();
  return ThreadSeconds() - start;
}

void BM_TransformBilinear(benchmark::State& state) {
  for (auto _ : state) RunOurs(EResampleFilter::Bilinear, nullptr);
  state.counters["source_MP/s"] = benchmark::Counter(kSourceMegapixels * 1e6 * state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
void BM_TransformBox(benchmark::State& state) {
  for (auto _ : state) RunOurs(EResampleFilter::Box, nullptr);
  state.counters["source_MP/s"] = benchmark::Counter(kSourceMegapixels * 1e6 * state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
void BM_AggBilinear(benchmark::State& state) {
  std::vector<std::uint8_t> target;
  for (auto _ : state) RunAgg(&target);
  state.counters["source_MP/s"] = benchmark::Counter(kSourceMegapixels * 1e6 * state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TransformBilinear)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TransformBox)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AggBilinear)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);

  // Sanity: the two bilinear outputs agree inside the image (AGG clones edge
  // pixels where ours leaves them out, so a border of three pixels is skipped).
  std::vector<std::uint8_t> ours, theirs;
  RunOurs(EResampleFilter::Bilinear, &ours);
  RunAgg(&theirs);
  if (ours.size() != theirs.size()) {
    std::fprintf(stderr, "target sizes differ: %zu and %zu bytes\n", ours.size(), theirs.size());
    return 1;
  }
  int largest = 0;
  for (std::uint32_t y = 3; y + 3 < kTarget; ++y)
    for (std::uint32_t x = 3; x + 3 < kTarget; ++x)
      for (int c = 0; c < 4; ++c) {
        const std::size_t i = (std::size_t{y} * kTarget + x) * 4 + c;
        largest = std::max(largest, std::abs(int(ours[i]) - int(theirs[i])));
      }

  // Interleaved, best of five.
  double bestOurs = 1e30, bestBox = 1e30, bestAgg = 1e30;
  for (int round = 0; round < 5; ++round) {
    bestOurs = std::min(bestOurs, Seconds([] { RunOurs(EResampleFilter::Bilinear, nullptr); }));
    bestBox = std::min(bestBox, Seconds([] { RunOurs(EResampleFilter::Box, nullptr); }));
    bestAgg = std::min(bestAgg, Seconds([&theirs] { RunAgg(&theirs); }));
  }
  const double ratio = bestOurs / bestAgg;
  std::printf("source %.2f MP per call, target %u x %u\n", kSourceMegapixels, kTarget, kTarget);
  std::printf("Transform Bilinear %8.1f MP/s\n", kSourceMegapixels / bestOurs);
  std::printf("Transform Box      %8.1f MP/s (information)\n", kSourceMegapixels / bestBox);
  std::printf("AGG Bilinear       %8.1f MP/s\n", kSourceMegapixels / bestAgg);
  std::printf("ratio AGG/ours (Bilinear) %.2f (limit 1.50)\n", ratio);
  std::printf("largest interior difference %d (limit 1)\n", largest);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return (ratio <= 1.5 && largest <= 1) ? 0 : 1;
}
