// Throughput of IColorTransform::Transform against lcms called directly with the
// same profiles, intent, formats and flags, on the same pseudo-random buffer.
// Neither side is staged, so the difference is the object path's own cost.
//   A: 4096 x 4096 BGR24 sRGB -> 8-bit CMYK (output-class CMYK profile)
//   B: 4096 x 4096 BGR48 linear RGB -> BGR48 sRGB
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "IColorMatchingFactory.h"
#include "TestProfiles.h"
#include "atl/CComPtr.h"

using namespace Korv;

namespace {

constexpr std::uint32_t kSide = 4096;

// Each SPixelFormat must describe the same layout as the lcms type beside it, because both paths
// read the one source buffer and write the one destination buffer.
struct Case {
  std::vector<std::uint8_t> sourceProfile, destinationProfile;
  SPixelFormat sourceFormat, destinationFormat;
  cmsUInt32Number sourceType, destinationType;
};

Case MakeCase(bool wide) {
  const SPixelFormat bgr24{3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::BGR, 0};
  const SPixelFormat cmyk{4, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::CMYK, 0};
  const SPixelFormat bgr48{3, 2, EChannelType::UInt16, EAlphaMode::None, 0, EColorModel::BGR, 0};
  if (!wide) return {TestProfiles::SRgb(), TestProfiles::Cmyk(), bgr24, cmyk, TYPE_BGR_8, TYPE_CMYK_8};
  return {TestProfiles::LinearRgb(), TestProfiles::SRgb(), bgr48, bgr48, TYPE_BGR_16, TYPE_BGR_16};
}

// Profiles, transforms and buffers are all made before the loop, so the clock sees only pixel
// conversion. The object path checks its HRESULTs first, and its first pass must succeed before
// anything is timed.
void Run(benchmark::State& state, bool wide) {
  const Case c = MakeCase(wide);
  CComPtr<IColorMatchingFactory> factory;
  CComPtr<IColorProfile> from, to;
  CComPtr<IColorTransform> transform;
  CreateColorMatchingFactory(&factory);
  factory->CreateProfile(c.sourceProfile.data(), c.sourceProfile.size(), &from);
  factory->CreateProfile(c.destinationProfile.data(), c.destinationProfile.size(), &to);
  IUnknown* sources[1] = {from};
  if (FAILED(factory->CreateTransform(sources, 1, to, EColorMatchingIntent::Perceptual, &transform))) {
    state.SkipWithError("transform not made");
    return;
  }
  cmsHPROFILE directFrom = cmsOpenProfileFromMem(c.sourceProfile.data(), cmsUInt32Number(c.sourceProfile.size()));
  cmsHPROFILE directTo =
      cmsOpenProfileFromMem(c.destinationProfile.data(), cmsUInt32Number(c.destinationProfile.size()));
  cmsHTRANSFORM direct = cmsCreateTransform(directFrom, c.sourceType, directTo, c.destinationType,
                                            INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);

  // Rows are packed without padding. The 8-bit case has 4096 * 3 * 1 = 12288 bytes a source row
  // and 4096 * 4 * 1 = 16384 a CMYK row; the 16-bit case has 24576 on both sides.
  const std::uint64_t sourceStride = kSide * c.sourceFormat.ChannelCount * c.sourceFormat.BytesPerChannel;
  const std::uint64_t destinationStride =
      kSide * c.destinationFormat.ChannelCount * c.destinationFormat.BytesPerChannel;
  std::vector<std::uint8_t> source(sourceStride * kSide), destination(destinationStride * kSide);
  // The fixed seed gives every run the same pixels. In the 16-bit case two successive draws make
  // up one channel value.
  std::mt19937 random(7);
  for (auto& b : source) b = std::uint8_t(random());

  auto objectPass = [&] {
    return transform->Transform(source.data(), source.size(), sourceStride, &c.sourceFormat,
                                SBitmapSize{kSide, kSide}, destination.data(), destination.size(),
                                destinationStride, &c.destinationFormat);
  };
  auto directPass = [&] {
    // The last two arguments are plane strides, which stay 0 because the channels are interleaved.
    cmsDoTransformLineStride(direct, source.data(), destination.data(), kSide, kSide,
                             cmsUInt32Number(sourceStride), cmsUInt32Number(destinationStride), 0, 0);
  };
  // Warm both once.
  if (FAILED(objectPass())) {
    state.SkipWithError("Transform failed");
    return;
  }
  directPass();

  using Clock = std::chrono::steady_clock;
  double objectSeconds = 0, directSeconds = 0;
  for (auto _ : state) {
    // t1 closes the first interval and opens the second. Running both passes in every iteration
    // lets a change in machine speed touch both sides alike.
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(objectPass());
    auto t1 = Clock::now();
    directPass();
    auto t2 = Clock::now();
    benchmark::ClobberMemory();
    objectSeconds += std::chrono::duration<double>(t1 - t0).count();
    directSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  // One pass is 4096 * 4096 = 16.78 megapixels, so five iterations give 83.89 for each side.
  const double megapixels = double(kSide) * kSide * double(state.iterations()) / 1e6;
  state.counters["object_MPps"] = megapixels / objectSeconds;
  state.counters["lcms_MPps"] = megapixels / directSeconds;
  // Both sides convert the same pixels, so the ratio of rates is the inverse ratio of times: 2.0 s
  // for lcms against 2.5 s for the object gives 0.8, the object being slower.
  state.counters["ratio"] = directSeconds / objectSeconds;
  cmsDeleteTransform(direct);
  cmsCloseProfile(directFrom);
  cmsCloseProfile(directTo);
}

void BM_Bgr24ToCmyk(benchmark::State& state) { Run(state, false); }
void BM_Bgr48LinearToSRgb(benchmark::State& state) { Run(state, true); }

// The time the library reports per iteration covers both passes together; the separate speeds are
// in the counters.
BENCHMARK(BM_Bgr24ToCmyk)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bgr48LinearToSRgb)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
