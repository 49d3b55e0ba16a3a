// The thread's last error, set by every platform call, and the errno table.
#pragma once

#include "WinError.h"

DWORD GetLastError();
void SetLastError(DWORD code);

// The Win32 error number that stands for a C library errno value.
DWORD Win32ErrorFromErrno(int error);

// Sets the last error from errno (or from `error` when given) and returns the
// Win32 code. Never leaves 0: an unknown errno becomes ERROR_INVALID_FUNCTION.
DWORD SetLastErrorFromErrno();
DWORD SetLastErrorFromErrno(int error);

// HRESULT_FROM_WIN32(GetLastError()), never S_OK: a missing last error gives E_FAIL.
HRESULT HResultFromLastError();
