// The gray 8-bit sampler strategies of tile mode Tile.
#include "CSamplerStrategySample.h"
#include "Gray8SamplerStrategies.h"

KORV_SAMPLER_STRATEGIES(template, Korv::Gray8, Korv::ETileMode::Tile)
