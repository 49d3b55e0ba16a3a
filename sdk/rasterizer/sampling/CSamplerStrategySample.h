// The body of CSamplerStrategyT::Sample, for the sources that instantiate the
// strategies (and tests that run them over their own outputs).
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "CAreaRowSpanT.h"
#include "CAreaSampleWalkT.h"
#include "CAreaSpanMemo.h"
#include "CFilterSampleWalkT.h"
#include "CAreaWalkScratch.h"
#include "CBilinearLanes.h"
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
    CFilterSampleWalkT<Tile>::Run(state, filterScale, weights, x, originX, y, originY, rxInv, ryInv, sums, scratch);
    FinishSample<Out, Tile>(sums, out);
  }
}

template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
template <class TScratch>
[[gnu::noinline]] void CSamplerStrategyT<Out, Tile, Src, Res>::SampleApart(
    StateType& state, TScratch& scratch, std::int32_t filterScale, const std::int16_t* weights, double x,
    double originX, double y, double originY, std::int32_t rxInv, std::int32_t ryInv, std::uint8_t* out) {
  SampleWith(state, scratch, filterScale, weights, x, originX, y, originY, rxInv, ryInv, out);
}

// Area walks keep their lists in a scratch of the call (the span's, kept from
// pixel to pixel); filter walks keep their memo there.
template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
using SampleScratchOf = std::conditional_t<Res == ESampleMethod::Area, CAreaWalkScratch,
                                           typename CFilterSampleWalkT<Tile>::SRunMemo>;

template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
void CSamplerStrategyT<Out, Tile, Src, Res>::Sample(std::int32_t filterScale, const std::int16_t* weights, double x,
                                                    double originX, double y, double originY, std::int32_t rxInv,
                                                    std::int32_t ryInv, std::uint8_t* out) {
  SampleScratchOf<Out, Tile, Src, Res> scratch;
  SampleApart(State, scratch, filterScale, weights, x, originX, y, originY, rxInv, ryInv, out);
}

// Spans shorter than this do not look for a period.
inline constexpr std::uint32_t kPeriodFrom = 12;
// The periods (whole numbers of tiles) a span tries before it gives up.
inline constexpr std::int64_t kPeriodTries = 64;

template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
void CSamplerStrategyT<Out, Tile, Src, Res>::SampleSpan(std::int32_t filterScale, const std::int16_t* weights,
                                                        CLinearSpanInterpolator& it, double offsetX, double offsetY,
                                                        std::int32_t rxInv, std::int32_t ryInv, std::uint32_t count,
                                                        std::uint32_t colorSize, std::uint8_t* out) {
  if constexpr (Res == ESampleMethod::Filter && Tile != ETileMode::None) {
    if (count >= kPeriodFrom &&
        SamplePeriodicSpan(filterScale, weights, it, offsetX, offsetY, rxInv, ryInv, count, colorSize, out))
      return;
  }
  SampleSpanDirect(filterScale, weights, it, offsetX, offsetY, rxInv, ryInv, count, colorSize, out);
}

