/*
 * Creates events in the handle table and finds them again by handle to set or reset them.
 */
#include <new>

#include "win32sync/EventObject.h"
#include "win32sync/Win32Sync.h"

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  // An empty name counts as no name.
  if (name != nullptr && name[0] != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  try {
    return KernelObject::Register(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL SetEvent(HANDLE event) {
  // The shared pointer keeps the event alive through the call even if another thread closes the
  // handle. A failed lookup has already set the last error.
  auto object = KernelObject::LookupAs<EventObject>(event, KernelObject::Type::Event);
  if (object == nullptr) return FALSE;
  object->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto object = KernelObject::LookupAs<EventObject>(event, KernelObject::Type::Event);
  if (object == nullptr) return FALSE;
  object->Reset();
  return TRUE;
}
