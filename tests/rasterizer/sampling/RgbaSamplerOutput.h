// What the typed sampler suites know of an RGBA output: its colours are four
// elements red, green, blue, alpha of Element (8 or 16 bits), and a gray
// sample shows its gray in all three colours. Each RGBA output specialises
// COutputProbeT from CRgbaOutputProbeT and says which of its tile modes finish
// their colour means through the reciprocal of the colour weight.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "ESampleMethod.h"
#include "ETileMode.h"
#include "Rgba8.h"
#include "SamplerOutput.h"

namespace KorvTest {

template <class TElement>
struct CRgbaOutputProbeT {
  using Element = TElement;

  static std::vector<unsigned> Values(const std::uint8_t* colour) {
    Element v[4];
    std::memcpy(v, colour, sizeof v);
    return {v[0], v[1], v[2], v[3]};
  }
  static unsigned From8(unsigned v) { return sizeof(Element) == 1 ? v : v * 257; }
  static unsigned From16(unsigned v) { return sizeof(Element) == 1 ? v >> 8 : v; }
  static std::vector<unsigned> Sample(unsigned gray, unsigned alpha) { return {gray, gray, gray, alpha}; }
  static std::vector<unsigned> Sample8(unsigned gray, unsigned alpha) { return Sample(From8(gray), From8(alpha)); }
  static std::vector<unsigned> Colour8(unsigned r, unsigned g, unsigned b, unsigned a) {
    return {From8(r), From8(g), From8(b), From8(a)};
  }
  static std::vector<unsigned> Colour16(unsigned r, unsigned g, unsigned b, unsigned a) {
    return {From16(r), From16(g), From16(b), From16(a)};
  }
};

template <>
struct COutputProbeT<Korv::Rgba8> : CRgbaOutputProbeT<std::uint8_t> {
  // Tile mode None divides its colour means; the tiled modes multiply by the
  // reciprocal of the colour weight.
  static bool Reciprocal(Korv::ETileMode mode, Korv::ESampleMethod) { return mode != Korv::ETileMode::None; }
};

}  // namespace KorvTest
