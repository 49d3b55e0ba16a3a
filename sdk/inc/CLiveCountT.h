// Live-object counts for tests. In a build that defines KORV_LIVE_COUNTS (the
// test build) every object carrying a CLiveCountT<Class> member is counted per
// class and in one total, so a test can check that a refused call handed nothing
// out and left nothing behind. Elsewhere the member is empty and counts nothing.
#pragma once

#include <atomic>

namespace Korv {

// The number of counted objects alive, over every class.
inline std::atomic<long>& LiveObjectTotal() {
  static std::atomic<long> total{0};
  return total;
}

template <class TClass>
class CLiveCountT {
 public:
#if defined(KORV_LIVE_COUNTS)
  CLiveCountT() noexcept { Add(1); }
  CLiveCountT(const CLiveCountT&) noexcept { Add(1); }
  CLiveCountT& operator=(const CLiveCountT&) noexcept { return *this; }
  ~CLiveCountT() { Add(-1); }
  static long Live() { return s_live.load(); }
  static constexpr bool Enabled() { return true; }

 private:
  static void Add(long delta) {
    s_live += delta;
    LiveObjectTotal() += delta;
  }
  static inline std::atomic<long> s_live{0};
#else
  static long Live() { return 0; }
  static constexpr bool Enabled() { return false; }
#endif
};

}  // namespace Korv
