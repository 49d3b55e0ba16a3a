#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CWorkThreadT.h"
#include "RecordingReceiver.h"
#include "WorkerTestSupport.h"

namespace {

using Korv::Testing::CRecordingReceiver;
using Korv::Testing::SpinUntil;
using Korv::Testing::ThrownBy;

// A worker whose hooks are scripted by the test and which counts every call.
class CScriptedWorker : public Korv::CWorkThreadT<CScriptedWorker> {
 public:
  static constexpr UINT kFailureMessage = WM_RENDER_FAILED;

  std::function<void()> init;
  std::function<void(CScriptedWorker&)> step;
  std::atomic<int> inits{0};
  std::atomic<int> steps{0};
  std::atomic<int> exits{0};
  std::atomic<int> stoppings{0};
  std::atomic<int> afterStop{0};

  // Worker side, for steps that pause their own worker.
  void PauseFromStep() { Pause(); }

 private:
  friend class Korv::CWorkThreadT<CScriptedWorker>;
  void ThreadInit() {
    ++inits;
    if (init) init();
  }
  void ThreadStep() {
    ++steps;
    if (step) step(*this);
  }
  void ThreadExit() { ++exits; }
  void OnStopping() { ++stoppings; }
  void OnStopped() { afterStop = 1; }
};

TEST(WorkThread, StopOnANeverResumedWorkerResumesAndEndsIt) {
  CRecordingReceiver receiver;
  CScriptedWorker worker;
  worker.SetNotificationWindow(&receiver);
  worker.Stop();
  EXPECT_EQ(worker.inits, 1) << "the thread was resumed to see the stop";
  EXPECT_EQ(worker.steps, 0);
  EXPECT_EQ(worker.exits, 1);
  EXPECT_EQ(worker.stoppings, 1);
  EXPECT_EQ(worker.afterStop, 1);
  EXPECT_EQ(worker.GetStoredResult(), S_OK);
  // A second stop finds no thread: only the after-stop hook runs.
  worker.afterStop = 0;
  worker.Stop();
  EXPECT_EQ(worker.stoppings, 1);
  EXPECT_EQ(worker.afterStop, 1);
  Korv::Testing::DrainEvents();
  EXPECT_TRUE(receiver.Events().empty());
}

TEST(WorkThread, InitFailureStillExitsPostsOnceAndThrowsUntilRestart) {
  CRecordingReceiver receiver;
  CScriptedWorker worker;
  worker.SetNotificationWindow(&receiver);
  worker.init = [] { KORV_THROW(E_ACCESSDENIED); };
  worker.ResumeIfSuspended();
  ASSERT_TRUE(SpinUntil([&] { return receiver.Count(WM_RENDER_FAILED) == 1; }));
  EXPECT_EQ(worker.GetStoredResult(), E_ACCESSDENIED);
  EXPECT_EQ(worker.exits, 1);
  EXPECT_EQ(worker.steps, 0);
  EXPECT_EQ(ThrownBy([&] { worker.Pause(); }), E_ACCESSDENIED);
  EXPECT_EQ(ThrownBy([&] { worker.WaitIdle(); }), E_ACCESSDENIED);

  // The ended thread is not waited for and no handshake runs.
  worker.Stop();
  EXPECT_EQ(worker.stoppings, 0);
  EXPECT_EQ(worker.afterStop, 1);
  Korv::Testing::DrainEvents();
  EXPECT_EQ(receiver.Events().size(), 1u) << "exactly one failure message";

  worker.init = nullptr;
  worker.Restart();
  EXPECT_EQ(worker.GetStoredResult(), S_OK);
  EXPECT_EQ(ThrownBy([&] { worker.Pause(); }), S_OK);
  EXPECT_EQ(ThrownBy([&] { worker.WaitIdle(); }), S_OK);
  worker.Stop();
  EXPECT_EQ(worker.inits, 2);
  EXPECT_EQ(worker.exits, 2);
}

TEST(WorkThread, StepFailureWakesAWaitingUiThread) {
  // Each failing kind of exception gives its own stored result.
  struct SCase {
    const char* name;
    std::function<void()> raise;
    HRESULT expected;
  };
  const SCase cases[] = {
      {"CException", [] { KORV_THROW(E_INVALIDARG); }, E_INVALIDARG},
      {"bad_alloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
      {"standard", [] { throw std::runtime_error("x"); }, E_FAIL},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRecordingReceiver receiver;
    CScriptedWorker worker;
    worker.SetNotificationWindow(&receiver);
    std::atomic<bool> release{false};
    worker.step = [&](CScriptedWorker&) {
      while (!release) std::this_thread::yield();
      c.raise();
    };
    worker.ResumeIfSuspended();
    worker.Go();
    ASSERT_TRUE(SpinUntil([&] { return worker.steps == 1; }));
    release = true;
    // Idle was reset by the step and never set again: only the error event ends
    // this wait.
    EXPECT_EQ(ThrownBy([&] { worker.WaitIdle(); }), c.expected);
    ASSERT_TRUE(SpinUntil([&] { return receiver.Count(WM_RENDER_FAILED) == 1; }));
    EXPECT_EQ(worker.exits, 1);
    worker.Stop();
  }
}

TEST(WorkThread, StopWhileAStepRunsReturnsAfterTheStepEnds) {
  CScriptedWorker worker;
  CRecordingReceiver receiver;
  worker.SetNotificationWindow(&receiver);
  std::mutex orderLock;
  std::vector<std::string> order;
  auto record = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(orderLock);
    order.push_back(what);
  };
  std::atomic<bool> release{false};
  worker.step = [&](CScriptedWorker&) {
    while (!release) std::this_thread::yield();
    record("step ended");
  };
  worker.ResumeIfSuspended();
  worker.Go();
  ASSERT_TRUE(SpinUntil([&] { return worker.steps == 1; }));
  // The step is released only once Stop has begun.
  std::thread releaser([&] {
    while (worker.stoppings == 0) std::this_thread::yield();
    release = true;
  });
  worker.Stop();
  record("stop returned");
  releaser.join();
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], "step ended");
  EXPECT_EQ(order[1], "stop returned");
  EXPECT_EQ(worker.steps, 1) << "no step starts after the stop";
  EXPECT_EQ(worker.exits, 1);
}

