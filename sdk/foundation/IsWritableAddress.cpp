/*
 * Asks VirtualQuery for the region around an address and accepts the address only if the region is
 * committed, writable and reaches far enough beyond it.
 */
#include "IsWritableAddress.h"

#include <cstdint>

#include "memory/Memory.h"

namespace Korv {

namespace {
constexpr DWORD kWritableProtections = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr SIZE_T kProbeSize = 8;
}  // namespace

bool IsWritableAddress(const void* address) {
  if (address == nullptr) return false;
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(address, &info, sizeof(info)) == 0) return false;
  if (info.State != MEM_COMMIT || (info.Protect & kWritableProtections) == 0) return false;
  // Keeps the subtraction below from wrapping. A region of 0x1000 bytes allows offsets up to
  // 0xFF8.
  if (info.RegionSize < kProbeSize) return false;
  const auto base = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
  const auto target = reinterpret_cast<std::uintptr_t>(address);
  if (target < base) return false;
  // Full-width arithmetic: a region of 4 GB or more is measured as it is.
  return target - base <= info.RegionSize - kProbeSize;
}

}  // namespace Korv
