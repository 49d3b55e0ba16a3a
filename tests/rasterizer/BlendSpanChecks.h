// What the span blend tests share: where two rows of pixels first differ,
// and a seeded source of bytes that favours 0 and 255.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Korv::BlendSpanChecks {

// The first pixel of PixelSize bytes where the two rows differ, or -1.
template <int PixelSize>
int FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return static_cast<int>(i / PixelSize);
  }
  return -1;
}

struct SRandom {
  std::uint64_t state;
  std::uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
  // A byte, often 0 or 255, where the blenders' short cuts lie.
  std::uint8_t Byte() {
    const std::uint32_t r = Next();
    return (r & 7) == 0 ? 0 : (r & 7) == 1 ? 255 : static_cast<std::uint8_t>(r >> 8);
  }
};

}  // namespace Korv::BlendSpanChecks
