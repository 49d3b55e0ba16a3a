/*
 * Changes an event's signal under the shared wait lock, so waiters cannot miss it.
 */
#include "win32sync/EventObject.h"

void EventObject::OnWaitSatisfied() {
  if (!m_manualReset) m_signalled = false;
}

void EventObject::Set() {
  std::lock_guard<std::mutex> lock(WaitMutex());
  m_signalled = true;
  NotifyWaiters();
}

void EventObject::Reset() {
  std::lock_guard<std::mutex> lock(WaitMutex());
  m_signalled = false;
}
