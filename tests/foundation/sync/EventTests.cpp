/*
 * Checks that CEvent stays set until Reset, and that Wait also ends when an optional second event
 * is set.
 */
#include <gtest/gtest.h>

#include <thread>

#include "CEvent.h"
#include "ThrownHr.h"

namespace {

using Korv::CEvent;

// A timeout of 0 polls without blocking.
bool IsSignalled(const CEvent& event) { return WaitForSingleObject(event.GetHandle(), 0) == WAIT_OBJECT_0; }

TEST(CEvent, StartsResetAndStaysSetUntilReset) {
  CEvent event;
  EXPECT_EQ(event.GetSecondEvent(), nullptr);
  EXPECT_FALSE(IsSignalled(event));
  event.Set();
  // Two waits in a row return, so waiting does not consume the signal.
  event.Wait();
  event.Wait();
  EXPECT_TRUE(IsSignalled(event));
  event.Reset();
  EXPECT_FALSE(IsSignalled(event));
}

TEST(CEvent, WaitReturnsWhenOnlyTheSecondEventIsSet) {
  CEvent go;
  CEvent error;
  go.SetSecondEvent(error);
  EXPECT_EQ(go.GetSecondEvent(), error.GetHandle());
  // Set may run before or after Wait begins; the event stays set, so either order works.
  std::thread owner([&] { error.Set(); });
  go.Wait();
  owner.join();
  EXPECT_FALSE(IsSignalled(go));
}

TEST(CEvent, WaitWithSecondEventStillWakesOnItsOwn) {
  CEvent go;
  CEvent error;
  go.SetSecondEvent(error.GetHandle());
  std::thread owner([&] { go.Set(); });
  go.Wait();
  owner.join();
  EXPECT_FALSE(IsSignalled(error));
}

TEST(CEvent, ItsOwnHandleAsSecondEventIsAPlainWait) {
  CEvent event;
  // Win32 waits on several objects refuse duplicate handles, so this case needs a wait on one.
  event.SetSecondEvent(event);
  event.Set();
  event.Wait();
  event.SetSecondEvent(nullptr);
  event.Wait();
}

TEST(CEvent, FailedWaitThrowsTheLastError) {
  CEvent event;
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  // The event itself is never set, so Wait can only end through the failure.
  event.SetSecondEvent(closed);
  EXPECT_EQ(ThrownHr([&] { event.Wait(); }), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
}

}  // namespace
