/*
 * Enters the section on construction and leaves it exactly once, in Unlock or else in the
 * destructor.
 */
#include "CCritSecLock.h"

namespace Korv {

CCritSecLock::CCritSecLock(CRITICAL_SECTION* section) : m_section(section), m_locked(false) {
  KORV_CHECK_POINTER(section);
  EnterCriticalSection(m_section);
  m_locked = true;
}

CCritSecLock::~CCritSecLock() {
  if (m_locked) {
    m_locked = false;
    LeaveCriticalSection(m_section);
  }
}

void CCritSecLock::Unlock() {
  // A second Unlock throws instead of leaving twice.
  KORV_CHECK(m_locked, E_UNEXPECTED);
  m_locked = false;
  LeaveCriticalSection(m_section);
}

}  // namespace Korv
