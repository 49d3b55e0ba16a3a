/*
 * Pairs each mutex lock with a recursion count.
 */
#include "win32sync/CriticalSectionState.h"

void CriticalSectionState::Acquired() {
  if (m_recursion++ == 0) m_owner.store(std::this_thread::get_id());
}

void CriticalSectionState::Enter() {
  m_mutex.lock();
  Acquired();
}

bool CriticalSectionState::TryEnter() {
  if (!m_mutex.try_lock()) return false;
  Acquired();
  return true;
}

bool CriticalSectionState::Leave() {
  if (!IsHeldByCaller()) return false;
  // Cleared before the unlock; afterwards it could overwrite the next owner's id.
  if (--m_recursion == 0) m_owner.store(std::thread::id());
  m_mutex.unlock();
  return true;
}
