// The object behind a thread handle: a detached std::thread that holds a reference
// to this object, waits while the suspend count is above zero, runs the routine
// and then signals.
#pragma once

#include "com/WinTypes.h"
#include "win32sync/KernelObject.h"

class ThreadObject final : public KernelObject {
 public:
  using Routine = unsigned (*)(void*);

  ThreadObject(Routine routine, void* argument, DWORD suspendCount, DWORD id)
      : KernelObject(Type::Thread), m_routine(routine), m_argument(argument), m_suspendCount(suspendCount), m_id(id) {}

  // Starts the system thread; throws what std::thread throws.
  static void Start(const std::shared_ptr<ThreadObject>& self);

  bool IsWaitable() const override { return true; }
  bool IsSignalled() const override { return m_finished; }
  // A thread that was never resumed is let go without running its routine.
  void OnHandleClosed() override;

  // The previous suspend count; a count of 0 stays 0.
  DWORD Resume();
  // STILL_ACTIVE until the routine has returned.
  DWORD ExitCode();

  DWORD Id() const { return m_id; }
  // The id of the calling thread, given out on first use to threads started elsewhere.
  static DWORD CurrentId();
  static DWORD NextId();

 private:
  void Run();

  const Routine m_routine;
  void* const m_argument;
  // Guarded by WaitMutex().
  DWORD m_suspendCount;
  bool m_cancelled = false;
  bool m_finished = false;
  DWORD m_exitCode = 0;
  const DWORD m_id;
};
