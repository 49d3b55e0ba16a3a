// One axis of an area walk cut into its cells: from `start`, `extent` source
// pixels long, each cell ending at the next whole position, cut at `far` as
// well when Cut (CutFirst for the first cell, CutRest for the others); the
// position after a cell that does not end the axis is mapped into the tile
// when MapRest. A cell of size 0 ends the axis, and so does a remaining extent
// not above 0 (or, when StopUnlessPositive, one that is not above 0, which a
// NaN is not). Exactly the cells, in order and with the sizes, that the
// stepping walk of CAreaSampleWalkT cuts along the axis.
//
// From a whole position the cells are cut without stepping when nothing can
// cut them short: the steps of size 1 and the remaining extent's subtractions
// of 1 are exact, so cells of size 1 follow until at most 1 remains, which is
// the last cell (when `far` lies at or past the last cell's end and the
// mapped positions lie in the tile, where mapping leaves them alone).
#pragma once

#include <cstdint>

#include "SampleFloor.h"

namespace Korv {

// The most cells one axis list holds: more than the widest footprint of a
// render (399 pixels) is cut into over any tile wider than 0.6 pixels.
inline constexpr int kAreaAxisCells = 704;

template <class Axis, bool CutFirst, bool CutRest, bool MapRest, bool StopUnlessPositive>
class CAreaAxisCellsT {
 public:
  // What a cut knows of its cells beyond the lists: the lowest and highest
  // whole position, and the run of whole cells (size 1, positions `RunStart`
  // on, one apart) from list entry RunFrom, RunCount long, that a whole start
  // cuts without stepping (RunCount 0: none).
  struct SSpread {
    std::int64_t Lowest = INT64_MAX;
    std::int64_t Highest = INT64_MIN;
    std::int64_t RunStart = 0;
    int RunFrom = 0;
    int RunCount = 0;
  };

  // Writes the cells' whole positions and sizes; answers their count, or -1
  // when there are more than kAreaAxisCells.
  static int Cut(double start, double extent, double far, double tileOrigin, double tileSize, std::int64_t* index,
                 double* size) {
    SSpread spread;
    return CutCells<true>(start, extent, far, tileOrigin, tileSize, index, size, spread);
  }

  // The same with the spread, leaving the run's entries unwritten (FillRun
  // writes them).
  static int Cut(double start, double extent, double far, double tileOrigin, double tileSize, std::int64_t* index,
                 double* size, SSpread& spread) {
    return CutCells<false>(start, extent, far, tileOrigin, tileSize, index, size, spread);
  }

  static void FillRun(const SSpread& spread, std::int64_t* index, double* size) {
    for (int k = 0; k < spread.RunCount; ++k) {
      index[spread.RunFrom + k] = spread.RunStart + k;
      size[spread.RunFrom + k] = 1.0;
    }
  }

 private:
  template <bool FillsRun>
  static int CutCells(double start, double extent, double far, double tileOrigin, double tileSize,
                      std::int64_t* index, double* size, SSpread& spread) {
    spread = SSpread{};
    if (StopUnlessPositive && !(extent > 0)) return 0;
    double cur = start;
    double remain = extent;
    int n = 0;
    bool first = true;
    for (;;) {
      if (n == kAreaAxisCells) return -1;
      const std::int64_t c = SampleFloor(cur);
      double edge = static_cast<double>(c) + 1.0;
      if (first ? CutFirst : CutRest) edge = Smaller(edge, far);
      const double width = Smaller(remain, edge - cur);
      index[n] = c;
      size[n] = width;
      spread.Lowest = c < spread.Lowest ? c : spread.Lowest;
      spread.Highest = c > spread.Highest ? c : spread.Highest;
      ++n;
      first = false;
      cur += width;
      remain = width == 0 ? 0.0 : remain - width;
      if (StopUnlessPositive ? !(remain > 0) : remain <= 0) return n;
      if constexpr (MapRest) {
        bool odd = false;
        Axis::Map(cur, tileOrigin, tileSize, cur, odd);
      }
      // Whole steps from here: `whole` cells of size 1, then the rest.
      if (!(remain > 0 && remain < static_cast<double>(kAreaAxisCells))) continue;
      const std::int64_t at = SampleFloor(cur);
      if (static_cast<double>(at) != cur) continue;
      const std::int64_t whole = SampleCeil(remain) - 1;
      if (n + whole + 1 > kAreaAxisCells) return -1;
      const std::int64_t last = at + whole;
      if (CutRest && far < static_cast<double>(last) + 1.0) continue;
      if (MapRest && whole > 0 && !(InTile(static_cast<double>(at + 1), tileOrigin, tileSize) &&
                                    InTile(static_cast<double>(last), tileOrigin, tileSize)))
        continue;
      spread.RunStart = at;
      spread.RunFrom = n;
      spread.RunCount = static_cast<int>(whole);
      if constexpr (FillsRun) FillRun(spread, index, size);
      n += static_cast<int>(whole);
      index[n] = last;
      size[n] = remain - static_cast<double>(whole);
      spread.Lowest = at < spread.Lowest ? at : spread.Lowest;
      spread.Highest = last > spread.Highest ? last : spread.Highest;
      return n + 1;
    }
  }

  static double Smaller(double a, double b) { return b < a ? b : a; }
  // Whether the axis maps position v to itself by its first test (tile 0).
  static bool InTile(double v, double origin, double tileSize) {
    const double d = v - origin;
    return d >= 0.0 && d < tileSize;
  }
};

}  // namespace Korv
