// A vertex of the coverage arrangement on the signed 16.16 grid.
#pragma once

#include <cstdint>

namespace Korv {

struct SHalfEdge;

struct SVertex {
  std::int32_t x = 0;
  std::int32_t y = 0;
  // Set by the face building: the half-edge of the nearest edge to the left
  // whose face lies toward this vertex.
  SHalfEdge* nearestLeft = nullptr;

  bool SamePosition(const SVertex& other) const { return x == other.x && y == other.y; }
  // Sweep order: smaller y first, then smaller x.
  bool Precedes(const SVertex& other) const { return y < other.y || (y == other.y && x < other.x); }
};

}  // namespace Korv
