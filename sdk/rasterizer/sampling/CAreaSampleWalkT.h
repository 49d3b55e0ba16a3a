// The area-average walk of one tile mode: the cells of the source pixel grid
// that the footprint (OriginX, OriginY, AreaWidth, AreaHeight) overlaps, each
// with its overlap area, row by row from the top and each row from the left,
// handed to visit.Inside(pixel, weight) or visit.Outside(nearest pixel, weight).
//
// The start corner is mapped into the tile by the mode's axis rules. A walk of
// area above 4 whose whole pixels lie in the readable box (reflected to the
// left or upwards from the corner in a mirrored tile, whose start then moves
// back by the whole footprint) takes the fast path: no cell is cut at the
// tile's right edge and x is never mapped within a row; every other walk cuts
// cells at the right edge and maps x after each cell. Rows end by mapping y,
// and every row after the first is cut at the tile's bottom edge; the first
// row is cut too on the general path and in tile mode None. A fast walk whose
// rows may be mapped back into the tile needs the tile's rows readable too,
// and a fast row outside the box (possible in tile mode None, whose rows may
// run backwards) is visited as outside.
//
// A cell of width 0 ends its row and a row of height 0 the walk. A walk ends
// after kMaxCells cells, whatever is left: the positions of a degenerate tile
// can otherwise crawl for a very long time. Tile mode None samples only when
// the test footprint meets the readable extent; a position too far away to
// map, or a state that cannot sample, visits nothing.
//
// Every row of a walk cuts its cells at the same columns with the same widths
// (each row starts again from the start column and width), and the rows'
// heights do not depend on the columns. So the walk cuts each axis once into
// its cells (CAreaAxisCellsT) and visits rows times columns in the same order
// with the same weights, width times height. An axis that steps from a whole
// position by whole cells is cut without stepping; rows of the same start are
// cut once per span (CAreaWalkScratch). Footprints of at most one pixel each
// way, and walks whose axes have more cells than the lists hold (only
// degenerate tiles and NaN sizes), step cell by cell as above. A visitor that
// declares its outside visits void (SkipsOutside) is not handed them, and one
// that declares cells of weight 0 void (kIgnoresZeroWeights) is not handed
// those of the lists either. A sample wholly inside the box needs no flags
// or clamped offsets for its columns, and its run of whole cells weighs the
// row's height each.
//
// Sums that run in lanes take their visible cells through them: in AVX2
// lanes where the processor has them, the run's cells four at a time (the
// same multiplies and adds in the same order per sum as the SSE2 lanes and
// as Inside, never fused), else in SSE2 lanes. The AVX2 lanes keep the two
// cut cells of the common footprint (one each side of the run) in registers,
// and a row of height 1 adds its run's bytes as they are (each times 1).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CAreaAxisCellsT.h"
#include "CAreaSampleStateT.h"
#include "CAreaWalkScratch.h"
#include "CTileAxesT.h"
#include "SampleAvx2.h"
#include "SampleFloor.h"

namespace Korv {

template <ETileMode Tile>
class CAreaSampleWalkT {
  using AxisX = typename CTileAxesT<Tile>::X;
  using AxisY = typename CTileAxesT<Tile>::Y;

 public:
  using State = CAreaSampleStateT<Tile>;
  // More cells than any footprint of a render (at most 399 x 399 pixels over
  // tiles at least 0.3 pixels across) needs.
  static constexpr std::int64_t kMaxCells = std::int64_t{1} << 23;
  // Positions farther out than this are not sampled.
  static constexpr double kPositionLimit = 4503599627370496.0;  // 2^52

  using Scratch = CAreaWalkScratch;

  // The half of a walk's start that one axis decides: whether the walk visits
  // anything at all as far as that axis goes, the mapped start, and whether
  // (and from where) the axis allows the fast path. Start joins the halves;
  // the x half of a sample depends on nothing of y, and the other way round.
  struct SAxisStart {
    double Start = 0;
    double FastStart = 0;
    bool Ok = false;
    bool FastOk = false;
  };

