// The channel bytes of one colour as the markup gave them: up to kInline bytes
// (four 32-bit channels and more) in place, more on the heap, so that reading
// a page's colours takes no block for each.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "com/WinTypes.h"

namespace Korv {

class CColorChannels {
 public:
  static constexpr std::size_t kInline = 32;

  CColorChannels() = default;
  CColorChannels(const CColorChannels&) = delete;
  CColorChannels& operator=(const CColorChannels&) = delete;

  // Room for size bytes, whose values are then unset; throws std::bad_alloc
  // and then the bytes are as they were.
  BYTE* Resize(std::size_t size) {
    if (size > kInline) m_heap.resize(size);
    m_size = size;
    return data();
  }
  void Assign(const void* bytes, std::size_t size) {
    BYTE* to = Resize(size);
    if (size != 0) std::memcpy(to, bytes, size);
  }
  // Drops the first byte.
  void DropFirst() {
    if (m_size == 0) return;
    if (m_size - 1 <= kInline && m_size > kInline) {
      std::memcpy(m_inline, m_heap.data() + 1, m_size - 1);
    } else {
      std::memmove(data(), data() + 1, m_size - 1);
    }
    --m_size;
  }

  BYTE* data() { return m_size > kInline ? m_heap.data() : m_inline; }
  const BYTE* data() const { return m_size > kInline ? m_heap.data() : m_inline; }
  std::size_t size() const { return m_size; }
  std::vector<BYTE> ToVector() const { return std::vector<BYTE>(data(), data() + m_size); }

 private:
  BYTE m_inline[kInline] = {};
  std::vector<BYTE> m_heap;  // the bytes while there are more than kInline
  std::size_t m_size = 0;
};

}  // namespace Korv
