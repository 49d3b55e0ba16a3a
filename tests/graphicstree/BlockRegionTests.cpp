// The region of node blocks behind path nodes and data paths: distinct,
// aligned, whole blocks; a given-back block taken again on its thread, last
// in first out; the heap once the region is used up; blocks given back on
// another thread reused there; and nodes, colours and solid brushes that come
// and go through their regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "CBlockRegionT.h"
#include "CColorMatchedColor.h"
#include "CDataBrushSolid.h"
#include "CDataPath.h"
#include "CGraphicPath.h"
#include "ColorTestSupport.h"
#include "IGraphicsTreeFactory.h"
#include "atl/CComPtr.h"

namespace Korv::Testing {
namespace {

// Small regions of their own, so that each test sees a fresh one.
using CSmall = CBlockRegionT<20, 8, 4096>;
using CUsedUp = CBlockRegionT<40, 8, 400>;
using CShared = CBlockRegionT<24, 8, 4096>;

TEST(BlockRegion, BlocksAreDistinctAlignedAndWholeAndComeBackLastInFirstOut) {
  static_assert(CSmall::kBlockBytes == 24);
  std::vector<std::uint8_t*> blocks;
  for (int i = 0; i < 50; ++i) {
    auto* block = static_cast<std::uint8_t*>(CSmall::Take());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u);
    EXPECT_TRUE(CSmall::InRegion(block));
    std::memset(block, i, CSmall::kBlockBytes);
    blocks.push_back(block);
  }
  std::vector<std::uint8_t*> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 1; i < sorted.size(); ++i) EXPECT_GE(sorted[i] - sorted[i - 1], 24);
  // Each block kept what was written into it.
  for (int i = 0; i < 50; ++i) {
    for (std::size_t k = 0; k < CSmall::kBlockBytes; ++k) ASSERT_EQ(blocks[i][k], static_cast<std::uint8_t>(i));
  }
  CSmall::Give(blocks[3]);
  CSmall::Give(blocks[7]);
  CSmall::Give(nullptr);
  EXPECT_EQ(CSmall::Take(), blocks[7]);
  EXPECT_EQ(CSmall::Take(), blocks[3]);
  for (std::uint8_t* block : blocks) CSmall::Give(block);
}

TEST(BlockRegion, AUsedUpRegionHandsOutHeapBlocksAndTakesThemBack) {
  static_assert(CUsedUp::kRegionBlocks == 10);
  std::vector<void*> blocks;
  for (int i = 0; i < 25; ++i) blocks.push_back(CUsedUp::Take());
  int inRegion = 0;
  for (void* block : blocks) inRegion += CUsedUp::InRegion(block) ? 1 : 0;
  EXPECT_EQ(inRegion, 10);
  for (int i = 10; i < 25; ++i) {
    EXPECT_FALSE(CUsedUp::InRegion(blocks[i]));
    std::memset(blocks[i], 0xA5, CUsedUp::kBlockBytes);
  }
  // Heap blocks go back to the heap; region blocks are taken again.
  for (void* block : blocks) CUsedUp::Give(block);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(CUsedUp::InRegion(CUsedUp::Take()));
  void* heap = CUsedUp::Take();
  EXPECT_FALSE(CUsedUp::InRegion(heap));
  CUsedUp::Give(heap);
}

TEST(BlockRegion, BlocksGivenBackOnAnotherThreadAreReusedThere) {
  std::vector<void*> taken;
  for (int i = 0; i < 8; ++i) taken.push_back(CShared::Take());
  std::vector<void*> again;
  std::thread other([&] {
    for (void* block : taken) CShared::Give(block);
    for (int i = 0; i < 8; ++i) again.push_back(CShared::Take());
  });
  other.join();
  std::vector<void*> expected(taken.rbegin(), taken.rend());
  EXPECT_EQ(again, expected);
  // This thread's list has none of them: it cuts a fresh block.
  void* fresh = CShared::Take();
  EXPECT_EQ(std::find(taken.begin(), taken.end(), fresh), taken.end());
  CShared::Give(fresh);
  for (void* block : again) CShared::Give(block);
}