  static SAxisStart StartX(const State& s, double x, double originX) {
    bool meets = true;
    if constexpr (Tile == ETileMode::None) meets = s.MeetsFootprintX(x);
    return StartOnAxis<AxisX>(s, meets, originX, s.TileRect.X, s.TileRect.Width, s.AreaWidth, s.MinX, s.MaxX);
  }
  static SAxisStart StartY(const State& s, double y, double originY) {
    bool meets = true;
    if constexpr (Tile == ETileMode::None) meets = s.MeetsFootprintY(y);
    SAxisStart half =
        StartOnAxis<AxisY>(s, meets, originY, s.TileRect.Y, s.TileRect.Height, s.AreaHeight, s.MinY, s.MaxY);
    if (half.FastOk) half.FastOk = TileRowsAllowFast(s, half.FastStart, s.AreaHeight);
    return half;
  }
  // Whether a sample whose halves both allow it takes the fast path.
  static bool JoinsFast(const State& s, const SAxisStart& sx, const SAxisStart& sy) {
    return s.AreaWidth * s.AreaHeight > 4.0 && sx.FastOk && sy.FastOk;
  }

  template <class TVisitor>
  static void Run(const State& s, double x, double y, double originX, double originY, TVisitor& visit) {
    Scratch scratch;
    Run(s, scratch, x, y, originX, originY, visit);
  }

  // The same walk with the cell lists in `scratch`, which keeps the rows of
  // the last start for the next sample of the same strategy.
  template <class TVisitor>
  static void Run(const State& s, Scratch& scratch, double x, double y, double originX, double originY,
                  TVisitor& visit) {
    SStart start;
    if (!Start(s, x, y, originX, originY, start)) return;
    // Footprints of at most two cells each way step faster than they list.
    const bool listed = Lists(s);
    if (start.Fast) {
      if (!(listed && VisitCells<true>(s, scratch, start.X, start.Y, visit))) Walk<true>(s, start.X, start.Y, visit);
    } else {
      if (!(listed && VisitCells<false>(s, scratch, start.X, start.Y, visit))) Walk<false>(s, start.X, start.Y, visit);
    }
  }

  // Whether Run takes the cell lists (else it steps cell by cell).
  static bool Lists(const State& s) { return s.AreaWidth > kSteppedExtent || s.AreaHeight > kSteppedExtent; }

  // The cells a visitor that skips outside cells is handed: the listed head
  // (entries 0 .. Head - 1 of the columns' offsets and sizes), the run of whole
  // cells from RunOffset, then the listed tail (entries TailFrom on).
  struct SVisible {
    int Head = 0;
    std::ptrdiff_t RunOffset = 0;
    int RunCount = 0;
    int TailFrom = 0;
    int Tail = 0;
  };
  // The same cells wherever their lists are kept.
  struct SVisibleCells {
    const std::ptrdiff_t* HeadOffset = nullptr;
    const double* HeadSize = nullptr;
    int Head = 0;
    std::ptrdiff_t RunOffset = 0;
    int RunCount = 0;
    const std::ptrdiff_t* TailOffset = nullptr;
    const double* TailSize = nullptr;
    int Tail = 0;
  };
  // The rows inside the box: their byte offsets and heights.
  struct SVisibleRows {
    const std::ptrdiff_t* Offset = nullptr;
    const double* Size = nullptr;
    int Count = 0;
  };

  // The rows of a walk from startY on the path (Count -1 when there are more
  // than a list holds), and those of them inside the box.
  template <bool Fast>
  static void CutRows(const State& s, double startY, typename Scratch::SRows& rows) {
    constexpr bool kCutFirstRow = !Fast || Tile == ETileMode::None;
    using Rows = CAreaAxisCellsT<AxisY, kCutFirstRow, true, AxisY::Maps, true>;
    rows.Count = Rows::Cut(startY, s.AreaHeight, s.TileBottom, s.TileRect.Y, s.TileRect.Height, rows.Index, rows.Size);
    // (The bounds and the count in locals: the lists' stores would have
    // them read and written again for every row.)
    const std::int64_t minY = s.MinY, maxY = s.MaxY;
    const std::ptrdiff_t stride = s.Stride;
    int visible = 0;
    for (int i = 0; i < rows.Count; ++i) {
      const std::int64_t r = rows.Index[i];
      const bool inside = r >= minY && r <= maxY;
      const std::int64_t clamped = r < minY ? minY : r > maxY ? maxY : r;
      const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(clamped) * stride;
      rows.Inside[i] = inside;
      rows.Offset[i] = offset;
      if (inside) {
        rows.VisibleOffset[visible] = offset;
        rows.VisibleSize[visible] = rows.Size[i];
        ++visible;
      }
    }
    rows.Visible = visible;
  }

