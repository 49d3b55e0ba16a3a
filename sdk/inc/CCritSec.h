// A critical section with a spin count of 4000. It is re-entrant: the thread that
// holds it may enter again, and leaves it as often as it entered.
#pragma once

#include "CException.h"
#include "win32sync/Win32Sync.h"

namespace Korv {

class CCritSec {
 public:
  CCritSec();
  ~CCritSec();
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;

  CRITICAL_SECTION* GetCriticalSection() { return &m_section; }
  operator CRITICAL_SECTION*() { return &m_section; }

  static constexpr DWORD kSpinCount = 4000;

 private:
  [[noreturn]] static void ThrowLastError();

  CRITICAL_SECTION m_section;
};

}  // namespace Korv
