/*
 * Tests the life of a thread record: created suspended, started by Resume, and emptied once a wait
 * or IsRunning finds the thread ended. The shared Work holds the two events that let a test stop
 * the routine midway, and counts its runs.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "CEvent.h"
#include "CThreadT.h"
#include "ThrownHr.h"

namespace {

struct Work {
  Korv::CEvent started;
  Korv::CEvent release;  // the routine waits for it
  std::atomic<int> runs{0};
};

unsigned WorkRoutine(void* argument) {
  auto* work = static_cast<Work*>(argument);
  ++work->runs;
  work->started.Set();
  // Keeps the thread alive until the test allows it to end, so its running state can be observed
  // without timing.
  work->release.Wait();
  return 0;
}

using CWorkThread = Korv::CThreadT<WorkRoutine>;

TEST(CThreadT, WithoutAThread) {
  CWorkThread thread;
  EXPECT_EQ(thread.GetHandle(), nullptr);
  EXPECT_EQ(thread.GetSuspendCount(), 1u);
  EXPECT_EQ(thread.Wait(0), E_FAIL);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(ThrownHr([&] { thread.Resume(); }), E_PENDING);
}

TEST(CThreadT, RunsOnlyAfterResumeAndResetsAfterTheEndedWait) {
  Work work;
  CWorkThread thread;
  HANDLE handle = thread.Create(&work);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(thread.GetHandle(), handle);
  EXPECT_NE(thread.GetThreadId(), 0u);
  EXPECT_EQ(thread.GetSuspendCount(), 1u);
  // E_PENDING means that the thread has not ended; E_FAIL is the answer when there is no thread at
  // all.
  EXPECT_EQ(thread.Wait(0), E_PENDING);
  EXPECT_EQ(work.runs, 0);

  thread.Resume();
  EXPECT_EQ(thread.GetSuspendCount(), 1u);  // the count before this resume
  thread.Resume();
  EXPECT_EQ(thread.GetSuspendCount(), 0u);
  work.started.Wait();
  EXPECT_EQ(thread.Wait(0), E_PENDING);  // running, waiting for release
  EXPECT_TRUE(thread.IsRunning());

  work.release.Set();
  EXPECT_EQ(thread.Wait(INFINITE), S_OK);
  EXPECT_EQ(work.runs, 1);
  EXPECT_EQ(thread.GetHandle(), nullptr);
  EXPECT_EQ(thread.GetThreadId(), 0u);
  EXPECT_EQ(thread.GetSuspendCount(), 1u);
  EXPECT_EQ(thread.Wait(0), E_FAIL);
}

TEST(CThreadT, CreateTwiceThrowsUnexpected) {
  Work work;
  // Set in advance, so the routine passes its wait without stopping.
  work.release.Set();
  CWorkThread thread;
  HANDLE first = thread.Create(&work);
  EXPECT_EQ(ThrownHr([&] { thread.Create(&work); }), E_UNEXPECTED);
  // The refused second Create leaves the first thread in place, and it can still be resumed.
  EXPECT_EQ(thread.GetHandle(), first);
  thread.Resume();
  EXPECT_EQ(thread.Wait(INFINITE), S_OK);
  EXPECT_EQ(work.runs, 1);
}

TEST(CThreadT, IsRunningOnAnEndedThreadResetsTheRecordForANewCreate) {
  Work work;
  work.release.Set();
  CWorkThread thread;
  thread.Create(&work);
  thread.Resume();
  // Wait on the handle itself, so that the record still holds the ended thread.
  ASSERT_EQ(WaitForSingleObject(thread.GetHandle(), INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.GetHandle(), nullptr);

  EXPECT_NE(thread.Create(&work), nullptr);
  thread.Resume();
  EXPECT_EQ(thread.Wait(INFINITE), S_OK);
  // The single Set served both runs, so the test relies on the event staying set after a wait.
  EXPECT_EQ(work.runs, 2);
}

TEST(CThreadT, RecordDestroyedBeforeResumeNeverRunsTheRoutine) {
  static Work work;  // outlives the thread in any case
  {
    CWorkThread thread;
    thread.Create(&work);
  }
  EXPECT_EQ(work.runs, 0);
}

}  // namespace
