/*
 * Drives fibers through long switching rings, thread conversion, exceptions, deletion and stack
 * overflow. A routine gets its state through its parameter, or through g_ring when the parameter
 * carries an index, and hands control back by switching to the main fiber. Each routine ends in an
 * endless loop, because a fiber routine that returns would end its thread.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "com/LastError.h"
#include "fibers/Fibers.h"

namespace {

// Converts the test thread for the scope of a test.
struct ThreadFiber {
  // Null when the conversion fails, as it does on a thread that is already a fiber.
  void* self;
  ThreadFiber() : self(ConvertThreadToFiber(nullptr)) {}
  // Declared first in a test, the object is destroyed last, after the body has deleted its fibers.
  ~ThreadFiber() { ConvertFiberToThread(); }
};

struct Ring {
  void* main = nullptr;
  void* fibers[3] = {};
  long rounds = 0;
  long seen[3] = {};
  bool corrupted = false;
};

// Set before the first switch, since RingFiber's parameter is taken up by the index.
Ring* g_ring = nullptr;

void RingFiber(void* parameter) {
  const auto index = reinterpret_cast<std::intptr_t>(parameter);
  // Locals that must survive every switch away and back.
  volatile std::intptr_t marker = index * 1000 + 7;
  // Volatile makes each pass read the values back from this fiber's own stack. For index 2 they
  // are 2007 and 3.0, different in each fiber, so a mixed-up stack shows.
  volatile double value = 1.5 * static_cast<double>(index);
  for (;;) {
    if (marker != index * 1000 + 7 || value != 1.5 * static_cast<double>(index)) g_ring->corrupted = true;
    ++g_ring->seen[index];
    SwitchToFiber(index == 2 ? g_ring->main : g_ring->fibers[index + 1]);
  }
}

TEST(Fibers, ManySwitchesKeepEveryStack) {
  ThreadFiber thread;
  Ring ring;
  g_ring = &ring;
  ring.main = thread.self;
  for (std::intptr_t i = 0; i < 3; ++i) {
    ring.fibers[i] = CreateFiber(0, RingFiber, reinterpret_cast<void*>(i));
    ASSERT_NE(ring.fibers[i], nullptr);
  }
  volatile int mainLocal = 12345;
  // Each round is four switches: main -> 0 -> 1 -> 2 -> main.
  for (int round = 0; round < 25000; ++round) {
    // Returns only when fiber 2 switches to main, so one call runs all three fibers once.
    SwitchToFiber(ring.fibers[0]);
    ASSERT_EQ(mainLocal, 12345);
    ASSERT_EQ(GetCurrentFiber(), thread.self);
  }
  EXPECT_FALSE(ring.corrupted);
  for (long s : ring.seen) EXPECT_EQ(s, 25000);
  for (void* f : ring.fibers) DeleteFiber(f);
}

// Returns void because ASSERT_NE leaves the function with a plain return. The calling thread must
// not be a fiber on entry, and is left that way.
void CheckConversionTable() {
  SetLastError(0);
  EXPECT_EQ(GetCurrentFiber(), nullptr);
  EXPECT_EQ(ConvertFiberToThread(), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_THREAD);
  int data = 0;
  void* self = ConvertThreadToFiber(&data);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(GetCurrentFiber(), self);
  EXPECT_EQ(GetFiberData(), &data);
  EXPECT_EQ(ConvertThreadToFiber(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_FIBER);
  EXPECT_EQ(ConvertFiberToThread(), TRUE);
  EXPECT_EQ(GetCurrentFiber(), nullptr);
  EXPECT_EQ(ConvertFiberToThread(), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_THREAD);
}

// The second run on a new thread shows that the conversion state belongs to the thread.
TEST(Fibers, ConversionTableOnEachThread) {
  CheckConversionTable();
  std::thread other(CheckConversionTable);
  other.join();
}

struct ThrowState {
  void* main;
  bool caught = false;
  bool resumed = false;
};

void ThrowingFiber(void* parameter) {
  auto* state = static_cast<ThrowState*>(parameter);
  try {
    SwitchToFiber(state->main);  // suspended inside the try block
    state->resumed = true;
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
    state->caught = true;
  }
  for (;;) SwitchToFiber(state->main);
}

TEST(Fibers, ExceptionCaughtInsideFiberAcrossSwitch) {
  ThreadFiber thread;
  ThrowState state{thread.self};
  // The first switch stops inside the try block; the second resumes there, throws, catches and
  // comes back from the final loop.
  void* fiber = CreateFiber(0, ThrowingFiber, &state);
  SwitchToFiber(fiber);
  EXPECT_FALSE(state.caught);
  SwitchToFiber(fiber);
  EXPECT_TRUE(state.resumed);
  EXPECT_TRUE(state.caught);
  DeleteFiber(fiber);
}

struct CycleState {
  void* main;
  int runs = 0;
};

void CountingFiber(void* parameter) {
  auto* state = static_cast<CycleState*>(parameter);
  char scratch[512];
  scratch[0] = static_cast<char>(state->runs);
  ++state->runs;
  SwitchToFiber(state->main);
  scratch[1] = scratch[0];
  ++state->runs;
  for (;;) SwitchToFiber(state->main);
}

TEST(Fibers, CreateRunDeleteCycles) {
  ThreadFiber thread;
  CycleState state{thread.self};
  int expected = 0;
  for (int i = 0; i < 10000; ++i) {
    // Size alternates with i % 2 and the way of ending with i % 3, so every six cycles cover each
    // pairing once.
    void* fiber = CreateFiber(i % 2 ? 4096 : 0, CountingFiber, &state);
    ASSERT_NE(fiber, nullptr);
    switch (i % 3) {
      case 0: break;  // never started
      case 1:
        SwitchToFiber(fiber);  // deleted while suspended mid-routine
        expected += 1;
        break;
      case 2:
        SwitchToFiber(fiber);
        SwitchToFiber(fiber);
        expected += 2;
        break;
    }
    DeleteFiber(fiber);
  }
  // Of 10000 cycles 3333 add one run and 3333 add two, so the total is 9999.
  EXPECT_EQ(state.runs, expected);
}

// The volatile array and the addition after the call keep a frame alive at each level, so the
// recursion really uses up the stack.
int Recurse(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return 0;  // never: depth only grows
  return Recurse(depth + 1) + frame[0];
}

void RecursingFiber(void*) {
  Recurse(0);
  for (;;) {
  }
}

TEST(FibersDeathTest, UnboundedRecursionDiesOnTheGuardPage) {
  // This style runs the test again in a fresh process rather than only forking.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ConvertThreadToFiber(nullptr);
        void* fiber = CreateFiber(0, RecursingFiber, nullptr);
        SwitchToFiber(fiber);
      },
      "");
}

TEST(Fibers, BadArguments) {
  SetLastError(0);
  EXPECT_EQ(CreateFiber(0, nullptr, nullptr), nullptr);
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(CreateFiber(SIZE_T(1) << 50, CountingFiber, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace
