/*
 * Checks that CCritSecLock holds a CCritSec for its scope, nests on one thread and leaves no more
 * often than it entered. The owning thread can always enter again, so the tests ask through
 * OtherThreadCanEnter whether a section is really held.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "CCritSec.h"
#include "CCritSecLock.h"
#include "ThrownHr.h"

namespace {

using Korv::CCritSec;
using Korv::CCritSecLock;

bool OtherThreadCanEnter(CCritSec& section) {
  bool entered = false;
  // Joined at once, so entered is read only after the thread has ended. A successful entry is left
  // on that same thread, which keeps the probe from changing the section's state.
  std::thread([&] {
    entered = TryEnterCriticalSection(section) != FALSE;
    if (entered) LeaveCriticalSection(section);
  }).join();
  return entered;
}

TEST(CCritSec, UsesASpinCountOf4000) {
  CCritSec section;
  EXPECT_EQ(section.GetCriticalSection()->SpinCount, 4000u);
}

TEST(CCritSecLock, HoldsTheSectionForItsScope) {
  CCritSec section;
  {
    CCritSecLock lock(section);
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_FALSE(OtherThreadCanEnter(section));
  }
  EXPECT_TRUE(OtherThreadCanEnter(section));
}

TEST(CCritSecLock, IsReEntrant) {
  CCritSec section;
  CCritSecLock outer(section);
  {
    CCritSecLock inner(section);
  }
  // The inner lock's end lowers the entry count from 2 to 1, not to 0.
  EXPECT_FALSE(OtherThreadCanEnter(section));
  outer.Unlock();
  EXPECT_TRUE(OtherThreadCanEnter(section));
}

TEST(CCritSecLock, UnlockThenDestructionLeavesOnce) {
  CCritSec section;
  // An extra entry makes a double leave visible: the count goes 1, 2, then 1 after Unlock, and a
  // second leave by the destructor would free the section.
  EnterCriticalSection(section);
  {
    CCritSecLock lock(section);
    lock.Unlock();
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_FALSE(OtherThreadCanEnter(section));
  }
  // Still held once by the Enter above.
  EXPECT_FALSE(OtherThreadCanEnter(section));
  LeaveCriticalSection(section);
  EXPECT_TRUE(OtherThreadCanEnter(section));
}

TEST(CCritSecLock, UnlockTwiceThrowsUnexpected) {
  CCritSec section;
  CCritSecLock lock(section);
  lock.Unlock();
  EXPECT_EQ(ThrownHr([&] { lock.Unlock(); }), E_UNEXPECTED);
  EXPECT_TRUE(OtherThreadCanEnter(section));
}

TEST(CCritSecLock, NullSectionThrowsPointer) {
  // The cast gives the null a section pointer's type.
  EXPECT_EQ(ThrownHr([] { CCritSecLock lock(static_cast<CRITICAL_SECTION*>(nullptr)); }), E_POINTER);
}

TEST(CCritSecLock, ExcludesOtherThreads) {
  CCritSec section;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        CCritSecLock lock(section);
        // A plain read and write that could lose updates without the lock; 4 threads times 5000
        // rounds must give 20000.
        counter = counter + 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 20000);
}

}  // namespace
