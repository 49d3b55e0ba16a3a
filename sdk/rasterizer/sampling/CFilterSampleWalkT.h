// The filter-table walk of one tile mode: the neighbourhood of source pixels
// around (OriginX, OriginY) in 1/256 pixel steps, each with the 14-bit product
// of its row and column weights from the table, rows from the first down and
// each row's columns in the order of the unmapped positions, handed to
// visit.Inside(pixel, weight) or visit.Outside(nearest pixel, weight).
//
// Columns and rows are mapped into the tile by the mode's axis rules. In a
// mirrored tile the first column's (row's) direction is -1, the spans take its
// sign and a row read by stepping walks leftwards. A neighbourhood is read by
// stepping when its first column, that column plus the signed span and the
// run's last column (for the true tap count) lie in the readable box, and its
// first row, that row plus the signed span and every mapped row lie there too;
// otherwise each row is tested: a row whose first column passes the same
// column tests and whose mapped row and the row next to it (below, or above
// when the first row lies in a mirrored tile) are readable is read by
// stepping, any other row pixel by pixel, each pixel mapped and tested.
// Tile mode None samples only when the test footprint meets the readable
// extent; a first column or row outside 32 bits, a step that is not positive,
// or a state that cannot sample, visits nothing.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CFilterSampleStateT.h"
#include "CTapWeightTable.h"
#include "CTileAxesT.h"
#include "ImageFilterTaps.h"
#include "SampleAvx2.h"

namespace Korv {

template <ETileMode Tile>
class CFilterSampleWalkT {
  using AxisX = typename CTileAxesT<Tile>::X;
  using AxisY = typename CTileAxesT<Tile>::Y;

 public:
  using State = CFilterSampleStateT<Tile>;

  struct SRunMemo;

  template <class TVisitor>
  [[gnu::always_inline]] static void Run(State& s, std::int32_t filterScale, const std::int16_t* weights, double x, double originX, double y,
                  double originY, std::int32_t rxInv, std::int32_t ryInv, TVisitor& visit) {
    SRunMemo memo;
    Run(s, filterScale, weights, x, originX, y, originY, rxInv, ryInv, visit, memo);
  }

  // Run through `memo`, which keeps what the samples of a span share: the
  // tiles of the columns and rows last mapped, the tap counts of the last
  // phases and the column lanes of the last first column phase. The same
  // taps go to `visit` in the same order as without it.
  template <class TVisitor>
  [[gnu::always_inline]] static void Run(State& s, std::int32_t filterScale, const std::int16_t* weights, double x,
                                         double originX, double y, double originY, std::int32_t rxInv,
                                         std::int32_t ryInv, TVisitor& visit, SRunMemo& memo) {
    if (rxInv == 256 && ryInv == 256 && filterScale == 512 && RunBilinear(s, weights, x, originX, y, originY, visit))
      return;
    if (!s.CanSample || rxInv <= 0 || ryInv <= 0 || filterScale <= 0) return;
    if constexpr (Tile == ETileMode::None) {
      if (!s.MeetsFootprint(x, y)) return;
    }
    std::int64_t footX = 0, footY = 0;
    std::int32_t fx = 0, fy = 0;
    if (!Subpixel(originX, footX, fx) || !Subpixel(originY, footY, fy)) return;

    const std::int64_t spanX = Magnitude(s.SpanX);
    const std::int64_t spanY = Magnitude(s.SpanY);
    const std::int64_t xHrStart = (static_cast<std::int64_t>(255 - fx) * rxInv) >> 8;
    const std::int64_t yHrStart = (static_cast<std::int64_t>(255 - fy) * ryInv) >> 8;
    // Plain bilinear steps always make two taps per axis (RunBilinear took
    // the neighbourhoods lying wholly in the box).
    const bool bilinear = rxInv == 256 && ryInv == 256 && filterScale == 512;
    const std::int64_t nx = bilinear ? 2 : memo.CountX.Of(filterScale, xHrStart, rxInv);
    const std::int64_t ny = bilinear ? 2 : memo.CountY.Of(filterScale, yHrStart, ryInv);

    bool oddX = false, oddY = false;
    const std::int64_t c0 = AxisX::Map(footX, s.TileX, s.TileWidth, oddX, memo.Column);
    const std::int64_t r0 = AxisY::Map(footY, s.TileY, s.TileHeight, oddY, memo.Row);
    const std::int64_t dx = oddX ? -1 : 1;
    const std::int64_t dy = oddY ? -1 : 1;
    const std::int64_t signedSpanX = dx * spanX;
    const std::int64_t signedSpanY = dy * spanY;
    s.SpanX = static_cast<std::int32_t>(signedSpanX);
    s.SpanY = static_cast<std::int32_t>(signedSpanY);
    s.PixelStep = static_cast<std::int32_t>(dx * s.PixelSize);
    s.StartColumn = static_cast<std::int32_t>(c0);
    s.PixelPtr = nullptr;
    if (nx == 0 || ny == 0) return;

    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(dx) * s.PixelSize;
    const bool columnsRun = RunInside(s, c0, signedSpanX, dx, nx);
    const bool fast =
        columnsRun && Between(s.MinY, s.MaxY, r0, r0 + signedSpanY) && RowsInside(s, footY, ny, memo.Row);
#if defined(__SSE2__)
    // A visitor that takes stepped rows of taps at once (InsideTapRow) is
    // given the column weights as lanes, gathered once for the first column
    // phase (and kept in the memo for the next sample of that phase), when
    // they and the row's weight are small enough and the sample has at most
    // 512 taps; its lanes are added once, after the last row.
    const std::uint32_t* const columnLanes = memo.Lanes.Columns;
    auto lanes = TapLanesFor<TVisitor>();
    bool rowTaps = false;
    bool lanesUsed = false;
    if constexpr (TakesTapRows<TVisitor>()) {
      if (columnsRun && nx <= kMaxRowTaps && nx * ny <= 512) rowTaps = ColumnLanes(weights, xHrStart, rxInv, nx, memo);
    }
#else
    const std::uint32_t* const columnLanes = nullptr;
    char lanes = 0;
    bool rowTaps = false, lanesUsed = false;
#endif

    std::int64_t cursorY = footY;
    for (std::int64_t yHr = yHrStart; yHr < filterScale; yHr += ryInv, ++cursorY) {
      bool odd = false;
      const std::int64_t r = AxisY::Map(cursorY, s.TileY, s.TileHeight, odd, memo.Row);
      const bool stepped =
          fast || (columnsRun && Between(s.MinY, s.MaxY, r, r + (signedSpanY > 0 ? 1 : -1)));
      RowTaps(s, weights, xHrStart, rxInv, nx, c0, footX, step, weights[yHr], r, stepped, rowTaps, columnLanes, lanes,
              lanesUsed, visit, memo);
    }
#if defined(__SSE2__)
    if constexpr (TakesTapRows<TVisitor>()) {
      if (lanesUsed) visit.AddTapLanes(lanes);
    }
#endif
  }

  // The rows of the samples of a span that share their y and origin y
  // (bitwise): what Run forms from them alone, its rows' table weights,
  // mapped rows and box tests among it. Rows holds every row.
  static constexpr std::int64_t kPlanRows = 64;
  struct SRowPlan {
    std::int64_t FootY = 0;
    std::int64_t Ny = 0;
    std::int64_t R0 = 0;
    std::int64_t SpanY = 0;
    std::int64_t SignedSpanY = 0;
    bool OddY = false;
    // Between(MinY, MaxY, R0, R0 + SignedSpanY) and RowsInside.
    bool R0Between = false;
    bool Inside = false;
    // Every row weight small (SmallWeight).
    bool SmallRows = false;
    std::int64_t Rows[kPlanRows];
    // Each mapped row's offset from Row0 (as PixelAt forms it).
    std::ptrdiff_t RowOffsets[kPlanRows];
    std::int32_t RowWeights[kPlanRows];
    // Each mapped row and the one next to it readable (Run's row test).
    bool RowBetween[kPlanRows];
  };