  // The columns of a walk from startX on the path that a visitor skipping
  // outside cells is handed (without those of size 0 when DropsZeros), in
  // `cols` as `visible` tells; false when there are more than a list holds.
  template <bool Fast, bool DropsZeros>
  static bool VisibleColumns(const State& s, double startX, typename Scratch::SColumns& cols, SVisible& visible) {
    using Columns = CAreaAxisCellsT<AxisX, !Fast, !Fast, !Fast && AxisX::Maps, false>;
    typename Columns::SSpread spread;
    const int nx = Columns::Cut(startX, s.AreaWidth, s.TileRight, s.TileRect.X, s.TileRect.Width, cols.Index, cols.Size,
                                spread);
    if (nx < 0) return false;
    visible = SVisible{};
    // Most samples lie wholly inside the box.
    const bool allInside = Fast || (spread.Lowest >= s.MinX && spread.Highest <= s.MaxX);
    if (allInside) {
      // The listed cells around the run, without those of size 0.
      const int runEnd = spread.RunFrom + spread.RunCount;
      visible.Head = Keep<DropsZeros>(s, cols, 0, spread.RunFrom, [](std::int64_t) { return true; });
      visible.RunOffset = At(s, spread.RunStart);
      visible.RunCount = spread.RunCount;
      visible.TailFrom = runEnd;
      visible.Tail = Keep<DropsZeros>(s, cols, runEnd, nx, [](std::int64_t) { return true; }) - runEnd;
    } else {
      Columns::FillRun(spread, cols.Index, cols.Size);
      visible.Head = Keep<DropsZeros>(s, cols, 0, nx, [&s](std::int64_t c) { return c >= s.MinX && c <= s.MaxX; });
    }
    return true;
  }

  // Views of the scratch's visible columns and rows.
  // `offsets` and `sizes` are the lists `visible` counts its entries in.
  static SVisibleCells VisibleCellsOf(const std::ptrdiff_t* offsets, const double* sizes, const SVisible& visible) {
    SVisibleCells cells;
    cells.HeadOffset = offsets;
    cells.HeadSize = sizes;
    cells.Head = visible.Head;
    cells.RunOffset = visible.RunOffset;
    cells.RunCount = visible.RunCount;
    cells.TailOffset = offsets + visible.TailFrom;
    cells.TailSize = sizes + visible.TailFrom;
    cells.Tail = visible.Tail;
    return cells;
  }
  static SVisibleCells VisibleCellsOf(const typename Scratch::SColumns& cols, const SVisible& visible) {
    return VisibleCellsOf(cols.Offset, cols.Size, visible);
  }
  static SVisibleRows VisibleRowsOf(const typename Scratch::SRows& rows) {
    return SVisibleRows{rows.VisibleOffset, rows.VisibleSize, rows.Visible};
  }

