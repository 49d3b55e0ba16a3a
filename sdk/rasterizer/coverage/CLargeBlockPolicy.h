// Allocation policy of CAutoBufferT for large transient work buffers (the
// rasterizers' cell blocks and sweep index): blocks from LargeBlockAlloc,
// big ones advised for huge pages, so that a store filled again and again for
// the paths of a page costs few page faults and address translation misses.
// New elements are not initialised.
#pragma once

#include <cstring>

#include "CException.h"
#include "memory/Memory.h"

namespace Korv {

struct CLargeBlockPolicy {
  static constexpr bool kDoubles = true;
  static void* Allocate(std::size_t bytes) {
    void* block = LargeBlockAlloc(bytes, true);
    if (block == nullptr) KORV_THROW(E_OUTOFMEMORY);
    return block;
  }
  // A failure leaves the old block as it was.
  static void* Reallocate(void* block, std::size_t oldBytes, std::size_t newBytes) {
    void* grown = Allocate(newBytes);
    std::memcpy(grown, block, oldBytes < newBytes ? oldBytes : newBytes);
    LargeBlockFree(block);
    return grown;
  }
  static void Free(void* block, std::size_t /*bytes*/) { LargeBlockFree(block); }
};

}  // namespace Korv
