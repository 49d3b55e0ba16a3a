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
  // Writes the cells' whole positions and sizes; answers their count, or -1
  // when there are more than kAreaAxisCells.
  static int Cut(double start, double extent, double far, double tileOrigin, double tileSize, std::int64_t* index,
                 double* size) {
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
      for (std::int64_t k = 0; k < whole; ++k) {
        index[n] = at + k;
        size[n] = 1.0;
        ++n;
      }
      index[n] = last;
      size[n] = remain - static_cast<double>(whole);
      return n + 1;
    }
  }

 private:
  static double Smaller(double a, double b) { return b < a ? b : a; }
  // Whether the axis maps position v to itself by its first test (tile 0).
  static bool InTile(double v, double origin, double tileSize) {
    const double d = v - origin;
    return d >= 0.0 && d < tileSize;
  }
};

}  // namespace Korv