TEST(BlockRegion, PathNodesAndDataPathsReuseTheBlocksOfReleasedOnes) {
  CComPtr<IGraphicsTreeFactory> factory;
  ASSERT_EQ(CreateGraphicsTreeFactory(&factory), S_OK);
  std::vector<void*> first;
  for (int round = 0; round < 2; ++round) {
    std::vector<CComPtr<IGraphicPath>> paths(100);
    std::vector<CComPtr<IDataPath>> data(100);
    std::vector<void*> seen;
    for (int i = 0; i < 100; ++i) {
      ASSERT_EQ(factory->CreatePath(&paths[i]), S_OK);
      IPointBuffer* buffer = nullptr;
      ASSERT_EQ(factory->CreatePointBuffer(PointPrecisionFloat, &buffer), S_OK);
      ASSERT_EQ(factory->CreateDataPath(buffer, &data[i]), S_OK);
      buffer->Release();
      ASSERT_EQ(paths[i]->SetData(data[i]), S_OK);
      seen.push_back(static_cast<CGraphicPath*>(paths[i].p));
    }
    for (int i = 0; i < 100; ++i) {
      CComPtr<IDataPath> held;
      ASSERT_EQ(paths[i]->GetData(&held), S_OK);
      EXPECT_EQ(held.p, data[i].p);
    }
    std::sort(seen.begin(), seen.end());
    if (round == 0) {
      first = seen;
    } else {
      // The second page's nodes sit where the first page's were.
      EXPECT_EQ(seen, first);
    }
  }
}

class BlockRegionColors : public ColorMatchedTest {};

TEST_F(BlockRegionColors, ColoursAndSolidBrushesReuseTheBlocksOfReleasedOnes) {
  const SPixelFormat format = Format(4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::BGR);
  std::vector<void*> firstColors;
  std::vector<void*> firstBrushes;
  for (int round = 0; round < 2; ++round) {
    std::vector<CComPtr<IColorMatchedColor>> colors(100);
    std::vector<CComPtr<IDataBrushSolid>> brushes(100);
    std::vector<void*> seenColors;
    std::vector<void*> seenBrushes;
    for (int i = 0; i < 100; ++i) {
      ASSERT_EQ(factory->CreateColorMatchedColor(cache, defaultUri, defaultProfile, converter, &colors[i]), S_OK);
      const unsigned char bgra[4] = {static_cast<unsigned char>(i), 0x20, static_cast<unsigned char>(round), 0xFF};
      ASSERT_EQ(colors[i]->SetColor(bgra, sizeof bgra, &format), S_OK);
      ASSERT_EQ(factory->CreateSolidBrush(&brushes[i]), S_OK);
      ASSERT_EQ(brushes[i]->SetColor(colors[i]), S_OK);
      seenColors.push_back(static_cast<CColorMatchedColor*>(colors[i].p));
      seenBrushes.push_back(static_cast<CDataBrushSolid*>(brushes[i].p));
    }
    // Released in another order than made: the lists take any order back.
    for (int i = 0; i < 100; i += 2) colors[i].Release();
    for (int i = 0; i < 100; ++i) {
      CComPtr<IColorMatchedColor> held;
      ASSERT_EQ(brushes[i]->GetColor(&held), S_OK);
      const void* data = nullptr;
      std::size_t size = 0;
      SPixelFormat got{};
      ASSERT_EQ(held->GetColor(&data, &size, &got), S_OK);
      ASSERT_EQ(size, 4u);
      EXPECT_EQ(static_cast<const unsigned char*>(data)[0], i);
      EXPECT_EQ(static_cast<const unsigned char*>(data)[2], round);
    }
    std::sort(seenColors.begin(), seenColors.end());
    std::sort(seenBrushes.begin(), seenBrushes.end());
    EXPECT_EQ(std::adjacent_find(seenColors.begin(), seenColors.end()), seenColors.end());
    EXPECT_EQ(std::adjacent_find(seenBrushes.begin(), seenBrushes.end()), seenBrushes.end());
    if (round == 0) {
      firstColors = seenColors;
      firstBrushes = seenBrushes;
    } else {
      // The second page's colours and brushes sit where the first page's were.
      EXPECT_EQ(seenColors, firstColors);
      EXPECT_EQ(seenBrushes, firstBrushes);
    }
  }
}

}  // namespace
}  // namespace Korv::Testing