  // The plan of rows at origin y for Run's general path (not plain bilinear
  // steps) on a state that can sample; false (the plan unset) where Run would
  // not get that far for any x, or the rows do not fit the plan.
  static bool PlanRows(State& s, std::int32_t filterScale, const std::int16_t* weights, double originY,
                       std::int32_t rxInv, std::int32_t ryInv, SRunMemo& memo, SRowPlan& plan) {
    if (rxInv == 256 && ryInv == 256 && filterScale == 512) return false;
    if (!s.CanSample || rxInv <= 0 || ryInv <= 0 || filterScale <= 0) return false;
    std::int64_t footY = 0;
    std::int32_t fy = 0;
    if (!Subpixel(originY, footY, fy)) return false;
    const std::int64_t yHrStart = (static_cast<std::int64_t>(255 - fy) * ryInv) >> 8;
    const std::int64_t ny = memo.CountY.Of(filterScale, yHrStart, ryInv);
    if (ny > kPlanRows) return false;
    plan.FootY = footY;
    plan.Ny = ny;
#if KORV_SAMPLE_AVX2
    memo.Taps.Drop();
#endif
    plan.SpanY = Magnitude(s.SpanY);
    plan.R0 = AxisY::Map(footY, s.TileY, s.TileHeight, plan.OddY, memo.Row);
    plan.SignedSpanY = (plan.OddY ? -1 : 1) * plan.SpanY;
    plan.R0Between = Between(s.MinY, s.MaxY, plan.R0, plan.R0 + plan.SignedSpanY);
    plan.Inside = RowsInside(s, footY, ny, memo.Row);
    std::int64_t cursorY = footY;
    std::int64_t j = 0;
    plan.SmallRows = true;
    for (std::int64_t yHr = yHrStart; yHr < filterScale; yHr += ryInv, ++cursorY, ++j) {
      bool odd = false;
      const std::int64_t r = AxisY::Map(cursorY, s.TileY, s.TileHeight, odd, memo.Row);
      plan.RowWeights[j] = weights[yHr];
      plan.SmallRows = plan.SmallRows && SmallWeight(weights[yHr]);
      plan.Rows[j] = r;
      plan.RowOffsets[j] = static_cast<std::ptrdiff_t>(r) * s.Stride;
      plan.RowBetween[j] = Between(s.MinY, s.MaxY, r, r + (plan.SignedSpanY > 0 ? 1 : -1));
    }
    return true;
  }

  // Run of a sample at (x, y) whose origin y was planned: the same taps to
  // `visit` in the same order, and the state's run fields left the same.
  template <class TVisitor>
  [[gnu::always_inline]] static void RunPlanned(State& s, std::int32_t filterScale, const std::int16_t* weights,
                                                double x, double originX, double y, const SRowPlan& plan,
                                                std::int32_t rxInv, TVisitor& visit, SRunMemo& memo) {
    if constexpr (Tile == ETileMode::None) {
      if (!s.MeetsFootprint(x, y)) return;
    }
    std::int64_t footX = 0;
    std::int32_t fx = 0;
    if (!Subpixel(originX, footX, fx)) return;

    const std::int64_t spanX = Magnitude(s.SpanX);
    const std::int64_t xHrStart = (static_cast<std::int64_t>(255 - fx) * rxInv) >> 8;
    const std::int64_t nx = memo.CountX.Of(filterScale, xHrStart, rxInv);
    const std::int64_t ny = plan.Ny;

    bool oddX = false;
    const std::int64_t c0 = AxisX::Map(footX, s.TileX, s.TileWidth, oddX, memo.Column);
    const std::int64_t dx = oddX ? -1 : 1;
    const std::int64_t signedSpanX = dx * spanX;
    s.SpanX = static_cast<std::int32_t>(signedSpanX);
    s.SpanY = static_cast<std::int32_t>(plan.SignedSpanY);
    s.PixelStep = static_cast<std::int32_t>(dx * s.PixelSize);
    s.StartColumn = static_cast<std::int32_t>(c0);
    s.PixelPtr = nullptr;
    if (nx == 0 || ny == 0) return;

    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(dx) * s.PixelSize;
    const bool columnsRun = RunInside(s, c0, signedSpanX, dx, nx);
    const bool fast = columnsRun && plan.R0Between && plan.Inside;
#if defined(__SSE2__)
    const std::uint32_t* const columnLanes = memo.Lanes.Columns;
    auto lanes = TapLanesFor<TVisitor>();
    bool rowTaps = false;
    bool lanesUsed = false;
    if constexpr (TakesTapRows<TVisitor>()) {
      if (columnsRun && nx <= kMaxRowTaps && nx * ny <= 512) rowTaps = ColumnLanes(weights, xHrStart, rxInv, nx, memo);
      if (fast && rowTaps && plan.SmallRows) {
        // Every row stepped and taken at once: eight taps at a time in AVX2
        // lanes where the visitor and the processor have them.
        const std::ptrdiff_t column = static_cast<std::ptrdiff_t>(c0) * s.PixelSize;
#if KORV_SAMPLE_AVX2
        if constexpr (requires { visit.InsideTapRowsQuad(lanes, s.Row0, plan.RowOffsets, plan.RowWeights, ny, step,
                                                         columnLanes, 8); }) {
          if (nx >= 8 && TVisitor::TakesTapRowsQuad(step) && SampleAvx2()) {
            // The memo's weight table holds the weights of this plan and
            // these column lanes while it is kept (both drop it).
            visit.InsideTapRowsQuad(lanes, s.Row0 + column, plan.RowOffsets, plan.RowWeights, ny, step, columnLanes,
                                    static_cast<int>(nx), &memo.Taps);
            s.PixelPtr = s.Row0 + plan.RowOffsets[ny - 1] + column + static_cast<std::ptrdiff_t>(nx) * step;
            visit.AddTapLanes(lanes);
            return;
          }
        }
#endif
        const std::uint8_t* p = nullptr;
        for (std::int64_t j = 0; j < ny; ++j) {
          p = s.Row0 + plan.RowOffsets[j] + column;
          visit.InsideTapRow(lanes, p, step, reinterpret_cast<const __m128i*>(columnLanes), plan.RowWeights[j],
                             static_cast<int>(nx));
        }
        s.PixelPtr = p + static_cast<std::ptrdiff_t>(nx) * step;
        visit.AddTapLanes(lanes);
        return;
      }
    }
#else
    const std::uint32_t* const columnLanes = nullptr;
    char lanes = 0;
    bool rowTaps = false, lanesUsed = false;
#endif

    for (std::int64_t j = 0; j < ny; ++j) {
      const bool stepped = fast || (columnsRun && plan.RowBetween[j]);
      RowTaps(s, weights, xHrStart, rxInv, nx, c0, footX, step, plan.RowWeights[j], plan.Rows[j], stepped, rowTaps,
              columnLanes, lanes, lanesUsed, visit, memo);
    }
#if defined(__SSE2__)
    if constexpr (TakesTapRows<TVisitor>()) {
      if (lanesUsed) visit.AddTapLanes(lanes);
    }
#endif
  }

  // Where a plain bilinear sample starts: its first column and row, their
  // fractions in 1/256, and whether the sample may take the bilinear path at
  // all (the state can sample, tile mode None's footprint test passes, both
  // positions fit 32 bits).
  struct SBilinearAt {
    std::int64_t FootX = 0;
    std::int64_t FootY = 0;
    std::int32_t Fx = 0;
    std::int32_t Fy = 0;
    bool Ok = false;
    // The sample visits nothing at all: the state cannot sample, or tile
    // mode None's footprint misses the readable extent.
    bool Empty = false;
  };

  [[gnu::always_inline]] static SBilinearAt BilinearPosition(const State& s, double x, double originX, double y,
                                                             double originY) {
    if (!s.CanSample) {
      SBilinearAt at;
      at.Empty = true;
      return at;
    }
    return SampledPosition(s, x, originX, y, originY);
  }

  // BilinearPosition for a state that can sample.
  [[gnu::always_inline]] static SBilinearAt SampledPosition(const State& s, double x, double originX, double y,
                                                            double originY) {
    SBilinearAt at;
    if constexpr (Tile == ETileMode::None) {
      if (!s.MeetsFootprint(x, y)) {
        at.Empty = true;
        return at;
      }
    }
    at.Ok = SubpixelPair(originX, originY, at);
    return at;
  }

  // The magnitudes of the state's spans (Magnitude of SpanX and SpanY): a
  // walk changes only their signs, so a span of samples takes them once.
  struct SSpans {
    std::int64_t X = 0;
    std::int64_t Y = 0;
  };

  // On one axis, the positions d (column or row less the tile's origin) of a
  // tile where a neighbourhood passes every box test, and where they map:
  // to Base + Dir * d, Dir being the first column's (row's) direction. Empty
  // until a sample sets it.
  // SignedSpan is the span with Dir's sign, Bytes the step to the next pixel
  // (row) along Dir.
  struct SStretch {
    std::int64_t Low = 0;
    std::uint64_t Size = 0;
    std::int64_t Base = 0;
    std::int64_t Dir = 1;
    std::int32_t SignedSpan = 0;
    std::ptrdiff_t Bytes = 0;

    bool Holds(std::int64_t d) const { return static_cast<std::uint64_t>(d - Low) < Size; }
    std::int64_t At(std::int64_t d) const { return Dir > 0 ? Base + d : Base - d; }
  };

  // The tiles last met by a span's first columns, first rows and second rows
  // (and second columns, for neighbourhoods BilinearTaps does not take), and
  // the stretches of the first column's and first row's tiles.
  struct SMemos {
    typename AxisX::STileMemo Column;
    typename AxisX::STileMemo Column1;
    typename AxisY::STileMemo Row0;
    typename AxisY::STileMemo Row1;
    SStretch X;
    SStretch Y;
  };
  static SSpans SpanMagnitudes(const State& s) { return SSpans{Magnitude(s.SpanX), Magnitude(s.SpanY)}; }

  // The 2 x 2 neighbourhood of a plain bilinear sample: its top-left pixel
  // and the one below, the step to the next column, and the table weights
  // of its columns and rows.
  struct STaps {
    const std::uint8_t* Top = nullptr;
    const std::uint8_t* Bottom = nullptr;
    std::ptrdiff_t Step = 0;
    std::int32_t Column0 = 0;
    std::int32_t Column1 = 0;
    std::int32_t Row0 = 0;
    std::int32_t Row1 = 0;
    // The table indices of the weights: Column0 = weights[DownX], Column1 =
    // weights[DownX + 256], and Row0, Row1 likewise from DownY.
    std::uint32_t DownX = 0;
    std::uint32_t DownY = 0;

    // The table weights of fractions fx and fy: weights[255 - f] and
    // weights[511 - f], read down from first = weights + 255 and second =
    // weights + 511.
    [[gnu::always_inline]] void SetWeights(const std::int16_t* first, const std::int16_t* second, std::int32_t fx,
                                           std::int32_t fy) {
      const std::ptrdiff_t downX = -static_cast<std::ptrdiff_t>(fx);
      const std::ptrdiff_t downY = -static_cast<std::ptrdiff_t>(fy);
      Column0 = first[downX];
      Column1 = second[downX];
      Row0 = first[downY];
      Row1 = second[downY];
      DownX = static_cast<std::uint32_t>(255 - fx);
      DownY = static_cast<std::uint32_t>(255 - fy);
    }

#if defined(__SSE2__)
    // The four tap weights (top-left, top-right, bottom-left, bottom-right)
    // as four 32-bit lanes, each as FilterTapWeight forms it: the 16-bit
    // table weights' 32-bit product, plus 8192, shifted down 14.
    [[gnu::always_inline]] __m128i WeightLanes() const {
      // Each pair's low halves side by side in one register, then spread:
      // rows (Row0, Row0, Row1, Row1), columns (Column0, Column1, Column0, Column1).
      const auto pair = [](std::int32_t a, std::int32_t b) {
        return _mm_cvtsi32_si128(static_cast<int>(static_cast<std::uint16_t>(a) |
                                                  static_cast<std::uint32_t>(static_cast<std::uint16_t>(b)) << 16));
      };
      const __m128i rows = _mm_shufflelo_epi16(pair(Row0, Row1), _MM_SHUFFLE(1, 1, 0, 0));
      const __m128i columns = _mm_shufflelo_epi16(pair(Column0, Column1), _MM_SHUFFLE(1, 0, 1, 0));
      const __m128i products = _mm_unpacklo_epi16(_mm_mullo_epi16(rows, columns), _mm_mulhi_epi16(rows, columns));
      return _mm_srai_epi32(_mm_add_epi32(products, _mm_set1_epi32(8192)), 14);
    }
#endif
  };

  // The taps of a position that BilinearPosition passed, when all four
  // pixels and the run tests lie in the readable box: then the state's run
  // fields are set as Run sets them and the answer is true. Otherwise nothing
  // changes and the answer is false, leaving the sample to Run's general path.
  // `memos` serve one state's tile, sample after sample: a position inside
  // both stretches takes its columns and rows from them, any other is mapped
  // and tested, and sets the stretches of its tiles.
  [[gnu::always_inline]] static bool BilinearTaps(State& s, const std::int16_t* weights, const SBilinearAt& at,
                                                  const SSpans& spans, SMemos& memos, STaps& taps) {
    const std::int64_t offsetX = at.FootX - s.TileX;
    const std::int64_t offsetY = at.FootY - s.TileY;
    std::int64_t c0 = 0;
    if (memos.X.Holds(offsetX) && memos.Y.Holds(offsetY)) [[likely]] {
      // The second row is the next one along the first's direction.
      c0 = memos.X.At(offsetX);
      s.SpanX = memos.X.SignedSpan;
      s.SpanY = memos.Y.SignedSpan;
      taps.Step = memos.X.Bytes;
      taps.Top = s.PixelAt(c0, memos.Y.At(offsetY));
      taps.Bottom = taps.Top + memos.Y.Bytes;
    } else {
      std::int64_t r0 = 0, r1 = 0, dx = 1, dy = 1;
      if (!MappedTaps(s, at, spans, memos, c0, r0, r1, dx, dy)) return false;
      s.SpanX = static_cast<std::int32_t>(dx * spans.X);
      s.SpanY = static_cast<std::int32_t>(dy * spans.Y);
      taps.Step = static_cast<std::ptrdiff_t>(dx) * s.PixelSize;
      taps.Top = s.PixelAt(c0, r0);
      taps.Bottom = s.PixelAt(c0, r1);
    }
    s.PixelStep = static_cast<std::int32_t>(taps.Step);
    s.StartColumn = static_cast<std::int32_t>(c0);
    taps.SetWeights(weights + 255, weights + 511, at.Fx, at.Fy);
    s.PixelPtr = taps.Bottom + 2 * taps.Step;
    return true;
  }

