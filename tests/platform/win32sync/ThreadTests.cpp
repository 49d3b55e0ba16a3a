/*
 * Starts threads through _beginthreadex and checks their suspend count, exit code, waits and
 * failure codes. A Probe carries data both ways: the routine records that it ran and its id,
 * signals started, then blocks on release if there is one. A test that sets up these events thus
 * knows that the thread has begun and decides when it may end. The thread handle becomes signalled
 * once the routine has returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "win32sync/Win32Sync.h"

namespace {

// Lives on the test's stack while the thread uses it, so the test waits for the thread before
// returning; the atomics let both sides reach the results without a data race.
struct Probe {
  HANDLE started = nullptr;   // set by the routine when it runs
  HANDLE release = nullptr;   // the routine waits for it when not null
  std::atomic<bool> ran{false};
  std::atomic<DWORD> idSeen{0};
};

unsigned ProbeRoutine(void* argument) {
  auto* probe = static_cast<Probe*>(argument);
  probe->ran = true;
  probe->idSeen = GetCurrentThreadId();
  // Signalled after both stores, so whoever wakes on started finds ran and idSeen filled in.
  if (probe->started != nullptr) SetEvent(probe->started);
  if (probe->release != nullptr) WaitForSingleObject(probe->release, INFINITE);
  return 7;
}

HANDLE Start(Probe* probe, unsigned flags, unsigned* id = nullptr) {
  const std::uintptr_t thread = _beginthreadex(nullptr, 0, ProbeRoutine, probe, flags, id);
  EXPECT_NE(thread, 0u);
  return reinterpret_cast<HANDLE>(thread);
}

TEST(Win32Threads, SuspendedThreadRunsOnlyAfterResume) {
  Probe probe;
  probe.started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  unsigned id = 0;
  HANDLE thread = Start(&probe, CREATE_SUSPENDED, &id);
  EXPECT_NE(id, 0u);

  EXPECT_EQ(WaitForSingleObject(probe.started, 50), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  EXPECT_FALSE(probe.ran);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  // ResumeThread returns the suspend count from before the call: 1 here, which lets the thread go,
  // then 0.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(ResumeThread(thread), 0u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(probe.ran);
  EXPECT_EQ(probe.idSeen, id);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(ResumeThread(thread), 0u);  // an ended thread has nothing to resume
  EXPECT_TRUE(CloseHandle(thread));
  CloseHandle(probe.started);
}

TEST(Win32Threads, ThreadStartedWithoutFlagsRuns) {
  Probe probe;
  HANDLE thread = Start(&probe, 0);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(probe.ran);
  EXPECT_EQ(ResumeThread(thread), 0u);
  CloseHandle(thread);
}

TEST(Win32Threads, TimedWaitOnARunningThreadAnswersWaitTimeout) {
  Probe probe;
  probe.started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  probe.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = Start(&probe, 0);
  ASSERT_EQ(WaitForSingleObject(probe.started, INFINITE), WAIT_OBJECT_0);
  // The routine is still blocked on release, so the thread cannot end within the 10 ms.
  EXPECT_EQ(WaitForSingleObject(thread, 10), 258u);
  // A thread and an event together: the event wakes the wait first.
  HANDLE handles[2] = {thread, probe.started};
  // The manual-reset event is still set after the wait above, and its index in the array is 1,
  // hence WAIT_OBJECT_0 + 1.
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  SetEvent(probe.release);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
  CloseHandle(thread);
  CloseHandle(probe.started);
  CloseHandle(probe.release);
}

TEST(Win32Threads, BadStartsFail) {
  Probe probe;
  // A null routine, 0x2 alone, and 0x100 beside a valid flag: one accepted bit does not excuse
  // another.
  struct Case {
    _beginthreadex_proc_type routine;
    unsigned flags;
  } cases[] = {{nullptr, CREATE_SUSPENDED}, {ProbeRoutine, 0x2}, {ProbeRoutine, CREATE_SUSPENDED | 0x100}};
  for (const Case& c : cases) {
    errno = 0;
    SetLastError(0);
    EXPECT_EQ(_beginthreadex(nullptr, 0, c.routine, &probe, c.flags, nullptr), 0u);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // The stack size is accepted and ignored, so is the reservation flag.
  HANDLE thread = Start(&probe, STACK_SIZE_PARAM_IS_A_RESERVATION);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
}

TEST(Win32Threads, ThreadCallsOnOtherHandlesFail) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(closed);
  // A live handle of the wrong kind, a closed one and null must fail alike.
  for (HANDLE handle : {event, closed, static_cast<HANDLE>(nullptr)}) {
    SetLastError(0);
    EXPECT_EQ(ResumeThread(handle), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    DWORD code = 0;
    SetLastError(0);
    EXPECT_FALSE(GetExitCodeThread(handle, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  SetLastError(0);
  // Handle and pointer are both wrong here; the parameter error shows that the null pointer is
  // reported ahead of the handle.
  EXPECT_FALSE(GetExitCodeThread(event, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(event);
}

TEST(Win32Threads, EventCallsOnAThreadHandleFail) {
  Probe probe;
  HANDLE thread = Start(&probe, 0);
  SetLastError(0);
  EXPECT_FALSE(SetEvent(thread));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
}

TEST(Win32Threads, ThreadIdsAreDistinctAndNonZero) {
  DWORD other = 0;
  // Joined before other is read, while this thread stays alive throughout, so the two ids cannot
  // be one id reused.
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(GetCurrentThreadId(), 0u);
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
}

}  // namespace
