#include "memory/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "com/LastError.h"

namespace {

// Sizes of live VirtualAlloc blocks, so that MEM_RELEASE with size 0 can unmap.
std::mutex g_blocksLock;
std::unordered_map<std::uintptr_t, SIZE_T>& Blocks() {
  static auto* blocks = new std::unordered_map<std::uintptr_t, SIZE_T>();
  return *blocks;
}

int ProtectionToMmap(DWORD protect) {
  switch (protect & 0xFFu) {
    case PAGE_NOACCESS: return PROT_NONE;
    case PAGE_READONLY: return PROT_READ;
    case PAGE_READWRITE:
    case PAGE_WRITECOPY: return PROT_READ | PROT_WRITE;
    case PAGE_EXECUTE: return PROT_EXEC;
    case PAGE_EXECUTE_READ: return PROT_READ | PROT_EXEC;
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY: return PROT_READ | PROT_WRITE | PROT_EXEC;
    default: return -1;
  }
}

int g_heapTag;

constexpr SIZE_T kHugePage = SIZE_T{2} << 20;
// Large blocks from this size up are advised for huge pages only when they are
// filled again and again (see LargeBlockAlloc).
constexpr SIZE_T kLargestAdvisedBlock = SIZE_T{8} << 20;

// bytes rounded up to whole pages; false when that does not fit a SIZE_T.
bool RoundToPages(SIZE_T bytes, SIZE_T* rounded) {
  const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
  if (bytes > ~SIZE_T{0} - page) return false;
  *rounded = (bytes + page - 1) & ~(page - 1);
  return true;
}

// bytes rounded up to whole huge pages, leaving room for one more huge page
// to align with; false when that does not fit a SIZE_T.
bool RoundToHugePages(SIZE_T bytes, SIZE_T* rounded) {
  if (bytes > ~SIZE_T{0} - 2 * kHugePage) return false;
  *rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  return true;
}

}  // namespace

