// The object behind an event handle.
#pragma once

#include "win32sync/KernelObject.h"

class EventObject final : public KernelObject {
 public:
  EventObject(bool manualReset, bool signalled)
      : KernelObject(Type::Event), m_manualReset(manualReset), m_signalled(signalled) {}

  bool IsWaitable() const override { return true; }
  // Reads the flag without locking, so the caller must already hold WaitMutex(); locking here
  // would deadlock the wait code, which calls this with the mutex held.
  bool IsSignalled() const override { return m_signalled; }
  void OnWaitSatisfied() override;

  void Set();
  void Reset();

 private:
  const bool m_manualReset;
  bool m_signalled;  // guarded by WaitMutex()
};