  // The visible rows (not those of height 0, for a visitor that ignores zero
  // weights) times the visible cells.
  template <class TVisitor>
  [[gnu::always_inline]] static void VisitVisible(const State& s, const SVisibleRows& rows, const SVisibleCells& cells,
                                                  TVisitor& visit) {
#if defined(__SSE2__)
    if constexpr (requires { TVisitor::SLanes::kTaken; }) {
      if constexpr (TVisitor::SLanes::kTaken) {
#if KORV_SAMPLE_AVX2
        if (SampleAvx2()) {
          VisitVisibleQuad(s, rows, cells, visit);
          return;
        }
#endif
        VisitVisibleLanes(s, rows, cells, visit);
        return;
      }
    }
#endif
    VisitVisiblePlain(s, rows, cells, visit);
  }

#if defined(__SSE2__)
  // VisitVisible's steps in the visitor's SSE2 lanes (SLanes), each weight
  // in both lanes.
  template <class TVisitor>
  [[gnu::always_inline]] static void VisitVisibleLanes(const State& s, const SVisibleRows& rows,
                                                       const SVisibleCells& cells, TVisitor& visit) {
    typename TVisitor::SLanes lanes(visit);
    for (int i = 0; i < rows.Count; ++i) {
      const double rowH = rows.Size[i];
      if (IgnoresZeroWeights<TVisitor>() && rowH == 0) continue;
      const std::uint8_t* row = s.Row0 + rows.Offset[i];
      for (int j = 0; j < cells.Head; ++j)
        lanes.Inside(row + cells.HeadOffset[j], _mm_set1_pd(cells.HeadSize[j] * rowH));
      const __m128d h = _mm_set1_pd(rowH);
      const std::uint8_t* pixel = row + cells.RunOffset;
#pragma GCC unroll 2
      for (int k = 0; k < cells.RunCount; ++k, pixel += s.PixelSize) lanes.Inside(pixel, h);
      for (int j = 0; j < cells.Tail; ++j)
        lanes.Inside(row + cells.TailOffset[j], _mm_set1_pd(cells.TailSize[j] * rowH));
    }
    lanes.Store(visit);
  }
#endif

#if KORV_SAMPLE_AVX2
  // VisitVisible's steps in the visitor's AVX2 lanes (SQuad), each weight in
  // all four lanes; for processors with AVX2 only (SampleAvx2).
  template <class TVisitor>
  [[gnu::noinline, gnu::target("avx2")]] static void VisitVisibleQuad(const State& s, const SVisibleRows& rows,
                                                                      const SVisibleCells& cells, TVisitor& visit) {
    typename TVisitor::SQuad quad(visit);
    // Pixels of four bytes lie side by side: the run goes four at a time,
    // then two, then one by one.
    const bool packed = s.PixelSize == 4;
    const int fours = packed ? cells.RunCount / 4 : 0;
    const bool pair = packed && (cells.RunCount & 2) != 0;
    const int singles = cells.RunCount - 4 * fours - (pair ? 2 : 0);
    if (cells.Head == 1 && cells.Tail == 1) {
      // The common footprint, one cut cell each side of the run: those two
      // cells' places and sizes stay in registers.
      const std::ptrdiff_t headOffset = cells.HeadOffset[0], tailOffset = cells.TailOffset[0];
      const double headSize = cells.HeadSize[0], tailSize = cells.TailSize[0];
      for (int i = 0; i < rows.Count; ++i) {
        const double rowH = rows.Size[i];
        if (IgnoresZeroWeights<TVisitor>() && rowH == 0) continue;
        const std::uint8_t* row = s.Row0 + rows.Offset[i];
        quad.Inside(row + headOffset, _mm256_set1_pd(headSize * rowH));
        const __m256d h = _mm256_set1_pd(rowH);
        if (rowH == 1.0) {
          QuadRun<true>(s, quad, row + cells.RunOffset, h, fours, pair, singles);
        } else {
          QuadRun<false>(s, quad, row + cells.RunOffset, h, fours, pair, singles);
        }
        quad.Inside(row + tailOffset, _mm256_set1_pd(tailSize * rowH));
      }
      quad.Store(visit);
      return;
    }
    for (int i = 0; i < rows.Count; ++i) {
      const double rowH = rows.Size[i];
      if (IgnoresZeroWeights<TVisitor>() && rowH == 0) continue;
      const std::uint8_t* row = s.Row0 + rows.Offset[i];
      for (int j = 0; j < cells.Head; ++j)
        quad.Inside(row + cells.HeadOffset[j], _mm256_set1_pd(cells.HeadSize[j] * rowH));
      const __m256d h = _mm256_set1_pd(rowH);
      QuadRun<false>(s, quad, row + cells.RunOffset, h, fours, pair, singles);
      for (int j = 0; j < cells.Tail; ++j)
        quad.Inside(row + cells.TailOffset[j], _mm256_set1_pd(cells.TailSize[j] * rowH));
    }
    quad.Store(visit);
  }

