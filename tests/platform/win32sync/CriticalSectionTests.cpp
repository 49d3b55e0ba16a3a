/*
 * Checks the critical section calls for recursion, ownership, mutual exclusion and misuse. The
 * tests judge the state of a section by asking a second thread to enter it, since the owner's own
 * attempts succeed while it holds the section. Refused calls are recognised by the last error,
 * which is cleared beforehand.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "win32sync/Win32Sync.h"

namespace {

// Whether another thread could enter the section right now.
bool OtherThreadCanEnter(CRITICAL_SECTION* section) {
  // The thread is joined before the result is read, so the plain bool needs no further
  // synchronisation.
  bool entered = false;
  std::thread([&] {
    entered = TryEnterCriticalSection(section) != FALSE;
    // A successful probe must leave again on the same thread, or the section would stay held after
    // that thread ends.
    if (entered) LeaveCriticalSection(section);
  }).join();
  return entered;
}

// Gives each test its own freshly initialised section; a test must have released it before
// TearDown deletes it.
class Win32CriticalSections : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&section_, 4000)); }
  void TearDown() override { DeleteCriticalSection(&section_); }
  CRITICAL_SECTION section_{};
};

TEST_F(Win32CriticalSections, OwnerMayEnterAgainAndLeavesAsOftenAsItEntered) {
  EXPECT_EQ(section_.SpinCount, 4000u);
  EnterCriticalSection(&section_);
  EnterCriticalSection(&section_);
  // A successful try counts as a third entry, so three leaves are needed; after two the section is
  // still held.
  EXPECT_TRUE(TryEnterCriticalSection(&section_));
  EXPECT_FALSE(OtherThreadCanEnter(&section_));
  LeaveCriticalSection(&section_);
  LeaveCriticalSection(&section_);
  EXPECT_FALSE(OtherThreadCanEnter(&section_));
  LeaveCriticalSection(&section_);
  EXPECT_TRUE(OtherThreadCanEnter(&section_));
}

TEST_F(Win32CriticalSections, LeaveByAThreadThatDoesNotHoldItIsRefused) {
  EnterCriticalSection(&section_);
  DWORD error = 0;
  std::thread([&] {
    SetLastError(0);
    LeaveCriticalSection(&section_);
    // The last error belongs to the calling thread, so it has to be fetched inside the thread that
    // made the refused call.
    error = GetLastError();
  }).join();
  EXPECT_EQ(error, ERROR_NOT_OWNER);
  EXPECT_FALSE(OtherThreadCanEnter(&section_));
  LeaveCriticalSection(&section_);
  SetLastError(0);
  LeaveCriticalSection(&section_);  // once more than entered
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  EXPECT_TRUE(OtherThreadCanEnter(&section_));
}

TEST_F(Win32CriticalSections, ExcludesOtherThreads) {
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        EnterCriticalSection(&section_);
        // A plain read and write, not atomic: without exclusion, updates could be lost and the
        // total would miss 4 x 5000 = 20000.
        counter = counter + 1;
        LeaveCriticalSection(&section_);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 20000);
}

TEST(Win32CriticalSectionMisuse, NullAndDeletedSectionsAreRefused) {
  SetLastError(0);
  EXPECT_FALSE(InitializeCriticalSectionAndSpinCount(nullptr, 4000));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // The section is initialised and then deleted, so each later call meets a section that was once
  // valid.
  CRITICAL_SECTION section{};
  InitializeCriticalSection(&section);
  DeleteCriticalSection(&section);
  SetLastError(0);
  EnterCriticalSection(&section);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(TryEnterCriticalSection(&section));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  LeaveCriticalSection(&section);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  DeleteCriticalSection(&section);  // a second delete is harmless
}

}  // namespace
