// Whether the area walks sum their cells in AVX2 lanes. Those paths take the
// same IEEE multiplies and adds as the SSE2 lanes, in the same order per sum
// and never fused, so the results are bit for bit the same on every machine;
// only machines whose processor has AVX2 take them (KORV_SAMPLE_AVX2 says
// whether the compiler can build them at all).
#pragma once

#if defined(__GNUC__) && defined(__x86_64__) && defined(__SSE2__)
#define KORV_SAMPLE_AVX2 1
#include <immintrin.h>
#else
#define KORV_SAMPLE_AVX2 0
#endif

namespace Korv {

// Whether this processor runs the AVX2 paths (asked once).
inline bool SampleAvx2() {
#if KORV_SAMPLE_AVX2
  static const bool kHas = __builtin_cpu_supports("avx2");
  return kHas;
#else
  return false;
#endif
}

}  // namespace Korv
