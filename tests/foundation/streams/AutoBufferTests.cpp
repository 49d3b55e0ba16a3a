/*
 * Covers the growable buffers and the single-block owner: how capacity grows, what happens to the
 * contents, and who frees what. The heap policy allocates the first request exactly and then
 * doubles, while the virtual memory policy grows to just what is asked and hands out zeroed bytes.
 * A refused request throws and must leave pointer, capacity and contents as they were. The
 * interface buffer also owns a reference for each non-null slot, which the tests follow through a
 * counting object.
 */
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "CAutoBufferT.h"
#include "StreamTestSupport.h"

namespace {

using Korv::CAutoBufferT;
using Korv::CAutoFreeT;
using Korv::CAutoInterfaceBufferT;
using Korv::CAutoVirtualBuffer;
using StreamTests::ThrownHr;

TEST(AutoBuffer, HeapPolicyStartsExactAndDoubles) {
  CAutoBufferT<std::int32_t> buffer;
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_EQ(buffer.GetCapacity(), 0u);
  struct Step {
    std::size_t request;
    std::size_t capacity;
    bool sameBlock;  // the block must stay where it was
  };
  // Growth doubles the old capacity until the request fits: 3 takes 2 to 4, and 9 takes 4 through
  // 8 to 16. A request within the capacity, even a smaller one, changes nothing.
  const Step steps[] = {{1, 1, false}, {2, 2, false}, {3, 4, false}, {3, 4, true},
                        {4, 4, true},  {1, 4, true},  {9, 16, false}};
  std::int32_t written = 0;
  for (const Step& step : steps) {
    // Taken before Reserve, since growth may move the block and leave older pointers stale.
    std::int32_t* before = buffer.GetData();
    std::int32_t* data = buffer.Reserve(step.request);
    EXPECT_EQ(buffer.GetCapacity(), step.capacity) << step.request;
    EXPECT_EQ(data, buffer.GetData());
    if (step.sameBlock) {
      EXPECT_EQ(data, before) << step.request;
    }
    // What was written before every growth is still there.
    for (std::int32_t i = 0; i < written; ++i) ASSERT_EQ(data[i], 1000 + i) << step.request;
    // Fills just the elements that this step covers for the first time, so the earlier values stay
    // as evidence for the next growth.
    for (std::int32_t i = written; i < static_cast<std::int32_t>(step.request); ++i) data[i] = 1000 + i;
    // A high-water mark: the request for 1 after 4 must not lower it, or three kept values would
    // go unchecked.
    if (static_cast<std::int32_t>(step.request) > written) written = static_cast<std::int32_t>(step.request);
  }
}

TEST(AutoBuffer, ConstructorAllocatesExactly) {
  CAutoBufferT<double> none(0);
  EXPECT_EQ(none.GetData(), nullptr);
  EXPECT_EQ(none.GetCapacity(), 0u);
  CAutoBufferT<double> some(20);
  EXPECT_NE(some.GetData(), nullptr);
  EXPECT_EQ(some.GetCapacity(), 20u);
  // One element more than the capacity doubles it from 20 to 40.
  double* grown = some.Reserve(21);
  EXPECT_EQ(grown, some.GetData());
  EXPECT_EQ(some.GetCapacity(), 40u);
}

TEST(AutoBuffer, ReserveZeroIsInvalidAndChangesNothing) {
  CAutoBufferT<BYTE> heap(4);
  BYTE* heapData = heap.GetData();
  // Zero is refused even though the buffer already has room, and the block is kept.
  EXPECT_EQ(ThrownHr([&] { heap.Reserve(0); }), E_INVALIDARG);
  EXPECT_EQ(heap.GetData(), heapData);
  EXPECT_EQ(heap.GetCapacity(), 4u);

  CAutoVirtualBuffer vm;
  EXPECT_EQ(ThrownHr([&] { vm.Reserve(0); }), E_INVALIDARG);
  EXPECT_EQ(vm.GetData(), nullptr);
  EXPECT_EQ(vm.GetCapacity(), 0u);
}

TEST(AutoBuffer, VirtualMemoryPolicyGrowsExactlyAndZeroes) {
  CAutoVirtualBuffer buffer(4096);
  ASSERT_NE(buffer.GetData(), nullptr);
  for (std::size_t i = 0; i < 4096; ++i) ASSERT_EQ(buffer[i], 0) << i;
  // Neighbouring bytes get different values, so shifted or lost data shows up: index 36 gives 253,
  // and index 37 gives 260, stored as 4.
  for (std::size_t i = 0; i < 4096; ++i) buffer[i] = static_cast<BYTE>(i * 7 + 1);
  // The capacity becomes 5000, where doubling would have given 8192.
  BYTE* data = buffer.Reserve(5000);
  EXPECT_EQ(buffer.GetCapacity(), 5000u);
  for (std::size_t i = 0; i < 4096; ++i) ASSERT_EQ(data[i], static_cast<BYTE>(i * 7 + 1)) << i;
  // The bytes past the old capacity must read as zero, as in a fresh block.
  for (std::size_t i = 4096; i < 5000; ++i) ASSERT_EQ(data[i], 0) << i;
  EXPECT_EQ(buffer.Reserve(4999), data);
  EXPECT_EQ(buffer.GetCapacity(), 5000u);
}

TEST(AutoBuffer, FailedGrowthLeavesTheBufferAsItWas) {
  CAutoVirtualBuffer buffer(16);
  for (std::size_t i = 0; i < 16; ++i) buffer[i] = static_cast<BYTE>(i + 1);
  BYTE* data = buffer.GetData();
  // Far more address space than a process can have.
  const HRESULT hr = ThrownHr([&] { buffer.Reserve(std::size_t{1} << 62); });
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(HRESULT_FACILITY(hr), 7u);  // the platform's last error
  EXPECT_EQ(buffer.GetData(), data);
  EXPECT_EQ(buffer.GetCapacity(), 16u);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(data[i], i + 1);
}

TEST(AutoBuffer, SizesThatOverflowAreRefusedAsOutOfMemory) {
  // With a 64-bit size_t this is 2^62 - 1 elements; at 8 bytes each the byte count passes 2^64 and
  // would wrap.
  const std::size_t huge = std::numeric_limits<std::size_t>::max() / 4;
  EXPECT_EQ(ThrownHr([&] { CAutoBufferT<std::uint64_t> buffer(huge); }), E_OUTOFMEMORY);

  CAutoBufferT<std::uint64_t> words(2);
  words[0] = 11;
  std::uint64_t* data = words.GetData();
  EXPECT_EQ(ThrownHr([&] { words.Reserve(huge); }), E_OUTOFMEMORY);  // count x 8 overflows
  EXPECT_EQ(words.GetData(), data);
  EXPECT_EQ(words.GetCapacity(), 2u);
  EXPECT_EQ(words[0], 11u);

  // With a 64-bit size_t the request below is 2^63 + 1. Doubling from 4 reaches 2^63, still too
  // small, and the next doubling would wrap to 0, so the growth loop has to notice this.
  CAutoBufferT<BYTE> bytes(4);
  // Doubling from 4 would pass the largest size before reaching the request.
  EXPECT_EQ(ThrownHr([&] { bytes.Reserve(std::numeric_limits<std::size_t>::max() / 2 + 2); }), E_OUTOFMEMORY);
  EXPECT_EQ(bytes.GetCapacity(), 4u);
}

// Exposes the fields so that a broken buffer can be made.
class CBrokenBuffer : public CAutoBufferT<BYTE> {
 public:
  CBrokenBuffer() : CAutoBufferT<BYTE>(8) {}
  // Makes a state that normal use must not reach: a block is held while the capacity says there is
  // none.
  void BreakInvariant() { capacity = 0; }
  void Restore() { capacity = 8; }
};

TEST(AutoBuffer, BrokenInvariantIsRefused) {
  CBrokenBuffer buffer;
  buffer.BreakInvariant();
  EXPECT_EQ(ThrownHr([&] { buffer.Reserve(4); }), E_FAIL);
  // Puts the true capacity back before the destructor runs on the buffer.
  buffer.Restore();
}

// An object that counts its references.
class CCounted : public Korv::CUnknownImplT<IUnknown> {
 public:
  explicit CCounted(int* destroyed) : m_destroyed(destroyed) {}
  // The counter belongs to the test and must outlive the object, since it is written during
  // destruction.
  ~CCounted() override { ++*m_destroyed; }

