// A process-wide cache of the large blocks the navigators keep their records
// and lookup tables in. A page's tree is built, used and dropped, and the next
// page's tree of about the same size is built straight after; handing the
// dropped tree's blocks to the next one saves asking the system for fresh
// memory (and taking a page fault for every page of it) each time. Blocks of
// at least kMinPooled bytes and a power of two in size are kept, a few per
// size and a bounded total; everything else goes straight to the heap.
//
// Arrays that grow in place draw on a second set of blocks, mappings of their
// own (see MappedBlockAlloc), held apart from the heap blocks under caps of
// their own: growing one lengthens it instead of copying it to a new block,
// so the pages it has written are not written again elsewhere.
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

  // A mapped block of at least *bytes bytes (a power of two, at least
  // kMinPooled), with *bytes set to its size: the largest held when one is at
  // least that large; else the largest held lengthened to *bytes (the pages
  // it has written are used again); else a new one. What it holds is unset.
  // Throws std::bad_alloc.
  static void* TakeMapped(std::size_t* bytes);
  // Lengthens a mapped block of bytes bytes to grown bytes (both powers of
  // two), keeping what it holds; the added bytes are zero. Answers the block,
  // which may have moved. Throws std::bad_alloc and then the block is as it
  // was.
  static void* GrowMapped(void* block, std::size_t bytes, std::size_t grown);
  // Takes back a mapped block of bytes bytes (null does nothing): kept for
  // reuse while the caps allow, else unmapped.
  static void GiveMapped(void* block, std::size_t bytes) noexcept;
  // The number of bytes held in mapped blocks for reuse.
  static std::size_t HeldMappedBytes() noexcept;
};

}  // namespace Korv
