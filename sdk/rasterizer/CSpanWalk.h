// A walk over a scanline's spans that reads each span where it lies.
#pragma once

#include <type_traits>
#include <utility>

namespace Korv {

// A scanline's spans in order, each read where it lies: spans kept in blocks
// (a pod_bvector's) are stepped through by pointer within a block, their
// block looked up only where one starts; others as the scanline's iterator
// hands them. The scanline holds a span at least, and Next is called only
// while another span follows.
template <class TScanline>
class CSpanWalk {
 public:
  explicit CSpanWalk(const TScanline& scanline) : m_next(scanline.begin()), m_at(&*m_next) {}
  [[gnu::always_inline]] const auto* operator->() const { return m_at; }
  [[gnu::always_inline]] void Next() {
    ++m_next;
    if constexpr (kBlocked) {
      m_at = (++m_index & kBlockMask) == 0 ? &*m_next : m_at + 1;
    } else {
      m_at = &*m_next;
    }
  }

 private:
  template <class T>
  static constexpr bool Blocked() {
    if constexpr (requires { T::span_array_type::block_mask; }) return true;
    return false;
  }
  static constexpr bool kBlocked = Blocked<TScanline>();
  static constexpr unsigned BlockMask() {
    if constexpr (kBlocked) return TScanline::span_array_type::block_mask;
    return 0;
  }
  static constexpr unsigned kBlockMask = BlockMask();

  typename TScanline::const_iterator m_next;
  const std::remove_reference_t<decltype(*std::declval<typename TScanline::const_iterator>())>* m_at;
  unsigned m_index = 0;
};

}  // namespace Korv
