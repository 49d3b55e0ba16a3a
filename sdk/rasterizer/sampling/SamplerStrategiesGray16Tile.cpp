// The gray 16-bit sampler strategies of tile mode Tile.
#include "CSamplerStrategySample.h"
#include "Gray16SamplerStrategies.h"

KORV_SAMPLER_STRATEGIES(template, Korv::Gray16, Korv::ETileMode::Tile)
