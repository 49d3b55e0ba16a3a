// Holds a critical section from construction until Unlock or destruction.
#pragma once

#include "CCritSec.h"
#include "CException.h"
#include "win32sync/Win32Sync.h"

namespace Korv {

class CCritSecLock {
 public:
  explicit CCritSecLock(CRITICAL_SECTION* section);
  explicit CCritSecLock(CCritSec& section) : CCritSecLock(section.GetCriticalSection()) {}
  ~CCritSecLock();
  CCritSecLock(const CCritSecLock&) = delete;
  CCritSecLock& operator=(const CCritSecLock&) = delete;

  // Leaves the section; E_UNEXPECTED when it was left already.
  void Unlock();
  bool IsLocked() const { return m_locked; }

 private:
  CRITICAL_SECTION* m_section;
  bool m_locked;
};

}  // namespace Korv
