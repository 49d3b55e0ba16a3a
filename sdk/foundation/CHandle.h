// Owns a kernel handle (event, thread, file...) and closes it on destruction.
#pragma once

#include "win32sync/KernelObject.h"

namespace Korv {

class CHandle {
 public:
  CHandle() : m_handle(nullptr) {}
  explicit CHandle(HANDLE handle) : m_handle(handle) {}
  CHandle(CHandle&& other) noexcept : m_handle(other.Detach()) {}
  CHandle& operator=(CHandle&& other) noexcept;
  ~CHandle() { Close(); }
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;

  // Closes the held handle, if any; the holder is empty afterwards.
  void Close();
  // Closes the held handle and takes over another.
  void Attach(HANDLE handle);
  // Gives the handle up without closing it.
  HANDLE Detach();

  HANDLE Get() const { return m_handle; }
  operator HANDLE() const { return m_handle; }

 private:
  HANDLE m_handle;
};

}  // namespace Korv
