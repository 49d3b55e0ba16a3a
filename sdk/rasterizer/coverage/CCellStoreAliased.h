// The cells of the aliased rasterizer. A pixel is covered or not, decided at
// its centre: a segment records, per pixel row it crosses at the row's centre
// line, whether the crossing lies left of the pixel's centre (it counts for the
// pixel and everything right of it) or right of it (only for the pixels to the
// right). The sweep counts crossings under the filling rule.
#pragma once

#include <cstdint>

#include "CCellStoreAA.h"
#include "CCellStoreT.h"
#include "SCellAliased.h"

namespace Korv {

class CCellStoreAliased : public CCellStoreT<SCellAliased> {
 public:
  using Cell = SCellAliased;

  explicit CCellStoreAliased(unsigned blockLimit = kDefaultBlockLimit) : CCellStoreT<SCellAliased>(blockLimit) {
    ResetCell();
  }

  // Cells are ordered by column alone.
  static std::int64_t SortKey(const SCellAliased& cell) { return cell.x; }
  // A pixel sums its cells: their order never matters.
  static bool TiesMatter(const SCellAliased&) { return false; }

  void Reset() {
    ResetStorage();
    ResetCell();
  }

  void ResetCell() {
    m_cur.x = m_cur.y = 0x7FFFFFFF;
    m_cur.cover = 0;
  }

  void FlushCell() {
    if (m_cur.cover != 0) Store();
    ResetCell();
  }

  // The clipper's notifications change nothing here.
  void OnSegmentVisible() {}
  void OnSegmentStart() {}
  void OnSegmentDropped() {}
  void OnEndpointClipped(bool) {}
  void OnContourStart() {}
  void OnContourClose() {}

  // A second sweep reads the same cells; nothing to clear.
  void ClearRowMasks() {}

  void Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    const std::int64_t wide = static_cast<std::int64_t>(x2) - x1;
    if (wide >= 0x40000 || wide <= -0x40000) {
      const auto cx = static_cast<std::int32_t>((static_cast<std::int64_t>(x1) + x2) >> 1);
      const auto cy = static_cast<std::int32_t>((static_cast<std::int64_t>(y1) + y2) >> 1);
      Line(x1, y1, cx, cy);
      Line(cx, cy, x2, y2);
      return;
    }
    const std::int32_t sign = y1 <= y2 ? 1 : -1;
    // A vertical segment over several rows counts for its pixel up to and
    // including the centre column.
    const bool verticalRows = x1 == x2 && (y1 >> 4) != (y2 >> 4);
    const bool verticalCounts = (x1 & 15) <= 8;
    if (x2 < x1) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    AddBounds(x1 >> 4, y1 >> 4);
    AddBounds(x2 >> 4, y2 >> 4);
    std::int32_t cx = x1 >> 4;
    std::int32_t cy = y1 >> 4;
    bool first = true;
    CCellStoreAA::WalkRows(x1, y1, x2, y2, [&](const CCellStoreAA::SPiece& piece) {
      if (first) {
        first = false;
      } else {
        cx += piece.xStep;
        cy += piece.yStep;
      }
      MoveCell(cx, cy);
      const int sx = piece.entryX;
      const int sy = piece.entryY;
      const int dx = piece.deltaX;
      const int dy = piece.deltaY;
      const int ex = sx + dx;
      const int ey = sy + dy;
      if (((sy + 8) & ~15) == ((ey + 8) & ~15)) return;
      bool counts;
      if (verticalRows) {
        counts = verticalCounts;
      } else if (sx >= 8) {
        counts = false;
      } else if (ex < 8 || dx == 0) {
        counts = true;
      } else if (dy >= 0) {
        counts = (8 - sx) * dy >= (8 - sy) * dx;
      } else {
        counts = (8 - sx) * dy < (8 - sy) * dx;
      }
      m_cur.cover = (counts ? 32 : 16) * sign;
    });
  }

  // Pixel row y into the scanline: covered pixels and the runs between them.
  template <class TScanline>
  void SweepRow(std::int32_t y, std::uint32_t rule, TScanline& scanline) const {
    std::uint32_t count = 0;
    const IndexEntry* cells = RowCells(y, &count);
    std::int32_t span = 0;
    std::uint32_t i = 0;
    while (i < count) {
      const std::int64_t x = cells[i].key;
      std::int32_t pixel = span;
      for (; i < count && cells[i].key == x; ++i) {
        const std::int32_t c = cells[i].cell->cover;
        if (rule == 1) {
          if (c > 16 || c < -16) pixel ^= 1;
          if (c != 0) span ^= 1;
        } else {
          pixel += c > 16 ? 1 : c < -16 ? -1 : 0;
          span += c > 0 ? 1 : c < 0 ? -1 : 0;
        }
      }
      if (pixel != 0) scanline.add_cell(static_cast<int>(x), 255);
      if (i < count && span != 0) {
        const std::int64_t gap = cells[i].key - x - 1;
        if (gap > 0) scanline.add_span(static_cast<int>(x + 1), static_cast<unsigned>(gap), 255);
      }
    }
  }

  const SCellAliased& CurrentCell() const { return m_cur; }

 private:
  void Store() {
    SCellAliased* slot = Allocate();
    if (slot != nullptr) *slot = m_cur;
  }

  void MoveCell(std::int32_t cx, std::int32_t cy) {
    if (m_cur.cover == 0) {
      m_cur.x = cx;
      m_cur.y = cy;
      return;
    }
    Store();
    m_cur.x = cx;
    m_cur.y = cy;
    m_cur.cover = 0;
  }

  SCellAliased m_cur;
};

}  // namespace Korv
