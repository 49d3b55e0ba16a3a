// A profile URI that many colour-managed objects hold at once. A page gives
// thousands of colours the same default profile name; rather than a string
// of its own each, they hold one string, which goes with its last holder.
// The holders lend the string out as they lent out their own copies.
#pragma once

#include <atomic>
#include <cstdint>

#include "com/OleAuto.h"

namespace Korv {

class CSharedUri {
 public:
  // A holder's reference to a string with text's code units (text not
  // null): the one this thread shared last when it has them, else a new
  // one. Throws E_OUTOFMEMORY.
  static CSharedUri* Acquire(BSTR text);

  // Lets go of one reference; the last one frees the string.
  void Release() noexcept;

  BSTR Text() const { return m_text; }

  CSharedUri(const CSharedUri&) = delete;
  CSharedUri& operator=(const CSharedUri&) = delete;

 private:
  explicit CSharedUri(BSTR text) : m_text(text) {}
  ~CSharedUri() { SysFreeString(m_text); }

  void AddRef() noexcept { m_references.fetch_add(1, std::memory_order_relaxed); }
  // Whether this string has exactly text's code units.
  bool Holds(BSTR text) const;

  // This thread's last shared string, with a reference of its own.
  class CLast;
  static CLast& Last();

  std::atomic<std::uint32_t> m_references{1};
  BSTR const m_text;
};

}  // namespace Korv