  // A run of plain bilinear samples that BilinearTaps would take from the
  // stretches of `memos`: from (x, y), stepping by (dx, dy), each sample's
  // origin being its position less the offsets. Each sample's taps, formed as
  // BilinearTaps forms them, go to emit(taps). The run stops before the first
  // sample that would not take them (its position does not split, it lies
  // outside a stretch, or tile mode None's footprint misses) or after
  // `count`. Answers the samples done, with x and y stepped past them and the
  // state's run fields as BilinearTaps leaves them for the last one.
  //
  // With `lanes` (not null) whose Table is set, each sample goes first to
  // lanes.Finish(first pixel in memory, row step, row lanes, column lanes,
  // *lanes.Next), which then steps by lanes.ColorSize, and to emit only where
  // that answers false (SSE2 builds only).
  template <class TEmit, class TLanes = std::nullptr_t>
  [[gnu::always_inline]] static std::uint32_t RunInStretches(State& s, const std::int16_t* weights,
                                                              const SMemos& memos, double& x, double& y, double dx,
                                                              double dy, double offsetX, double offsetY,
                                                              std::uint32_t count, TEmit&& emit,
                                                              const TLanes& lanes = nullptr) {
    if (memos.X.Size == 0 || memos.Y.Size == 0) return 0;
    // Everything a sample needs, in locals: the stretches as absolute first
    // columns and rows, and the byte offset from Row0 of column 0, row 0 as
    // the stretches map them, so that a sample's top-left pixel is that
    // offset plus its column and row times the signed steps. The offset is
    // formed modulo 2^64: every pixel the stretches admit lies in the box.
    const std::int64_t lowX = s.TileX + memos.X.Low;
    const std::int64_t lowY = s.TileY + memos.Y.Low;
    const std::uint64_t sizeX = memos.X.Size;
    const std::uint64_t sizeY = memos.Y.Size;
    const std::ptrdiff_t xBytes = memos.X.Bytes;
    const std::ptrdiff_t yBytes = memos.Y.Bytes;
    const auto wrap = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
    const std::uint64_t origin =
        (wrap(memos.Y.Base) - wrap(memos.Y.Dir) * wrap(s.TileY)) * wrap(s.Stride) +
        (wrap(memos.X.Base) - wrap(memos.X.Dir) * wrap(s.TileX)) * wrap(s.PixelSize);
    const std::uint8_t* const row0 = s.Row0;
    double px = x;
    double py = y;
    std::uint32_t done = 0;
    std::int64_t lastX = 0;
    const std::uint8_t* lastBottom = nullptr;
#if defined(__SSE2__) && defined(__x86_64__)
    // Both axes in the lanes of one register. The split SubpixelPair makes
    // of an origin v is n = floor(256 v + 0.5): the column (row) n >> 8 and
    // the fraction n & 255 (a fraction of 256 has carried). Here n is the
    // floor of 256 v + 0.5 as rounded, 256 v being exact. Both are exact for
    // v >= 0 (below 1 they take the same rounded sum) and for v <= -1. For
    // -1 < v < 0 SubpixelPair's v - floor(v) may round, and there n >> 8 is
    // -1, or 0 where both give column 0 and fraction 0: a column or row of
    // -1 ends the run. The floor is the truncation, less 1 where that lies
    // above. A truncation out of range (or of NaN) gives INT32_MIN, whose
    // n >> 8 (-2^23, or 2^23 - 1 when less 1) lies outside the stretches as
    // limited here to +-(2^23 - 2), which also keeps 256 v + 0.5 in 32 bits.
    constexpr std::int64_t kReach = (std::int64_t{1} << 23) - 2;
    // A run none of whose first samples is sure (sureRun) tests these, then
    // looks again.
    constexpr std::uint32_t kTestedFirst = 8;
    const std::int64_t highX = lowX + static_cast<std::int64_t>(sizeX - 1);
    const std::int64_t highY = lowY + static_cast<std::int64_t>(sizeY - 1);
    const std::int64_t fromX = lowX > -kReach ? lowX : -kReach;
    const std::int64_t fromY = lowY > -kReach ? lowY : -kReach;
    const std::int64_t toX = highX < kReach ? highX : kReach;
    const std::int64_t toY = highY < kReach ? highY : kReach;
    if (fromX > toX || fromY > toY) return 0;
    // A column c lies in from..to when (c - from) as unsigned is at most
    // to - from: with the top bit flipped on both sides, a signed comparison.
    const auto flipped = [](std::int64_t v) { return static_cast<int>(static_cast<std::uint32_t>(v) ^ 0x80000000u); };
    const __m128i lows = _mm_set_epi32(0, 0, flipped(-fromY), flipped(-fromX));
    const __m128i highs = _mm_set_epi32(0, 0, flipped(toY - fromY), flipped(toX - fromX));
    const __m128i ones = _mm_set1_epi32(-1);
    const __m128i low8 = _mm_set1_epi32(255);
    const __m128d offsets = _mm_set_pd(offsetY, offsetX);
    const __m128d steps = _mm_set_pd(dy, dx);
    const __m128d scale = _mm_set1_pd(256.0);
    const __m128d half = _mm_set1_pd(0.5);
    // Tile mode None: a footprint of a finite width and height, 0 or normal
    // (so that halving them is exact), whose centre lies in the readable
    // extent meets it (the footprint's left edge x - w / 2, as rounded, lies
    // at most w from x and not past it, and likewise above). Only other
    // centres take MeetsFootprint; NaN edges send every centre there.
    __m128d nearEdges = _mm_set1_pd(std::nan(""));
    __m128d farEdges = nearEdges;
    if constexpr (Tile == ETileMode::None) {
      const double footW = s.NoMinifyX != 0 ? s.Scale.x : static_cast<double>(s.ExtentX);
      const double footH = s.NoMinifyY != 0 ? s.Scale.y : static_cast<double>(s.ExtentY);
      const auto plain = [](double v) { return v == 0.0 || (v >= 0x1p-1000 && v <= 0x1p1000); };
      if (plain(footW) && plain(footH)) {
        nearEdges = _mm_set_pd(s.Bounds.Top, s.Bounds.Left);
        farEdges = _mm_set_pd(s.Bounds.Bottom, s.Bounds.Right);
      }
    }
    // One sample's split: false where the run ends, else its column and row
    // (wholes, low and high 32 bits) and its table indices (downs, likewise).
    // The helpers copy what they use (the state but for its address): a
    // sample's output may be stored through any pointer, and copies that
    // never escape stay in registers across those stores.
    const State* const state = &s;
    // Untested (`tested` false), a sample known to pass the tests.
    const auto splitAs = [=](__m128d at, std::uint64_t& wholes, std::uint64_t& downs, bool tested)
                             __attribute__((always_inline)) {
      if constexpr (Tile == ETileMode::None) {
        if (tested) {
          const __m128d inside = _mm_and_pd(_mm_cmpge_pd(at, nearEdges), _mm_cmple_pd(at, farEdges));
          if (_mm_movemask_pd(inside) != 3 &&
              !state->MeetsFootprint(_mm_cvtsd_f64(at), _mm_cvtsd_f64(_mm_unpackhi_pd(at, at))))
            return false;
        }
      }
      const __m128d h = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(at, offsets), scale), half);
      const __m128i t = _mm_cvttpd_epi32(h);
      const __m128i below = _mm_castpd_si128(_mm_cmplt_pd(h, _mm_cvtepi32_pd(t)));
      const __m128i n = _mm_add_epi32(t, _mm_shuffle_epi32(below, _MM_SHUFFLE(3, 3, 2, 0)));
      const __m128i whole = _mm_srai_epi32(n, 8);
      if (tested) {
        const __m128i outside =
            _mm_or_si128(_mm_cmpgt_epi32(_mm_add_epi32(whole, lows), highs), _mm_cmpeq_epi32(whole, ones));
        if ((_mm_movemask_epi8(outside) & 0xff) != 0) return false;
      }
      // 255 - fraction, the index of the first table weight.
      downs = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_and_si128(_mm_xor_si128(n, ones), low8)));
      wholes = static_cast<std::uint64_t>(_mm_cvtsi128_si64(whole));
      return true;
    };
    // `sure` samples from the current one pass the tests (sureRun below):
    // split takes them untested, counting them down. Only tile mode None
    // looks for them (its runs test the footprint too; the tiled modes' runs
    // gain nothing measurable and would cost compile time).
    constexpr bool kSure = Tile == ETileMode::None;
    constexpr int kAttempts = kSure ? 2 : 1;
    std::uint32_t sure = 0;
    const auto split = [&sure, splitAs](__m128d at, std::uint64_t& wholes, std::uint64_t& downs)
                           __attribute__((always_inline)) {
      if constexpr (!kSure) return splitAs(at, wholes, downs, true);
      const bool tested = sure == 0;
      sure -= tested ? 0 : 1;
      return splitAs(at, wholes, downs, tested);
    };
    // How many samples from `at` on, stepping by the steps, certainly pass
    // split's tests, at most `most`. On each axis the run's positions as
    // stepped lie within (count - 1) x 2^-52 x their largest magnitude of the
    // line through `at` (each step rounds by at most half an ulp); the count
    // keeps that below 2^-9. Where the line keeps 1/64 clear of the limits
    // the tests set (a column from..to that is not -1, whose positions less
    // the offsets lie in from - 1/512 .. to + 1 - 1/512, and tile mode None's
    // readable extent), every stepped position passes them: the rounding of
    // its split (below 2^-21 of a 1/256 step for magnitudes below 2^30) and
    // of the limits here are smaller still.
    const auto sureRun = [=](__m128d at, std::uint32_t most) -> std::uint32_t {
      double position[2], step[2], offset[2], nearEdge[2], farEdge[2];
      _mm_storeu_pd(position, at);
      _mm_storeu_pd(step, steps);
      _mm_storeu_pd(offset, offsets);
      _mm_storeu_pd(nearEdge, nearEdges);
      _mm_storeu_pd(farEdge, farEdges);
      const std::int64_t from[2] = {fromX, fromY};
      const std::int64_t to[2] = {toX, toY};
      constexpr double kClear = 1.0 / 64;
      double last = static_cast<double>(most) - 1;  // the last sample's index, from 0
      for (int k = 0; k < 2; ++k) {
        std::int64_t f = from[k], l = to[k];
        if (f <= -1 && l >= -1) {
          if (position[k] - offset[k] >= 0) {
            f = 0;
          } else {
            l = -2;
          }
        }
        if (f > l) return 0;
        double lo = offset[k] + static_cast<double>(f) + kClear;
        double hi = offset[k] + static_cast<double>(l) + (1 - 2 * kClear);
        if constexpr (Tile == ETileMode::None) {
          const double nearClear = nearEdge[k] + kClear, farClear = farEdge[k] - kClear;
          if (!(position[k] >= nearClear && position[k] <= farClear)) return 0;  // NaN edges too
          lo = nearClear > lo ? nearClear : lo;
          hi = farClear < hi ? farClear : hi;
        }
        if (!(position[k] >= lo && position[k] <= hi)) return 0;
        const double largest = (std::fabs(lo) > std::fabs(hi) ? std::fabs(lo) : std::fabs(hi)) + 1;
        if (!(largest < 0x1p30)) return 0;
        double reach = 0x1p43 / largest;
        if (step[k] > 0) {
          const double toEdge = (hi - position[k]) / step[k];
          reach = toEdge < reach ? toEdge : reach;
        } else if (step[k] < 0) {
          const double toEdge = (lo - position[k]) / step[k];
          reach = toEdge < reach ? toEdge : reach;
        } else if (!(step[k] == 0)) {
          return 0;
        }
        last = reach < last ? reach : last;
      }
      return last >= 0 ? static_cast<std::uint32_t>(last) + 1 : 0;
    };
    // The pixel at a sample's column and row, plus `lead` bytes.
    const auto topOf = [=](std::uint64_t wholes, std::ptrdiff_t lead = 0) __attribute__((always_inline)) {
      const std::int64_t footX = static_cast<std::int32_t>(wholes);
      const std::int64_t footY = static_cast<std::int32_t>(wholes >> 32);
      return row0 +
             static_cast<std::ptrdiff_t>(origin + wrap(lead) + wrap(footY) * wrap(yBytes) + wrap(footX) * wrap(xBytes));
    };
    const auto tapsOf = [=](std::uint64_t wholes, std::uint64_t downs) __attribute__((always_inline)) {
      const auto downX = static_cast<std::uint32_t>(downs);
      const auto downY = static_cast<std::uint32_t>(downs >> 32);
      STaps taps;
      taps.Top = topOf(wholes);
      taps.Bottom = taps.Top + yBytes;
      taps.Step = xBytes;
      taps.Column0 = weights[downX];
      taps.Column1 = weights[downX + 256];
      taps.Row0 = weights[downY];
      taps.Row1 = weights[downY + 256];
      taps.DownX = downX;
      taps.DownY = downY;
      return taps;
    };
    __m128d p = _mm_set_pd(py, px);
    std::uint64_t lastWholes = 0;
    bool ended = false;  // a sample failed the tests
    if constexpr (!std::is_same_v<TLanes, std::nullptr_t>) {
      if (lanes.Table != nullptr) {
        // The lanes of the row's direction, and each sample's pixels from the
        // first in memory (its second tap in a row read leftwards).
        const bool leftwards = xBytes < 0;
        const std::int16_t(*const columns)[8] = lanes.Table->Columns[leftwards ? 1 : 0];
        const std::int16_t(*const rows)[8] = lanes.Table->Rows;
        const std::ptrdiff_t lead = leftwards ? xBytes : 0;
        // The output pointer in a local: no store through it can change it.
        std::uint8_t* to = *lanes.Next;
        const std::uint32_t colorSize = lanes.ColorSize;
        // A sample's column, row and indices are split again where they are
        // needed beyond the lanes (rarely): the last sample's position is kept.
        __m128d last = p;
        std::uint32_t left = count - done;
        // The samples the lanes do not take, out of line: the loop keeps its
        // values in registers.
        const auto emitApart = [splitAs, tapsOf, &lanes, &emit](__m128d at, std::uint8_t* next) __attribute__((noinline)) {
          std::uint64_t wholes = 0, downs = 0;
          splitAs(at, wholes, downs, true);
          *lanes.Next = next;
          emit(tapsOf(wholes, downs));
          return *lanes.Next;
        };
        // The samples sure to pass the tests from the first on take a loop
        // of their own, untested (in every tile mode: here the loop is all
        // a sample costs but for its finish); where none is, the first few
        // are tested and the rest looked at again.
        // One sample's finish from its first pixel, both lane-row offsets
        // (downs << 4: both indices times the 16 bytes of a lane row at once,
        // each below 256) and its position, for the sums where the lanes
        // cannot finish it.
        const auto finish = [&](const std::uint8_t* top, std::uint64_t offsets16, __m128d at)
                                __attribute__((always_inline)) {
          const auto* const rowLanes = reinterpret_cast<const std::int16_t*>(
              reinterpret_cast<const std::uint8_t*>(rows) + (offsets16 >> 32));
          const auto* const columnLanes = reinterpret_cast<const std::int16_t*>(
              reinterpret_cast<const std::uint8_t*>(columns) + static_cast<std::uint32_t>(offsets16));
          if (lanes.Finish(top, yBytes, rowLanes, columnLanes, to)) [[likely]] {
            to += colorSize;
          } else {
            to = emitApart(at, to);
          }
        };
        const auto sample = [&](std::uint64_t wholes, std::uint64_t downs) __attribute__((always_inline)) {
          last = p;
          finish(topOf(wholes, lead), downs << 4, p);
        };
        constexpr std::uint32_t kBatch = 32;
        struct SBatched {
          const std::uint8_t* Top;  // the first pixel in memory
          std::uint64_t Offsets16;  // both lane-row offsets, as finish takes them
        };
        SBatched batch[kBatch];
        __m128d batchAt[kBatch];
        for (int attempt = 0; attempt < 2 && left != 0 && !ended; ++attempt) {
          std::uint32_t sureHere = sureRun(p, left);
          const std::uint32_t stop = attempt == 0 && sureHere == 0 && left > kTestedFirst ? left - kTestedFirst : 0;
          // The sure samples in batches of two passes: first every split of
          // the batch, then every finish. Each pass's samples are short
          // chains of their own, so that many more of them overlap than of
          // the whole sample's long chain (split, pixels, mean).
          while (sureHere != 0 && left != stop) {
            std::uint32_t n = left - stop < sureHere ? left - stop : sureHere;
            n = n < kBatch ? n : kBatch;
            for (std::uint32_t k = 0; k < n; ++k, p = _mm_add_pd(p, steps)) {
              std::uint64_t wholes = 0, downs = 0;
              splitAs(p, wholes, downs, false);
              batch[k].Top = topOf(wholes, lead);
              batch[k].Offsets16 = downs << 4;
              batchAt[k] = p;
            }
            for (std::uint32_t k = 0; k < n; ++k) finish(batch[k].Top, batch[k].Offsets16, batchAt[k]);
            last = batchAt[n - 1];
            sureHere -= n;
            left -= n;
          }
          for (; left != stop; --left, p = _mm_add_pd(p, steps)) {
            std::uint64_t wholes = 0, downs = 0;
            if (!splitAs(p, wholes, downs, true)) {
              ended = true;
              break;
            }
            sample(wholes, downs);
          }
        }
        sure = 0;
        if (left != count - done) {
          std::uint64_t downs = 0;
          splitAs(last, lastWholes, downs, true);
        }
        done = count - left;
        *lanes.Next = to;
      }
    }
    for (int attempt = 0; attempt < kAttempts && done < count && !ended; ++attempt) {
      if constexpr (kSure) sure = sureRun(p, count - done);
      const std::uint32_t stop =
          kSure && attempt == 0 && sure == 0 && count - done > kTestedFirst ? done + kTestedFirst : count;
      for (; done < stop; ++done, p = _mm_add_pd(p, steps)) {
        std::uint64_t wholes = 0, downs = 0;
        if (!split(p, wholes, downs)) {
          ended = true;
          break;
        }
        emit(tapsOf(wholes, downs));
        lastWholes = wholes;
      }
    }
    if (done != 0) {
      lastX = static_cast<std::int32_t>(lastWholes);
      lastBottom = topOf(lastWholes) + yBytes;
    }
    px = _mm_cvtsd_f64(p);
    py = _mm_cvtsd_f64(_mm_unpackhi_pd(p, p));
