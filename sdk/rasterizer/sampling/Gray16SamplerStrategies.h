// The sixty gray 16-bit sampler strategies, instantiated in the rasterizer
// library (one source per tile mode) and nowhere else.
#pragma once

#include "Gray16.h"
#include "SamplerStrategyList.h"

KORV_SAMPLER_STRATEGIES(extern template, Korv::Gray16, Korv::ETileMode::None)
KORV_SAMPLER_STRATEGIES(extern template, Korv::Gray16, Korv::ETileMode::Tile)
KORV_SAMPLER_STRATEGIES(extern template, Korv::Gray16, Korv::ETileMode::FlipX)
KORV_SAMPLER_STRATEGIES(extern template, Korv::Gray16, Korv::ETileMode::FlipY)
KORV_SAMPLER_STRATEGIES(extern template, Korv::Gray16, Korv::ETileMode::FlipXY)