void* VirtualAlloc(void* address, SIZE_T size, DWORD allocationType, DWORD protect) {
  const int prot = ProtectionToMmap(protect);
  if (size == 0 || address != nullptr || (allocationType & MEM_COMMIT) == 0 || prot < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A block of 2 MiB or more is mapped on a huge-page boundary and its whole
  // huge pages are advised for transparent huge pages (advice only: without
  // them the block works the same), so their first touch costs a page fault
  // per 2 MiB instead of one per 4 KiB page. What is left past the last whole
  // huge page stays in small pages: a block a little over a huge page does
  // not make a whole huge page resident for its tail. Smaller blocks are
  // mapped as asked.
  const bool large = size >= kHugePage;
  SIZE_T length = size;
  SIZE_T ignored = 0;
  if (large && !RoundToHugePages(size, &ignored)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (large) {
    const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
    length = (size + page - 1) & ~(page - 1);
  }
  const SIZE_T mapped = large ? length + kHugePage : length;
  void* raw = mmap(nullptr, mapped, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) {
    SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : Win32ErrorFromErrno(errno));
    return nullptr;
  }
  void* block = raw;
  if (large) {
    // Keep the aligned stretch of the mapping; give back what lies around it.
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    const std::uintptr_t end = start + mapped;
    if (aligned > start) munmap(raw, aligned - start);
    if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
    block = reinterpret_cast<void*>(aligned);
    madvise(block, size & ~(kHugePage - 1), MADV_HUGEPAGE);
  }
  std::lock_guard<std::mutex> lock(g_blocksLock);
  Blocks()[reinterpret_cast<std::uintptr_t>(block)] = length;
  return block;
}

BOOL VirtualFree(void* address, SIZE_T size, DWORD freeType) {
  if (address == nullptr || freeType != MEM_RELEASE || size != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SIZE_T length = 0;
  {
    std::lock_guard<std::mutex> lock(g_blocksLock);
    auto it = Blocks().find(reinterpret_cast<std::uintptr_t>(address));
    if (it == Blocks().end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    length = it->second;
    Blocks().erase(it);
  }
  if (munmap(address, length) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

SIZE_T VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* info, SIZE_T length) {
  if (info == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto target = reinterpret_cast<std::uintptr_t>(address);
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) {
    SetLastErrorFromErrno();
    return 0;
  }
  std::memset(info, 0, sizeof(*info));
  char line[512];
  std::uintptr_t previousEnd = 0;
  bool found = false;
  while (std::fgets(line, sizeof(line), maps) != nullptr) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char perms[8] = {};
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %7s", &start, &end, perms) != 3) continue;
    if (target < start) {
      // In the gap before this mapping: free address space.
      info->BaseAddress = reinterpret_cast<void*>(previousEnd & ~(page - 1));
      info->RegionSize = start - previousEnd;
      info->State = MEM_FREE;
      info->Protect = PAGE_NOACCESS;
      found = true;
      break;
    }
    if (target < end) {
      const bool r = perms[0] == 'r';
      const bool w = perms[1] == 'w';
      const bool x = perms[2] == 'x';
      DWORD protect = PAGE_NOACCESS;
      if (x) protect = w ? PAGE_EXECUTE_READWRITE : (r ? PAGE_EXECUTE_READ : PAGE_EXECUTE);
      else if (w) protect = PAGE_READWRITE;
      else if (r) protect = PAGE_READONLY;
      info->BaseAddress = reinterpret_cast<void*>(start);
      info->AllocationBase = reinterpret_cast<void*>(start);
      info->AllocationProtect = protect;
      info->RegionSize = end - start;
      // A mapping without any access is reserved address space (a guard page).
      info->State = protect == PAGE_NOACCESS ? MEM_RESERVE : MEM_COMMIT;
      info->Protect = protect;
      info->Type = perms[3] == 's' ? MEM_MAPPED : MEM_PRIVATE;
      found = true;
      break;
    }
    previousEnd = end;
  }
  std::fclose(maps);
  if (!found) {
    info->BaseAddress = reinterpret_cast<void*>(previousEnd);
    info->RegionSize = 0;
    info->State = MEM_FREE;
    info->Protect = PAGE_NOACCESS;
  }
  return sizeof(MEMORY_BASIC_INFORMATION);
}

HANDLE GetProcessHeap() { return &g_heapTag; }

void* HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (heap == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* block = (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
  if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

void* HeapReAlloc(HANDLE heap, DWORD flags, void* block, SIZE_T bytes) {
  if (heap == nullptr || block == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* grown = std::realloc(block, bytes ? bytes : 1);
  if (grown == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return grown;
}

BOOL HeapFree(HANDLE heap, DWORD flags, void* block) {
  if (heap == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::free(block);
  return TRUE;
}

void* LargeBlockAlloc(SIZE_T bytes, bool filledAgain) {
  if (bytes == 0) return nullptr;
  if (bytes < kHugePage) return std::malloc(bytes);
  SIZE_T rounded = 0;
  if (!RoundToHugePages(bytes, &rounded)) return nullptr;
  void* block = std::aligned_alloc(kHugePage, rounded);
  // Advice only: without huge pages the block works the same. Given either
  // way, since the C heap may hand out a stretch that earlier advice covered.
  if (block != nullptr) {
    madvise(block, rounded, filledAgain || bytes < kLargestAdvisedBlock ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  }
  return block;
}

void LargeBlockFree(void* block) { std::free(block); }

void LargeBlockRelease(void* block, SIZE_T used, SIZE_T bytes) {
  if (block == nullptr || used >= bytes) return;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  if (bytes > ~std::uintptr_t{0} - start) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = (start + used + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + bytes) & ~(page - 1);
  if (first < start + used || end <= first) return;
  madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

void AdviseHugePages(void* block, SIZE_T bytes) {
  if (block == nullptr) return;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  if (bytes > ~std::uintptr_t{0} - start) return;
  const std::uintptr_t first = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  const std::uintptr_t end = (start + bytes) & ~(std::uintptr_t{kHugePage} - 1);
  if (first < start || end <= first) return;
  madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void* MappedBlockAlloc(SIZE_T bytes) {
  SIZE_T length = 0;
  if (bytes == 0 || !RoundToPages(bytes, &length)) return nullptr;
  void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void* MappedBlockGrow(void* block, SIZE_T bytes, SIZE_T grown) {
  SIZE_T length = 0;
  SIZE_T target = 0;
  if (block == nullptr || grown < bytes || !RoundToPages(bytes, &length) || !RoundToPages(grown, &target)) {
    return nullptr;
  }
  if (target == length) return block;
  // The kernel extends the mapping where it lies, or moves its pages to a
  // free stretch of addresses; either way nothing is copied.
  void* moved = mremap(block, length, target, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : moved;
}

void MappedBlockFree(void* block, SIZE_T bytes) {
  SIZE_T length = 0;
  if (block == nullptr || !RoundToPages(bytes, &length)) return;
  munmap(block, length);
}
