// One side of an edge of the coverage arrangement; its face lies on its right
// when y grows upward.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CSmallSetT.h"

namespace Korv {

struct SVertex;
struct SFace;
struct SEdge;

struct SHalfEdge {
  static constexpr std::uint8_t kDeleted = 0x01;
  static constexpr std::uint8_t kVisited = 0x02;
  static constexpr std::size_t kNoLabel = static_cast<std::size_t>(-1);

  SVertex* origin = nullptr;
  SHalfEdge* twin = nullptr;
  SHalfEdge* next = nullptr;
  SHalfEdge* prev = nullptr;
  SFace* face = nullptr;
  SEdge* edge = nullptr;
  // The label of its own path's side (the path's label inside, 0 outside).
  std::size_t label = kNoLabel;
  // Labels of the paths whose inside lies on this half-edge's side.
  CSmallSetT<std::size_t> labels;
  // Vertices for which this half-edge's edge is the nearest edge to the left.
  std::vector<SVertex*> leftOfVertices;
  // A number from the owning subdivision's counter, in order of creation (or
  // of moving into the subdivision): a fixed order on records that does not
  // depend on where the allocator put them.
  std::uint64_t serial = 0;
  std::uint8_t flags = 0;

  bool IsDeleted() const { return (flags & kDeleted) != 0; }
  void MarkDeleted() { flags |= kDeleted; }
};

}  // namespace Korv