// A sample is a function of its taps, and with the rows of the span the same
// for every sample (y the same bitwise), its taps follow from its column key.
// The period is looked for where the positions move by whole periods of
// columns (to within a fraction's rounding): the first such number of pixels
// whose keys agree at the start serves. The positions are stepped as the
// span loops step them (each the last plus the step), so each pixel's key is
// that of the position the loops would sample it at. The last pixel is
// always sampled, so the state's run fields end as the loops leave them.
template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
bool CSamplerStrategyT<Out, Tile, Src, Res>::SamplePeriodicSpan(std::int32_t filterScale,
                                                                const std::int16_t* weights,
                                                                CLinearSpanInterpolator& it, double offsetX,
                                                                double offsetY, std::int32_t rxInv, std::int32_t ryInv,
                                                                std::uint32_t count, std::uint32_t colorSize,
                                                                std::uint8_t* out)
  requires(Res == ESampleMethod::Filter && Tile != ETileMode::None)
{
  using Walk = CFilterSampleWalkT<Tile>;
  const double y = it.Y;
  const double dx = it.DX;
  if (std::bit_cast<std::uint64_t>(y + it.DY) != std::bit_cast<std::uint64_t>(y) || !State.CanSample) return false;
  const std::int64_t period = Walk::ColumnPeriod(State);
  const double step = std::fabs(dx);
  if (period <= 0 || !(step < 1e9)) return false;
  // The pixels of one period: the fewest that move the position by a whole
  // number of periods, leaving at least a sixteenth of the span (and one
  // pixel besides the last) to be given.
  const std::uint32_t most = count - 2 - count / 16;
  std::uint32_t pixels = 0;
  if (step == 0) {
    pixels = 1;
  } else {
    const double span = static_cast<double>(period) / step;
    if (span > most) return false;
    for (std::int64_t m = 1; m <= kPeriodTries; ++m) {
      const double k = std::nearbyint(span * static_cast<double>(m));
      if (k > most) return false;
      if (k >= 1 && std::fabs(k * step - static_cast<double>(m * period)) < 1.0 / 256) {
        pixels = static_cast<std::uint32_t>(k);
        break;
      }
    }
    if (pixels == 0) return false;
  }
  const std::int32_t tileX = State.TileX;
  if (m_keys.size() < count) m_keys.resize(count);
  std::int64_t* const keys = m_keys.data();
  double x = it.X;
  for (std::uint32_t i = 0; i < count; ++i, x += dx) {
    keys[i] = Walk::ColumnKey(x - offsetX, tileX, period);
    if (keys[i] < 0) return false;
  }
  if (keys[pixels] != keys[0]) return false;
  const double end = x;
  // Samples pixels [from, to) through the span loops, from position `at`.
  const auto sample = [&](std::uint32_t from, std::uint32_t to, double at) {
    it.X = at;
    it.Y = y;
    SampleSpanDirect(filterScale, weights, it, offsetX, offsetY, rxInv, ryInv, to - from, colorSize,
                     out + static_cast<std::size_t>(from) * colorSize);
  };
  x = it.X;
  sample(0, pixels, x);
  x = it.X;
  const std::uint32_t last = count - 1;
  std::uint32_t i = pixels;
  while (i < last) {
    if (keys[i] == keys[i - pixels]) {
      std::uint8_t* to = out + static_cast<std::size_t>(i) * colorSize;
      std::memcpy(to, to - static_cast<std::size_t>(pixels) * colorSize, Out::ColorSize);
      ++i;
      x += dx;
      continue;
    }
    const double at = x;
    const std::uint32_t from = i;
    do {
      ++i;
      x += dx;
    } while (i < last && keys[i] != keys[i - pixels]);
    sample(from, i, at);
  }
  sample(last, count, x);
  it.X = end;
  it.Y = y;
  return true;
}

template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
void CSamplerStrategyT<Out, Tile, Src, Res>::SampleSpanDirect(std::int32_t filterScale, const std::int16_t* weights,
                                                              CLinearSpanInterpolator& it, double offsetX,
                                                              double offsetY, std::int32_t rxInv, std::int32_t ryInv,
                                                              std::uint32_t count, std::uint32_t colorSize,
                                                              std::uint8_t* out) {
  if constexpr (Res == ESampleMethod::Filter) {
    if (rxInv == 256 && ryInv == 256 && filterScale == 512) {
      SampleBilinearSpan(weights, it, offsetX, offsetY, count, colorSize, out);
      return;
    }
  }
  SampleScratchOf<Out, Tile, Src, Res> scratch;
  if constexpr (Res == ESampleMethod::Area) {
    if (SampleAreaRowSpan(scratch, filterScale, weights, it, offsetX, offsetY, rxInv, ryInv, count, colorSize, out))
      return;
  }
  double x = it.X;
  double y = it.Y;
  const double dx = it.DX;
  const double dy = it.DY;
  if constexpr (Res == ESampleMethod::Filter) {
    // A span whose every sample has bitwise the same y (the first y plus the
    // step is the first y again) takes the rows of its samples once. It
    // works on a copy of the state, which no store through `out` can touch,
    // so its fields stay in registers; the copy goes back at the end.
    StateType state = State;
    using Walk = CFilterSampleWalkT<Tile>;
    typename Walk::SRowPlan rows;
    if (count >= 2 && std::bit_cast<std::uint64_t>(y + dy) == std::bit_cast<std::uint64_t>(y) &&
        Walk::PlanRows(state, filterScale, weights, y - offsetY, rxInv, ryInv, scratch, rows)) {
      const bool edgeExtend = state.EdgeExtend != 0;
      for (std::uint32_t i = 0; i < count; ++i, out += colorSize) {
        typename Out::template Sums<Src, std::int64_t> sums;
        sums.EdgeExtend = edgeExtend;
        Walk::RunPlanned(state, filterScale, weights, x, x - offsetX, y, rows, rxInv, sums, scratch);
        FinishSample<Out, Tile>(sums, out);
        x += dx;
        y += dy;
      }
      State = state;
      it.X = x;
      it.Y = y;
      return;
    }
    // (PlanRows changes no state.) Each other sample out of line, on the
    // strategy's own state (the copy above stays the planned loop's alone):
    // the general walk is compiled once, for Sample and these alike, and
    // costs far more than the call.
    for (std::uint32_t i = 0; i < count; ++i, out += colorSize) {
      SampleApart(State, scratch, filterScale, weights, x, x - offsetX, y, y - offsetY, rxInv, ryInv, out);
      x += dx;
      y += dy;
    }
  } else {
    // The span works on a copy of the state, which no store through `out`
    // can touch, so its fields stay in registers; the copy goes back at the
    // end.
    StateType state = State;
    for (std::uint32_t i = 0; i < count; ++i, out += colorSize) {
      SampleWith(state, scratch, filterScale, weights, x, x - offsetX, y, y - offsetY, rxInv, ryInv, out);
      x += dx;
      y += dy;
    }
    State = state;
  }
  it.X = x;
  it.Y = y;
}

