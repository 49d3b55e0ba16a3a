// Buffer conversion speed for three common pairs on a 4096 x 4096 image, against
// a straightforward per-pixel, per-channel loop. Each kernel's output must equal
// its loop's byte for byte before anything is timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "IBitmapConverter.h"
#include "CRatioReporter.h"

using namespace Korv;

namespace {

constexpr std::uint64_t kSide = 4096;
constexpr std::uint64_t kPixels = kSide * kSide;

// Clamps to 0..1, then cuts off the fraction instead of rounding: 0.5 gives 127.5 and so 127. The
// negated comparison also sends NaN to 0, which x < 0 would let through to the cast.
inline std::uint8_t Encode8(float x) {
  if (x > 1.0f) return 255;
  if (!(x >= 0.0f)) return 0;
  return static_cast<std::uint8_t>(x * 255.0f);
}

// The same rule with 65535 steps: 0.5 gives 32767.
inline std::uint16_t Encode16(float x) {
  if (x > 1.0f) return 65535;
  if (!(x >= 0.0f)) return 0;
  return static_cast<std::uint16_t>(x * 65535.0f);
}

// Pair 1: premultiplied BGRA8 to BGR8, alpha dropped.
void Reference1(const std::uint8_t* s, std::uint8_t* d) {
  // Both sides hold blue, green, red in that order, so the first three bytes of each pixel keep
  // their places. The colour is not divided by alpha and stays premultiplied.
  for (std::uint64_t p = 0; p < kPixels; ++p)
    for (int c = 0; c < 3; ++c) d[3 * p + c] = Encode8(s[4 * p + c] / 255.0f);
}

// Pair 2: RGB8 to straight RGBA16, alpha filled.
void Reference2(const std::uint8_t* s, std::uint16_t* d) {
  for (std::uint64_t p = 0; p < kPixels; ++p) {
    for (int c = 0; c < 3; ++c) d[4 * p + c] = Encode16(s[3 * p + c] / 255.0f);
    // The source has no alpha, so each pixel becomes fully opaque.
    d[4 * p + 3] = 65535;
  }
}

// Pair 3: RGBA8 to RGBA float.
void Reference3(const std::uint8_t* s, float* d) {
  for (std::uint64_t p = 0; p < kPixels; ++p)
    for (int c = 0; c < 4; ++c) d[4 * p + c] = s[4 * p + c] / 255.0f;
}

// The void* destination gives loops with different element types one signature; the lambdas in the
// table cast it back.
struct SPair {
  const char* Name;
  SPixelFormat Source, Destination;
  void (*Reference)(const std::uint8_t*, void*);
};

// The index in this table is the benchmark argument. The ranges of the BENCHMARK lines and the
// loops in main must grow with it.
const SPair kPairs[] = {
    {"BGRA8pre_BGR8", {4, 1, EChannelType::UInt8, EAlphaMode::Premultiplied, 3, EColorModel::BGR},
     {3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::BGR},
     [](const std::uint8_t* s, void* d) { Reference1(s, static_cast<std::uint8_t*>(d)); }},
    {"RGB8_RGBA16", {3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::RGB},
     {4, 2, EChannelType::UInt16, EAlphaMode::Straight, 3, EColorModel::RGB},
     [](const std::uint8_t* s, void* d) { Reference2(s, static_cast<std::uint16_t*>(d)); }},
    {"RGBA8_RGBAF", {4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::RGB},
     {4, 4, EChannelType::Float, EAlphaMode::Straight, 3, EColorModel::RGB},
     [](const std::uint8_t* s, void* d) { Reference3(s, static_cast<float*>(d)); }},
};

// For example, RGB8 takes 3 x 1 = 3 bytes and RGBA16 takes 4 x 2 = 8.
std::uint64_t PixelBytes(const SPixelFormat& f) { return f.ChannelCount * f.BytesPerChannel; }

struct SBuffers {
  std::vector<std::uint8_t> Source, Destination;
  IBitmapConverter* Converter = nullptr;
};

// Builds the buffers of a pair on first use and keeps them for the whole run; a non-null Converter
// marks them as built. References stay valid when other pairs are added, because std::map does not
// move its elements.
SBuffers& Buffers(int pair) {
  static std::map<int, SBuffers> buffers;
  SBuffers& b = buffers[pair];
  if (b.Converter == nullptr) {
    const SPair& p = kPairs[pair];
    b.Source.resize(kPixels * PixelBytes(p.Source));
    // A fixed seed for each pair gives the same source bytes in every run.
    std::mt19937 random(20240611u + pair);
    for (auto& byte : b.Source) byte = static_cast<std::uint8_t>(random());
    b.Destination.resize(kPixels * PixelBytes(p.Destination));
    if (FAILED(CreateBitmapConverter(&b.Converter))) std::abort();
  }
  return b;
}

// Rows are packed without padding, as the reference loops assume: a BGR8 row is 4096 x 3 = 12288
// bytes.
HRESULT RunKernel(int pair, SBuffers& b) {
  const SPair& p = kPairs[pair];
  return b.Converter->ConvertBuffer(b.Source.data(), b.Source.size(), kSide * PixelBytes(p.Source), &p.Source,
                                    b.Destination.data(), b.Destination.size(), kSide * PixelBytes(p.Destination),
                                    &p.Destination);
}

// The kernel's output must equal the reference's byte for byte.
void Verify(int pair) {
  SBuffers& b = Buffers(pair);
  // Both outputs start from the same fill, so bytes left over from an earlier run cannot hide
  // pixels the kernel failed to write.
  std::vector<std::uint8_t> expected(b.Destination.size(), 0x5A);
  std::fill(b.Destination.begin(), b.Destination.end(), 0x5A);
  kPairs[pair].Reference(b.Source.data(), expected.data());
  if (FAILED(RunKernel(pair, b)) || b.Destination != expected) {
    std::fprintf(stderr, "kernel output differs from the reference for %s\n", kPairs[pair].Name);
    std::abort();
  }
}

void BM_Kernel(benchmark::State& state) {
  const int pair = static_cast<int>(state.range(0));
  SBuffers& b = Buffers(pair);
  for (auto _ : state) {
    if (FAILED(RunKernel(pair, b))) std::abort();
    // Together these two calls make the compiler treat the output as used, so it cannot drop the
    // writes.
    benchmark::DoNotOptimize(b.Destination.data());
    benchmark::ClobberMemory();
  }
  // kIsRate divides the total by the elapsed time. One iteration counts as 4096 x 4096 / 1e6 =
  // 16.78 megapixels.
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kPixels) / 1e6 * state.iterations(),
                                              benchmark::Counter::kIsRate);
  state.SetLabel(kPairs[pair].Name);
}

