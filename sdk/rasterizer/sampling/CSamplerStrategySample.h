// The body of CSamplerStrategyT::Sample, for the sources that instantiate the
// strategies (and tests that run them over their own outputs).
#pragma once

#include <type_traits>

#include "CAreaSampleWalkT.h"
#include "CFilterSampleWalkT.h"
#include "CAreaWalkScratch.h"
#include "CSamplerStrategyT.h"

namespace Korv {

// The output's finish of one sample. An output whose finish depends on the
// tile mode (the RGBA outputs: division or reciprocal) declares it as
// Finish<Tile>; the others take the sums alone.
template <class Out, ETileMode Tile, class TSums>
void FinishSample(const TSums& sums, std::uint8_t* out) {
  if constexpr (requires { Out::template Finish<Tile>(sums, out); }) {
    Out::template Finish<Tile>(sums, out);
  } else {
    Out::Finish(sums, out);
  }
}

template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
template <class TScratch>
[[gnu::always_inline]] inline void CSamplerStrategyT<Out, Tile, Src, Res>::SampleWith(
    TScratch& scratch, std::int32_t filterScale, const std::int16_t* weights, double x, double originX, double y,
    double originY, std::int32_t rxInv, std::int32_t ryInv, std::uint8_t* out) {
  if constexpr (Res == ESampleMethod::Area) {
    typename Out::template Sums<Src, double> sums;
    sums.EdgeExtend = State.EdgeExtend != 0;
    CAreaSampleWalkT<Tile>::Run(State, scratch, x, y, originX, originY, sums);
    FinishSample<Out, Tile>(sums, out);
  } else {
    typename Out::template Sums<Src, std::int64_t> sums;
    sums.EdgeExtend = State.EdgeExtend != 0;
    CFilterSampleWalkT<Tile>::Run(State, filterScale, weights, x, originX, y, originY, rxInv, ryInv, sums);
    FinishSample<Out, Tile>(sums, out);
  }
}

// Area walks keep their lists in a scratch of the call (the span's, kept from
// pixel to pixel); filter walks need none.
template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
using SampleScratchOf = std::conditional_t<Res == ESampleMethod::Area, CAreaWalkScratch, char>;

template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
void CSamplerStrategyT<Out, Tile, Src, Res>::Sample(std::int32_t filterScale, const std::int16_t* weights, double x,
                                                    double originX, double y, double originY, std::int32_t rxInv,
                                                    std::int32_t ryInv, std::uint8_t* out) {
  SampleScratchOf<Out, Tile, Src, Res> scratch;
  SampleWith(scratch, filterScale, weights, x, originX, y, originY, rxInv, ryInv, out);
}

template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
void CSamplerStrategyT<Out, Tile, Src, Res>::SampleSpan(std::int32_t filterScale, const std::int16_t* weights,
                                                        CLinearSpanInterpolator& it, double offsetX, double offsetY,
                                                        std::int32_t rxInv, std::int32_t ryInv, std::uint32_t count,
                                                        std::uint32_t colorSize, std::uint8_t* out) {
  SampleScratchOf<Out, Tile, Src, Res> scratch;
  double x = it.X;
  double y = it.Y;
  const double dx = it.DX;
  const double dy = it.DY;
  for (std::uint32_t i = 0; i < count; ++i, out += colorSize) {
    SampleWith(scratch, filterScale, weights, x, x - offsetX, y, y - offsetY, rxInv, ryInv, out);
    x += dx;
    y += dy;
  }
  it.X = x;
  it.Y = y;
}

}  // namespace Korv
