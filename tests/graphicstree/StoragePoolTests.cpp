// The pool of large storage blocks behind the navigator, and the array that
// draws on it: reuse of a given-back block, the sizes that are never kept,
// the caps, an array keeping its values when it grows, and growth that
// drops what it outgrows and takes the largest held block.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "CPooledArrayT.h"
#include "CStoragePool.h"

namespace Korv::Testing {
namespace {

constexpr std::size_t kBlock = CStoragePool::kMinPooled * 2;

TEST(StoragePool, AGivenBackBlockIsHandedOutAgain) {
  void* first = CStoragePool::Take(kBlock);
  ASSERT_NE(first, nullptr);
  const std::size_t held = CStoragePool::HeldBytes();
  CStoragePool::Give(first, kBlock);
  EXPECT_EQ(CStoragePool::HeldBytes(), held + kBlock);
  void* again = CStoragePool::Take(kBlock);
  EXPECT_EQ(again, first);
  EXPECT_EQ(CStoragePool::HeldBytes(), held);
  // The block is whole and writable at both ends.
  static_cast<unsigned char*>(again)[0] = 1;
  static_cast<unsigned char*>(again)[kBlock - 1] = 2;
  CStoragePool::Give(again, kBlock);
  CStoragePool::Give(nullptr, kBlock);
}

TEST(StoragePool, SmallAndOddSizesAreNeverKept) {
  const std::size_t held = CStoragePool::HeldBytes();
  const std::size_t sizes[] = {16, CStoragePool::kMinPooled / 2, CStoragePool::kMinPooled + 16,
                               CStoragePool::kMaxTotal * 2};
  for (const std::size_t size : sizes) {
    void* block = CStoragePool::Take(size);
    ASSERT_NE(block, nullptr) << size;
    static_cast<unsigned char*>(block)[size - 1] = 3;
    CStoragePool::Give(block, size);
    EXPECT_EQ(CStoragePool::HeldBytes(), held) << size;
  }
}

TEST(StoragePool, KeepsAFewBlocksPerSizeAndABoundedTotal) {
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < CStoragePool::kMaxPerSize + 3; ++i) blocks.push_back(CStoragePool::Take(kBlock));
  const std::size_t held = CStoragePool::HeldBytes();
  for (void* block : blocks) CStoragePool::Give(block, kBlock);
  EXPECT_LE(CStoragePool::HeldBytes(), held + CStoragePool::kMaxPerSize * kBlock);
  EXPECT_LE(CStoragePool::HeldBytes(), CStoragePool::kMaxTotal);
  // The largest kept size, over and over: never more than the total cap.
  std::vector<void*> large;
  for (int i = 0; i < 3; ++i) large.push_back(CStoragePool::Take(CStoragePool::kMaxTotal));
  for (void* block : large) CStoragePool::Give(block, CStoragePool::kMaxTotal);
  EXPECT_LE(CStoragePool::HeldBytes(), CStoragePool::kMaxTotal);
  // Free the large block kept, so that tests run after this one in the same
  // process start from small holdings (blocks come from operator new).
  void* kept = CStoragePool::Take(CStoragePool::kMaxTotal);
  ::operator delete(kept, CStoragePool::kMaxTotal);
}

TEST(StoragePool, AnArrayKeepsItsValuesAsItGrows) {
  CPooledArrayT<std::uint64_t> values;
  EXPECT_EQ(values.Capacity(), 0u);
  std::size_t count = 0;
  for (std::uint64_t v = 0; v < 50000; ++v) {
    if (count == values.Capacity()) values.Reallocate(count == 0 ? 16 : count * 2, count);
    values[count++] = v * 7919;
  }
  EXPECT_EQ(values.Capacity(), 65536u);
  for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(values[i], i * 7919) << i;
  CPooledArrayT<std::uint64_t> other;
  other.Swap(values);
  EXPECT_EQ(values.Capacity(), 0u);
  EXPECT_EQ(other[49999], 49999u * 7919);
}

// Growth: the outgrown storage never lands in the pool, and a growing array
// takes the largest held block that is large enough (its capacity then
// follows the block), keeping its values either way.
TEST(StoragePool, AGrowingArrayDropsWhatItOutgrowsAndTakesTheLargestHeldBlock) {
  {
    CPooledArrayT<std::uint64_t> values;
    std::size_t count = 0;
    for (std::uint64_t v = 0; v < 50000; ++v) {
      if (count == values.Capacity()) {
        const std::size_t held = CStoragePool::HeldBytes();
        values.Grow(count == 0 ? 16 : count * 2, count);
        ASSERT_LE(CStoragePool::HeldBytes(), held) << "grown at " << count;
        ASSERT_GE(values.Capacity(), count == 0 ? 16 : count * 2);
      }
      values[count++] = v * 7919;
    }
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(values[i], i * 7919) << i;
    values.Drop();
    EXPECT_EQ(values.Capacity(), 0u);
  }
  // A held block larger than asked for is taken whole.
  void* big = CStoragePool::Take(8 * kBlock);
  CStoragePool::Give(big, 8 * kBlock);
  const std::size_t held = CStoragePool::HeldBytes();
  ASSERT_GE(held, 8 * kBlock) << "the caps keep one block of this size";
  std::size_t bytes = kBlock;
  void* taken = CStoragePool::TakeAtLeast(&bytes);
  EXPECT_GE(bytes, 8 * kBlock);
  EXPECT_EQ(bytes & (bytes - 1), 0u) << "a power of two";
  EXPECT_EQ(CStoragePool::HeldBytes(), held - bytes);
  CStoragePool::Give(taken, bytes);
  EXPECT_EQ(CStoragePool::HeldBytes(), held);
  {
    CPooledArrayT<std::uint64_t> values;
    values.Grow(16, 0);
    for (std::uint64_t v = 0; v < 16; ++v) values[v] = v + 1;
    values.Grow(kBlock / sizeof(std::uint64_t), 16);
    EXPECT_GE(values.Capacity() * sizeof(std::uint64_t), 8 * kBlock);
    for (std::uint64_t v = 0; v < 16; ++v) EXPECT_EQ(values[v], v + 1);
    values[values.Capacity() - 1] = 5;  // the whole capacity is the array's
  }
  // Sizes the pool never keeps come straight from the heap, as asked.
  for (const std::size_t size : {std::size_t{64}, CStoragePool::kMinPooled + 8, 2 * CStoragePool::kMaxTotal}) {
    std::size_t asked = size;
    void* block = CStoragePool::TakeAtLeast(&asked);
    EXPECT_EQ(asked, size);
    CStoragePool::Drop(block, size);
  }
  CStoragePool::Drop(nullptr, kBlock);
}

}  // namespace
}  // namespace Korv::Testing
