/*
 * Keeps one error code per thread, filled directly or from errno through a mapping table, and
 * turns the stored code into a failing HRESULT on request.
 */
#include "com/LastError.h"

#include <cerrno>

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

DWORD Win32ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case EFAULT: return ERROR_NOACCESS;
    case EOVERFLOW:
    case EFBIG: return ERROR_ARITHMETIC_OVERFLOW;
    case ENODEV: return ERROR_FILE_INVALID;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_INVALID_FUNCTION;
  }
}

DWORD SetLastErrorFromErrno() { return SetLastErrorFromErrno(errno); }

DWORD SetLastErrorFromErrno(int error) {
  DWORD code = Win32ErrorFromErrno(error);
  // Reached for errno 0, which the table maps to success; a caller reporting a failure must not
  // leave behind a code that reads as success.
  if (code == ERROR_SUCCESS) code = ERROR_INVALID_FUNCTION;
  t_lastError = code;
  return code;
}

HRESULT HResultFromLastError() {
  // A stored 0 converts to S_OK, so the success test below replaces it with E_FAIL;
  // ERROR_FILE_NOT_FOUND, 2, gives 0x80070002.
  const HRESULT hr = HRESULT_FROM_WIN32(t_lastError);
  return SUCCEEDED(hr) ? E_FAIL : hr;
}
