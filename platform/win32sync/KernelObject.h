// The common base of every object that stands behind a HANDLE (events, threads,
// and any other layer's objects such as files), the process's handle table, and
// CloseHandle, which closes a handle of any kind.
//
// A layer that hands out handles derives its object from KernelObject, creates it
// with std::make_shared and calls KernelObject::Register to get the HANDLE. Its own
// calls find the object again with KernelObject::LookupAs, which answers null (with
// ERROR_INVALID_HANDLE as the last error) for a handle that is closed, unknown or
// of another type, so a stale handle never reaches freed memory. CloseHandle drops
// the table's reference; an object that is still in use elsewhere (a wait in
// progress, a running thread) lives until that use ends.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "com/WinTypes.h"

#ifndef KORV_SECURITY_ATTRIBUTES_DEFINED
#define KORV_SECURITY_ATTRIBUTES_DEFINED
// Accepted by the creation calls and ignored: the layer has no security model.
struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
#endif

class KernelObject {
 public:
  enum class Type { Event, Thread, File, FileMapping, Other };

  explicit KernelObject(Type type) : m_type(type) {}
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  Type GetType() const { return m_type; }

  // Waits. The three calls below are made with WaitMutex() held.
  // True for objects that WaitForSingleObject/WaitForMultipleObjects accept.
  virtual bool IsWaitable() const { return false; }
  virtual bool IsSignalled() const { return false; }
  // A wait was satisfied by this object (an auto-reset event resets here).
  virtual void OnWaitSatisfied() {}

  // Called by CloseHandle after the handle left the table, without any lock held.
  virtual void OnHandleClosed() {}

  // Enters the object into the handle table. Null, with the last error set, when
  // the object is null or the table cannot grow.
  static HANDLE Register(std::shared_ptr<KernelObject> object);
  // The object behind a handle; null with ERROR_INVALID_HANDLE when there is none.
  static std::shared_ptr<KernelObject> Lookup(HANDLE handle);
  // Same, and also null with ERROR_INVALID_HANDLE when the object is of another type.
  template <class T>
  static std::shared_ptr<T> LookupAs(HANDLE handle, Type type);
  // Removes a handle from the table and returns its object (null when unknown).
  static std::shared_ptr<KernelObject> Unregister(HANDLE handle);

  // The one lock and condition under which every waitable state changes. Whoever
  // changes a signalled state holds WaitMutex() and then calls NotifyWaiters().
  static std::mutex& WaitMutex();
  static void NotifyWaiters();
  static std::condition_variable& WaitCondition();

 private:
  static void SetInvalidHandle();

  const Type m_type;
};

template <class T>
std::shared_ptr<T> KernelObject::LookupAs(HANDLE handle, Type type) {
  std::shared_ptr<KernelObject> object = Lookup(handle);
  if (object == nullptr) return nullptr;
  if (object->GetType() != type) {
    SetInvalidHandle();
    return nullptr;
  }
  return std::static_pointer_cast<T>(std::move(object));
}

// Closes a handle of any kind. FALSE with ERROR_INVALID_HANDLE for a null,
// unknown or already closed handle.
BOOL CloseHandle(HANDLE handle);
