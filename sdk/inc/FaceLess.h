// The order of the face records of a subdivision.
#pragma once

#include "CException.h"
#include "SFace.h"
#include "SHalfEdge.h"
#include "SVertex.h"

namespace Korv {

// By the origin of the leftmost half-edge: smaller x, then larger y; at one
// point hole cycles first; then by index. A missing origin is E_PENDING, two
// different records that tie in everything E_UNEXPECTED.
struct FaceLess {
  bool operator()(const SFace* a, const SFace* b) const {
    if (a == b) return false;
    KORV_CHECK(a->leftmost != nullptr && b->leftmost != nullptr, E_POINTER);
    const SVertex* va = a->leftmost->origin;
    const SVertex* vb = b->leftmost->origin;
    KORV_CHECK(va != nullptr && vb != nullptr, E_PENDING);
    if (va->x != vb->x) return va->x < vb->x;
    if (va->y != vb->y) return va->y > vb->y;
    if (a->IsHole() != b->IsHole()) return a->IsHole();
    if (a->index != b->index) return a->index < b->index;
    KORV_THROW(E_UNEXPECTED);
  }
};

}  // namespace Korv
