/*
 * Checks that IsWritableAddress accepts an address only if the eight bytes starting there lie in
 * writable memory. The fixture maps five pages with one writable and one read-only page between
 * inaccessible guards, and the tests probe around their edges. A separate test without the fixture
 * maps a region larger than 4 GB to check the size arithmetic.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "IsWritableAddress.h"

namespace {

using Korv::IsWritableAddress;

class IsWritableAddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Guard, read-write page, guard, read-only page, guard: each guard keeps the
    // kernel from merging a page with its neighbours.
    void* block = mmap(nullptr, 5 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    base = static_cast<unsigned char*>(block);
    ASSERT_EQ(mprotect(ReadWrite(), page, PROT_READ | PROT_WRITE), 0);
    ASSERT_EQ(mprotect(ReadOnly(), page, PROT_READ), 0);
  }
  void TearDown() override {
    // Runs even when SetUp failed, hence the null test: base is set only after mmap succeeded.
    if (base != nullptr) munmap(base, 5 * page);
  }
  unsigned char* ReadWrite() const { return base + page; }
  unsigned char* ReadOnly() const { return base + 3 * page; }

  std::size_t page = 0;
  unsigned char* base = nullptr;
};

TEST_F(IsWritableAddressTest, EightBytesInsideOneWritablePage) {
  EXPECT_TRUE(IsWritableAddress(ReadWrite()));
  EXPECT_TRUE(IsWritableAddress(ReadWrite() + page - 8));
  // With 4096-byte pages, offset 4088 leaves exactly eight bytes and passes; offsets 4089 to 4095
  // leave seven to one and must fail.
  for (std::size_t back = 1; back <= 7; ++back) {
    EXPECT_FALSE(IsWritableAddress(ReadWrite() + page - back)) << back << " bytes before the end";
  }
}

TEST_F(IsWritableAddressTest, RefusesReadOnlyGuardAndNull) {
  EXPECT_FALSE(IsWritableAddress(ReadOnly()));
  EXPECT_FALSE(IsWritableAddress(base));
  EXPECT_FALSE(IsWritableAddress(nullptr));
}

TEST_F(IsWritableAddressTest, UnmappedPageAfterTheWritableOne) {
  // Replaces the guard by a hole, so the byte after the page is not mapped at all. TearDown can
  // still unmap the whole range, since munmap accepts gaps.
  ASSERT_EQ(munmap(base + 2 * page, page), 0);
  EXPECT_FALSE(IsWritableAddress(ReadWrite() + page - 7));
  EXPECT_TRUE(IsWritableAddress(ReadWrite() + page - 8));
  EXPECT_FALSE(IsWritableAddress(base + 2 * page));
}

TEST(IsWritableAddress, RegionOfFourGigabytesIsMeasuredInFull) {
  // A region just over 4 GB: an offset whose low 32 bits exceed the low 32 bits
  // of the region size must still count as inside.
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t size = (std::size_t{1} << 32) + page;
  void* block = mmap(nullptr, size + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) GTEST_SKIP() << "no address space for a 4 GB region";
  unsigned char* region = static_cast<unsigned char*>(block) + page;
  ASSERT_EQ(mprotect(region, size, PROT_READ | PROT_WRITE), 0);
  // With 4096-byte pages the offset is 8192, while the low 32 bits of the region size are just
  // 4096; a comparison cut to 32 bits would refuse this address.
  EXPECT_TRUE(IsWritableAddress(region + 2 * page));
  EXPECT_TRUE(IsWritableAddress(region + size - 8));
  // Four bytes remain before the guard page, too few for eight.
  EXPECT_FALSE(IsWritableAddress(region + size - 4));
  munmap(block, size + 2 * page);
}

}  // namespace
