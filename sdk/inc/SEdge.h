// An edge of the coverage arrangement: its two half-edges and what the sweep
// learns about it.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "CException.h"
#include "SHalfEdge.h"
#include "SVertex.h"

namespace Korv {

class CSubdivisionT;

struct SEdge {
  // Entries of outside: nonzero rule left and right side, even-odd rule left
  // and right side. Left is the side of half[1].
  enum { kNonZeroLeft = 0, kNonZeroRight = 1, kEvenOddLeft = 2, kEvenOddRight = 3 };
  static constexpr std::int32_t kInside = 0;
  static constexpr std::int32_t kOutside = 1;
  static constexpr std::int32_t kUnknown = 2;

  // Links both half-edges of h's pair to the new edge; a null h, twin or owner
  // is E_POINTER and links nothing.
  SEdge(SHalfEdge* h, CSubdivisionT* owningSubdivision, std::size_t position) {
    KORV_CHECK(h != nullptr && h->twin != nullptr && owningSubdivision != nullptr, E_POINTER);
    half[0] = h;
    half[1] = h->twin;
    owner = owningSubdivision;
    index = position;
    h->edge = this;
    h->twin->edge = this;
  }

  bool IsDead() const { return half[0]->IsDeleted() || half[1]->IsDeleted(); }

  SHalfEdge* half[2] = {nullptr, nullptr};
  CSubdivisionT* owner = nullptr;
  std::int32_t outside[4] = {kUnknown, kUnknown, kUnknown, kUnknown};
  std::int32_t winding = INT_MAX;
  std::int32_t count = 1;
  std::size_t index = 0;
  // The supporting segment as the sweep oriented the edge; the pieces of a
  // split edge keep the segment of the edge they came from.
  SVertex lowerPoint;
  SVertex upperPoint;
};

}  // namespace Korv
