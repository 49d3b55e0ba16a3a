// What the typed sampler suites know of an output trait: how to read a sampled
// colour's values and how a gray source value or a gray sample looks in it.
// This primary template serves the gray outputs (a gray element then an alpha
// element, each Out::OutElement); other outputs specialise it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace KorvTest {

template <class Out>
struct COutputProbeT {
  using Element = typename Out::OutElement;

  // The values of the colour at `colour`, in channel order (gray, alpha).
  static std::vector<unsigned> Values(const std::uint8_t* colour) {
    Element v[2];
    std::memcpy(v, colour, sizeof v);
    return {v[0], v[1]};
  }
  // An 8-bit source value (0..255) as the output writes it.
  static unsigned From8(unsigned v) { return sizeof(Element) == 1 ? v : v * 257; }
  // A 16-bit source value (0..65535) as the output writes it.
  static unsigned From16(unsigned v) { return sizeof(Element) == 1 ? v >> 8 : v; }
  // The values of a sample of gray `gray` and alpha `alpha`, both already in
  // the output's scale.
  static std::vector<unsigned> Sample(unsigned gray, unsigned alpha) { return {gray, alpha}; }
  // The same from 8-bit source values.
  static std::vector<unsigned> Sample8(unsigned gray, unsigned alpha) { return Sample(From8(gray), From8(alpha)); }
};

}  // namespace KorvTest