  // The run of whole cells of one row from `pixel`, each of weight h (in
  // every lane); when Whole that weight is 1, and each cell's products are
  // its bytes themselves (the same values the multiplies give).
  template <bool Whole, class TQuad>
  [[gnu::always_inline, gnu::target("avx2")]] static void QuadRun(const State& s, TQuad& quad,
                                                                  const std::uint8_t* pixel, __m256d h, int fours,
                                                                  bool pair, int singles) {
    for (const std::uint8_t* end = pixel + 16 * fours; pixel != end; pixel += 16)
      quad.template InsideFour<Whole>(pixel, h);
    if (pair) {
      quad.template InsideTwo<Whole>(pixel, h);
      pixel += 8;
    }
    for (int k = 0; k < singles; ++k, pixel += s.PixelSize) quad.template Inside<Whole>(pixel, h);
  }
#endif

  // VisitVisible's steps one sum after the other (Inside).
  template <class TVisitor>
  [[gnu::always_inline]] static void VisitVisiblePlain(const State& s, const SVisibleRows& rows,
                                                       const SVisibleCells& cells, TVisitor& visit) {
    for (int i = 0; i < rows.Count; ++i) {
      const double rowH = rows.Size[i];
      if (IgnoresZeroWeights<TVisitor>() && rowH == 0) continue;
      const std::uint8_t* row = s.Row0 + rows.Offset[i];
      for (int j = 0; j < cells.Head; ++j) visit.Inside(row + cells.HeadOffset[j], cells.HeadSize[j] * rowH);
      // The run's cells weigh 1 x rowH, which is rowH, and lie one pixel apart
      // (two at a time: the loop's own steps cost a sixth of a cell's).
      const std::uint8_t* pixel = row + cells.RunOffset;
#pragma GCC unroll 2
      for (int k = 0; k < cells.RunCount; ++k, pixel += s.PixelSize) visit.Inside(pixel, rowH);
      for (int j = 0; j < cells.Tail; ++j) visit.Inside(row + cells.TailOffset[j], cells.TailSize[j] * rowH);
    }
  }

  // VisitVisible out of line, on a local copy of the visitor (CLocal): one
  // copy of the visit for the spans that visit kept cells. (The general
  // walk's VisitCells keeps it inline: there it is the whole sample's loop.)
  template <class TVisitor>
  [[gnu::noinline]] static void VisitVisibleApart(const State& s, const SVisibleRows& rows,
                                                  const SVisibleCells& cells, TVisitor& visit) {
    CLocal<TVisitor> local(visit);
    VisitVisible(s, rows, cells, local.Get());
  }

  // Whether two pixels' visible cells are the same source pixels in the same
  // order (their sizes may differ).
  static bool SamePlaces(const SVisibleCells& a, const SVisibleCells& b) {
    if (a.Head != b.Head || a.Tail != b.Tail || a.RunCount != b.RunCount) return false;
    if (a.RunCount != 0 && a.RunOffset != b.RunOffset) return false;
    for (int j = 0; j < a.Head; ++j)
      if (a.HeadOffset[j] != b.HeadOffset[j]) return false;
    for (int j = 0; j < a.Tail; ++j)
      if (a.TailOffset[j] != b.TailOffset[j]) return false;
    return true;
  }

#if defined(__SSE2__)
  // VisitVisible for two pixels of the same rows whose cells lie at the same
  // places (SamePlaces), at most two around the run, each with its own sizes
  // and visitor, for visitors whose sums run in lanes (STwo; both start
  // empty): each pixel's sums take exactly the steps VisitVisible takes, in
  // the same order, side by side in the two lanes.
  template <class TVisitor>
  [[gnu::always_inline]] static void VisitVisibleTwo(const State& s, const SVisibleRows& rows,
                                                     const SVisibleCells& a, const SVisibleCells& b, TVisitor& va,
                                                     TVisitor& vb) {
    typename TVisitor::STwo two;
    __m128d head[2], tail[2];
    for (int j = 0; j < a.Head; ++j) head[j] = _mm_set_pd(b.HeadSize[j], a.HeadSize[j]);
    for (int j = 0; j < a.Tail; ++j) tail[j] = _mm_set_pd(b.TailSize[j], a.TailSize[j]);
    for (int i = 0; i < rows.Count; ++i) {
      const double rowH = rows.Size[i];
      if (IgnoresZeroWeights<TVisitor>() && rowH == 0) continue;
      const std::uint8_t* row = s.Row0 + rows.Offset[i];
      const __m128d h = _mm_set1_pd(rowH);
      for (int j = 0; j < a.Head; ++j) two.Inside(row + a.HeadOffset[j], _mm_mul_pd(head[j], h));
      const std::uint8_t* pixel = row + a.RunOffset;
      for (int k = 0; k < a.RunCount; ++k, pixel += s.PixelSize) two.Inside(pixel, h);
      for (int j = 0; j < a.Tail; ++j) two.Inside(row + a.TailOffset[j], _mm_mul_pd(tail[j], h));
    }
    two.Lane(0, va);
    two.Lane(1, vb);
  }
#endif

