// The pool of large storage blocks behind the navigator, and the array that
// draws on it: reuse of a given-back block, the sizes that are never kept,
// the caps, an array keeping its values when it grows, and growth that
// drops what it outgrows and takes the largest held block; the mapped blocks
// and the array that grows in place in them.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "CMappedArrayT.h"
#include "CPooledArrayT.h"
#include "CStoragePool.h"
#include "memory/Memory.h"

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

// Mapped blocks are held apart from the heap blocks: giving one back changes
// only the mapped holdings; a held block is handed out again for a smaller
// request (whole) and, lengthened, for a larger one, keeping its bytes either
// way; growth keeps the bytes and adds zero ones; the caps hold.
TEST(StoragePool, MappedBlocksAreHeldApartAndHandedOnWholeOrLengthened) {
  // Start from no mapped holdings: earlier tests' navigators may have left some.
  while (CStoragePool::HeldMappedBytes() > 0) {
    std::size_t bytes = CStoragePool::kMinPooled;
    void* block = CStoragePool::TakeMapped(&bytes);
    MappedBlockFree(block, bytes);
  }
  const std::size_t heapHeld = CStoragePool::HeldBytes();
  std::size_t bytes = kBlock;
  auto* block = static_cast<unsigned char*>(CStoragePool::TakeMapped(&bytes));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(bytes, kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) block[i] = static_cast<unsigned char>(i % 251);
  block = static_cast<unsigned char*>(CStoragePool::GrowMapped(block, kBlock, 4 * kBlock));
  for (std::size_t i = 0; i < kBlock; ++i) ASSERT_EQ(block[i], i % 251) << i;
  for (std::size_t i = kBlock; i < 4 * kBlock; ++i) ASSERT_EQ(block[i], 0) << i;
  CStoragePool::GiveMapped(block, 4 * kBlock);
  EXPECT_EQ(CStoragePool::HeldMappedBytes(), 4 * kBlock);
  EXPECT_EQ(CStoragePool::HeldBytes(), heapHeld);
  struct SCase {
    std::size_t asked;
    std::size_t handed;
  };
  // Each request takes the block the one before gave back.
  const SCase cases[] = {{CStoragePool::kMinPooled, 4 * kBlock}, {4 * kBlock, 4 * kBlock}, {16 * kBlock, 16 * kBlock}};
  for (const SCase& c : cases) {
    std::size_t asked = c.asked;
    auto* taken = static_cast<unsigned char*>(CStoragePool::TakeMapped(&asked));
    EXPECT_EQ(asked, c.handed) << c.asked;
    EXPECT_EQ(CStoragePool::HeldMappedBytes(), 0u) << c.asked;
    for (std::size_t i = 0; i < kBlock; ++i) ASSERT_EQ(taken[i], i % 251) << c.asked << " at " << i;
    taken[asked - 1] = 9;  // the whole block is the taker's
    CStoragePool::GiveMapped(taken, asked);
    EXPECT_EQ(CStoragePool::HeldMappedBytes(), asked) << c.asked;
  }
  // The caps: a few per size and a bounded total; what is not kept is unmapped.
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < CStoragePool::kMaxPerSize + 2; ++i) {
    std::size_t asked = CStoragePool::kMinPooled;
    blocks.push_back(CStoragePool::TakeMapped(&asked));
    EXPECT_EQ(asked, i == 0 ? 16 * kBlock : CStoragePool::kMinPooled);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    CStoragePool::GiveMapped(blocks[i], i == 0 ? 16 * kBlock : CStoragePool::kMinPooled);
  }
  EXPECT_EQ(CStoragePool::HeldMappedBytes(), 16 * kBlock + CStoragePool::kMaxPerSize * CStoragePool::kMinPooled);
  std::vector<void*> large;
  for (int i = 0; i < 3; ++i) {
    std::size_t asked = CStoragePool::kMaxTotal;
    large.push_back(CStoragePool::TakeMapped(&asked));
    ASSERT_EQ(asked, CStoragePool::kMaxTotal);
  }
  for (void* one : large) CStoragePool::GiveMapped(one, CStoragePool::kMaxTotal);
  EXPECT_LE(CStoragePool::HeldMappedBytes(), CStoragePool::kMaxTotal);
  EXPECT_EQ(CStoragePool::HeldBytes(), heapHeld);
  // Sizes never kept: taken fresh and unmapped when given back.
  for (const std::size_t size : {CStoragePool::kMinPooled + 8, 2 * CStoragePool::kMaxTotal}) {
    const std::size_t mappedHeld = CStoragePool::HeldMappedBytes();
    std::size_t asked = size;
    auto* one = static_cast<unsigned char*>(CStoragePool::TakeMapped(&asked));
    EXPECT_EQ(asked, size);
    one[size - 1] = 1;
    CStoragePool::GiveMapped(one, size);
    EXPECT_EQ(CStoragePool::HeldMappedBytes(), mappedHeld) << size;
  }
  CStoragePool::GiveMapped(nullptr, kBlock);
  while (CStoragePool::HeldMappedBytes() > 0) {
    std::size_t asked = CStoragePool::kMinPooled;
    void* one = CStoragePool::TakeMapped(&asked);
    MappedBlockFree(one, asked);
  }
}

// An array growing in place keeps every value from the heap into a mapped
// block and on through its growths, and once mapped the values growth adds
// read as zero; starting over, it takes the block the first one gave back.
TEST(StoragePool, AnArrayGrowingInPlaceKeepsItsValues) {
  while (CStoragePool::HeldMappedBytes() > 0) {
    std::size_t bytes = CStoragePool::kMinPooled;
    void* block = CStoragePool::TakeMapped(&bytes);
    MappedBlockFree(block, bytes);
  }
  for (int pass = 0; pass < 2; ++pass) {
    CMappedArrayT<std::uint64_t> values;
    EXPECT_FALSE(values.IsMapped());
    std::size_t count = 0;
    for (std::uint64_t v = 0; v < 150000; ++v) {
      if (count == values.Capacity()) {
        const bool wasMapped = values.IsMapped();
        const std::size_t before = values.Capacity();
        values.Grow(count == 0 ? 16 : count * 2, count);
        ASSERT_GE(values.Capacity(), count == 0 ? 16 : count * 2);
        ASSERT_EQ(values.IsMapped(), values.Capacity() * sizeof(std::uint64_t) >= CStoragePool::kMinPooled);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(values[i], i * 7919 + 1) << "grown at " << count;
        if (wasMapped) {
          for (std::size_t i = before; i < values.Capacity(); ++i) ASSERT_EQ(values[i], 0u) << "grown at " << count;
        }
      }
      values[count++] = v * 7919 + 1;
    }
    if (pass == 0) {
      EXPECT_EQ(values.Capacity(), 262144u);
    } else {
      // The block the first pass gave back is taken whole at the first mapped growth.
      EXPECT_GE(values.Capacity(), 262144u);
    }
    CMappedArrayT<std::uint64_t> other;
    other.Swap(values);
    EXPECT_EQ(values.Capacity(), 0u);
    EXPECT_EQ(other[149999], 149999u * 7919 + 1);
    values.Release();
  }
}

}  // namespace
}  // namespace Korv::Testing
