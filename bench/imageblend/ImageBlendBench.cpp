// Source-over of a 4096 x 4096 premultiplied BGRA8 image at opacity 0.5, with
// and without an 8-bit mask, against AGG blending the same pixels: unmasked
// through blend_from with cover 128, masked through AGG's alpha-mask adaptor
// with a covers row of 128. Before timing, the outputs of both are compared on
// fresh copies; the run stops if any byte differs by more than 2.
//
// Run on a Release build:
//   imageblend_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <agg_alpha_mask_u8.h>
#include <agg_pixfmt_amask_adaptor.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rendering_buffer.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "CException.h"
#include "CImageBlend.h"

namespace {

// Two blending routes, ours and AGG's, run over the same pixels, each with and without a mask. The
// inputs come from one shared, read-only set built on first use, and each caller hands the blend
// functions its own copy of the destination pattern, which they change in place. main compares one
// blend of each kind first and starts the timed rows only if they agree. That check also builds
// the shared images, so their construction stays out of the timings.
constexpr std::uint32_t kSize = 4096;
constexpr std::uint64_t kStride = kSize * 4;
constexpr std::uint64_t kPixels = std::uint64_t{kSize} * kSize;
constexpr float kOpacity = 0.5f;
// 128 / 255 is about 0.502 rather than 0.5, so the two routes can differ slightly even with exact
// arithmetic: at most about 0.5 on a byte of 255.
constexpr agg::int8u kCover = 128;  // AGG's nearest cover to opacity 0.5

using AggPixfmt = agg::pixfmt_bgra32_pre;
using AggMasked = agg::pixfmt_amask_adaptor<AggPixfmt, agg::amask_no_clip_gray8>;

struct SImages {
  std::vector<std::uint8_t> source;
  std::vector<std::uint8_t> pattern;  // the destination every contender starts from
  std::vector<std::uint8_t> mask;
  std::vector<agg::rgba8> sourceColors;  // the source as AGG colours, for the masked route
  std::vector<agg::int8u> coverRow;

  SImages() : source(kPixels * 4), pattern(kPixels * 4), mask(kPixels), sourceColors(kPixels), coverRow(kSize, kCover) {
    // One generator with a fixed seed feeds source, pattern and mask in turn, so reordering the
    // fills or adding a draw changes all the data after it.
    std::mt19937 rng(12345u);
    std::uniform_int_distribution<int> byte(0, 255);
    // Premultiplied: every colour at most its alpha; alpha uniform in 0..255.
    auto fill = [&](std::vector<std::uint8_t>& image) {
      for (std::uint64_t i = 0; i < kPixels; ++i) {
        const int alpha = byte(rng);
        // The upper bound is the pixel's own alpha, so the distribution is made anew for each
        // draw: alpha 10 gives colours in 0..10, alpha 0 gives three zeros.
        for (int c = 0; c < 3; ++c) image[i * 4 + c] = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, alpha)(rng));
        image[i * 4 + 3] = static_cast<std::uint8_t>(alpha);
      }
    };
    fill(source);
    fill(pattern);
    for (auto& m : mask) m = static_cast<std::uint8_t>(byte(rng));
    // Must follow fill(source), since it copies the finished bytes. Pixel 1 takes r, g, b, a from
    // bytes 6, 5, 4 and 7.
    for (std::uint64_t i = 0; i < kPixels; ++i) {
      // Memory order B, G, R, A.
      sourceColors[i] = agg::rgba8(source[i * 4 + 2], source[i * 4 + 1], source[i * 4 + 0], source[i * 4 + 3]);
    }
  }
};

const SImages& Images() {
  static const SImages images;
  return images;
}

// Wraps the caller's pixels without copying them, so the vector must outlive the use of the
// result. Size and stride are in bytes; width and height are fixed at kSize.
Korv::SBitmapData Describe(const std::uint8_t* pixels, std::uint64_t size, std::uint64_t stride, bool isMask) {
  Korv::SBitmapData d;
  d.Format.ChannelCount = isMask ? 1 : 4;
  d.Format.BytesPerChannel = 1;
  d.Format.DataType = Korv::EChannelType::UInt8;
  d.Format.AlphaMode = isMask ? Korv::EAlphaMode::Straight : Korv::EAlphaMode::Premultiplied;
  d.Format.AlphaIndex = isMask ? 0 : 3;
  d.Format.ColorModel = isMask ? Korv::EColorModel::AlphaOnly : Korv::EColorModel::BGR;
  d.Stride = stride;
  // The same field serves the destination, which is written, and the shared source and mask, which
  // must stay unchanged because later runs read them again.
  d.Data = const_cast<std::uint8_t*>(pixels);
  d.DataSize = size;
  d.Width = kSize;
  d.Height = kSize;
  return d;
}

