/*
 * Blocks until one or all of a set of objects are signalled. Handles are checked and turned into
 * references first; then the test and the consuming of signals happen under one hold of the wait
 * lock, so two waits cannot take the same auto-reset event.
 */
#include <array>
#include <chrono>

#include "win32sync/Win32Sync.h"

namespace {

// The index that ends the wait now, or -1.
int ReadyIndex(const std::array<std::shared_ptr<KernelObject>, MAXIMUM_WAIT_OBJECTS>& objects, DWORD count,
               bool waitAll) {
  if (waitAll) {
    for (DWORD i = 0; i < count; ++i) {
      if (!objects[i]->IsSignalled()) return -1;
    }
    return 0;
  }
  for (DWORD i = 0; i < count; ++i) {
    if (objects[i]->IsSignalled()) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  for (DWORD i = 0; i < count; ++i) {
    // Compares each handle with those before it, at most 2016 pairs for 64 handles.
    for (DWORD j = 0; j < i; ++j) {
      if (handles[i] == handles[j]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
      }
    }
  }
  // Our own references keep every object alive even if a handle is closed meanwhile.
  std::array<std::shared_ptr<KernelObject>, MAXIMUM_WAIT_OBJECTS> objects;
  for (DWORD i = 0; i < count; ++i) {
    objects[i] = KernelObject::Lookup(handles[i]);
    if (objects[i] == nullptr) return WAIT_FAILED;
    if (!objects[i]->IsWaitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }

  const bool all = waitAll != FALSE;
  int index = -1;
  // Runs with the wait lock held, on entry and after each wake-up, and leaves its answer in index.
  auto ready = [&] {
    index = ReadyIndex(objects, count, all);
    return index >= 0;
  };
  std::unique_lock<std::mutex> lock(KernelObject::WaitMutex());
  if (milliseconds == INFINITE) {
    KernelObject::WaitCondition().wait(lock, ready);
  } else {
    // A fixed deadline keeps early wake-ups from extending the wait. With 0 milliseconds the
    // objects are still tested once, so a signalled one succeeds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    if (!KernelObject::WaitCondition().wait_until(lock, deadline, ready)) return WAIT_TIMEOUT;
  }
  if (all) {
    // Signals are consumed just once all objects are ready, so a timed-out wait leaves them
    // untouched.
    for (DWORD i = 0; i < count; ++i) objects[i]->OnWaitSatisfied();
  } else {
    objects[index]->OnWaitSatisfied();
  }
  return WAIT_OBJECT_0 + static_cast<DWORD>(index);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}
