// Blocks of one size for the most numerous small objects of a page (path
// nodes, their data paths, the blocks of small geometries), cut in turn from
// one region reserved for the process and recycled through a list kept by
// each thread. A page of many paths makes one object after another and drops
// them all together when its tree goes; the next page takes the same blocks
// back, without a trip through the heap for each object and each release. The
// region is reserved on first use and its memory becomes resident only as
// blocks are cut from it; once it is used up, blocks come from the heap and go
// back to it. A block given back on another thread than the one that took it
// is reused there. Under AddressSanitizer a block given back is poisoned until
// it is taken again, so a use after the release is still caught.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KORV_BLOCK_REGION_ASAN 1
#endif

namespace Korv {

template <std::size_t Bytes, std::size_t Align, std::size_t RegionBytes>
class CBlockRegionT {
  static_assert(Align != 0 && (Align & (Align - 1)) == 0 && Align <= alignof(std::max_align_t));

 public:
  // A block's size: Bytes rounded up to Align, with room for a list link.
  static constexpr std::size_t kBlockBytes =
      ((Bytes > sizeof(void*) ? Bytes : sizeof(void*)) + Align - 1) / Align * Align;
  static constexpr std::size_t kRegionBlocks = RegionBytes / kBlockBytes;

  // A block of kBlockBytes bytes aligned to Align: one given back on this
  // thread, else the next one cut from the region, else one from the heap.
  // Throws std::bad_alloc.
  static void* Take() {
    if (SFree* const block = t_free) {
      Unpoison(block);
      t_free = block->next;
      return block;
    }
    if (std::uint8_t* const region = Region();
        region != nullptr && s_cut.load(std::memory_order_relaxed) < kRegionBlocks) {
      const std::size_t index = s_cut.fetch_add(1, std::memory_order_relaxed);
      if (index < kRegionBlocks) return region + index * kBlockBytes;
    }
    return ::operator new(kBlockBytes);
  }

  // Takes back a block from Take (null does nothing): a region block goes on
  // this thread's list, a heap block back to the heap.
  static void Give(void* block) noexcept {
    if (block == nullptr) return;
    if (!InRegion(block)) {
      ::operator delete(block);
      return;
    }
    auto* const free = static_cast<SFree*>(block);
    free->next = t_free;
    t_free = free;
    Poison(free);
  }

  // A class's operator new and delete over the blocks: a request of another
  // size (a derived class) goes to the heap and back.
  static void* New(std::size_t bytes) { return bytes == Bytes ? Take() : ::operator new(bytes); }
  static void Delete(void* object, std::size_t bytes) noexcept {
    if (bytes == Bytes) {
      Give(object);
    } else {
      ::operator delete(object);
    }
  }

  // Whether a block was cut from the region (for checks).
  static bool InRegion(const void* block) noexcept {
    const std::uint8_t* const region = Region();
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const auto start = reinterpret_cast<std::uintptr_t>(region);
    return region != nullptr && at >= start && at - start < kRegionBlocks * kBlockBytes;
  }

 private:
  struct SFree {
    SFree* next;
  };

  // Reserved once, never freed, so that a node released during static
  // destruction still finds it; null when the reservation failed, and then
  // every block comes from the heap. It starts on a cache line, so that a
  // block whose size is a multiple of a line spans no more lines than it
  // must.
  static constexpr std::size_t kLineBytes = 64;
  static std::uint8_t* Region() noexcept {
    static std::uint8_t* const region = static_cast<std::uint8_t*>(
        ::operator new(kRegionBlocks * kBlockBytes, std::align_val_t{kLineBytes}, std::nothrow));
    return region;
  }

  // The whole block, its link too, while it sits on the list.
  static void Poison([[maybe_unused]] SFree* block) noexcept {
#if defined(KORV_BLOCK_REGION_ASAN)
    ASAN_POISON_MEMORY_REGION(block, kBlockBytes);
#endif
  }
  static void Unpoison([[maybe_unused]] SFree* block) noexcept {
#if defined(KORV_BLOCK_REGION_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(block, kBlockBytes);
#endif
  }

  static inline std::atomic<std::size_t> s_cut{0};
  static inline thread_local SFree* t_free = nullptr;
};

}  // namespace Korv
