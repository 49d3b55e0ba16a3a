/*
 * Runs a routine on a detached thread and publishes its end through the shared wait lock. Run
 * first waits until the thread is resumed or cancelled, then calls the routine without the lock,
 * and finally stores the result.
 */
#include "win32sync/ThreadObject.h"

#include <atomic>
#include <thread>

#include "win32sync/Win32Sync.h"

namespace {
thread_local DWORD t_threadId = 0;
}

DWORD ThreadObject::NextId() {
  // Ids run 4, 8, 12 and so on; when the counter wraps to 0, the next value is taken.
  static std::atomic<DWORD> next{4};
  DWORD id = next.fetch_add(4);
  if (id == 0) id = next.fetch_add(4);  // 0 is never a thread id
  return id;
}

DWORD ThreadObject::CurrentId() {
  if (t_threadId == 0) t_threadId = NextId();
  return t_threadId;
}

void ThreadObject::Start(const std::shared_ptr<ThreadObject>& self) {
  // The lambda's copy of the pointer keeps the object alive after its handle is closed.
  std::thread([self] { self->Run(); }).detach();
}

void ThreadObject::Run() {
  t_threadId = m_id;
  {
    std::unique_lock<std::mutex> lock(WaitMutex());
    WaitCondition().wait(lock, [this] { return m_suspendCount == 0 || m_cancelled; });
    if (m_cancelled) {
      m_finished = true;
      NotifyWaiters();
      return;
    }
  }
  const unsigned result = m_routine(m_argument);
  std::lock_guard<std::mutex> lock(WaitMutex());
  m_exitCode = result;
  m_finished = true;
  NotifyWaiters();
}

void ThreadObject::OnHandleClosed() {
  std::lock_guard<std::mutex> lock(WaitMutex());
  // A running thread has a count of 0 and is left alone.
  if (m_suspendCount > 0 && !m_finished) {
    m_cancelled = true;
    NotifyWaiters();
  }
}

DWORD ThreadObject::Resume() {
  std::lock_guard<std::mutex> lock(WaitMutex());
  const DWORD previous = m_suspendCount;
  if (previous > 0 && --m_suspendCount == 0) NotifyWaiters();
  return previous;
}

DWORD ThreadObject::ExitCode() {
  std::lock_guard<std::mutex> lock(WaitMutex());
  return m_finished ? m_exitCode : STILL_ACTIVE;
}
