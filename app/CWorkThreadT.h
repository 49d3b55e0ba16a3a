// The base of the viewer's two background workers. It owns one thread that runs
// one step of the derived worker T each pass while the UI thread lets it go,
// the go/idle/error handshake through which the UI thread pauses the worker and
// waits until it is between steps, a stop counter that ends the thread, and a
// stored HRESULT (and the description the failure was thrown with) through
// which a failure of the thread reaches the UI thread.
//
// T supplies, reachable from this template (a friend declaration will do):
//   void ThreadInit();   on the new thread, once, first
//   void ThreadStep();   one unit of work
//   void ThreadExit();   on the thread, always, last; must not throw
//   void OnStopping();   on the UI thread before the stop handshake
//   void OnStopped();    on the UI thread after Stop, also when no thread ran
//   static constexpr UINT kFailureMessage;  posted when the thread failed
//
// Every wait is on two events, the awaited one and the error event, without a
// time-out: a failed thread wakes every waiter.
#pragma once

#include <QObject>

#include <atomic>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "CCritSec.h"
#include "CCritSecLock.h"
#include "CEvent.h"
#include "CException.h"
#include "CThreadT.h"
#include "com/WinError.h"
#include "com/WinTypes.h"
#include "ui/UiMessages.h"

namespace Korv {

template <class T>
class CWorkThreadT {
 public:
  // The thread is created suspended and idle is set; go and error are not.
  // A failure to create an event or the thread is thrown; what was made
  // already is closed again.
  CWorkThreadT() : m_stop(0), m_result(S_OK), m_window(nullptr) {
    m_go.SetSecondEvent(m_error);
    m_idle.SetSecondEvent(m_error);
    m_thread.Create(this);
    m_idle.Set();
  }
  // The thread must have been stopped (Stop) before: a thread that still runs
  // would outlive the worker it uses.
  ~CWorkThreadT() = default;
  CWorkThreadT(const CWorkThreadT&) = delete;
  CWorkThreadT& operator=(const CWorkThreadT&) = delete;

  // Stops the worker after its current step: the next step does not start.
  // Throws the stored failure of the thread.
  void Pause() {
    m_go.Reset();
    ThrowIfFailed();
  }

  // Returns once the worker is between steps or its thread has failed; throws
  // the stored failure.
  void WaitIdle() {
    m_idle.Wait();
    ThrowIfFailed();
  }

  // Lets the worker run steps until it or the UI thread pauses it.
  void Go() { m_go.Set(); }

  // Resumes a thread created suspended; a second call does nothing. E_PENDING
  // when there is no thread (stopped and not restarted).
  void ResumeIfSuspended() {
    if (m_thread.GetSuspendCount() != 0) m_thread.Resume();
  }

  // Ends the thread after its current step (the step is never interrupted; T's
  // OnStopping may shorten it) and runs T's OnStopped. A thread that has ended
  // already is not waited for. A failure of the thread during the handshake is
  // thrown once the thread has ended.
  void Stop() {
    if (m_thread.IsRunning()) {
      Derived().OnStopping();
      ResumeIfSuspended();
      try {
        Pause();
        WaitIdle();
        Pause();
        WaitIdle();
      } catch (...) {
        // A thread that failed meanwhile ends by itself: wait for it, so the
        // record is free for Restart, then report the failure.
        if (FAILED(m_result.load())) {
          m_thread.Wait(INFINITE);
          Derived().OnStopped();
        }
        throw;
      }
      m_stop.fetch_add(1);
      m_go.Set();
      m_go.Set();
      const HRESULT waited = m_thread.Wait(INFINITE);
      if (FAILED(waited)) KORV_THROW(waited);
    }
    Derived().OnStopped();
  }

  // Prepares a stopped worker for a new document: a new suspended thread, no
  // stored failure, idle set, go and error reset. E_UNEXPECTED while the old
  // thread's record still holds its handle.
  void Restart() {
    SetStoredDescription(nullptr);
    m_result.store(S_OK);
    m_stop.store(0);
    m_thread.Create(this);
    m_idle.Set();
    m_go.Reset();
    m_error.Reset();
  }

  // The object that receives the worker's messages; it must outlive the thread.
  void SetNotificationWindow(QObject* window) { m_window.store(window); }
  QObject* GetNotificationWindow() const { return m_window.load(); }

  // 0, or the failure with which the thread ended; readable from any thread.
  HRESULT GetStoredResult() const { return m_result.load(); }
  // The description that failure was thrown with, empty when it had none.
  std::u16string GetStoredDescription() {
    CCritSecLock lock(m_descriptionLock);
    return m_description;
  }

 protected:
  // Worker side: returns once go or error is set; throws the stored failure.
  void WaitGo() {
    m_go.Wait();
    ThrowIfFailed();
  }

  LONG StopCount() const { return m_stop.load(); }

 private:
  T& Derived() { return static_cast<T&>(*this); }

  void ThrowIfFailed() const {
    const HRESULT stored = m_result.load();
    if (FAILED(stored)) KORV_THROW(stored);
  }

  static unsigned ThreadProc(void* argument) {
    if (argument == nullptr) return 0;  // E_POINTER, with nothing touched
    auto* self = static_cast<CWorkThreadT*>(argument);
    T& worker = self->Derived();
    HRESULT result = S_OK;
    try {
      worker.ThreadInit();
      while (self->m_stop.load() != 1) {
        self->WaitGo();
        if (self->m_stop.load() == 1) break;
        self->m_idle.Reset();
        worker.ThreadStep();
        self->m_idle.Set();
      }
    } catch (const std::bad_alloc&) {
      result = E_OUTOFMEMORY;
    } catch (const std::exception&) {
      result = E_FAIL;
    } catch (const CException& error) {
      result = FAILED(error.hr) ? error.hr : E_FAIL;
      self->SetStoredDescription(error.description);
    }
    self->m_result.exchange(result);
    if (FAILED(result)) {
      try {
        self->m_error.Set();
      } catch (...) {
        // The stored failure still reaches the UI through the message.
      }
    }
    worker.ThreadExit();
    if (FAILED(result)) PostWorkerFailed(self->m_window.load(), T::kFailureMessage);
    return SUCCEEDED(result) ? 1 : 0;
  }

  // Keeps a description other than the "None" of a failure thrown without one.
  void SetStoredDescription(const WCHAR* description) noexcept {
    try {
      CCritSecLock lock(m_descriptionLock);
      if (description == nullptr || std::u16string_view(description) == u"None") {
        m_description.clear();
      } else {
        m_description = description;
      }
    } catch (...) {
      // The HRESULT still tells the failure.
    }
  }

  std::atomic<LONG> m_stop;
  CThreadT<&CWorkThreadT::ThreadProc> m_thread;
  // Destroyed in the order error, idle, go, then the thread record.
  CEvent m_go;
  CEvent m_idle;
  CEvent m_error;
  std::atomic<HRESULT> m_result;
  std::atomic<QObject*> m_window;
  CCritSec m_descriptionLock;
  std::u16string m_description;
};

}  // namespace Korv
