/*
 * Closes the owned handle when it is replaced or dropped; null means empty.
 */
#include "CHandle.h"

namespace Korv {

CHandle& CHandle::operator=(CHandle&& other) noexcept {
  if (this != &other) Attach(other.Detach());
  return *this;
}

void CHandle::Close() {
  if (m_handle != nullptr) {
    CloseHandle(m_handle);
    m_handle = nullptr;
  }
}

void CHandle::Attach(HANDLE handle) {
  // Attaching the handle already held must not close it.
  if (handle != m_handle) Close();
  m_handle = handle;
}

HANDLE CHandle::Detach() {
  HANDLE handle = m_handle;
  m_handle = nullptr;
  return handle;
}

}  // namespace Korv
