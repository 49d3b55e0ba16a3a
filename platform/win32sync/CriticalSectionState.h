// What a CRITICAL_SECTION points to: a recursive mutex that also knows its owner,
// so that a leave by a thread that does not hold it is refused instead of
// unlocking someone else's lock.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

class CriticalSectionState {
 public:
  void Enter();
  bool TryEnter();
  // False (and nothing done) when the calling thread does not hold the section.
  bool Leave();
  bool IsHeldByCaller() const { return m_owner.load() == std::this_thread::get_id(); }

 private:
  void Acquired();

  std::recursive_mutex m_mutex;
  std::atomic<std::thread::id> m_owner{};
  unsigned long m_recursion = 0;  // touched by the owner only
};
