// One cell of the anti-aliased rasterizer: the piece of one line segment that
// lies in one pixel, in 1/16-pixel units, linked to the pieces before and after
// it along the outline.
#pragma once

#include <cstdint>

namespace Korv {

struct SCellAA {
  std::int32_t x = 0;  // pixel column
  std::int32_t y = 0;  // pixel row
  std::uint8_t entryX = 0;  // first point inside the cell, 0..16
  std::int8_t deltaX = 0;   // from the first point to the last
  std::uint8_t entryY = 0;
  std::int8_t deltaY = 0;  // its sign is the segment's vertical direction
  bool startsOnClip = false;  // the piece begins where the clipper cut
  bool endsOnClip = false;
  // Written by the sweep: bit r set when the piece covers sub-row r (0..15).
  std::uint16_t rowMask = 0;
  SCellAA* prev = nullptr;
  SCellAA* next = nullptr;

  // The sweep's order within a row: by column, then by entry x (0..16), as one
  // key. Five bits for entry x keep a 2000-pixel row's keys within 16 bits,
  // two bytes for the radix sort.
  static constexpr int kKeyColumnShift = 5;
  static std::int64_t SortKey(const SCellAA& cell) {
    return static_cast<std::int64_t>(cell.x) * (1 << kKeyColumnShift) + cell.entryX;
  }
};

// Two cells to a cache line.
static_assert(sizeof(SCellAA) == 32, "SCellAA is 32 bytes");

}  // namespace Korv
