/*
 * Maps the critical section calls onto a heap-allocated CriticalSectionState held by the caller's
 * structure. Initialisation must come first, and deletion ends the state's life, so no thread may
 * still be using it then.
 */
#include <new>

#include "win32sync/CriticalSectionState.h"
#include "win32sync/Win32Sync.h"

namespace {

CriticalSectionState* StateOf(LPCRITICAL_SECTION section) {
  if (section == nullptr || section->State == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return section->State;
}

}  // namespace

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
  if (section == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // On failure the stored pointer is null, which makes later calls on the section fail in StateOf.
  section->State = new (std::nothrow) CriticalSectionState;
  section->SpinCount = spinCount;
  if (section->State == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) { InitializeCriticalSectionAndSpinCount(section, 0); }

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  if (CriticalSectionState* state = StateOf(section)) state->Enter();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  CriticalSectionState* state = StateOf(section);
  // FALSE covers both a busy section and an unusable one; just the latter sets the last error.
  return state != nullptr && state->TryEnter() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  CriticalSectionState* state = StateOf(section);
  if (state != nullptr && !state->Leave()) SetLastError(ERROR_NOT_OWNER);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  if (section == nullptr) return;
  delete section->State;
  // Clearing the pointer makes a second delete harmless.
  section->State = nullptr;
}