// An area span whose every pixel has bitwise the same y (the first y plus the
// step is the first y again), with the render's memo: the y half of the walks'
// start and their rows are taken once for the span; each pixel's x half and
// visible columns come from the memo, cut by the first span that needed them.
// A pixel whose columns and path are those of the pixel before it (the rows
// are the span's) visits the same cells with the same weights, so it is given
// that pixel's colour. A span whose words (length, strategy class, source
// raster, the y half), rows on both paths and source bytes under its cells
// are bitwise those of the last span kept (with the same key, so the same
// columns) is given that span's colours; one that differs from it only in the
// heights of its paths' single visible rows (a strip one row high stretched
// down) is given the last colours of the pixels flagged clear of whole
// numbers for any such height (ScaledClear), and samples the others. The
// pixels after one of a single cell that follow it at that place (Follow)
// are given the span's single's colour at once when it is clear. Pixels
// whose lists do not fit, and all spans of a state that cannot sample or
// whose outside cells count, take the general walk as before.
template <class Out, ETileMode Tile, class Src, ESampleMethod Res>
template <class TScratch>
bool CSamplerStrategyT<Out, Tile, Src, Res>::SampleAreaRowSpan(TScratch& scratch, std::int32_t filterScale,
                                                               const std::int16_t* weights,
                                                               CLinearSpanInterpolator& it, double offsetX,
                                                               double offsetY, std::int32_t rxInv, std::int32_t ryInv,
                                                               std::uint32_t count, std::uint32_t colorSize,
                                                               std::uint8_t* out)
  requires(Res == ESampleMethod::Area)
{
  using Walk = CAreaSampleWalkT<Tile>;
  using Steps = CAreaRowSpanT<Tile>;
  using Sums = typename Out::template Sums<Src, double>;
  using Memo = CAreaSpanMemo;
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  const auto word = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
  CAreaSpanMemo* memo = AreaMemo;
  if constexpr (!requires(const Sums& v) { v.SkipsOutside(); }) {
    return false;
  } else {
    Sums probe;
    if (memo == nullptr || count < 2 || State.EdgeExtend != 0 || !probe.SkipsOutside() || !State.CanSample ||
        !Walk::Lists(State))
      return false;
  }
  const double y = it.Y;
  if (bits(y + it.DY) != bits(y)) return false;
  const StateType state = State;
  double x = it.X;
  const double dx = it.DX;
  const Memo::SKey key{word(static_cast<int>(Tile)), bits(x), bits(dx), bits(offsetX), bits(state.TileRect.X),
                       bits(state.TileRect.Width), bits(state.TileRight), bits(state.AreaWidth),
                       bits(state.AreaHeight), bits(state.Scale.x), word(state.NoMinifyX), word(state.ExtentX),
                       word(state.MinX), word(state.MaxX), bits(state.Bounds.Left), bits(state.Bounds.Right),
                       word(state.PixelSize), word(Walk::template IgnoresZeroWeights<Sums>() ? 1 : 0)};
  memo->Use(key, count, x, dx);
  const typename Walk::SAxisStart sy = Steps::StartY(state, y, y - offsetY);
  // A sample that visits nothing finishes the same every time.
  std::uint8_t empty[Out::ColorSize];
  {
    Sums none;
    FinishSample<Out, Tile>(none, empty);
  }
  constexpr bool kDropsZeros = Walk::template IgnoresZeroWeights<Sums>();
  CAreaWalkScratch::SRows* const pathRows[2] = {&memo->Rows(false), &memo->Rows(true)};
  bool rowsCut[2] = {false, false};
  const Memo::SColumns* previous = nullptr;  // of the pixel before, on the path `previousFast`
  bool previousFast = false;
  const std::size_t kept = memo->Pixels.size();
  // The span as a whole: when its words, rows and source bytes are those of
  // the last span kept, so are its colours.
  static const char kTag = 0;
  const bool fastRows = sy.Ok && sy.FastOk && state.AreaWidth * state.AreaHeight > 4.0;
  const Memo::SWords words{word(count), word(colorSize), word(reinterpret_cast<std::intptr_t>(&kTag)),
                           word(reinterpret_cast<std::intptr_t>(state.Row0)), word(state.Stride),
                           word(sy.Ok ? 1 : 0), word(fastRows ? 1 : 0), word(memo->Offsets.size()),
                           word(kept), 0};
  if (sy.Ok) {
    Steps::CutRows(state, false, sy.Start, *pathRows[0]);
    rowsCut[0] = true;
    if (fastRows) {
      Steps::CutRows(state, true, sy.FastStart, *pathRows[1]);
      rowsCut[1] = true;
    }
  }
  // A pixel of one visible cell on an axis, at the same place and on the
  // same path as the span's single pixel (the first such there), whose means
  // were clear of whole numbers (MeansClear), truncates to the same colour
  // whatever that cell's size: it is given the single's colour.
  constexpr bool kSingles = Sums::kPlainSums > 0 && kDropsZeros;
  const Memo::EMatch match = sy.Ok ? memo->MatchLast(words, fastRows, state.Row0, state.PixelSize) : Memo::EMatch::None;
  const bool heights = kSingles && match == Memo::EMatch::Heights;
  if (match == Memo::EMatch::Same || (heights && memo->Last.HasClear && memo->Last.AllClear)) {
    memo->CopyLastColors(count, colorSize, Out::ColorSize, out);
    // (The last span's pixels were all kept, so count is at most kept.)
    it.X = memo->Xs[count];
    return true;
  }
  // A span that is the last but for the heights of its paths' single visible
  // rows gives each pixel the last colour where that was flagged clear
  // (ScaledClear) and samples the others; it flags its own pixels for the
  // next such span (in NextClear).
  const std::uint8_t* taken = nullptr;
  if (heights) {
    if (memo->Last.HasClear) {
      memo->CopyLastColors(count, colorSize, Out::ColorSize, out);
      taken = memo->Last.Clear.data();
    }
    if (memo->NextClear.size() < count) memo->NextClear.resize(count);
  }
  std::uint8_t* const nextClear = memo->NextClear.data();
  const auto clearOf = [&](const Sums& sums, const CAreaWalkScratch::SRows& rows,
                           const typename Walk::SVisibleCells& cells) -> std::uint8_t {
    if constexpr (kSingles) {
      double plain[Sums::kPlainSums];
      sums.PlainSums(plain);
      return Memo::ScaledClear(plain, Sums::kPlainSums, sums.Total, rows, cells.HeadSize, cells.Head,
                               cells.TailSize, cells.Tail, cells.RunCount, static_cast<double>(Src::kMaximum))
                 ? 1
                 : 0;
    } else {
      return 0;
    }
  };
  std::uint8_t* const first = out;
  bool allKept = sy.Ok;
  // With sums that run in lanes (STwo), a pixel of kept columns of at most
  // two cells (a magnified axis) waits for a later one whose cells lie at the
  // same places, to be visited with it; it is finished alone before anything
  // reads it or when another takes its place.
  // Only 8-bit sources pair (office strips are 8-bit): the others would
  // cost compile time for little.
  constexpr bool kPairs = sizeof(typename Src::Element) == 1 && requires { typename Sums::STwo; };
  struct SWaiting {
    std::uint8_t* To = nullptr;  // none waits while null
    const Memo::SColumns* Columns = nullptr;
    bool Fast = false;
    std::uint32_t Index = 0;
  };
  SWaiting waiting;
  // A kept pixel's cells: its list holds the head, then the tail (taken
  // afresh each time, as the memo's lists may move when they grow).
  // (Set field by field: a copy through SVisible costs a stall per pixel.)
  const auto keptCells = [&](const Memo::SColumns& at) {
    typename Walk::SVisibleCells cells;
    cells.HeadOffset = memo->Offsets.data() + at.From;
    cells.HeadSize = memo->Sizes.data() + at.From;
    cells.Head = at.Head;
    cells.RunOffset = at.RunOffset;
    cells.RunCount = at.RunCount;
    cells.TailOffset = cells.HeadOffset + at.Head;
    cells.TailSize = cells.HeadSize + at.Head;
    cells.Tail = at.Tail;
    return cells;
  };
  // Visits a pixel with the one waiting when their cells lie at the same
  // places and on the same path; false (nothing visited) otherwise.
  const auto pairWithWaiting = [&](const CAreaWalkScratch::SRows& rows, const typename Walk::SVisibleCells& cells,
                                   std::uint8_t* to, bool fast, std::uint8_t& clear) __attribute__((always_inline)) {
    if constexpr (kPairs) {
      if (waiting.To == nullptr || waiting.Fast != fast) return false;
      const typename Walk::SVisibleCells other = keptCells(*waiting.Columns);
      if (!Walk::SamePlaces(cells, other)) return false;
      Sums sums, second;
      Walk::VisitVisibleTwo(state, Walk::VisibleRowsOf(rows), cells, other, sums, second);
      FinishSample<Out, Tile>(sums, to);
      FinishSample<Out, Tile>(second, waiting.To);
      if (heights) {
        clear = clearOf(sums, rows, cells);
        nextClear[waiting.Index] = clearOf(second, rows, other);
      }
      waiting.To = nullptr;
      return true;
    } else {
      return false;
    }
  };
  const auto finishWaiting = [&] {
    if constexpr (kPairs) {
      if (waiting.To == nullptr) return;
      Sums sums;
      const CAreaWalkScratch::SRows& rows = *pathRows[waiting.Fast ? 1 : 0];
      const typename Walk::SVisibleCells cells = keptCells(*waiting.Columns);
      Walk::VisitVisibleApart(state, Walk::VisibleRowsOf(rows), cells, sums);
      FinishSample<Out, Tile>(sums, waiting.To);
      if (heights) nextClear[waiting.Index] = clearOf(sums, rows, cells);
      waiting.To = nullptr;
    }
  };
  Memo::SSingle single;
  const auto takesSingle = [&](const CAreaWalkScratch::SRows& rows, const typename Walk::SVisibleCells& cells,
                               bool fast, const std::uint8_t* to) {
    const bool head = cells.Head == 1, tail = cells.Tail == 1;
    const double size = head ? cells.HeadSize[0] : tail ? cells.TailSize[0] : 1.0;
    const std::ptrdiff_t place = head ? cells.HeadOffset[0] : tail ? cells.TailOffset[0] : cells.RunOffset;
    return Memo::TakesSingle(single, rows, fast, place, size, to);
  };
  std::ptrdiff_t spanLow = PTRDIFF_MAX, spanHigh = PTRDIFF_MIN;
  // Whether columns were cut (and FindFollows is due).
  bool cut = false;
  for (std::uint32_t i = 0; i < count; ++i, out += colorSize, x += dx) {
    // A run of pixels given the last span's colours, each of kept columns on
    // a path whose rows are cut and visible, and followed by none (Follow),
    // steps as below in a short loop; the pixel after it (if any) goes on
    // below.
    // What the run reads of the span (the pixels' list, whether the span
    // joins the fast path, which paths' rows are cut and visible) is taken
    // into locals first, and the run's clear flags are set after it: the
    // byte stores would otherwise have every one of them read again per
    // pixel. (Nothing in the run reads the flags, nor changes the rows.)
    if (taken != nullptr && taken[i] != 0) {
      const std::uint32_t end = count < kept ? count : static_cast<std::uint32_t>(kept);
      Memo::SPixel* const pixels = memo->Pixels.data();
      typename Walk::SAxisStart anyFast;
      anyFast.Ok = true;
      anyFast.FastOk = true;
      // (JoinsFast is the span's part and the pixel's FastOk, and-ed.)
      const bool spanJoins = Walk::JoinsFast(state, anyFast, sy);
      const bool pathOk[2] = {rowsCut[0] && pathRows[0]->Count > 0, rowsCut[1] && pathRows[1]->Count > 0};
      std::ptrdiff_t low = spanLow, high = spanHigh;
      const Memo::SColumns* before = previous;
      bool beforeFast = previousFast;
      std::uint32_t j = i;
      while (j < end && taken[j] != 0) {
        Memo::SPixel& p = pixels[j];
        if (!(p.Known && p.Ok)) break;
        const bool f = spanJoins && p.FastOk;
        if (!pathOk[f ? 1 : 0]) break;
        Memo::SColumns& at = p.Columns[f ? 1 : 0];
        if (at.From < 0 || at.Follow > 0) break;
        low = at.Low < low ? at.Low : low;
        high = at.High > high ? at.High : high;
        if (before != nullptr && beforeFast == f && at.SameAsPrevious < 0)
          at.SameAsPrevious = memo->Same(at, *before) ? 1 : 0;
        before = &at;
        beforeFast = f;
        ++j;
      }
      spanLow = low;
      spanHigh = high;
      previous = before;
      previousFast = beforeFast;
      if (j != i) std::memset(nextClear + i, 1, j - i);
      if (j != i) {
        out += static_cast<std::size_t>(j - i) * colorSize;
        x = memo->Xs[j];
        i = j;
        if (i == count) break;
      }
    }
    const Memo::SColumns* now = nullptr;
    bool fast = false;
    // Whether the pixel's colour stays for other clear heights of its row.
    std::uint8_t clear = 0;
    if (!sy.Ok) {
      std::memcpy(out, empty, sizeof empty);
    } else if (i >= kept) {
      SampleApart(State, scratch, filterScale, weights, x, x - offsetX, y, y - offsetY, rxInv, ryInv, out);
      allKept = false;
    } else {
      Memo::SPixel& p = memo->Pixels[i];
      if (!p.Known) Steps::StartPixel(state, x, x - offsetX, p);
      typename Walk::SAxisStart sx;
      sx.Ok = p.Ok;
      sx.FastOk = p.FastOk;
      fast = Walk::JoinsFast(state, sx, sy);
      CAreaWalkScratch::SRows& rows = *pathRows[fast ? 1 : 0];
      if (p.Ok && !rowsCut[fast ? 1 : 0]) {
        Steps::CutRows(state, fast, fast ? sy.FastStart : sy.Start, rows);
        rowsCut[fast ? 1 : 0] = true;
      }
      Memo::SColumns& at = p.Columns[fast ? 1 : 0];
      if (!p.Ok || rows.Count == 0) {
        std::memcpy(out, empty, sizeof empty);
        clear = 1;
      } else if (rows.Count < 0 || at.From == Memo::SColumns::kUnlisted) {
        SampleApart(State, scratch, filterScale, weights, x, x - offsetX, y, y - offsetY, rxInv, ryInv, out);
        allKept = false;
      } else {
        typename Walk::SVisibleCells cells;
        if (at.From == Memo::SColumns::kUnknown) {
          cut = true;
          const typename Walk::SVisible visible =
              Steps::template CutColumns<kDropsZeros>(state, fast, p, scratch.Columns, *memo, at);
          cells = Walk::VisibleCellsOf(scratch.Columns, visible);
        } else if (!(taken != nullptr && taken[i] != 0)) {
          cells = keptCells(at);  // (a pixel taken from the last span needs none)
        }
        if (at.From == Memo::SColumns::kUnlisted) {
          SampleApart(State, scratch, filterScale, weights, x, x - offsetX, y, y - offsetY, rxInv, ryInv, out);
          allKept = false;
        } else {
          if (at.From < 0) allKept = false;  // the lists were full: cells not kept
          if (at.From >= 0) {
            now = &at;
            spanLow = at.Low < spanLow ? at.Low : spanLow;
            spanHigh = at.High > spanHigh ? at.High : spanHigh;
            if (previous != nullptr && previousFast == fast && at.SameAsPrevious < 0)
              at.SameAsPrevious = memo->Same(at, *previous) ? 1 : 0;
          }
          if (taken != nullptr && now != nullptr && taken[i] != 0) {
            clear = 1;  // the last span's colour, in place
          } else if (now != nullptr && previous != nullptr && previousFast == fast && at.SameAsPrevious == 1) {
            finishWaiting();
            std::memcpy(out, out - colorSize, Out::ColorSize);
            if (heights) clear = nextClear[i - 1];
          } else if (kSingles && now != nullptr && cells.Head + cells.Tail + cells.RunCount == 1 &&
                     takesSingle(rows, cells, fast, out)) {
            finishWaiting();
            if (single.From != out) {
              std::memcpy(out, single.From, Out::ColorSize);
              if (heights) clear = Memo::OnlyRow(rows) >= 0 ? 1 : 0;
            } else {
              Sums sums;
              Walk::VisitVisibleApart(state, Walk::VisibleRowsOf(rows), cells, sums);
              FinishSample<Out, Tile>(sums, out);
              if constexpr (kSingles) {
                double plain[Sums::kPlainSums];
                sums.PlainSums(plain);
                single.Clear = Memo::MeansClear(plain, Sums::kPlainSums, sums.Total, rows.Visible,
                                                static_cast<double>(Src::kMaximum));
              }
              if (heights) clear = clearOf(sums, rows, cells);
            }
          } else if (!pairWithWaiting(rows, cells, out, fast, clear)) {
            finishWaiting();
            if (kPairs && now != nullptr && at.RunCount == 0 && at.Head + at.Tail <= 2) {
              waiting = SWaiting{out, now, fast, i};
            } else {
              Sums sums;
              Walk::VisitVisibleApart(state, Walk::VisibleRowsOf(rows), cells, sums);
              FinishSample<Out, Tile>(sums, out);
              if (heights) clear = clearOf(sums, rows, cells);
            }
          }
          // The pixels that follow at the same place (Follow) take the
          // single's colour when it is clear, as each would one by one.
          if (kSingles && now != nullptr && at.Follow > 0 && single.From != nullptr && single.Clear &&
              single.Fast == fast && single.RowsClear[fast ? 1 : 0] == 1) {
            std::ptrdiff_t place = 0;
            double size = 0;
            memo->OneCell(at, place, size);
            if (single.Offset == place) {
              std::uint32_t n = static_cast<std::uint32_t>(at.Follow);
              if (n > kept - 1 - i) n = static_cast<std::uint32_t>(kept - 1 - i);
              if (n > count - 1 - i) n = count - 1 - i;
              const std::uint8_t followClear = heights && Memo::OnlyRow(rows) >= 0 ? 1 : 0;
              if (heights) nextClear[i] = clear;
              for (std::uint32_t k = 0; k < n; ++k) {
                out += colorSize;
                x += dx;
                ++i;
                std::memcpy(out, single.From, Out::ColorSize);
                if (heights) nextClear[i] = followClear;
              }
              if (n > 0) clear = followClear;
              now = &memo->Pixels[i].Columns[fast ? 1 : 0];
            }
          }
        }
      }
    }
    if (heights) nextClear[i] = clear;
    previous = now;
    previousFast = fast;
  }
  if (cut) memo->FindFollows(kept);
  finishWaiting();
  it.X = x;
  // Keeps this span for the next when all its pixels came from kept columns.
  memo->KeepLast(allKept, words, fastRows, state.Row0, state.PixelSize, spanLow, spanHigh, count, colorSize,
                 Out::ColorSize, first, heights);
  return true;
}