// A step that fails while Stop waits for it: Stop reports the failure only once
// the thread has ended, so the record is free and Restart works at once.
TEST(WorkThread, FailureDuringTheStopHandshakeLeavesTheRecordFree) {
  CScriptedWorker worker;
  CRecordingReceiver receiver;
  worker.SetNotificationWindow(&receiver);
  worker.step = [&](CScriptedWorker& self) {
    while (self.stoppings == 0) std::this_thread::yield();
    KORV_THROW(E_ABORT);
  };
  worker.ResumeIfSuspended();
  worker.Go();
  ASSERT_TRUE(SpinUntil([&] { return worker.steps == 1; }));
  EXPECT_EQ(ThrownBy([&] { worker.Stop(); }), E_ABORT);
  EXPECT_EQ(worker.exits, 1);
  EXPECT_EQ(worker.afterStop, 1);
  worker.step = nullptr;
  EXPECT_EQ(ThrownBy([&] { worker.Restart(); }), S_OK);
  worker.Stop();
  ASSERT_TRUE(SpinUntil([&] { return receiver.Count(WM_RENDER_FAILED) == 1; }));
}

TEST(WorkThread, AStepThatPausesItsWorkerWaitsForTheNextGo) {
  CScriptedWorker worker;
  CRecordingReceiver receiver;
  worker.SetNotificationWindow(&receiver);
  // Every third step finishes a batch and pauses its own worker.
  worker.step = [](CScriptedWorker& self) {
    if (self.steps % 3 == 0) self.PauseFromStep();
  };
  worker.ResumeIfSuspended();
  for (int batch = 1; batch <= 4; ++batch) {
    SCOPED_TRACE(batch);
    worker.Go();
    ASSERT_TRUE(SpinUntil([&] { return worker.steps == 3 * batch; }));
    worker.WaitIdle();
    // Go was reset by the step itself; a pause from here changes nothing.
    worker.Pause();
    worker.WaitIdle();
    EXPECT_EQ(worker.steps, 3 * batch);
  }
  worker.Stop();
  EXPECT_EQ(worker.steps, 12);
}

TEST(WorkThread, RestartWhileTheRecordHoldsAThreadIsUnexpected) {
  CScriptedWorker worker;
  EXPECT_EQ(ThrownBy([&] { worker.Restart(); }), E_UNEXPECTED);
  worker.Stop();
  EXPECT_EQ(ThrownBy([&] { worker.Restart(); }), S_OK);
  worker.Stop();
  EXPECT_EQ(worker.inits, 2);
  EXPECT_EQ(worker.exits, 2);
}

TEST(WorkThread, ResumeWithoutAThreadIsPending) {
  CScriptedWorker worker;
  worker.Stop();
  EXPECT_EQ(ThrownBy([&] { worker.ResumeIfSuspended(); }), E_PENDING);
}

// Restart, go, pause, wait and stop in a loop, with steps of random lengths and
// stops at random points; a deadlock hangs the test, a leak fails it under the
// leak checker.
TEST(WorkThread, ManyCyclesNeitherDeadlockNorLeak) {
  CRecordingReceiver receiver;
  CScriptedWorker worker;
  worker.SetNotificationWindow(&receiver);
  std::mt19937 random(33);
  std::atomic<int> stepLength{0};
  worker.step = [&](CScriptedWorker&) {
    std::vector<int> work(8);
    for (int i = stepLength.load(); i > 0; --i) {
      work[i % work.size()] += i;
      if (i % 64 == 0) std::this_thread::yield();
    }
  };
  constexpr int kCycles = 200;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    if (cycle > 0) worker.Restart();
    stepLength = static_cast<int>(random() % 2000);
    worker.ResumeIfSuspended();
    worker.Go();
    const int spins = static_cast<int>(random() % 50);
    for (int i = 0; i < spins; ++i) std::this_thread::yield();
    if (random() % 2 == 0) {
      worker.Pause();
      worker.WaitIdle();
    }
    worker.Stop();
    ASSERT_EQ(worker.exits, cycle + 1);
  }
  EXPECT_EQ(worker.inits, kCycles);
  EXPECT_EQ(worker.GetStoredResult(), S_OK);
  Korv::Testing::DrainEvents();
  EXPECT_TRUE(receiver.Events().empty());
}

}  // namespace
