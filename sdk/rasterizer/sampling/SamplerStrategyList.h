// The list of the twelve sampler strategy classes of one output and tile mode
// (six source layouts, two methods), for the headers that declare an output's
// strategies extern and the sources that instantiate them.
#pragma once

#include "CSamplerStrategyT.h"

// The twelve strategies of one output and tile mode: `prefix` is `extern
// template` or `template`.
#define KORV_SAMPLER_STRATEGIES(prefix, Out, Tile)                                                           \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::ColorA8, Korv::ESampleMethod::Area>;             \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::ColorA16, Korv::ESampleMethod::Area>;            \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::Opaque8, Korv::ESampleMethod::Area>;             \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::Opaque16, Korv::ESampleMethod::Area>;            \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::GrayA8, Korv::ESampleMethod::Area>;              \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::GrayA16, Korv::ESampleMethod::Area>;             \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::ColorA8, Korv::ESampleMethod::Filter>;           \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::ColorA16, Korv::ESampleMethod::Filter>;          \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::Opaque8, Korv::ESampleMethod::Filter>;           \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::Opaque16, Korv::ESampleMethod::Filter>;          \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::GrayA8, Korv::ESampleMethod::Filter>;            \
  prefix class Korv::CSamplerStrategyT<Out, Tile, Korv::GrayA16, Korv::ESampleMethod::Filter>;