#else
    const std::int16_t* const first = weights + 255;
    const std::int16_t* const second = weights + 511;
    for (; done < count; ++done, px += dx, py += dy) {
      if constexpr (Tile == ETileMode::None) {
        if (!s.MeetsFootprint(px, py)) break;
      }
      SBilinearAt at;
      if (!SubpixelPair(px - offsetX, py - offsetY, at)) break;
      if (static_cast<std::uint64_t>(at.FootX - lowX) >= sizeX || static_cast<std::uint64_t>(at.FootY - lowY) >= sizeY)
        break;
      STaps taps;
      taps.Top = row0 + static_cast<std::ptrdiff_t>(origin + wrap(at.FootY) * wrap(yBytes) +
                                                     wrap(at.FootX) * wrap(xBytes));
      taps.Bottom = taps.Top + yBytes;
      taps.Step = xBytes;
      taps.SetWeights(first, second, at.Fx, at.Fy);
      emit(taps);
      lastX = at.FootX;
      lastBottom = taps.Bottom;
    }
#endif
    x = px;
    y = py;
    if (done != 0) {
      s.SpanX = memos.X.SignedSpan;
      s.SpanY = memos.Y.SignedSpan;
      s.PixelStep = static_cast<std::int32_t>(xBytes);
      s.StartColumn = static_cast<std::int32_t>(memos.X.At(lastX - s.TileX));
      s.PixelPtr = lastBottom + 2 * xBytes;
    }
    return done;
  }

  // Tile mode None: how many samples from (x, y) on, stepping by (dx, dy)
  // (each position the last plus the step), certainly miss the readable
  // extent (MeetsFootprint false), at most `most`. On each axis a position
  // more than 1/64 before the footprint's reach of the extent (its near edge
  // less half the footprint) or beyond it (the far edge plus half) misses
  // on that axis, the footprint's edges as MeetsFootprint rounds them lying
  // far closer than that for magnitudes below 2^30. The samples taken are
  // those before every axis' line has entered its reach, or all of them
  // where the lines' reaches share no sample; the rounding of the steps, of
  // the line's solution and of the limits here stays below 2^-9 as in
  // RunInStretches (the count keeps (count - 1) x 2^-52 x the largest
  // magnitude under it). 0 where a footprint, edge or position is not of
  // modest size.
  static std::uint32_t SureMisses(const State& s, double x, double y, double dx, double dy, std::uint32_t most)
    requires(Tile == ETileMode::None)
  {
    if (most == 0) return 0;
    constexpr double kClear = 1.0 / 64;
    const double position[2] = {x, y};
    const double step[2] = {dx, dy};
    const double foot[2] = {s.NoMinifyX != 0 ? s.Scale.x : static_cast<double>(s.ExtentX),
                            s.NoMinifyY != 0 ? s.Scale.y : static_cast<double>(s.ExtentY)};
    const double nearEdge[2] = {s.Bounds.Left, s.Bounds.Top};
    const double farEdge[2] = {s.Bounds.Right, s.Bounds.Bottom};
    const double last = static_cast<double>(most) - 1;  // the last sample's index, from 0
    // Every sample before index `before` misses on some axis, and every one
    // after index `after`.
    double before = 0;
    double after = last;
    double cap = last;
    for (int k = 0; k < 2; ++k) {
      const double w = foot[k];
      if (!(w >= 0 && w < 0x1p30) || !(nearEdge[k] <= farEdge[k])) return 0;
      const double lo = nearEdge[k] - w / 2 - kClear;
      const double hi = farEdge[k] + w / 2 + kClear;
      const double p = position[k];
      const double d = step[k];
      const double end = p + last * d;
      const auto larger = [](double a, double b) { return a > b ? a : b; };
      const double largest = larger(larger(std::fabs(p), std::fabs(end)), larger(std::fabs(lo), std::fabs(hi))) + 1;
      if (!(largest < 0x1p30)) return 0;  // NaN too
      const double reach = 0x1p43 / largest;
      cap = reach < cap ? reach : cap;
      double enters = 0, leaves = 0;  // the indices where the line enters and leaves lo..hi
      if (d > 0) {
        enters = (lo - p) / d;
        leaves = (hi - p) / d;
      } else if (d < 0) {
        enters = (hi - p) / d;
        leaves = (lo - p) / d;
      } else if (d == 0) {
        if (p >= lo && p <= hi) continue;
        return static_cast<std::uint32_t>(cap) + 1;  // this axis misses throughout
      } else {
        return 0;
      }
      before = enters > before ? enters : before;
      after = leaves < after ? leaves : after;
    }
    double sure = before > after ? last : std::ceil(before) - 1;  // the last sure index
    sure = cap < sure ? cap : sure;
    return sure >= 0 ? static_cast<std::uint32_t>(sure) + 1 : 0;
  }

  // Visits the taps as Run does.
  template <class TVisitor>
  [[gnu::always_inline]] static void VisitTaps(const STaps& taps, TVisitor& visit) {
    const std::uint8_t* p0 = taps.Top;
    const std::uint8_t* p1 = taps.Bottom;
    const std::ptrdiff_t step = taps.Step;
#if defined(__SSE2__)
    if constexpr (requires { visit.InsideFourLanes(p0, p0, p0, p0, _mm_setzero_si128()); }) {
      visit.InsideFourLanes(p0, p0 + step, p1, p1 + step, taps.WeightLanes());
      return;
    }
#endif
    const std::int32_t w00 = FilterTapWeight(taps.Row0, taps.Column0);
    const std::int32_t w01 = FilterTapWeight(taps.Row0, taps.Column1);
    const std::int32_t w10 = FilterTapWeight(taps.Row1, taps.Column0);
    const std::int32_t w11 = FilterTapWeight(taps.Row1, taps.Column1);
    if constexpr (requires { visit.InsideFour(p0, p0, p0, p0, w00, w00, w00, w00); }) {
      visit.InsideFour(p0, p0 + step, p1, p1 + step, w00, w01, w10, w11);
    } else {
      visit.Inside(p0, w00);
      visit.Inside(p0 + step, w01);
      visit.Inside(p1, w10);
      visit.Inside(p1 + step, w11);
    }
  }

  // A plain bilinear sample at a position that BilinearPosition passed but
  // BilinearTaps did not take (its neighbourhood crosses a tile's edge or
  // leaves the readable box): Run's steps for it, with its columns and rows
  // mapped through `memos` (the same places, without a division while they
  // stay in the tiles last met). The same taps go to `visit` in the same
  // order, and the state's run fields are left as Run leaves them.
  template <class TVisitor>
  static void RunBilinearMapped(State& s, const std::int16_t* weights, const SBilinearAt& at, const SSpans& spans,
                                SMemos& memos, TVisitor& visit) {
    bool oddX = false, oddY = false, odd = false;
    const std::int64_t c0 = AxisX::Map(at.FootX, s.TileX, s.TileWidth, oddX, memos.Column);
    const std::int64_t c1 = AxisX::Map(at.FootX + 1, s.TileX, s.TileWidth, odd, memos.Column1);
    const std::int64_t r0 = AxisY::Map(at.FootY, s.TileY, s.TileHeight, oddY, memos.Row0);
    const std::int64_t r1 = AxisY::Map(at.FootY + 1, s.TileY, s.TileHeight, odd, memos.Row1);
    const std::int64_t dx = oddX ? -1 : 1;
    const std::int64_t dy = oddY ? -1 : 1;
    const std::int64_t signedSpanX = dx * spans.X;
    const std::int64_t signedSpanY = dy * spans.Y;
    s.SpanX = static_cast<std::int32_t>(signedSpanX);
    s.SpanY = static_cast<std::int32_t>(signedSpanY);
    s.PixelStep = static_cast<std::int32_t>(dx * s.PixelSize);
    s.StartColumn = static_cast<std::int32_t>(c0);
    s.PixelPtr = nullptr;
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(dx) * s.PixelSize;
    // Run's tests of two columns from c0 and of the mapped rows of FootY and
    // FootY + 1 (RowsInside of two rows).
    const bool columnsRun = RunInside(s, c0, signedSpanX, dx, 2);
    const bool fast =
        columnsRun && Between(s.MinY, s.MaxY, r0, r0 + signedSpanY) && Between(s.MinY, s.MaxY, r0, r1);
    const std::int32_t columnWeights[2] = {weights[255 - at.Fx], weights[511 - at.Fx]};
    const std::int64_t columns[2] = {c0, c1};
    const std::int64_t rows[2] = {r0, r1};
    const std::int32_t rowWeights[2] = {weights[255 - at.Fy], weights[511 - at.Fy]};
    for (int j = 0; j < 2; ++j) {
      const std::int64_t r = rows[j];
      const std::int32_t wy = rowWeights[j];
      const bool stepped =
          fast || (columnsRun && Between(s.MinY, s.MaxY, r, r + (signedSpanY > 0 ? 1 : -1)));
      if (stepped) {
        const std::uint8_t* p = s.PixelAt(c0, r);
        visit.Inside(p, FilterTapWeight(wy, columnWeights[0]));
        visit.Inside(p + step, FilterTapWeight(wy, columnWeights[1]));
        s.PixelPtr = p + 2 * step;
      } else {
        s.PixelPtr = nullptr;
        for (int i = 0; i < 2; ++i) {
          const std::int64_t c = columns[i];
          const std::int32_t w = FilterTapWeight(wy, columnWeights[i]);
          if (s.Inside(c, r))
            visit.Inside(s.PixelAt(c, r), w);
          else
            visit.Outside(s.ClampedPixel(c, r), w);
        }
      }
    }
  }

  // Plain bilinear steps (BilinearTaps, then VisitTaps).
  template <class TVisitor>
  [[gnu::always_inline]] static bool RunBilinearAt(State& s, const std::int16_t* weights, const SBilinearAt& at,
                                                   const SSpans& spans, TVisitor& visit) {
    STaps taps;
    SMemos memos;
    if (!BilinearTaps(s, weights, at, spans, memos, taps)) return false;
    VisitTaps(taps, visit);
    return true;
  }

  // The columns after which the x axis's tiles repeat: the tile's width, or
  // twice that where the axis mirrors (0 for tile mode None, which does not
  // repeat).
  static std::int64_t ColumnPeriod(const State& s) {
    if constexpr (!AxisX::Maps) {
      return 0;
    } else {
      return (AxisX::Mirrors ? 2 : 1) * static_cast<std::int64_t>(s.TileWidth);
    }
  }

  // What a sample takes from its origin x in a tiled mode: the first
  // column's place in the period (ColumnPeriod, positive) and the fraction,
  // as place * 256 + fraction; -1 where the position does not split. Every
  // column a walk visits, its mapping, its box tests and its weight follow
  // from these, so two samples whose rows are the same (the same origin y,
  // bitwise) and whose keys are equal visit the same taps with the same
  // weights.
  static std::int64_t ColumnKey(double originX, std::int32_t tileX, std::int64_t period) {
    std::int64_t whole = 0;
    std::int32_t fraction = 0;
    if (!Subpixel(originX, whole, fraction)) return -1;
    std::int64_t place = (whole - tileX) % period;
    if (place < 0) place += period;
    return place * 256 + fraction;
  }

 private:
  // BilinearTaps' columns and rows through the tile memos and the box tests;
  // sets the stretches of the tiles met.
  static bool MappedTaps(const State& s, const SBilinearAt& at, const SSpans& spans, SMemos& memos, std::int64_t& c0,
                         std::int64_t& r0, std::int64_t& r1, std::int64_t& dx, std::int64_t& dy) {
    bool oddX = false, oddY = false, odd1 = false;
    c0 = AxisX::Map(at.FootX, s.TileX, s.TileWidth, oddX, memos.Column);
    r0 = AxisY::Map(at.FootY, s.TileY, s.TileHeight, oddY, memos.Row0);
    r1 = AxisY::Map(at.FootY + 1, s.TileY, s.TileHeight, odd1, memos.Row1);
    dx = oddX ? -1 : 1;
    dy = oddY ? -1 : 1;
    // Within the first row's tile, but for its last row, the second row is
    // the next one in the row's direction.
    memos.X = Stretch(AxisX::Line(memos.Column, s.TileX, s.TileWidth), 0, spans.X, s.MinX, s.MaxX, s.PixelSize);
    memos.Y = Stretch(AxisY::Line(memos.Row0, s.TileY, s.TileHeight), 1, spans.Y, s.MinY, s.MaxY, s.Stride);
    const std::int64_t signedSpanX = dx * spans.X;
    const std::int64_t signedSpanY = dy * spans.Y;
    const auto within = [](std::int64_t v, std::int32_t lo, std::int32_t hi) {
      return static_cast<std::uint64_t>(v - lo) <= static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo);
    };
    return within(c0, s.MinX, s.MaxX) && within(c0 + signedSpanX, s.MinX, s.MaxX) && within(c0 + dx, s.MinX, s.MaxX) &&
           within(r0, s.MinY, s.MaxY) && within(r0 + signedSpanY, s.MinY, s.MaxY) && within(r1, s.MinY, s.MaxY);
  }

  // The positions of a tile's line (less `shortBy` at its end) whose mapped
  // value v passes the tests BilinearTaps makes: v, v + the signed span and
  // v + the direction all within lo..hi.
  template <class TLine>
  static SStretch Stretch(const TLine& line, std::int64_t shortBy, std::int64_t span, std::int64_t lo,
                          std::int64_t hi, std::ptrdiff_t bytes) {
    const std::int64_t reach = span > 1 ? span : 1;
    // The mapped values allowed: the step and the span point along Dir.
    const std::int64_t vLo = line.Dir > 0 ? lo : lo + reach;
    const std::int64_t vHi = line.Dir > 0 ? hi - reach : hi;
    std::int64_t first = line.Dir > 0 ? vLo - line.Base : line.Base - vHi;
    std::int64_t last = line.Dir > 0 ? vHi - line.Base : line.Base - vLo;
    if (first < line.First) first = line.First;
    if (last > line.Last - shortBy) last = line.Last - shortBy;
    SStretch stretch;
    stretch.Base = line.Base;
    stretch.Dir = line.Dir;
    stretch.SignedSpan = static_cast<std::int32_t>(line.Dir * span);
    stretch.Bytes = static_cast<std::ptrdiff_t>(line.Dir) * bytes;
    if (first <= last) {
      stretch.Low = first;
      stretch.Size = static_cast<std::uint64_t>(last - first) + 1;
    }
    return stretch;
  }

  template <class TVisitor>
  [[gnu::always_inline]] static bool RunBilinear(State& s, const std::int16_t* weights, double x, double originX,
                                                 double y, double originY, TVisitor& visit) {
    const SBilinearAt at = BilinearPosition(s, x, originX, y, originY);
    return at.Ok && RunBilinearAt(s, weights, at, SpanMagnitudes(s), visit);
  }

  static std::int64_t TapCount(std::int32_t filterScale, std::int64_t phase, std::int32_t step) {
    return phase < filterScale ? FilterTapCount(filterScale, static_cast<std::int32_t>(phase), step) : 0;
  }

  // floor(v) as a 32-bit column and the fraction in 1/256, rounded, carrying
  // 256 into the column. False when the column does not fit 32 bits.
  [[gnu::always_inline]] static bool Subpixel(double v, std::int64_t& whole, std::int32_t& fraction) {
    if (!(v >= -2147483648.0 && v < 2147483648.0)) return false;
    // The floor as SampleFloor takes it, and its double from the truncation's
    // (both exact here), sparing a second conversion.
    const auto t = static_cast<std::int32_t>(v);
    const double truncated = static_cast<double>(t);
    const bool below = v < truncated;
    whole = static_cast<std::int64_t>(t) - (below ? 1 : 0);
    const double floored = below ? truncated - 1.0 : truncated;
    fraction = static_cast<std::int32_t>((v - floored) * 256.0 + 0.5);
    if (fraction >= 256) {
      ++whole;
      fraction = 0;
    }
    return true;
  }

  // Subpixel of originX and originY at once, into the position's columns,
  // rows and fractions (both lanes take the same steps as Subpixel).
  [[gnu::always_inline]] static bool SubpixelPair(double originX, double originY, SBilinearAt& at) {
#if defined(__SSE2__)
    const __m128d v = _mm_set_pd(originY, originX);
    const __m128i t = _mm_cvttpd_epi32(v);
    // A truncation out of range (or of NaN) gives INT32_MIN, as -2^31 itself
    // and the values just below it do: only then is the range tested.
    if ((_mm_movemask_epi8(_mm_cmpeq_epi32(t, _mm_set1_epi32(INT32_MIN))) & 0xff) != 0) [[unlikely]] {
      const __m128d inRange =
          _mm_and_pd(_mm_cmpge_pd(v, _mm_set1_pd(-2147483648.0)), _mm_cmplt_pd(v, _mm_set1_pd(2147483648.0)));
      if (_mm_movemask_pd(inRange) != 3) return false;
    }
    const __m128d truncated = _mm_cvtepi32_pd(t);
    const __m128d below = _mm_cmplt_pd(v, truncated);
    // truncated - 1 below v's truncation, truncated - 0 (itself) otherwise.
    const __m128d floored = _mm_sub_pd(truncated, _mm_and_pd(below, _mm_set1_pd(1.0)));
    const __m128i fraction =
        _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_sub_pd(v, floored), _mm_set1_pd(256.0)), _mm_set1_pd(0.5)));
    const int belowMask = _mm_movemask_pd(below);
    at.FootX = static_cast<std::int64_t>(_mm_cvtsi128_si32(t)) - (belowMask & 1);
    at.FootY = static_cast<std::int64_t>(_mm_cvtsi128_si32(_mm_srli_si128(t, 4))) - ((belowMask >> 1) & 1);
    at.Fx = _mm_cvtsi128_si32(fraction);
    at.Fy = _mm_cvtsi128_si32(_mm_srli_si128(fraction, 4));
    // Fractions lie in 0..256: 256 carries into the column (row).
    if (((at.Fx | at.Fy) & 256) != 0) [[unlikely]] {
      if (at.Fx >= 256) {
        ++at.FootX;
        at.Fx = 0;
      }
      if (at.Fy >= 256) {
        ++at.FootY;
        at.Fy = 0;
      }
    }
    return true;
