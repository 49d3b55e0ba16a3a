/*
 * Keeps returned blocks on small per-size stacks, so that a later request pops one instead of
 * going to the system. Heap blocks and mapped blocks have separate stacks and totals, because each
 * kind has to be freed its own way, but they share one mutex and one size classification. Sizes
 * that have no class bypass the stacks both when taken and when given back.
 */
#include "CStoragePool.h"

#include <bit>
#include <mutex>
#include <new>

#include "memory/Memory.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KORV_POOL_ASAN 1
#endif

namespace Korv {

namespace {

constexpr unsigned kMinShift = std::countr_zero(CStoragePool::kMinPooled);
constexpr unsigned kMaxShift = std::countr_zero(CStoragePool::kMaxTotal);
// The limits are 2^16 and 2^25 bytes, so there are 25 - 16 + 1 = 10 sizes.
constexpr unsigned kSizes = kMaxShift - kMinShift + 1;

struct SPoolState {
  std::mutex lock;
  void* blocks[kSizes][CStoragePool::kMaxPerSize] = {};
  std::size_t counts[kSizes] = {};
  std::size_t held = 0;
  // The mapped blocks, kept the same way.
  void* mapped[kSizes][CStoragePool::kMaxPerSize] = {};
  std::size_t mappedCounts[kSizes] = {};
  std::size_t mappedHeld = 0;
};

// Never destroyed, so that a navigator released during static destruction
// still finds it; the blocks it holds stay reachable from it.
SPoolState& State() {
  static SPoolState* state = new SPoolState;
  return *state;
}

// The slot of a size that is kept, or kSizes.
unsigned SizeClass(std::size_t bytes) {
  if (bytes < CStoragePool::kMinPooled || bytes > CStoragePool::kMaxTotal || !std::has_single_bit(bytes)) {
    return kSizes;
  }
  // A block of 64 KiB gets slot 0 and one of 1 MiB gets slot 20 - 16 = 4.
  return static_cast<unsigned>(std::countr_zero(bytes)) - kMinShift;
}

}  // namespace

void* CStoragePool::Take(std::size_t bytes) {
  const unsigned size = SizeClass(bytes);
  if (size < kSizes) {
    SPoolState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.counts[size] > 0) {
      void* block = state.blocks[size][--state.counts[size]];
      state.held -= bytes;
#if defined(KORV_POOL_ASAN)
      ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#endif
      return block;
    }
  }
  return ::operator new(bytes);
}

void* CStoragePool::TakeAtLeast(std::size_t* bytes) {
  const unsigned size = SizeClass(*bytes);
  if (size < kSizes) {
    SPoolState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // The decrement happens after the test, so the last slot visited is size itself, and the
    // unsigned counter does not wrap within the body even when size is 0.
    for (unsigned largest = kSizes; largest-- > size;) {
      if (state.counts[largest] == 0) continue;
      void* block = state.blocks[largest][--state.counts[largest]];
      const std::size_t taken = kMinPooled << largest;
      state.held -= taken;
#if defined(KORV_POOL_ASAN)
      ASAN_UNPOISON_MEMORY_REGION(block, taken);
#endif
      *bytes = taken;
      return block;
    }
  }
  return ::operator new(*bytes);
}

void CStoragePool::Drop(void* block, std::size_t bytes) noexcept {
  if (block != nullptr) ::operator delete(block, bytes);
}

void CStoragePool::Give(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  const unsigned size = SizeClass(bytes);
  if (size < kSizes) {
    SPoolState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Both caps apply: one held block of 32 MiB uses up the whole total, so nothing else is kept
    // beside it.
    if (state.counts[size] < kMaxPerSize && state.held + bytes <= kMaxTotal) {
#if defined(KORV_POOL_ASAN)
      // A kept block is nobody's: any use of it is a fault the sanitizer reports.
      ASAN_POISON_MEMORY_REGION(block, bytes);
#endif
      state.blocks[size][state.counts[size]++] = block;
      state.held += bytes;
      return;
    }
  }
  ::operator delete(block, bytes);
}

std::size_t CStoragePool::HeldBytes() noexcept {
  SPoolState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.held;
}

void* CStoragePool::TakeMapped(std::size_t* bytes) {
  const std::size_t wanted = *bytes;
  const unsigned size = SizeClass(wanted);
  if (size < kSizes) {
    SPoolState& state = State();
    void* block = nullptr;
    std::size_t taken = 0;
    {
      // The guard ends with this scope because GiveMapped below locks the same mutex, which is not
      // recursive. The popped block already belongs to this call alone.
      std::lock_guard<std::mutex> guard(state.lock);
      // The scan goes down to slot 0, not just to the wanted size, since a smaller block can still
      // be lengthened.
      for (unsigned largest = kSizes; largest-- > 0;) {
        if (state.mappedCounts[largest] == 0) continue;
        block = state.mapped[largest][--state.mappedCounts[largest]];
        taken = kMinPooled << largest;
        state.mappedHeld -= taken;
        break;
      }
    }
    if (block != nullptr) {
#if defined(KORV_POOL_ASAN)
      ASAN_UNPOISON_MEMORY_REGION(block, taken);
#endif
      // With a 1 MiB block held, a request for 256 KiB gets all of it and *bytes becomes 1 MiB,
      // while a request for 4 MiB lengthens it and *bytes stays as asked.
      if (taken >= wanted) {
        *bytes = taken;
        return block;
      }
      void* grown = MappedBlockGrow(block, taken, wanted);
      if (grown != nullptr) return grown;
      // The block is intact after a failed growth, so it goes back under its old size and a new
      // mapping is tried.
      GiveMapped(block, taken);
    }
  }
  void* block = MappedBlockAlloc(wanted);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* CStoragePool::GrowMapped(void* block, std::size_t bytes, std::size_t grown) {
  void* moved = MappedBlockGrow(block, bytes, grown);
  if (moved == nullptr) throw std::bad_alloc();
  return moved;
}

void CStoragePool::GiveMapped(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  const unsigned size = SizeClass(bytes);
  if (size < kSizes) {
    SPoolState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.mappedCounts[size] < kMaxPerSize && state.mappedHeld + bytes <= kMaxTotal) {
#if defined(KORV_POOL_ASAN)
      ASAN_POISON_MEMORY_REGION(block, bytes);
#endif
      state.mapped[size][state.mappedCounts[size]++] = block;
      state.mappedHeld += bytes;
      return;
    }
  }
  MappedBlockFree(block, bytes);
}

std::size_t CStoragePool::HeldMappedBytes() noexcept {
  SPoolState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.mappedHeld;
}

}  // namespace Korv