void OursBlend(std::vector<std::uint8_t>& destination, bool masked) {
  const SImages& images = Images();
  // Built on every call, so the timed rows include this setup as well as the blending.
  const Korv::CImageBlend blend(Describe(images.source.data(), images.source.size(), kStride, false),
                                Describe(destination.data(), destination.size(), kStride, false), kOpacity);
  const Korv::SRasterRect rect{0, 0, static_cast<std::int32_t>(kSize), static_cast<std::int32_t>(kSize)};
  const POINT origin{0, 0};
  if (masked) {
    // The mask holds one byte per pixel, so its stride is 4096 where the images use 16384.
    blend.BlendMasked(rect, origin, Describe(images.mask.data(), images.mask.size(), kSize, true));
  } else {
    blend.Blend(rect, origin);
  }
}

void AggBlend(std::vector<std::uint8_t>& destination) {
  const SImages& images = Images();
  agg::rendering_buffer sourceBuffer(const_cast<std::uint8_t*>(images.source.data()), kSize, kSize, kStride);
  agg::rendering_buffer destinationBuffer(destination.data(), kSize, kSize, kStride);
  AggPixfmt source(sourceBuffer);
  AggPixfmt target(destinationBuffer);
  // One call per row; the single cover applies to all 4096 pixels of it.
  for (int y = 0; y < static_cast<int>(kSize); ++y) target.blend_from(source, 0, y, 0, y, kSize, kCover);
}

void AggBlendMasked(std::vector<std::uint8_t>& destination) {
  const SImages& images = Images();
  agg::rendering_buffer maskBuffer(const_cast<std::uint8_t*>(images.mask.data()), kSize, kSize, kSize);
  // This mask type does no bounds checks, so spans must stay inside the 4096 x 4096 mask.
  agg::amask_no_clip_gray8 mask(maskBuffer);
  agg::rendering_buffer destinationBuffer(destination.data(), kSize, kSize, kStride);
  AggPixfmt target(destinationBuffer);
  AggMasked masked(target, mask);
  // The adaptor ignores its scalar cover when given no covers, so the opacity
  // travels in the covers row.
  for (int y = 0; y < static_cast<int>(kSize); ++y) {
    // The adaptor multiplies each cover by the mask byte under it before blending: with cover 128,
    // mask 255 leaves 128 and mask 0 gives 0. Row 2 starts at colour 8192.
    masked.blend_color_hspan(0, y, kSize, images.sourceColors.data() + std::uint64_t(y) * kSize,
                             images.coverRow.data(), agg::cover_full);
  }
}

// Call after the timing loop, when the iteration count is complete. kIsRate divides by the
// measured time: 10 iterations in 0.5 s are 167.8 MP / 0.5 s, about 335.5 MP/s.
void SetRate(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kPixels) / 1e6 * static_cast<double>(state.iterations()),
                                              benchmark::Counter::kIsRate);
}

void BM_Blend(benchmark::State& state) {
  // Copied once, outside the timed loop. Each iteration therefore blends onto the previous result,
  // not onto a fresh pattern; resetting it inside would add a 64 MiB copy to the timing.
  std::vector<std::uint8_t> destination = Images().pattern;
  for (auto _ : state) {
    OursBlend(destination, false);
    // Makes the compiler treat the written pixels as observed, so the blend's stores cannot be
    // dropped.
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

void BM_AggBlendFrom(benchmark::State& state) {
  std::vector<std::uint8_t> destination = Images().pattern;
  for (auto _ : state) {
    AggBlend(destination);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

void BM_BlendMasked(benchmark::State& state) {
  std::vector<std::uint8_t> destination = Images().pattern;
  for (auto _ : state) {
    OursBlend(destination, true);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

void BM_AggMaskAdaptor(benchmark::State& state) {
  std::vector<std::uint8_t> destination = Images().pattern;
  for (auto _ : state) {
    AggBlendMasked(destination);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

BENCHMARK(BM_Blend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AggBlendFrom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendMasked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AggMaskAdaptor)->Unit(benchmark::kMillisecond);

// Largest per-byte difference between our output and AGG's, from fresh copies.
int LargestDifference(bool masked) {
  // Both copies start from the same bytes, so any difference comes from the blending alone.
  std::vector<std::uint8_t> ours = Images().pattern;
  std::vector<std::uint8_t> theirs = Images().pattern;
  OursBlend(ours, masked);
  if (masked) {
    AggBlendMasked(theirs);
  } else {
    AggBlend(theirs);
  }
  int largest = 0;
  // Widening to int keeps the sign of the difference: 198 against 200 gives 2, which still passes
  // in main. Identical outputs give 0.
  for (std::size_t i = 0; i < ours.size(); ++i) largest = std::max(largest, std::abs(int(ours[i]) - int(theirs[i])));
  return largest;
}

}  // namespace

int main(int argc, char** argv) {
  // Removes the library's own flags from argv, so whatever the next line finds is unknown and ends
  // the run.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    const int unmasked = LargestDifference(false);
    const int masked = LargestDifference(true);
    // Goes to stderr, which keeps it out of benchmark results written to stdout.
    std::fprintf(stderr, "largest difference from AGG: %d unmasked, %d masked\n", unmasked, masked);
    if (unmasked > 2 || masked > 2) {
      std::fprintf(stderr, "outputs differ by more than 2 per byte\n");
      return 1;
    }
  } catch (const Korv::CException& e) {
    std::fprintf(stderr, "compositing failed: 0x%08X\n", static_cast<unsigned>(e.hr));
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
