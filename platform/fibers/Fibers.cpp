/*
 * Implements fibers on top of ucontext, one heap record per fiber. A thread must first call
 * ConvertThreadToFiber, which records its own stack as a fiber; CreateFiber then prepares further
 * stacks, and SwitchToFiber saves the running context and resumes another. Two thread-local
 * pointers hold the running fiber and the thread's own one. Misuse that would corrupt a stack ends
 * the process through Die, while ordinary failures set the last error.
 */
#include "fibers/Fibers.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "com/LastError.h"
#include "com/WinError.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define KORV_FIBERS_ASAN 1
#endif

namespace {

constexpr SIZE_T kDefaultStack = 64 * 1024;

struct Fiber {
  ucontext_t context;
  void* parameter = nullptr;
  // Stays null in a thread's own fiber, which is already running and never enters Trampoline.
  LPFIBER_START_ROUTINE routine = nullptr;
  // The whole mapping (guard page included) and the usable stack above the guard.
  void* mapping = nullptr;
  SIZE_T mappingSize = 0;
  void* stack = nullptr;
  SIZE_T stackSize = 0;
  bool isThread = false;
  // Holds AddressSanitizer's state for this fiber while it is suspended; SwitchToFiber saves it on
  // leaving and hands it back on return.
  void* fakeStack = nullptr;
};

thread_local Fiber* t_current = nullptr;
thread_local Fiber* t_thread = nullptr;

[[noreturn]] void Die(const char* message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

SIZE_T PageSize() { return static_cast<SIZE_T>(sysconf(_SC_PAGESIZE)); }

#if KORV_FIBERS_ASAN
void FinishSwitch(Fiber* self) {
  const void* bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(self ? self->fakeStack : nullptr, &bottom, &size);
}
#endif

// getcontext returns twice in principle; keeping it out of CreateFiber keeps that
// function's locals out of harm's way.
[[gnu::noinline]] bool CaptureContext(Fiber* fiber) { return getcontext(&fiber->context) == 0; }

// First code on a new stack. makecontext passes it no arguments, so it finds its fiber in
// t_current, which SwitchToFiber must set before swapping. It has no saved sanitizer state yet,
// hence the null.
void Trampoline() {
  Fiber* self = t_current;
#if KORV_FIBERS_ASAN
  FinishSwitch(nullptr);
#endif
  self->routine(self->parameter);
  // uc_link is null, so returning from here would end the whole thread; stop loudly instead.
  Die("fiber routine returned");
}

}  // namespace

void* ConvertThreadToFiber(void* parameter) {
  if (t_current != nullptr) {
    SetLastError(ERROR_ALREADY_FIBER);
    return nullptr;
  }
  auto* fiber = new (std::nothrow) Fiber();
  if (fiber == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  fiber->parameter = parameter;
  fiber->isThread = true;
  // The thread's own stack, so that switches back to it can be announced.
  pthread_attr_t attr;
  // If the stack cannot be found, the fields stay null and 0, and the conversion still succeeds:
  // they serve only the sanitizer calls.
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* base = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &base, &size) == 0) {
      fiber->stack = base;
      fiber->stackSize = size;
    }
    pthread_attr_destroy(&attr);
  }
  t_current = t_thread = fiber;
  return fiber;
}

BOOL ConvertFiberToThread() {
  if (t_current == nullptr) {
    SetLastError(ERROR_ALREADY_THREAD);
    return FALSE;
  }
  // Going on here would delete the saved context of the thread's own stack while another fiber is
  // running.
  if (t_current != t_thread) Die("ConvertFiberToThread called on a fiber that is not the thread's own");
  // Frees the record only, since the stack belongs to the thread. Fibers made with CreateFiber are
  // not freed here.
  delete t_thread;
  t_current = t_thread = nullptr;
  return TRUE;
}

void* CreateFiber(SIZE_T stackSize, LPFIBER_START_ROUTINE routine, void* parameter) {
  const SIZE_T page = PageSize();
  if (stackSize == 0) stackSize = kDefaultStack;
  // The 1 TB cap also keeps the rounding and the added guard page below from overflowing.
  if (routine == nullptr || stackSize > (SIZE_T(1) << 40)) {
    SetLastError(routine == nullptr ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // With 4096-byte pages, 5000 becomes 8192, and the mapping takes 12288 with its guard page.
  stackSize = (stackSize + page - 1) / page * page;
  auto* fiber = new (std::nothrow) Fiber();
  if (fiber == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const SIZE_T total = stackSize + page;
  // Reserved without access first; only the part above the guard page is then opened up. Stacks
  // grow downwards, so an overrun hits the guard and faults.
  void* mapping = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) {
    delete fiber;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* stack = static_cast<char*>(mapping) + page;  // the guard page stays inaccessible
  // makecontext needs a context already filled in by getcontext, so the capture must come before
  // it.
  if (mprotect(stack, stackSize, PROT_READ | PROT_WRITE) != 0 || !CaptureContext(fiber)) {
    munmap(mapping, total);
    delete fiber;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  fiber->mapping = mapping;
  fiber->mappingSize = total;
  fiber->stack = stack;
  fiber->stackSize = stackSize;
  fiber->routine = routine;
  fiber->parameter = parameter;
  fiber->context.uc_stack.ss_sp = stack;
  fiber->context.uc_stack.ss_size = stackSize;
  fiber->context.uc_link = nullptr;
  makecontext(&fiber->context, Trampoline, 0);
  return fiber;
}

void SwitchToFiber(void* target) {
  auto* to = static_cast<Fiber*>(target);
  Fiber* from = t_current;
  if (from == nullptr || to == nullptr) Die("SwitchToFiber called outside a fiber or to no fiber");
  if (to == from) return;
  t_current = to;
#if KORV_FIBERS_ASAN
  __sanitizer_start_switch_fiber(&from->fakeStack, to->stack, to->stackSize);
#endif
  // Returns only when some fiber switches back to from, perhaps much later; what follows then runs
  // on from's stack again.
  swapcontext(&from->context, &to->context);
#if KORV_FIBERS_ASAN
  FinishSwitch(from);
#endif
}

void DeleteFiber(void* target) {
  auto* fiber = static_cast<Fiber*>(target);
  if (fiber == nullptr) return;
  if (fiber == t_current) Die("DeleteFiber called on the running fiber");
  // A thread's fiber has no mapping of its own; ConvertFiberToThread is the call that frees it.
  if (fiber->isThread) Die("DeleteFiber called on a thread's own fiber");
#if KORV_FIBERS_ASAN
  // Frames left on a suspended stack stay poisoned; clear them before reuse.
  __asan_unpoison_memory_region(fiber->stack, fiber->stackSize);
#endif
  munmap(fiber->mapping, fiber->mappingSize);
  delete fiber;
}

void* GetCurrentFiber() { return t_current; }

// Null can mean either that the thread is no fiber or that the parameter was null.
void* GetFiberData() { return t_current != nullptr ? t_current->parameter : nullptr; }