  // Whether cells of weight 0 change nothing the visitor gives: true for sums
  // (adding zeros can change no more than the sign of a zero sum, which no
  // finish tells apart; every cell size is finite, so a size of 0 makes a
  // weight of 0). Those cells are then not handed to it.
  template <class TVisitor>
  static constexpr bool IgnoresZeroWeights() {
    if constexpr (requires { TVisitor::kIgnoresZeroWeights; }) {
      return TVisitor::kIgnoresZeroWeights;
    } else {
      return false;
    }
  }

  // The walk stepped cell by cell, which Run's lists reproduce.
  template <class TVisitor>
  static void RunStepping(const State& s, double x, double y, double originX, double originY, TVisitor& visit) {
    SStart start;
    if (!Start(s, x, y, originX, originY, start)) return;
    if (start.Fast) {
      Walk<true>(s, start.X, start.Y, visit);
    } else {
      Walk<false>(s, start.X, start.Y, visit);
    }
  }

 private:
  static constexpr double kSteppedExtent = 1.0;

  struct SStart {
    double X = 0;
    double Y = 0;
    bool Fast = false;
  };

  // The start corner of a walk and its path; false when nothing is visited.
  static bool Start(const State& s, double x, double y, double originX, double originY, SStart& start) {
    if (!s.CanSample) return false;
    const SAxisStart sx = StartX(s, x, originX);
    if (!sx.Ok) return false;
    const SAxisStart sy = StartY(s, y, originY);
    if (!sy.Ok) return false;
    start = JoinsFast(s, sx, sy) ? SStart{sx.FastStart, sy.FastStart, true} : SStart{sx.Start, sy.Start, false};
    return true;
  }

  // One axis's half of Start, from the centre v and origin o of the sample on
  // it: the footprint test (tile mode None), the position limit and the
  // mapping, then whether its whole pixels (reflected back from the corner in
  // a mirrored tile, whose start then moves back by the whole extent) lie in
  // the readable box, for a walk of area above 4.
  template <class Axis>
  static SAxisStart StartOnAxis(const State& s, bool meets, double o, double tileOrigin, double tileSize,
                                double extent, std::int32_t low, std::int32_t high) {
    SAxisStart half;
    if (!meets || !(std::fabs(o) < kPositionLimit)) return half;
    bool odd = false;
    if (!Axis::Map(o, tileOrigin, tileSize, half.Start, odd)) return half;
    half.Ok = true;
    if (s.AreaWidth * s.AreaHeight > 4.0) {
      const auto c0 = static_cast<double>(SampleFloor(half.Start));
      const auto c1 = static_cast<double>(SampleCeil(half.Start + extent));
      const double first = odd ? c0 - (c1 - c0) : c0;
      const double last = odd ? c0 : c1;
      half.FastOk = first >= low && last <= high;
      half.FastStart = odd ? half.Start - extent : half.Start;
    }
    return half;
  }

