// The body of CSamplerStrategyT::Sample, for the sources that instantiate the
// strategies (and tests that run them over their own outputs).
#pragma once

#include <cstring>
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
[[gnu::always_inline]] inline void FinishSample(const TSums& sums, std::uint8_t* out) {
  if constexpr (requires { Out::template Finish<Tile>(sums, out); }) {
    Out::template Finish<Tile>(sums, out);
  } else {
    Out::Finish(sums, out);
  }
}

// The output's whole sample of a plain bilinear neighbourhood at once, where
// it has one (FinishTaps); false where the sums must be gathered and finished.
template <class Out, ETileMode Tile, class Src, class TTaps>
[[gnu::always_inline]] inline bool FinishTapsAtOnce(const TTaps& taps, std::uint8_t* out) {
  if constexpr (requires { Out::template FinishTaps<Tile, Src>(taps, out); }) {
    return Out::template FinishTaps<Tile, Src>(taps, out);
  } else {
    return false;
  }
}

template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
template <class TScratch>
[[gnu::always_inline]] inline void CSamplerStrategyT<Out, Tile, Src, Res>::SampleWith(
    StateType& state, TScratch& scratch, std::int32_t filterScale, const std::int16_t* weights, double x,
    double originX, double y, double originY, std::int32_t rxInv, std::int32_t ryInv, std::uint8_t* out) {
  if constexpr (Res == ESampleMethod::Area) {
    typename Out::template Sums<Src, double> sums;
    sums.EdgeExtend = state.EdgeExtend != 0;
    CAreaSampleWalkT<Tile>::Run(state, scratch, x, y, originX, originY, sums);
    FinishSample<Out, Tile>(sums, out);
  } else {
    typename Out::template Sums<Src, std::int64_t> sums;
    sums.EdgeExtend = state.EdgeExtend != 0;
    CFilterSampleWalkT<Tile>::Run(state, filterScale, weights, x, originX, y, originY, rxInv, ryInv, sums);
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
  SampleWith(State, scratch, filterScale, weights, x, originX, y, originY, rxInv, ryInv, out);
}

template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
void CSamplerStrategyT<Out, Tile, Src, Res>::SampleSpan(std::int32_t filterScale, const std::int16_t* weights,
                                                        CLinearSpanInterpolator& it, double offsetX, double offsetY,
                                                        std::int32_t rxInv, std::int32_t ryInv, std::uint32_t count,
                                                        std::uint32_t colorSize, std::uint8_t* out) {
  if constexpr (Res == ESampleMethod::Filter) {
    if (rxInv == 256 && ryInv == 256 && filterScale == 512) {
      SampleBilinearSpan(weights, it, offsetX, offsetY, count, colorSize, out);
      return;
    }
  }
  SampleScratchOf<Out, Tile, Src, Res> scratch;
  // The span works on a copy of the state, which no store through `out` can
  // touch, so its fields stay in registers; the copy goes back at the end.
  StateType state = State;
  double x = it.X;
  double y = it.Y;
  const double dx = it.DX;
  const double dy = it.DY;
  for (std::uint32_t i = 0; i < count; ++i, out += colorSize) {
    SampleWith(state, scratch, filterScale, weights, x, x - offsetX, y, y - offsetY, rxInv, ryInv, out);
    x += dx;
    y += dy;
  }
  State = state;
  it.X = x;
  it.Y = y;
}

// Plain bilinear steps over a span, on a copy of the state and with the span
// magnitudes taken once: each sample's position and subpixel split, then its
// 2 x 2 neighbourhood. Runs of samples inside the stretches last met go
// through the walk's short loop; the others one at a time: a sample that
// visits nothing gets the finish of an empty sample, formed once; one whose
// neighbourhood crosses a tile's edge or leaves the readable box takes the
// general walk's steps for it, mapped through the span's tile memos; one whose
// position does not split takes the general walk from the same doubles.
template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
void CSamplerStrategyT<Out, Tile, Src, Res>::SampleBilinearSpan(const std::int16_t* weights,
                                                                CLinearSpanInterpolator& it, double offsetX,
                                                                double offsetY, std::uint32_t count,
                                                                std::uint32_t colorSize, std::uint8_t* out)
  requires(Res == ESampleMethod::Filter)
{
  using Walk = CFilterSampleWalkT<Tile>;
  using Sums = typename Out::template Sums<Src, std::int64_t>;
  StateType state = State;
  const typename Walk::SSpans spans = Walk::SpanMagnitudes(state);
  typename Walk::SMemos memos;
  const bool edgeExtend = state.EdgeExtend != 0;
  double x = it.X;
  double y = it.Y;
  const double dx = it.DX;
  const double dy = it.DY;
  // A sample that visits nothing finishes the same every time.
  std::uint8_t empty[Out::ColorSize];
  {
    Sums none;
    none.EdgeExtend = edgeExtend;
    FinishSample<Out, Tile>(none, empty);
  }
  if (!state.CanSample) {
    for (std::uint32_t i = 0; i < count; ++i, out += colorSize) {
      std::memcpy(out, empty, sizeof empty);
      x += dx;
      y += dy;
    }
    count = 0;
  }
  // A sample's taps to its output: at once where the output can, else
  // through the sums.
  const auto emit = [&](const typename Walk::STaps& taps, std::uint8_t* to) {
    if (!FinishTapsAtOnce<Out, Tile, Src>(taps, to)) {
      Sums sums;
      sums.EdgeExtend = edgeExtend;
      Walk::VisitTaps(taps, sums);
      FinishSample<Out, Tile>(sums, to);
    }
  };
  for (std::uint32_t i = 0; i < count; ++i, out += colorSize) {
    // Runs of samples inside the stretches last met take the short way.
    const std::uint32_t run = Walk::RunInStretches(state, weights, memos, x, y, dx, dy, offsetX, offsetY, count - i,
                                                   [&](const typename Walk::STaps& taps) {
                                                     emit(taps, out);
                                                     out += colorSize;
                                                   });
    i += run;
    if (i == count) break;
    const typename Walk::SBilinearAt at = Walk::SampledPosition(state, x, x - offsetX, y, y - offsetY);
    if (at.Empty) {
      std::memcpy(out, empty, sizeof empty);
    } else {
      typename Walk::STaps taps;
      if (at.Ok && Walk::BilinearTaps(state, weights, at, spans, memos, taps)) {
        emit(taps, out);
      } else if (at.Ok) {
        Sums sums;
        sums.EdgeExtend = edgeExtend;
        Walk::RunBilinearMapped(state, weights, at, spans, memos, sums);
        FinishSample<Out, Tile>(sums, out);
      } else {
        Sums sums;
        sums.EdgeExtend = edgeExtend;
        Walk::Run(state, 512, weights, x, x - offsetX, y, y - offsetY, 256, 256, sums);
        FinishSample<Out, Tile>(sums, out);
      }
    }
    x += dx;
    y += dy;
  }
  State = state;
  it.X = x;
  it.Y = y;
}

}  // namespace Korv
