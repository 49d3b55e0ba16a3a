// What the typed RGBA sampler suites know of the RGBA 16-bit output: four
// 16-bit channels; tile mode None divides its colour means, the tiled modes
// multiply by the reciprocal of the colour weight.
#pragma once

#include <cstdint>

#include "Rgba16.h"
#include "RgbaSamplerOutput.h"

namespace KorvTest {

template <>
struct COutputProbeT<Korv::Rgba16> : CRgbaOutputProbeT<std::uint16_t> {
  static bool Reciprocal(Korv::ETileMode mode, Korv::ESampleMethod) { return mode != Korv::ETileMode::None; }
};

}  // namespace KorvTest
