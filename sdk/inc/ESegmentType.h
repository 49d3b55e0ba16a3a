// The segment-type byte of a stored path and the mask of kinds a path holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Korv {

// The kind is the byte with bit 7 cleared; a move may also be written as 0x40.
enum ESegmentType : std::uint8_t {
  SegmentMove = 0x00,
  SegmentClose = 0x01,
  SegmentLine = 0x02,
  SegmentLineH = 0x03,
  SegmentLineV = 0x04,
  SegmentCBez = 0x05,
  SegmentQBez = 0x06,
  SegmentSCBez = 0x07,
  SegmentElliptArc = 0x08,
  // On a move: the figure it begins is not filled.
  SegmentNotFilled = 0x40,
  // On kinds 2 to 8: the segment is not stroked.
  SegmentNotStroked = 0x80,
};

inline constexpr unsigned kSegmentKindCount = 9;

// Bit k is set once a segment of kind k was stored. Bits 9 to 15 belong to the caller.
enum EPathKindMask : std::uint16_t {
  PathKindNone = 0,
  PathKindMove = 1u << 0,
  PathKindClose = 1u << 1,
  PathKindLine = 1u << 2,
  PathKindLineH = 1u << 3,
  PathKindLineV = 1u << 4,
  PathKindCBez = 1u << 5,
  PathKindQBez = 1u << 6,
  PathKindSCBez = 1u << 7,
  PathKindElliptArc = 1u << 8,
  PathKindAll = 0x1FF,
};

// Coordinate values that a segment of kind k owns.
inline constexpr std::size_t kSegmentValueCounts[kSegmentKindCount] = {2, 0, 2, 1, 1, 6, 4, 4, 7};

// The kind of a type byte as the walk reads it (0x40 is a move), or -1 when the
// walk does not know the byte.
constexpr int SegmentKindOf(std::uint8_t type) {
  const unsigned kind = type & 0x7Fu;
  if (kind == SegmentNotFilled) return 0;
  return kind < kSegmentKindCount ? static_cast<int>(kind) : -1;
}

}  // namespace Korv