  // A fast walk that may map y back into the tile reads the tile's rows.
  static bool TileRowsAllowFast(const State& s, double startY, double hf) {
    if constexpr (!AxisY::Maps) {
      return true;
    } else {
      if (startY >= s.TileRect.Y && startY + hf <= s.TileBottom) return true;
      return std::floor(s.TileRect.Y) >= s.MinY && std::ceil(s.TileBottom) - 1.0 <= s.MaxY;
    }
  }

  static double Smaller(double a, double b) { return b < a ? b : a; }

  // Whether the visitor's outside visits change nothing.
  template <class TVisitor>
  static bool SkipsOutside(const TVisitor& visit) {
    if constexpr (requires { visit.SkipsOutside(); }) {
      return visit.SkipsOutside();
    } else {
      return false;
    }
  }

  // The walk from the cell lists of both axes; false (nothing visited) when
  // an axis has more cells than a list holds.
  template <bool Fast, class TVisitor>
  static bool VisitCells(const State& s, Scratch& scratch, double startX, double startY, TVisitor& visit) {
    using Columns = CAreaAxisCellsT<AxisX, !Fast, !Fast, !Fast && AxisX::Maps, false>;
    typename Scratch::SRows& rows = scratch.Rows;
    if (!scratch.HoldsRows(startY, Fast)) {
      CutRows<Fast>(s, startY, rows);
      scratch.KeepRows(startY, Fast);
    }
    if (rows.Count < 0) return false;
    if (rows.Count == 0) return true;
    typename Scratch::SColumns& cols = scratch.Columns;
    if (SkipsOutside(visit)) {
      SVisible visible;
      if (!VisibleColumns<Fast, IgnoresZeroWeights<TVisitor>()>(s, startX, cols, visible)) return false;
      CLocal<TVisitor> local(visit);
      VisitVisible(s, VisibleRowsOf(rows), VisibleCellsOf(cols, visible), local.Get());
      return true;
    }
    typename Columns::SSpread spread;
    const int nx = Columns::Cut(startX, s.AreaWidth, s.TileRight, s.TileRect.X, s.TileRect.Width, cols.Index, cols.Size,
                                spread);
    if (nx < 0) return false;
    Columns::FillRun(spread, cols.Index, cols.Size);
    for (int j = 0; j < nx; ++j) {
      const std::int64_t c = cols.Index[j];
      cols.Inside[j] = Fast || (c >= s.MinX && c <= s.MaxX);
      const std::int64_t clamped = c < s.MinX ? s.MinX : c > s.MaxX ? s.MaxX : c;
      cols.Offset[j] = At(s, c);
      cols.Clamped[j] = At(s, clamped);
    }
    VisitRowsApart(s, rows, cols, nx, visit);
    return true;
  }

  // VisitRows out of line, on a local copy of the visitor (CLocal): one copy
  // for both paths' VisitCells.
  template <class TVisitor>
  [[gnu::noinline]] static void VisitRowsApart(const State& s, const typename Scratch::SRows& rows,
                                               const typename Scratch::SColumns& cols, int nx, TVisitor& visit) {
    CLocal<TVisitor> local(visit);
    VisitRows(s, rows, cols, nx, local.Get());
  }

  // A copy of a trivially copyable visitor, whose sums then stay in
  // registers (the visitor itself may alias the lists), copied back at the
  // end; any other visitor itself.
  template <class TVisitor, bool Copies = std::is_trivially_copyable_v<TVisitor>>
  class CLocal {
   public:
    explicit CLocal(TVisitor& visit) : m_visit(visit), m_local(visit) {}
    ~CLocal() { m_visit = m_local; }
    CLocal(const CLocal&) = delete;
    CLocal& operator=(const CLocal&) = delete;
    TVisitor& Get() { return m_local; }

   private:
    TVisitor& m_visit;
    TVisitor m_local;
  };
  template <class TVisitor>
  class CLocal<TVisitor, false> {
   public:
    explicit CLocal(TVisitor& visit) : m_visit(visit) {}
    TVisitor& Get() { return m_visit; }

   private:
    TVisitor& m_visit;
  };


