// Virtual memory, the process heap and region queries.
#pragma once

#include "com/WinTypes.h"

#define MEM_COMMIT 0x00001000u
#define MEM_RESERVE 0x00002000u
#define MEM_DECOMMIT 0x00004000u
#define MEM_RELEASE 0x00008000u
#define MEM_FREE 0x00010000u
#define MEM_PRIVATE 0x00020000u
#define MEM_MAPPED 0x00040000u

#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_WRITECOPY 0x08u
#define PAGE_EXECUTE 0x10u
#define PAGE_EXECUTE_READ 0x20u
#define PAGE_EXECUTE_READWRITE 0x40u
#define PAGE_EXECUTE_WRITECOPY 0x80u

#define HEAP_ZERO_MEMORY 0x00000008u

struct MEMORY_BASIC_INFORMATION {
  void* BaseAddress;
  void* AllocationBase;
  DWORD AllocationProtect;
  SIZE_T RegionSize;
  DWORD State;
  DWORD Protect;
  DWORD Type;
};

// Commits zeroed read-write memory (MEM_COMMIT, with or without MEM_RESERVE) with
// the given protection. Null with the last error set on failure.
void* VirtualAlloc(void* address, SIZE_T size, DWORD allocationType, DWORD protect);
// MEM_RELEASE with size 0 frees a whole block from VirtualAlloc.
BOOL VirtualFree(void* address, SIZE_T size, DWORD freeType);
// Describes the region holding address, from the process's memory map. Returns
// the number of bytes written to info, 0 on failure.
SIZE_T VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* info, SIZE_T length);

// The process heap over the C library's allocator.
HANDLE GetProcessHeap();
void* HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
void* HeapReAlloc(HANDLE heap, DWORD flags, void* block, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, void* block);

// Blocks for large transient work buffers (uninitialised). From 2 MiB up a
// block is aligned to 2 MiB. Under 8 MiB, or when it is to be filledAgain, it
// is also advised for transparent huge pages, so that its first touch costs one
// page fault per 2 MiB instead of one per 4 KiB page, and its reads miss the
// address translation caches less: a page's markup and the parser's input,
// which the C heap hands out again page after page, and the rasterizers' cell
// stores. A larger block that is written once and read in order (a big
// image's bytes, its decoded pixels) stays in small pages: where the host
// takes back free memory (a virtual machine's free page reporting), each
// fresh huge page touched after a pause costs far more than the small pages it
// replaces, and a page of large images took twice as long as in small pages.
// Smaller blocks come from the C heap. Null for 0 bytes and on failure.
void* LargeBlockAlloc(SIZE_T bytes, bool filledAgain = false);
void LargeBlockFree(void* block);
// Gives back the memory of a large block's whole pages past its first `used`
// bytes, up to `bytes` (at most the size it was allocated with): the pages
// past the used bytes (a huge page's unused rest, where the block has them) no
// longer hold memory. Those bytes read as zero when next touched.
void LargeBlockRelease(void* block, SIZE_T used, SIZE_T bytes);

// Advises the whole 2 MiB huge pages that lie inside a block from any
// allocator for transparent huge pages, so that random access over a large
// table misses the address translation caches far less often. The ends of the
// block outside whole huge pages stay as they are. Advice only: without huge
// pages the block works the same.
void AdviseHugePages(void* block, SIZE_T bytes);

// Blocks that are mappings of their own, for arrays that grow: MappedBlockGrow
// lengthens one without copying it, the pages already written moving with it,
// where a new block and a copy would write fresh pages for all of it. A new
// block and the bytes a growth adds read as zero. Sizes are rounded up to
// whole pages. Null for 0 bytes and on failure; a failed growth leaves the
// block as it was. bytes is the size the block was allocated or last grown
// to.
void* MappedBlockAlloc(SIZE_T bytes);
void* MappedBlockGrow(void* block, SIZE_T bytes, SIZE_T grown);
void MappedBlockFree(void* block, SIZE_T bytes);
