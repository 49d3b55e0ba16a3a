// A process-wide cache of the large blocks the navigators keep their records
// and lookup tables in. A page's tree is built, used and dropped, and the next
// page's tree of about the same size is built straight after; handing the
// dropped tree's blocks to the next one saves asking the system for fresh
// memory (and taking a page fault for every page of it) each time. Blocks of
// at least kMinPooled bytes and a power of two in size are kept, a few per
// size and a bounded total; everything else goes straight to the heap.
#pragma once

#include <cstddef>

namespace Korv {

class CStoragePool {
 public:
  static constexpr std::size_t kMinPooled = std::size_t{64} * 1024;
  static constexpr std::size_t kMaxPerSize = 4;
  static constexpr std::size_t kMaxTotal = std::size_t{32} * 1024 * 1024;

  // A block of bytes (not zero), suitably aligned for any object: a cached
  // one of that size when there is one. Throws std::bad_alloc.
  static void* Take(std::size_t bytes);
  // For an array that grows: at least *bytes bytes, the largest block held
  // when one is at least that large (a tree that grew that far before will
  // likely grow as far again), with *bytes set to its size; else as Take.
  // Throws std::bad_alloc.
  static void* TakeAtLeast(std::size_t* bytes);
  // Takes back a block from Take of the same size (null does nothing): kept
  // for reuse while the caps allow, else freed.
  static void Give(void* block, std::size_t bytes) noexcept;
  // Frees a block from Take of that size (null does nothing), never keeping
  // it: for the block an array has grown out of, which would otherwise sit
  // in the pool while the larger one is in use.
  static void Drop(void* block, std::size_t bytes) noexcept;
  // The number of bytes held for reuse.
  static std::size_t HeldBytes() noexcept;
};

}  // namespace Korv
