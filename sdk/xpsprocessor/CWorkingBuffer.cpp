/*
 * Manages one block of bytes that grows by doubling and moves from the process heap to a large
 * block once it is big enough. Reserve may move the block, so addresses obtained earlier are no
 * longer valid after a call that grows it.
 */
#include "CWorkingBuffer.h"

#include <cstring>

#include "com/WinError.h"
#include "memory/Memory.h"

namespace Korv {

CWorkingBuffer::CWorkingBuffer() {
  m_data = HeapAlloc(GetProcessHeap(), 0, kInitialSize);
  if (m_data != nullptr) m_capacity = kInitialSize;
}

CWorkingBuffer::~CWorkingBuffer() { Free(); }

void CWorkingBuffer::Free() noexcept {
  if (m_data != nullptr) {
    if (m_large) {
      LargeBlockFree(m_data);
    } else {
      HeapFree(GetProcessHeap(), 0, m_data);
    }
  }
  m_data = nullptr;
  m_capacity = 0;
  m_large = false;
}

HRESULT CWorkingBuffer::Reserve(std::size_t size, void** data) {
  if (data == nullptr) return E_POINTER;
  *data = nullptr;
  if (m_capacity == 0 || m_data == nullptr) return E_FAIL;
  if (size > m_capacity) {
    std::size_t grown = m_capacity;
    while (grown < size) {
      // Stops before the doubling could wrap around. Otherwise a request of 100000 bytes takes
      // 65536 to 131072.
      if (grown > static_cast<std::size_t>(-1) / 2) return E_OUTOFMEMORY;
      grown *= 2;
    }
    void* block = nullptr;
    if (grown >= kLargeSize) {
      // A large block, aligned so that its unused rest can be given back by
      // whole pages.
      block = LargeBlockAlloc(grown);
      if (block == nullptr) return E_OUTOFMEMORY;
      std::memcpy(block, m_data, m_capacity);
      // The old bytes are copied before this call, which also clears m_large and the capacity;
      // both are therefore set afterwards.
      Free();
      m_large = true;
    } else {
      // Only heap blocks get here: a large block already has at least kLargeSize bytes, so growing
      // it takes the other branch.
      block = HeapReAlloc(GetProcessHeap(), 0, m_data, grown);
      if (block == nullptr) return E_OUTOFMEMORY;
    }
    m_data = block;
    m_capacity = grown;
  }
  *data = m_data;
  return S_OK;
}

void CWorkingBuffer::ReleaseBeyond(std::size_t used) noexcept {
  if (m_large) LargeBlockRelease(m_data, used, m_capacity);
}

HRESULT CWorkingBuffer::GetPointer(ULONGLONG offset, ULONGLONG length, void** data) const {
  if (data == nullptr) return E_POINTER;
  *data = nullptr;
  // Subtracting from the capacity avoids the overflow that offset + length could have.
  if (m_data == nullptr || offset > m_capacity || length > m_capacity - offset) {
    return STRSAFE_E_INSUFFICIENT_BUFFER;
  }
  *data = static_cast<BYTE*>(m_data) + offset;
  return S_OK;
}

}  // namespace Korv
