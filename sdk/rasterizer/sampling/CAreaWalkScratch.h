// The cell lists of an area walk (CAreaSampleWalkT): the columns of the
// current sample and the rows of the last start, kept for the next sample of
// the same strategy whose rows start at the same position with the same walk.
// Each cell has its whole position, its size, whether it lies in the readable
// box, and the byte offset of its pixel (rows: of the nearest readable row;
// columns: of the column as it is and of the nearest readable column); the
// walk fills in the columns' flags and offsets only where it reads them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "CAreaAxisCellsT.h"

namespace Korv {

class CAreaWalkScratch {
 public:
  struct SRows {
    int Count = 0;  // -1: more than the list holds
    std::int64_t Index[kAreaAxisCells];
    double Size[kAreaAxisCells];
    std::ptrdiff_t Offset[kAreaAxisCells];
    bool Inside[kAreaAxisCells];
    // The rows inside the box whose height is not 0, in order.
    int Visible = 0;
    std::ptrdiff_t VisibleOffset[kAreaAxisCells];
    double VisibleSize[kAreaAxisCells];
  };
  struct SColumns {
    std::int64_t Index[kAreaAxisCells];
    double Size[kAreaAxisCells];
    std::ptrdiff_t Offset[kAreaAxisCells];
    std::ptrdiff_t Clamped[kAreaAxisCells];
    bool Inside[kAreaAxisCells];
  };

  SRows Rows;
  SColumns Columns;

  bool HoldsRows(double startY, bool fast) const {
    return m_kept && m_fast == fast && m_startY == std::bit_cast<std::uint64_t>(startY);
  }
  void KeepRows(double startY, bool fast) {
    m_kept = true;
    m_fast = fast;
    m_startY = std::bit_cast<std::uint64_t>(startY);
  }

 private:
  bool m_kept = false;
  bool m_fast = false;
  std::uint64_t m_startY = 0;
};

}  // namespace Korv
