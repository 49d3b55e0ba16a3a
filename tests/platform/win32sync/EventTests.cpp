/*
 * Checks event objects and the waits on them: manual and automatic reset, time limits, waiting for
 * one or for all, and the errors for bad arguments. A zero timeout serves as a probe of the
 * current state without blocking. Tests that wait without limit let a second thread set the event
 * and join it before the handles are closed.
 */
#include <gtest/gtest.h>

#include <thread>

#include "win32sync/Win32Sync.h"

namespace {

// Lets a unique_ptr own a handle, so it is closed even when an ASSERT leaves the test early.
struct HandleCloser {
  void operator()(void* handle) const { CloseHandle(handle); }
};
using Owned = std::unique_ptr<void, HandleCloser>;

Owned MakeEvent(bool manualReset = true, bool signalled = false) {
  HANDLE event = CreateEventW(nullptr, manualReset, signalled, nullptr);
  EXPECT_NE(event, nullptr);
  return Owned(event);
}

TEST(Win32Events, ManualResetStaysSignalledUntilReset) {
  Owned event = MakeEvent();
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(event.get()));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  // A second wait without limit returns at once, because the first did not use up the signal.
  EXPECT_EQ(WaitForSingleObject(event.get(), INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(event.get()));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST(Win32Events, InitialStateIsKept) {
  Owned event = MakeEvent(true, true);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
}

TEST(Win32Events, AutoResetReleasesOneWait) {
  Owned event = MakeEvent(false, false);
  ASSERT_TRUE(SetEvent(event.get()));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  // The first wait consumed the signal, so the same probe now times out.
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST(Win32Events, TimedWaitAnswersWaitTimeout) {
  Owned event = MakeEvent();
  EXPECT_EQ(WaitForSingleObject(event.get(), 20), 258u);
  // release() takes the handle away from its owner, which is why it is closed by hand below.
  HANDLE both[2] = {event.get(), MakeEvent().release()};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 20), 258u);
  CloseHandle(both[1]);
}

TEST(Win32Events, WaitAnyWakesOnTheSecondEvent) {
  Owned first = MakeEvent();
  Owned second = MakeEvent();
  HANDLE handles[2] = {first.get(), second.get()};
  std::thread setter([&] { SetEvent(second.get()); });
  // The answer carries the index of the event that ended the wait, here 1. It does not matter
  // whether the setter runs before or during the wait, as a manual-reset event stays signalled.
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  setter.join();
  EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_TIMEOUT);
}

TEST(Win32Events, WaitAnyAnswersTheLowestSignalledIndex) {
  Owned first = MakeEvent(true, true);
  Owned second = MakeEvent(true, true);
  HANDLE handles[2] = {first.get(), second.get()};
  // Both events are signalled, so index 0 wins over index 1.
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0);
}

TEST(Win32Events, WaitAllNeedsEveryEvent) {
  Owned first = MakeEvent(true, true);
  Owned second = MakeEvent();
  HANDLE handles[2] = {first.get(), second.get()};
  // One signalled event out of two is not enough when all are required.
  EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), WAIT_TIMEOUT);
  std::thread setter([&] { SetEvent(second.get()); });
  EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, INFINITE), WAIT_OBJECT_0);
  setter.join();
}

TEST(Win32Events, BadWaitsFailWithTheirErrors) {
  Owned event = MakeEvent();
  HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  // One entry above the limit, and all of them null. The expected ERROR_INVALID_PARAMETER shows
  // that the count is judged before the handles.
  HANDLE many[MAXIMUM_WAIT_OBJECTS + 1] = {};
  HANDLE twice[2] = {event.get(), event.get()};
  HANDLE withClosed[2] = {event.get(), closed};
  HANDLE withNull[2] = {event.get(), nullptr};
  struct Case {
    const char* name;
    DWORD count;
    const HANDLE* handles;
    DWORD error;
  } cases[] = {
      {"no handles", 0, twice, ERROR_INVALID_PARAMETER},
      {"too many handles", MAXIMUM_WAIT_OBJECTS + 1, many, ERROR_INVALID_PARAMETER},
      {"null array", 1, nullptr, ERROR_INVALID_PARAMETER},
      {"same handle twice", 2, twice, ERROR_INVALID_PARAMETER},
      {"closed handle", 2, withClosed, ERROR_INVALID_HANDLE},
      {"null handle", 2, withNull, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so an error left by the previous row cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, FALSE, 0), WAIT_FAILED) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Win32Events, CallsOnClosedHandlesFail) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  for (int call = 0; call < 3; ++call) {
    SetLastError(0);
    // The three rounds try SetEvent, ResetEvent and a second CloseHandle on the same closed
    // handle.
    const BOOL result = call == 0 ? SetEvent(event) : call == 1 ? ResetEvent(event) : CloseHandle(event);
    EXPECT_FALSE(result) << call;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << call;
  }
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A named event yields no handle and ERROR_NOT_SUPPORTED, so events cannot be shared by name here.
TEST(Win32Events, NamedEventsAreRefused) {
  SetLastError(0);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Global\\Go"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  Owned unnamed(CreateEventW(nullptr, TRUE, FALSE, u""));
  EXPECT_NE(unnamed.get(), nullptr);
}

}  // namespace
