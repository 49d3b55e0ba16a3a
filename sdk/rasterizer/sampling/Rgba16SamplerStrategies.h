// The 120 RGBA 16-bit sampler strategies, instantiated in the rasterizer
// library (one source per tile mode) and nowhere else.
#pragma once

#include "Rgba16.h"
#include "RgbaSamplerStrategies.h"

KORV_RGBA_SAMPLER_STRATEGIES(extern template, Korv::Rgba16, Korv::ETileMode::None)
KORV_RGBA_SAMPLER_STRATEGIES(extern template, Korv::Rgba16, Korv::ETileMode::Tile)
KORV_RGBA_SAMPLER_STRATEGIES(extern template, Korv::Rgba16, Korv::ETileMode::FlipX)
KORV_RGBA_SAMPLER_STRATEGIES(extern template, Korv::Rgba16, Korv::ETileMode::FlipY)
KORV_RGBA_SAMPLER_STRATEGIES(extern template, Korv::Rgba16, Korv::ETileMode::FlipXY)