#else
    return Subpixel(originX, at.FootX, at.Fx) && Subpixel(originY, at.FootY, at.Fy);
#endif
  }

  // The longest row a visitor is handed at once (InsideTapRow).
  static constexpr std::int64_t kMaxRowTaps = 64;

  // Whether the visitor takes rows of taps at once.
  template <class TVisitor>
  static constexpr bool TakesTapRows() {
    if constexpr (requires { TVisitor::kTapRows; }) {
      return TVisitor::kTapRows;
    } else {
      return false;
    }
  }

  // The visitor's lanes for rows of taps (none where it takes none).
  template <class TVisitor>
  static auto TapLanesFor() {
    if constexpr (TakesTapRows<TVisitor>()) {
      return typename TVisitor::STapLanes{};
    } else {
      return char{};
    }
  }

  // Whether a table weight lies in -16384 .. 16384 (InsideTapRow).
  static bool SmallWeight(std::int32_t w) { return static_cast<std::uint32_t>(w + 16384) <= 32768u; }

  static std::int64_t Magnitude(std::int32_t v) {
    const std::int64_t m = v < 0 ? -static_cast<std::int64_t>(v) : v;
    return m > 2147483647 ? 2147483647 : m;
  }

  // Whether a and b (either order) both lie in lo..hi.
  static bool Between(std::int64_t lo, std::int64_t hi, std::int64_t a, std::int64_t b) {
    return a >= lo && a <= hi && b >= lo && b <= hi;
  }

  // The taps of row r (mapped), of weight wy, to visit: stepped from column
  // c0 when `stepped` (at once, into lanes, where rowTaps and the weight
  // allow; lanesUsed then set), else mapped one by one from footX. Leaves
  // the state's PixelPtr past the row's last stepped tap, or null.
  template <class TVisitor, class TLanes>
  [[gnu::always_inline]] static void RowTaps(State& s, const std::int16_t* weights, std::int64_t xHrStart,
                                             std::int32_t rxInv, std::int64_t nx, std::int64_t c0, std::int64_t footX,
                                             std::ptrdiff_t step, std::int32_t wy, std::int64_t r, bool stepped,
                                             [[maybe_unused]] bool rowTaps,
                                             [[maybe_unused]] const std::uint32_t* columnLanes,
                                             [[maybe_unused]] TLanes& lanes, [[maybe_unused]] bool& lanesUsed,
                                             TVisitor& visit, SRunMemo& memo) {
    std::int64_t xHr = xHrStart;
    if (stepped) {
      const std::uint8_t* p = s.PixelAt(c0, r);
#if defined(__SSE2__)
      if constexpr (TakesTapRows<TVisitor>()) {
        if (rowTaps && SmallWeight(wy)) {
          visit.InsideTapRow(lanes, p, step, reinterpret_cast<const __m128i*>(columnLanes), wy, static_cast<int>(nx));
          lanesUsed = true;
          s.PixelPtr = p + static_cast<std::ptrdiff_t>(nx) * step;
          return;
        }
      }
#endif
      for (std::int64_t i = 0; i < nx; ++i, xHr += rxInv, p += step) visit.Inside(p, FilterTapWeight(wy, weights[xHr]));
      s.PixelPtr = p;
      return;
    }
    s.PixelPtr = nullptr;
    bool odd = false;
    for (std::int64_t i = 0; i < nx; ++i, xHr += rxInv) {
      const std::int64_t c = AxisX::Map(footX + i, s.TileX, s.TileWidth, odd, memo.Column);
      const std::int32_t w = FilterTapWeight(wy, weights[xHr]);
      if (s.Inside(c, r))
        visit.Inside(s.PixelAt(c, r), w);
      else
        visit.Outside(s.ClampedPixel(c, r), w);
    }
  }

  // The column tests of a row run from column c.
  static bool RunInside(const State& s, std::int64_t c, std::int64_t signedSpan, std::int64_t dx, std::int64_t nx) {
    const std::int64_t last = c + dx * (nx - 1);
    return Between(s.MinX, s.MaxX, c, c + signedSpan) && last >= s.MinX && last <= s.MaxX;
  }

  // Whether the mapped row of every row first + j, j < count, is readable
  // (mapped through `memo`).
  static bool RowsInside(const State& s, std::int64_t first, std::int64_t count,
                         typename AxisY::STileMemo& memo) {
    if constexpr (!AxisY::Maps) {
      return first >= s.MinY && first + count - 1 <= s.MaxY;
    } else {
      if (count >= 2 * static_cast<std::int64_t>(s.TileHeight)) {
        // A run of two tile heights reaches every row of the tile.
        return s.TileY >= s.MinY && static_cast<std::int64_t>(s.TileY) + s.TileHeight - 1 <= s.MaxY;
      }
      for (std::int64_t j = 0; j < count; ++j) {
        bool odd = false;
        const std::int64_t r = AxisY::Map(first + j, s.TileY, s.TileHeight, odd, memo);
        if (r < s.MinY || r > s.MaxY) return false;
      }
      return true;
    }
  }

  // The column lanes of a first column phase into memo.Lanes (where they are
  // not those kept already): each column weight in the low 16 bits and 1 in
  // the high, padded to a multiple of four with weights of 0. Whether every
  // column weight is small.
  template <class TMemo>
  static bool ColumnLanes(const std::int16_t* weights, std::int64_t xHrStart, std::int32_t rxInv, std::int64_t nx,
                          TMemo& memo) {
    auto& kept = memo.Lanes;
    if (!(kept.Phase == xHrStart && kept.Step == rxInv && kept.Count == nx && kept.Weights == weights)) {
      kept.Phase = xHrStart;
      kept.Step = rxInv;
      kept.Count = nx;
      kept.Weights = weights;
      kept.Small = true;
#if KORV_SAMPLE_AVX2
      memo.Taps.Drop();
#endif
      std::int64_t xHr = xHrStart;
      for (std::int64_t i = 0; i < nx; ++i, xHr += rxInv) {
        const std::int32_t wx = weights[xHr];
        kept.Small = kept.Small && SmallWeight(wx);
        kept.Columns[i] = static_cast<std::uint16_t>(wx) | (1u << 16);
      }
      for (std::int64_t i = nx; i < ((nx + 3) & ~std::int64_t{3}); ++i) kept.Columns[i] = 1u << 16;
    }
    return kept.Small;
  }

  // The tap count of the last phase on one axis (none kept while Step is 0).
  struct STapCountMemo {
    std::int64_t Phase = 0;
    std::int32_t Scale = 0;
    std::int32_t Step = 0;
    std::int64_t Count = 0;

    [[gnu::always_inline]] std::int64_t Of(std::int32_t scale, std::int64_t phase, std::int32_t step) {
      if (!(phase == Phase && step == Step && scale == Scale)) {
        Phase = phase;
        Scale = scale;
        Step = step;
        Count = TapCount(scale, phase, step);
      }
      return Count;
    }
  };

  // The column lanes of the last first column phase, step, tap count and
  // table (none kept while Weights is null), and whether its weights are
  // small.
  struct STapLaneMemo {
    std::int64_t Phase = 0;
    std::int32_t Step = 0;
    std::int64_t Count = 0;
    const std::int16_t* Weights = nullptr;
    bool Small = false;
    alignas(16) std::uint32_t Columns[kMaxRowTaps];
  };

 public:
  struct SRunMemo {
    typename AxisX::STileMemo Column;
    typename AxisY::STileMemo Row;
    STapCountMemo CountX;
    STapCountMemo CountY;
    STapLaneMemo Lanes;
#if KORV_SAMPLE_AVX2
    // The tap weights of the planned rows with the last column lanes
    // (dropped whenever either changes).
    CTapWeightTable Taps;
#endif
  };
};

}  // namespace Korv
