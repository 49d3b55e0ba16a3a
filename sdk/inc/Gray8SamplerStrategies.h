// The sixty gray 8-bit sampler strategies, instantiated in the rasterizer
// library (one source per tile mode) and nowhere else.
#pragma once

#include "CSamplerStrategyT.h"
#include "Gray8.h"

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

// Each line declares six pixel types times two sample methods, so five tile modes give 5 x 12 = 60
// classes. The extern prefix stops a file that includes this header from implicitly instantiating
// those classes' non-inline members, which then have to come from one explicit instantiation
// elsewhere in the program, or the link fails. Expanding the same macro with the plain template
// prefix produces that instantiation, so a type added to the macro reaches both sides together,
// while a new tile mode needs a line here and a matching expansion. The macro supplies its own
// semicolons, and its Korv:: names are written for use at global scope.
KORV_SAMPLER_STRATEGIES(extern template, Korv::Gray8, Korv::ETileMode::None)
KORV_SAMPLER_STRATEGIES(extern template, Korv::Gray8, Korv::ETileMode::Tile)
KORV_SAMPLER_STRATEGIES(extern template, Korv::Gray8, Korv::ETileMode::FlipX)
KORV_SAMPLER_STRATEGIES(extern template, Korv::Gray8, Korv::ETileMode::FlipY)
KORV_SAMPLER_STRATEGIES(extern template, Korv::Gray8, Korv::ETileMode::FlipXY)