// Spans shorter than this do not look up the lanes of the filter table.
inline constexpr std::uint32_t kLanesFrom = 16;

// Plain bilinear steps over a span, on a copy of the state and with the span
// magnitudes taken once: each sample's position and subpixel split, then its
// 2 x 2 neighbourhood. Runs of samples inside the stretches last met go
// through the walk's short loop; the others one at a time: a sample that
// visits nothing gets the finish of an empty sample, formed once; one whose
// neighbourhood crosses a tile's edge or leaves the readable box takes the
// general walk's steps for it, mapped through the span's tile memos; one whose
// position does not split takes the general walk from the same doubles.
// Outputs with lanes for the source take the runs' samples in lanes.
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
  // The output's finish of gathered sums, out of line: for the samples that
  // are rare in a span.
  const auto finishApart = [](const Sums& sums, std::uint8_t* to) __attribute__((noinline)) {
    FinishSample<Out, Tile>(sums, to);
  };
  // A sample that visits nothing finishes the same every time.
  std::uint8_t empty[Out::ColorSize];
  {
    Sums none;
    none.EdgeExtend = edgeExtend;
    finishApart(none, empty);
  }
  if (!state.CanSample) {
    for (std::uint32_t i = 0; i < count; ++i, out += colorSize) {
      std::memcpy(out, empty, sizeof empty);
      x += dx;
      y += dy;
    }
    count = 0;
  }
  // A sample's taps to its output: at once where the output can (in lanes,
  // where it has them for the source, the table lays out and each pixel is
  // as wide as the lanes take it), else through the sums.
  const CBilinearLanes* lanes = nullptr;
