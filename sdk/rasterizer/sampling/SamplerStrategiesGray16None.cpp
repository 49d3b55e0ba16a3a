// The gray 16-bit sampler strategies of tile mode None.
#include "CSamplerStrategySample.h"
#include "Gray16SamplerStrategies.h"

KORV_SAMPLER_STRATEGIES(template, Korv::Gray16, Korv::ETileMode::None)
