// Events, waits, critical sections and threads, with the Win32 names and results.
// Every call that fails leaves a non-zero last error (com/LastError.h).
#pragma once

#include "com/LastError.h"
#include "com/Unknown.h"  // InterlockedExchange and friends
#include "com/WinTypes.h"
#include "win32sync/KernelObject.h"

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64u
#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u
#define STILL_ACTIVE 259u
#ifndef ERROR_NOT_OWNER
#define ERROR_NOT_OWNER 288u
#endif

// Events. A manual-reset event stays signalled until ResetEvent; an auto-reset
// event is reset by the one wait that it satisfies. Names are not supported (a
// non-empty name fails with ERROR_NOT_SUPPORTED). Null with the last error set on
// failure.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Waits on events and threads (a thread is signalled once it has ended).
// WAIT_OBJECT_0 + index of the object that ended the wait (the lowest signalled
// index for a wait on any), WAIT_TIMEOUT, or WAIT_FAILED with the last error: an
// invalid or non-waitable handle gives ERROR_INVALID_HANDLE, a count of 0 or above
// MAXIMUM_WAIT_OBJECTS, a null array or a handle given twice ERROR_INVALID_PARAMETER.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Critical sections: re-entrant (the owning thread may enter again and leaves as
// often as it entered). The spin count is kept but not used.
class CriticalSectionState;
struct CRITICAL_SECTION {
  CriticalSectionState* State;
  DWORD SpinCount;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

// FALSE with ERROR_NOT_ENOUGH_MEMORY when the section's state cannot be allocated,
// ERROR_INVALID_PARAMETER for a null section.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void InitializeCriticalSection(LPCRITICAL_SECTION section);
// Entering or leaving a null, uninitialised or deleted section does nothing and sets
// ERROR_INVALID_HANDLE; leaving a section the thread does not hold does nothing and
// sets ERROR_NOT_OWNER.
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// Threads, in the shape of the C run-time's thread start. The routine runs on a new
// thread with the argument; initFlag may hold CREATE_SUSPENDED (the thread then
// waits for ResumeThread) and STACK_SIZE_PARAM_IS_A_RESERVATION; the stack size is
// accepted and ignored. Answers the thread's HANDLE as an integer, 0 on failure
// with errno and the last error set. A thread whose handle is closed before it was
// ever resumed ends without running its routine (nobody could resume it any more).
using _beginthreadex_proc_type = unsigned (*)(void*);
std::uintptr_t _beginthreadex(void* security, unsigned stackSize, _beginthreadex_proc_type routine, void* argument,
                              unsigned initFlag, unsigned* threadId);
// The previous suspend count (1 for a thread created suspended, then 0), or
// 0xFFFFFFFF with the last error for a handle that is not a thread.
DWORD ResumeThread(HANDLE thread);
// STILL_ACTIVE until the routine has returned, then its result.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
// The calling thread's id; threads not started by _beginthreadex get one too.
DWORD GetCurrentThreadId();
