// The record of one boundary cycle of the coverage arrangement.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CSmallSetT.h"

namespace Korv {

struct SHalfEdge;

struct SFace {
  static constexpr std::uint8_t kHole = 0x01;

  // The half-edge of the cycle that starts at its leftmost vertex (smallest
  // x, then largest y).
  SHalfEdge* leftmost = nullptr;
  // Labels of the paths covering the face.
  CSmallSetT<std::size_t> labels;
  std::int64_t label = -1;
  std::size_t index = static_cast<std::size_t>(-1);
  std::uint8_t flags = 0;

  bool IsHole() const { return (flags & kHole) != 0; }
};

}  // namespace Korv