  // Moves the columns from..to - 1 that `keeps` (and, when DropsZeros, whose
  // size is not 0) to the front of that range, with their offsets; answers
  // where they end.
  template <bool DropsZeros, class TKeeps>
  [[gnu::always_inline]] static int Keep(const State& s, typename Scratch::SColumns& cols, int from, int to,
                                         const TKeeps& keeps) {
    int k = from;
    for (int j = from; j < to; ++j) {
      const std::int64_t c = cols.Index[j];
      if (!keeps(c) || (DropsZeros && cols.Size[j] == 0)) continue;
      cols.Offset[k] = At(s, c);
      cols.Size[k] = cols.Size[j];
      ++k;
    }
    return k;
  }


  // The byte offset of column c in a row.
 public:
  static std::ptrdiff_t At(const State& s, std::int64_t c) { return static_cast<std::ptrdiff_t>(c) * s.PixelSize; }


 private:
  // The rows of a walk times its columns, for visitors that count cells
  // outside the box too: those visit the nearest readable row and column.
  template <class TVisitor>
  [[gnu::always_inline]] static void VisitRows(const State& s, const typename Scratch::SRows& rows,
                                               const typename Scratch::SColumns& cols, int nx, TVisitor& visit) {
    for (int i = 0; i < rows.Count; ++i) {
      const double rowH = rows.Size[i];
      if (IgnoresZeroWeights<TVisitor>() && rowH == 0) continue;
      const std::uint8_t* row = s.Row0 + rows.Offset[i];
      if (rows.Inside[i]) {
        for (int j = 0; j < nx; ++j) {
          const double w = cols.Size[j] * rowH;
          if (cols.Inside[j])
            visit.Inside(row + cols.Offset[j], w);
          else
            visit.Outside(row + cols.Clamped[j], w);
        }
      } else {
        for (int j = 0; j < nx; ++j) visit.Outside(row + cols.Clamped[j], cols.Size[j] * rowH);
      }
    }
  }

  template <bool Fast, class TVisitor>
  static void Walk(const State& s, double startX, double startY, TVisitor& visit) {
    const double wf = s.AreaWidth;
    const double tileRight = s.TileRight;
    const double tileBottom = s.TileBottom;
    constexpr bool kCutFirstRow = !Fast || Tile == ETileMode::None;
    double curX = startX;
    double curY = startY;
    std::int64_t row = SampleFloor(curY);
    double rowEdge = static_cast<double>(row) + 1.0;
    if (kCutFirstRow) rowEdge = Smaller(rowEdge, tileBottom);
    double rowH = Smaller(s.AreaHeight, rowEdge - curY);
    double remainW = wf;
    double remainH = s.AreaHeight;
    bool rowInside = row >= s.MinY && row <= s.MaxY;
    std::int64_t cells = 0;
    while (remainH > 0) {
      if (++cells > kMaxCells) break;
      const std::int64_t c = SampleFloor(curX);
      double cellEdge = static_cast<double>(c) + 1.0;
      if (!Fast) cellEdge = Smaller(cellEdge, tileRight);
      const double width = Smaller(remainW, cellEdge - curX);
      const double w = width * rowH;
      if (Fast ? rowInside : s.Inside(c, row))
        visit.Inside(s.PixelAt(c, row), w);
      else
        visit.Outside(s.ClampedPixel(c, row), w);
      curX += width;
      if (width == 0) {
        remainW = 0;
      } else {
        remainW -= width;
      }
      if (remainW <= 0) {
        curX = startX;
        remainW = wf;
        curY += rowH;
        if (rowH == 0) {
          remainH = 0;
        } else {
          remainH -= rowH;
        }
        if constexpr (AxisY::Maps) {
          bool odd = false;
          AxisY::Map(curY, s.TileRect.Y, s.TileRect.Height, curY, odd);
        }
        if (remainH > 0) {
          row = SampleFloor(curY);
          rowH = Smaller(remainH, Smaller(static_cast<double>(row) + 1.0, tileBottom) - curY);
          rowInside = row >= s.MinY && row <= s.MaxY;
        }
      } else if constexpr (!Fast && AxisX::Maps) {
        bool odd = false;
        AxisX::Map(curX, s.TileRect.X, s.TileRect.Width, curX, odd);
      }
    }
  }
};

}  // namespace Korv
