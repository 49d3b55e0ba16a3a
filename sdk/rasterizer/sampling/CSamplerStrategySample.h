// The body of CSamplerStrategyT::Sample, for the sources that instantiate the
// strategies (and tests that run them over their own outputs).
#pragma once

#include "CAreaSampleWalkT.h"
#include "CFilterSampleWalkT.h"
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
void CSamplerStrategyT<Out, Tile, Src, Res>::Sample(std::int32_t filterScale, const std::int16_t* weights, double x,
                                                    double originX, double y, double originY, std::int32_t rxInv,
                                                    std::int32_t ryInv, std::uint8_t* out) {
  if constexpr (Res == ESampleMethod::Area) {
    typename Out::template Sums<Src, double> sums;
    sums.EdgeExtend = State.EdgeExtend != 0;
    CAreaSampleWalkT<Tile>::Run(State, x, y, originX, originY, sums);
    FinishSample<Out, Tile>(sums, out);
  } else {
    typename Out::template Sums<Src, std::int64_t> sums;
    sums.EdgeExtend = State.EdgeExtend != 0;
    CFilterSampleWalkT<Tile>::Run(State, filterScale, weights, x, originX, y, originY, rxInv, ryInv, sums);
    FinishSample<Out, Tile>(sums, out);
  }
}

}  // namespace Korv
