// The points of the hairline rasterizer: every segment is walked as a line one
// pixel wide and each pixel the walk visits is stored; nothing is filled.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include "CCellStoreT.h"
#include "SCellHairline.h"

namespace Korv {

class CCellStoreHairline : public CCellStoreT<SCellHairline> {
 public:
  using Cell = SCellHairline;

  explicit CCellStoreHairline(unsigned blockLimit = kDefaultBlockLimit) : CCellStoreT<SCellHairline>(blockLimit) {}

  static std::int64_t SortKey(const SCellHairline& cell) { return cell.x; }
  // Cells of one column plot one pixel: their order never matters.
  static bool TiesMatter(const SCellHairline&) { return false; }

  void Reset() { ResetStorage(); }
  void ResetCell() {}
  void FlushCell() {}
  void OnSegmentVisible() {}
  void OnSegmentStart() {}
  void OnSegmentDropped() {}
  void OnEndpointClipped(bool) {}
  void OnContourStart() {}
  void OnContourClose() {}
  void ClearRowMasks() {}

  void Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    if (x1 > x2) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    const std::int32_t ca = Pixel(x1);
    const std::int32_t cb = Pixel(x2);
    const std::int32_t ra = Pixel(y1);
    const std::int32_t rb = Pixel(y2);
    AddBounds(ca, ra);
    AddBounds(cb, rb);
    const std::int64_t dx = static_cast<std::int64_t>(x2) - x1;
    const std::int64_t dy = static_cast<std::int64_t>(y2) - y1;
    const std::int64_t ady = dy < 0 ? -dy : dy;
    if (dx > ady) {
      const double k = static_cast<double>(dy) / static_cast<double>(dx);
      double t = y1 * 0.0625;
      std::int32_t r = ra;
      for (std::int64_t c = ca; c <= cb; ++c) {
        const bool beyond = dy >= 0 ? r > rb : r < rb;
        if (!beyond && !Plot(static_cast<std::int32_t>(c), r)) return;
        t += k;
        r = Truncate(t);
      }
    } else {
      const double k = dy == 0 ? 0.0 : std::fabs(static_cast<double>(dx) / static_cast<double>(dy));
      double f = x1 * 0.0625;
      std::int32_t c = ca;
      const std::int64_t step = dy >= 0 ? 1 : -1;
      for (std::int64_t r = ra;; r += step) {
        if (c <= cb && !Plot(c, static_cast<std::int32_t>(r))) return;
        if (r == rb) break;
        f += k;
        c = Truncate(f);
      }
    }
  }

  // Pixel row y into the scanline: one full cell per plotted column.
  template <class TScanline>
  void SweepRow(std::int32_t y, std::uint32_t, TScanline& scanline) const {
    std::uint32_t count = 0;
    const IndexEntry* cells = RowCells(y, &count);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (i == 0 || cells[i].key != cells[i - 1].key) scanline.add_cell(static_cast<int>(cells[i].key), 255);
    }
  }

 private:
  static std::int32_t Pixel(std::int32_t v) { return static_cast<std::int32_t>(std::floor(v * 0.0625)); }

  // Truncation towards zero; the walk stays within the segment's pixels, the
  // limits only keep the conversion defined.
  static std::int32_t Truncate(double v) {
    if (!(v > -2147483647.0)) return -2147483647;
    if (!(v < 2147483647.0)) return 2147483647;
    return static_cast<std::int32_t>(v);
  }

  // Appends a point; false once the block limit is reached (the rest of the
  // segment is not walked, the store reports the loss).
  bool Plot(std::int32_t c, std::int32_t r) {
    SCellHairline* slot = Allocate();
    if (slot == nullptr) return false;
    // Truncation can reach a row or column past the ends' pixels (a negative
    // coordinate truncates towards zero): the bounds must hold every point.
    AddBounds(c, r);
    slot->x = c;
    slot->y = r;
    return true;
  }
};

}  // namespace Korv
