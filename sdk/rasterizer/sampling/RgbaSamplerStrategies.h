// The twenty-four sampler strategies of one RGBA output and tile mode, over
// the twelve RGBA source layouts and both methods: `prefix` is `extern
// template` (in an output's list of its strategies) or `template` (in the one
// rasterizer source of that output and tile mode).
#pragma once

#include "CSamplerStrategyT.h"
#include "RgbaSampleSources.h"

#define KORV_RGBA_SAMPLER_STRATEGIES_OF(prefix, Out, Tile, Res)                           \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::SampleLayout::Bgr8, Res>;        \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::SampleLayout::Bgra8, Res>;       \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::SampleLayout::Bgr16, Res>;       \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::SampleLayout::Bgra16, Res>;      \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::SampleLayout::Rgb8, Res>;        \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::SampleLayout::Rgba8, Res>;       \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::SampleLayout::Rgb16, Res>;       \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::SampleLayout::Rgba16, Res>;      \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::SampleLayout::Gray8, Res>;       \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::SampleLayout::GrayA8, Res>;      \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::SampleLayout::Gray16, Res>;      \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::SampleLayout::GrayA16, Res>;

#define KORV_RGBA_SAMPLER_STRATEGIES(prefix, Out, Tile)                              \
  KORV_RGBA_SAMPLER_STRATEGIES_OF(prefix, Out, Tile, Korv::ESampleMethod::Area)      \
  KORV_RGBA_SAMPLER_STRATEGIES_OF(prefix, Out, Tile, Korv::ESampleMethod::Filter)