void BM_Reference(benchmark::State& state) {
  const int pair = static_cast<int>(state.range(0));
  SBuffers& b = Buffers(pair);
  for (auto _ : state) {
    // Uses the same source and destination as BM_Kernel, so both sides work on equal data and
    // memory.
    kPairs[pair].Reference(b.Source.data(), b.Destination.data());
    benchmark::DoNotOptimize(b.Destination.data());
    benchmark::ClobberMemory();
  }
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kPixels) / 1e6 * state.iterations(),
                                              benchmark::Counter::kIsRate);
  state.SetLabel(kPairs[pair].Name);
}

BENCHMARK(BM_Kernel)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Besides checking the output, this fills all buffers before the first measurement.
  for (int pair = 0; pair < 3; ++pair) Verify(pair);
  benchmark::Initialize(&argc, argv);
  std::map<std::string, double> seconds;
  CRatioReporter reporter("", seconds);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int pair = 0; pair < 3; ++pair) {
    char kernelName[32], referenceName[32];
    std::snprintf(kernelName, sizeof kernelName, "BM_Kernel/%d", pair);
    std::snprintf(referenceName, sizeof referenceName, "BM_Reference/%d", pair);
    const auto kernel = seconds.find(kernelName);
    const auto reference = seconds.find(referenceName);
    // A benchmark filter on the command line can leave out one side; such a pair gets no ratio
    // line.
    if (kernel == seconds.end() || reference == seconds.end()) continue;
    const double mp = static_cast<double>(kPixels) / 1e6;
    // The ratio is reference time over kernel time: 30 ms against 10 ms prints 3.00, so above 1
    // the kernel is faster.
    std::printf("%-14s kernel %8.1f MP/s  reference %8.1f MP/s  ratio %.2f\n", kPairs[pair].Name,
                mp / kernel->second, mp / reference->second, reference->second / kernel->second);
  }
  benchmark::Shutdown();
  return 0;
}
