// The RGBA 8-bit sampler strategies of tile mode FlipX.
#include "CSamplerStrategySample.h"
#include "Rgba8SamplerStrategies.h"

KORV_RGBA_SAMPLER_STRATEGIES(template, Korv::Rgba8, Korv::ETileMode::FlipX)
