/*
 * Keeps the process's table of handles and the single mutex and condition shared by all waits.
 * Register puts a shared reference in the table, Lookup copies it out, and CloseHandle removes it.
 * The table has its own lock, separate from the wait lock, so looking up a handle does not hold up
 * a wait.
 */
#include "win32sync/KernelObject.h"

#include <new>
#include <unordered_map>

#include "com/LastError.h"

namespace {

// The table and the wait lock are never destroyed: detached threads may still use
// them while static destructors run at exit.
struct HandleTable {
  std::mutex mutex;
  std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> objects;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;
  return *table;
}

struct WaitState {
  std::mutex mutex;
  std::condition_variable condition;
};

WaitState& Waits() {
  static WaitState* state = new WaitState;
  return *state;
}

}  // namespace

void KernelObject::SetInvalidHandle() { SetLastError(ERROR_INVALID_HANDLE); }

HANDLE KernelObject::Register(std::shared_ptr<KernelObject> object) {
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The handle is the object's address, which is unique while the table keeps the object alive. It
  // is read before the move empties the pointer.
  HANDLE handle = object.get();
  try {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.objects.emplace(handle, std::move(object));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return handle;
}

std::shared_ptr<KernelObject> KernelObject::Lookup(HANDLE handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    // The handle is just compared as a key and not dereferenced, so an arbitrary value can be
    // looked up.
    auto found = table.objects.find(handle);
    if (found != table.objects.end()) return found->second;
  }
  SetInvalidHandle();
  return nullptr;
}

std::shared_ptr<KernelObject> KernelObject::Unregister(HANDLE handle) {
  std::shared_ptr<KernelObject> object;
  HandleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto found = table.objects.find(handle);
  if (found != table.objects.end()) {
    // The reference is moved out rather than dropped, so the object's destructor does not run
    // under the table lock.
    object = std::move(found->second);
    table.objects.erase(found);
  }
  return object;
}

std::mutex& KernelObject::WaitMutex() { return Waits().mutex; }

std::condition_variable& KernelObject::WaitCondition() { return Waits().condition; }

// Wakes all waiters because they share one condition while waiting for different objects; each
// checks its own again.
void KernelObject::NotifyWaiters() { Waits().condition.notify_all(); }

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object = KernelObject::Unregister(handle);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The local reference keeps the object alive here, and the table lock is already released.
  object->OnHandleClosed();
  return TRUE;
}
