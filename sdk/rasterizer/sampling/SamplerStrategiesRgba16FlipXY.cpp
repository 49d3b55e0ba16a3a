// The RGBA 16-bit sampler strategies of tile mode FlipXY.
#include "CSamplerStrategySample.h"
#include "Rgba16SamplerStrategies.h"

KORV_RGBA_SAMPLER_STRATEGIES(template, Korv::Rgba16, Korv::ETileMode::FlipXY)
