/*
 * Wraps a Win32 event and turns failed calls into exceptions.
 */
#include "CEvent.h"

namespace Korv {

CEvent::CEvent() : m_hEvent(nullptr), m_hSecondEvent(nullptr) {
  // Manual-reset and initially unsignalled: once set, it lets waits through until Reset.
  m_hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (m_hEvent == nullptr) ThrowLastError();
}

CEvent::~CEvent() {
  if (m_hEvent != nullptr) CloseHandle(m_hEvent);
}

void CEvent::ThrowLastError() { KORV_THROW_LAST_ERROR(); }

void CEvent::Set() {
  if (!SetEvent(m_hEvent)) ThrowLastError();
}

void CEvent::Reset() {
  if (!ResetEvent(m_hEvent)) ThrowLastError();
}

void CEvent::Wait() {
  DWORD result;
  // Equal handles are waited on as one, because WaitForMultipleObjects rejects duplicates.
  if (m_hSecondEvent == nullptr || m_hSecondEvent == m_hEvent) {
    result = WaitForSingleObject(m_hEvent, INFINITE);
  } else {
    const HANDLE handles[2] = {m_hEvent, m_hSecondEvent};
    // FALSE means either event ends the wait.
    result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  }
  if (result == WAIT_FAILED) ThrowLastError();
}

}  // namespace Korv
