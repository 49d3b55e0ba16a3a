// The growable byte block of the package reader and the ZIP archive: a
// process-heap block that starts at 64 KB and doubles when it must grow; from
// 2 MB on it is a large block (see LargeBlockAlloc). The buffer owns its
// block; only its destructor frees it.
#pragma once

#include <cstddef>

#include "com/WinTypes.h"

namespace Korv {

class CWorkingBuffer {
 public:
  static constexpr std::size_t kInitialSize = 0x10000;
  static constexpr std::size_t kLargeSize = 0x200000;

  // Allocates the first 64 KB; the capacity stays 0 when that fails.
  CWorkingBuffer();
  virtual ~CWorkingBuffer();
  CWorkingBuffer(const CWorkingBuffer&) = delete;
  CWorkingBuffer& operator=(const CWorkingBuffer&) = delete;

  // Makes the block at least size bytes long and gives its address (a size of 0
  // gives the current block). E_POINTER for a null out pointer, E_FAIL when the
  // first allocation failed, E_OUTOFMEMORY when the block cannot grow (it then
  // stays as it was).
  HRESULT Reserve(std::size_t size, void** data);
  // The address of offset when length bytes from there lie inside the block,
  // else STRSAFE_E_INSUFFICIENT_BUFFER.
  HRESULT GetPointer(ULONGLONG offset, ULONGLONG length, void** data) const;

  std::size_t GetCapacity() const noexcept { return m_capacity; }

  // Gives back the memory of a large block's whole pages past its first
  // `used` bytes (their content is lost; the capacity stays): for a block
  // whose bytes are all in.
  void ReleaseBeyond(std::size_t used) noexcept;

 private:
  void Free() noexcept;

  void* m_data = nullptr;
  std::size_t m_capacity = 0;
  bool m_large = false;
};

}  // namespace Korv
