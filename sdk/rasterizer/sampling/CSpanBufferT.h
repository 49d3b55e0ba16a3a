// The colour span buffer of the image-paint render loops, with AGG
// span_allocator's interface and growth (to a multiple of 256 colours, never
// shrinking). A growth that fails, or asks for more than kMaxColors, leaves the
// buffer empty with capacity 0 and throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace Korv {

template <class TColor>
class CSpanBufferT {
 public:
  static constexpr std::uint64_t kMaxColors = std::uint64_t{1} << 26;

  CSpanBufferT() = default;
  ~CSpanBufferT() { delete[] m_colors; }
  CSpanBufferT(const CSpanBufferT&) = delete;
  CSpanBufferT& operator=(const CSpanBufferT&) = delete;

  TColor* allocate(std::uint32_t len) {
    if (len > m_capacity) {
      const std::uint64_t capacity = (static_cast<std::uint64_t>(len) + 255) & ~std::uint64_t{255};
      if (capacity != m_capacity) {
        delete[] m_colors;
        m_colors = nullptr;
        m_capacity = 0;
        if (capacity > kMaxColors) throw std::bad_alloc();
        m_colors = new (std::nothrow) TColor[capacity];
        if (m_colors == nullptr) throw std::bad_alloc();
        m_capacity = static_cast<std::uint32_t>(capacity);
      }
    }
    return m_colors;
  }
  TColor* span() { return m_colors; }
  std::uint32_t max_span_len() const { return m_capacity; }

 private:
  TColor* m_colors = nullptr;
  std::uint32_t m_capacity = 0;
};

}  // namespace Korv
