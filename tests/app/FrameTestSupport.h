// Helpers of the frame suites: a bounded wait that spins the event loop (the
// bound only ends a hung test), and a wait that does not deliver events, for
// the cases where a worker's event must stay unprocessed.
#pragma once

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <functional>
#include <thread>

namespace Korv::Testing {

inline constexpr int kWaitBoundMs = 120000;

inline bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kWaitBoundMs); }

// Waits without delivering any event.
inline bool WaitUndelivered(const std::function<bool()>& condition) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitBoundMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace Korv::Testing