#if defined(__SSE2__) && defined(__x86_64__)
  constexpr bool kLanes = [] {
    if constexpr (requires { Out::template kFinishesLanes<Src>; }) {
      return Out::template kFinishesLanes<Src>;
    } else {
      return false;
    }
  }();
  if constexpr (kLanes) {
    if (count >= kLanesFrom && state.PixelSize == Out::template kLanePixelSize<Src>)
      lanes = CBilinearLanes::For(weights);
  }
#else
  constexpr bool kLanes = false;
#endif
  const auto emit = [&](const typename Walk::STaps& taps, std::uint8_t* to) {
    if (!FinishTapsAtOnce<Out, Tile, Src>(taps, to)) {
      Sums sums;
      sums.EdgeExtend = edgeExtend;
      Walk::VisitTaps(taps, sums);
      FinishSample<Out, Tile>(sums, to);
    }
  };
  // The sums' way of emit, out of line: for the runs' samples that the
  // output cannot finish at once.
  const auto emitThroughSums = [edgeExtend](const typename Walk::STaps& taps, std::uint8_t* to)
                                   __attribute__((noinline)) {
    Sums sums;
    sums.EdgeExtend = edgeExtend;
    Walk::VisitTaps(taps, sums);
    FinishSample<Out, Tile>(sums, to);
  };
  // A sample's taps to its output out of line: for the samples taken one at
  // a time, where runs end.
  const auto emitOne = [emitThroughSums](const typename Walk::STaps& taps, std::uint8_t* to)
                           __attribute__((noinline)) {
    if (!FinishTapsAtOnce<Out, Tile, Src>(taps, to)) emitThroughSums(taps, to);
  };
  // The run's finish in lanes (none where the output has no lanes for the
  // source): a sample's output at `to`, false where it must take emit.
  struct SLaneFinish {
    const CBilinearLanes* Table = nullptr;
    std::uint8_t** Next = nullptr;  // the next output, between samples taken by emit
    std::uint32_t ColorSize = 0;
    [[gnu::always_inline]] static bool Finish(const std::uint8_t* left, std::ptrdiff_t below,
                                              const std::int16_t* rowLanes, const std::int16_t* columnLanes,
                                              std::uint8_t* to) {
      if constexpr (kLanes) {
        return Out::template FinishLanes<Tile, Src>(left, below, rowLanes, columnLanes, to);
      } else {
        return false;
      }
    }
  };
  const SLaneFinish laneFinish{lanes, &out, colorSize};
  // The runs' samples in lanes: none where the output has no lanes for the
  // source (then the run compiles without them).
  const auto runLanes = [&] {
    if constexpr (kLanes) {
      return laneFinish;
    } else {
      return nullptr;
    }
  }();
  for (std::uint32_t i = 0; i < count; ++i, out += colorSize) {
    // Runs of samples inside the stretches last met take the short way.
    // Without lanes the runs' samples finish at once in the run's loop, whose
    // positions, steps and limits stay in registers across them; the rare
    // sample that needs the sums takes them out of line. With lanes (which
    // take the runs) emit serves, and so it does for 8-bit sources to 8-bit
    // output in the tiled modes, whose finish (reciprocal lanes and their
    // branches) costs the loop more than the call.
    constexpr bool kFinishInRun = !kLanes && (Tile == ETileMode::None || sizeof(typename Src::Element) != 1 ||
                                              sizeof(typename Out::OutElement) != 1);
    std::uint32_t run = 0;
    if constexpr (!kFinishInRun) {
      run = Walk::RunInStretches(state, weights, memos, x, y, dx, dy, offsetX, offsetY, count - i,
                                 [&](const typename Walk::STaps& taps) {
                                   emit(taps, out);
                                   out += colorSize;
                                 },
                                 runLanes);
    } else {
      run = Walk::RunInStretches(state, weights, memos, x, y, dx, dy, offsetX, offsetY, count - i,
                                 [&](const typename Walk::STaps& taps) __attribute__((always_inline)) {
                                   if (!FinishTapsAtOnce<Out, Tile, Src>(taps, out)) emitThroughSums(taps, out);
                                   out += colorSize;
                                 },
                                 runLanes);
    }
    i += run;
    if (i == count) break;
    const typename Walk::SBilinearAt at = Walk::SampledPosition(state, x, x - offsetX, y, y - offsetY);
    if (at.Empty) {
      std::memcpy(out, empty, sizeof empty);
      if constexpr (Tile == ETileMode::None) {
        // The samples after it whose footprints miss the extent too (a state
        // that can sample visits nothing just there), without starting the
        // short way again for each: first those sure to miss, untested, then
        // each tested.
        for (std::uint32_t sure = Walk::SureMisses(state, x + dx, y + dy, dx, dy, count - i - 1); sure != 0; --sure) {
          x += dx;
          y += dy;
          ++i;
          out += colorSize;
          std::memcpy(out, empty, sizeof empty);
        }
        while (i + 1 < count && !state.MeetsFootprint(x + dx, y + dy)) {
          x += dx;
          y += dy;
          ++i;
          out += colorSize;
          std::memcpy(out, empty, sizeof empty);
        }
      }
    } else {
      typename Walk::STaps taps;
      if (at.Ok && Walk::BilinearTaps(state, weights, at, spans, memos, taps)) {
        emitOne(taps, out);
      } else if (at.Ok) {
        Sums sums;
        sums.EdgeExtend = edgeExtend;
        Walk::RunBilinearMapped(state, weights, at, spans, memos, sums);
        finishApart(sums, out);
      } else {
        // A position that does not split fails the general walk's split of
        // the same doubles too, before it changes anything: the general walk
        // would visit nothing.
        std::memcpy(out, empty, sizeof empty);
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
