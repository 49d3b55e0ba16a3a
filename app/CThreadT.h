// A thread that runs one fixed routine: created suspended, resumed, probed and
// waited for. After a wait has seen it end, the record is empty again and a new
// thread can be created.
#pragma once

#include "CException.h"
#include "com/LastError.h"
#include "win32sync/Win32Sync.h"

namespace Korv {

template <unsigned (*TRoutine)(void*)>
class CThreadT {
 public:
  CThreadT() : m_hThread(nullptr), m_threadId(0), m_suspendCount(1) {}
  // Closes a handle that no wait has closed. A thread that is still running goes
  // on; one that was never resumed ends without running the routine.
  ~CThreadT() {
    HANDLE handle = InterlockedExchangePointer(&m_hThread, static_cast<HANDLE>(nullptr));
    if (handle != nullptr) CloseHandle(handle);
  }
  CThreadT(const CThreadT&) = delete;
  CThreadT& operator=(const CThreadT&) = delete;

  // Starts the routine with argument on a new thread that waits for Resume.
  // E_UNEXPECTED when the record holds a thread already.
  HANDLE Create(void* argument) {
    KORV_CHECK(ReadHandle() == nullptr, E_UNEXPECTED);
    unsigned threadId = 0;
    const std::uintptr_t thread = _beginthreadex(nullptr, 0, TRoutine, argument, CREATE_SUSPENDED, &threadId);
    if (thread == 0) KORV_THROW_LAST_ERROR();
    m_threadId = threadId;
    m_suspendCount = 1;
    HANDLE handle = reinterpret_cast<HANDLE>(thread);
    InterlockedExchangePointer(&m_hThread, handle);
    return handle;
  }

  // E_PENDING when there is no thread.
  void Resume() {
    HANDLE handle = ReadHandle();
    KORV_CHECK(handle != nullptr, E_PENDING);
    m_suspendCount = ResumeThread(handle);
    if (m_suspendCount == 0xFFFFFFFFu) KORV_THROW_LAST_ERROR();
  }

  // Never throws. S_OK when the thread has ended (the handle is closed and the
  // record reset), E_PENDING when it still runs after milliseconds, E_FAIL without
  // a thread, the last error when the wait failed.
  HRESULT Wait(DWORD milliseconds) {
    HANDLE handle = ReadHandle();
    if (handle == nullptr) return E_FAIL;
    switch (WaitForSingleObject(handle, milliseconds)) {
      case WAIT_OBJECT_0:
        InterlockedExchangePointer(&m_hThread, static_cast<HANDLE>(nullptr));
        CloseHandle(handle);
        m_threadId = 0;
        m_suspendCount = 1;
        return S_OK;
      case WAIT_TIMEOUT:
        return E_PENDING;
      case WAIT_FAILED:
        return HResultFromLastError();
      default:
        return E_FAIL;
    }
  }

  // False without a thread or once it has ended (which resets the record); waits up
  // to 100 ms for it to end.
  bool IsRunning() {
    if (ReadHandle() == nullptr) return false;
    const HRESULT hr = Wait(100);
    if (hr == S_OK) return false;
    if (hr == E_PENDING) return true;
    KORV_THROW(hr);
  }

  HANDLE GetHandle() const { return ReadHandle(); }
  unsigned GetThreadId() const { return m_threadId; }
  DWORD GetSuspendCount() const { return m_suspendCount; }

 private:
  HANDLE ReadHandle() const {
    return InterlockedCompareExchangePointer(const_cast<HANDLE volatile*>(&m_hThread), static_cast<HANDLE>(nullptr),
                                             static_cast<HANDLE>(nullptr));
  }

  HANDLE volatile m_hThread;
  unsigned m_threadId;
  DWORD m_suspendCount;
};

}  // namespace Korv
