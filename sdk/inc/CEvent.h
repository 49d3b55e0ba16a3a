// A manual-reset event that throws on failure. A wait can also end on a second
// event owned by someone else (a worker's go event waking on its owner's error
// event, for example).
#pragma once

#include "CException.h"
#include "win32sync/Win32Sync.h"

namespace Korv {

class CEvent {
 public:
  // Created not signalled, without a second event.
  CEvent();
  ~CEvent();
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  void Set();
  void Reset();
  // Returns once this event, or the second event when there is one, is signalled;
  // the caller tells from its own state which one it was.
  void Wait();

  // The second event is not owned: its owner must outlive this event's waits.
  // Null removes it; this event's own handle counts as none.
  void SetSecondEvent(HANDLE secondEvent) { m_hSecondEvent = secondEvent; }
  void SetSecondEvent(const CEvent& secondEvent) { m_hSecondEvent = secondEvent.GetHandle(); }
  HANDLE GetSecondEvent() const { return m_hSecondEvent; }
  HANDLE GetHandle() const { return m_hEvent; }

 private:
  [[noreturn]] static void ThrowLastError();

  HANDLE m_hEvent;
  HANDLE m_hSecondEvent;
};

}  // namespace Korv