 private:
  int* m_destroyed;
};

TEST(AutoBuffer, InterfaceBufferNullsNewSlotsAndReleasesOnlyHeldOnes) {
  int destroyed = 0;
  auto* object = new CCounted(&destroyed);
  {
    CAutoInterfaceBufferT<IUnknown> buffer(2);
    EXPECT_EQ(buffer[0], nullptr);
    EXPECT_EQ(buffer[1], nullptr);
    // This extra reference is the buffer's; the one from creation stays with the test.
    object->AddRef();
    buffer[0] = object;
    // Capacity doubles from 2 to 4, so slot 3 lies beyond the request and must be null as well,
    // because the buffer releases whatever its slots hold.
    IUnknown** slots = buffer.Reserve(3);
    EXPECT_EQ(buffer.GetCapacity(), 4u);
    EXPECT_EQ(slots[0], object);
    EXPECT_EQ(slots[1], nullptr);
    EXPECT_EQ(slots[2], nullptr);
    EXPECT_EQ(slots[3], nullptr);
    // Still two: moving the pointers into the larger block neither adds nor drops a reference.
    EXPECT_EQ(StreamTests::RefCount(object), 2u);
  }
  // The buffer's destructor gave back its one reference, and the test's own keeps the object
  // alive.
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(StreamTests::RefCount(object), 1u);
  object->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST(AutoBuffer, MoveTransfersTheBlock) {
  CAutoBufferT<int> first(3);
  int* data = first.GetData();
  CAutoBufferT<int> second(std::move(first));
  EXPECT_EQ(first.GetData(), nullptr);
  EXPECT_EQ(first.GetCapacity(), 0u);
  EXPECT_EQ(second.GetData(), data);
  EXPECT_EQ(second.GetCapacity(), 3u);
  // Holds a block of its own, so the assignment below has to replace one and not just fill an
  // empty buffer.
  CAutoBufferT<int> third(1);
  third = std::move(second);
  EXPECT_EQ(third.GetData(), data);
  EXPECT_EQ(third.GetCapacity(), 3u);
}

TEST(AutoFree, OwnsOneHeapBlock) {
  CAutoFreeT<char> block(static_cast<char*>(std::malloc(16)));
  ASSERT_NE(block.Get(), nullptr);
  block.Attach(static_cast<char*>(std::malloc(32)));  // the first block is freed
  // Detach hands ownership to the caller, which is why the test frees this block itself.
  char* detached = block.Detach();
  EXPECT_EQ(block.Get(), nullptr);
  std::free(detached);
  block.Attach(static_cast<char*>(std::malloc(8)));
  // The destructor frees the last block; the sanitizer reports any leak.
}

}  // namespace
