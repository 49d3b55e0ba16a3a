/*
 * Checks that CHandle closes the handle it owns exactly when it should: on destruction, on Close
 * and when another is attached, but not after Detach or a move.
 */
#include <gtest/gtest.h>

#include <utility>

#include "CHandle.h"
#include "win32sync/Win32Sync.h"

namespace {

using Korv::CHandle;

HANDLE NewEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

// An open, unset event times out at once; a closed handle makes the wait fail. Probe before
// creating new handles, since a closed value can be reused.
bool IsOpen(HANDLE handle) { return WaitForSingleObject(handle, 0) != WAIT_FAILED; }

TEST(CHandle, ClosesOnDestruction) {
  HANDLE event = NewEvent();
  {
    CHandle holder(event);
    EXPECT_EQ(holder.Get(), event);
    EXPECT_TRUE(IsOpen(event));
  }
  EXPECT_FALSE(IsOpen(event));
  CHandle empty;  // nothing to close
  EXPECT_EQ(static_cast<HANDLE>(empty), nullptr);
}

TEST(CHandle, DetachGivesUpAndAttachClosesThePrevious) {
  HANDLE first = NewEvent();
  HANDLE second = NewEvent();
  CHandle holder(first);
  holder.Attach(second);
  EXPECT_FALSE(IsOpen(first));
  holder.Attach(second);  // the same handle again stays open
  EXPECT_TRUE(IsOpen(second));
  EXPECT_EQ(holder.Detach(), second);
  EXPECT_EQ(holder.Get(), nullptr);
  // Nothing is held after Detach, so this must not touch second, which the test closes itself.
  holder.Close();
  EXPECT_TRUE(IsOpen(second));
  CloseHandle(second);
}

TEST(CHandle, MoveTransfersOwnership) {
  HANDLE event = NewEvent();
  CHandle a(event);
  CHandle b(std::move(a));
  EXPECT_EQ(a.Get(), nullptr);
  CHandle c;
  c = std::move(b);
  EXPECT_EQ(c.Get(), event);
  EXPECT_TRUE(IsOpen(event));
  c.Close();
  EXPECT_FALSE(IsOpen(event));
}

}  // namespace
