/*
 * Turns thread creation, resuming and exit codes into calls on ThreadObject. Creation registers
 * the object before starting the system thread, so running out of table memory cannot leave a
 * routine running without a handle.
 */
#include <cerrno>
#include <new>
#include <system_error>

#include "win32sync/ThreadObject.h"
#include "win32sync/Win32Sync.h"

std::uintptr_t _beginthreadex(void*, unsigned, _beginthreadex_proc_type routine, void* argument, unsigned initFlag,
                              unsigned* threadId) {
  // Flags may be 0, 0x4, 0x10000 or 0x10004; another bit, as in 0x1, is refused before anything is
  // created.
  if (routine == nullptr || (initFlag & ~(CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION)) != 0) {
    errno = EINVAL;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD suspendCount = (initFlag & CREATE_SUSPENDED) != 0 ? 1 : 0;
  try {
    const DWORD id = ThreadObject::NextId();
    auto thread = std::make_shared<ThreadObject>(routine, argument, suspendCount, id);
    HANDLE handle = KernelObject::Register(thread);
    if (handle == nullptr) {
      // Register has set the last error already, so errno alone is filled in here.
      errno = ENOMEM;
      return 0;
    }
    try {
      ThreadObject::Start(thread);
    } catch (...) {
      // No thread will ever run for this handle, so it is taken back out before the outer handlers
      // translate the exception.
      KernelObject::Unregister(handle);
      throw;
    }
    if (threadId != nullptr) *threadId = id;
    return reinterpret_cast<std::uintptr_t>(handle);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (const std::system_error& error) {
    // Falls back to EAGAIN when the exception carries code 0, so errno does not end up as 0 on
    // failure.
    errno = error.code().value() != 0 ? error.code().value() : EAGAIN;
    SetLastErrorFromErrno(errno);
  }
  return 0;
}

DWORD ResumeThread(HANDLE thread) {
  auto object = KernelObject::LookupAs<ThreadObject>(thread, KernelObject::Type::Thread);
  if (object == nullptr) return 0xFFFFFFFFu;
  return object->Resume();
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto object = KernelObject::LookupAs<ThreadObject>(thread, KernelObject::Type::Thread);
  if (object == nullptr) return FALSE;
  *exitCode = object->ExitCode();
  return TRUE;
}

DWORD GetCurrentThreadId() { return ThreadObject::CurrentId(); }
