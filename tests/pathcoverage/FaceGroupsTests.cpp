// Face records, their labels and groups; the arithmetic and ordering faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "CoverageTestSupport.h"
#include "RandomSets.h"

using namespace Korv;
using namespace CoverageTest;

namespace {

// Inserts the paths (double precision, identity), sweeps, checks the
// structure and builds the groups.
void Arrange(CSubdivisionT& s, const std::vector<std::pair<std::vector<Seg>, int>>& paths) {
  std::vector<std::unique_ptr<CPathBuilderT<double>>> stores;
  for (const auto& [segs, rule] : paths) {
    stores.push_back(std::make_unique<CPathBuilderT<double>>());
    Fill(*stores.back(), segs);
    s.InsertPath<double, double>(kIdentity, CPathT<double>(*stores.back()), rule);
    CheckInvariants(s, false);
  }
  s.computeOutsideFlags = false;
  s.SweepIntersections();
  CheckInvariants(s, true);
  s.BuildFaceGroups();
}

std::size_t GroupSize(CSubdivisionT& s, std::vector<std::size_t> key) {
  auto at = s.FindFaceGroup(CLabelSet(key.data(), key.size()));
  return at == s.faceGroups.end() ? 0 : at->second.size();
}

}  // namespace

TEST(FaceGroups, RecordsAndGroups) {
  {
    CSubdivisionT s;
    Arrange(s, {{Rect(0, 0, 2, 2), 1}});
    ASSERT_EQ(s.faces.size(), 2u);
    EXPECT_EQ(GroupSize(s, {1}), 1u);
    EXPECT_EQ(GroupSize(s, {}), 1u);
    EXPECT_FALSE(s.FindFaceGroup(CLabelSet(std::vector<std::size_t>{1}.data(), 1))->second[0]->IsHole());
    EXPECT_TRUE(s.FindFaceGroup(CLabelSet(nullptr, 0))->second[0]->IsHole());
  }
  {
    // Nested: {1} holds the large outer cycle and the cycle around the small
    // square, which takes label 1 from the face to its left.
    CSubdivisionT s;
    Arrange(s, {{Rect(0, 0, 10, 10), 1}, {Rect(3, 3, 6, 6), 1}});
    EXPECT_EQ(GroupSize(s, {1}), 2u);
    EXPECT_EQ(GroupSize(s, {1, 2}), 1u);
    EXPECT_EQ(GroupSize(s, {}), 1u);
    EXPECT_EQ(s.faceGroups.size(), 3u);
  }
  {
    // Two disjoint squares of one path: {1} lists both, the left one first.
    CSubdivisionT s;
    Arrange(s, {{Join(Rect(5, 0, 6, 1), Rect(0, 0, 1, 1)), 1}});
    auto at = s.FindFaceGroup(CLabelSet(std::vector<std::size_t>{1}.data(), 1));
    ASSERT_TRUE(at != s.faceGroups.end());
    ASSERT_EQ(at->second.size(), 2u);
    EXPECT_EQ(at->second[0]->leftmost->origin->x, 0);
    EXPECT_EQ(at->second[1]->leftmost->origin->x, 5 * 65536);
  }
  {
    CSubdivisionT s;
    Arrange(s, {});
    EXPECT_TRUE(s.faces.empty());
    EXPECT_TRUE(s.faceGroups.empty());
  }
}

// Coordinates 50000 units apart: every difference needs more than 32 bits.
TEST(FaceGroups, WideArrangementsKeepExactAreas) {
  IPathCAG* cag = nullptr;
  ASSERT_EQ(CreatePathCAG(&cag), S_OK);
  Buffer a(1, Rect(-30000, -30000, 20000, 20000)), b(1, Rect(-20000, -20000, 30000, 30000));
  ASSERT_EQ(cag->AddPath(kIdentity, a.get(), 1), S_OK);
  ASSERT_EQ(cag->AddPath(kIdentity, b.get(), 1), S_OK);
  ASSERT_EQ(cag->Compute(), S_OK);
  const std::vector<Region> regions = ReadRegions(cag);
  cag->Release();
  ASSERT_EQ(regions.size(), 4u);
  const double expected[] = {2 * 2.5e9 - 1.6e9, -0.9e9, -1.6e9, -0.9e9};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(regions[i].area, expected[i]) << i;
}

// The same input gives the same bytes wherever the allocator puts records.
TEST(FaceGroups, ResultsDoNotDependOnAddresses) {
  auto run = [](unsigned seed) {
    const RandomSet set = MakeRandomSet(seed);
    IPathCAG* cag = nullptr;
    EXPECT_EQ(CreatePathCAG(&cag), S_OK);
    std::vector<Buffer> buffers;
    for (const RandomPath& path : set.paths) {
      buffers.emplace_back(path.precision, SegmentsOf(path));
      EXPECT_EQ(cag->AddPath(path.transform, buffers.back().get(), path.fillRule), S_OK);
    }
    EXPECT_EQ(cag->Compute(), S_OK);
    std::vector<unsigned char> bytes;
    for (const Region& r : ReadRegions(cag)) {
      for (std::size_t l : r.labels) bytes.push_back(static_cast<unsigned char>(l));
      for (const Figure& f : r.figures) {
        for (const Pt& p : f) {
          const unsigned char* raw = reinterpret_cast<const unsigned char*>(&p);
          bytes.insert(bytes.end(), raw, raw + sizeof(p));
        }
        bytes.push_back(0xFF);
      }
    }
    cag->Release();
    return bytes;
  };
  for (unsigned seed = 0; seed < 40; ++seed) {
    const std::vector<unsigned char> first = run(seed);
    // Fragment the heap: keep every other block of many sizes alive.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 3000; ++i) blocks.emplace_back(new char[16 + (i * 37) % 400]);
    for (std::size_t i = 0; i < blocks.size(); i += 2) blocks[i].reset();
    EXPECT_EQ(run(seed), first) << seed;
  }
}

// A spike dead-ended by its own sweep, whose tip another path's edge passes:
// the dead starting edge takes no part in the assembly there.
TEST(FaceGroups, DeadStartingEdgeIsNotRelinked) {
  const std::vector<Seg> spiked = {{0, {-5, 10}}, {2, {0, 10}}, {2, {0, 0}}, {2, {0, 10}},
                                   {2, {5, 10}},  {2, {5, 20}}, {2, {-5, 20}}, {1, {}}};
  CSubdivisionT s;
  Arrange(s, {{spiked, 1}, {Rect(-3, 0, 3, -4), 1}});
  IPathCAG* cag = nullptr;
  ASSERT_EQ(CreatePathCAG(&cag), S_OK);
  Buffer a(1, spiked), b(1, Rect(-3, 0, 3, -4));
  ASSERT_EQ(cag->AddPath(kIdentity, a.get(), 1), S_OK);
  ASSERT_EQ(cag->AddPath(kIdentity, b.get(), 1), S_OK);
  ASSERT_EQ(cag->Compute(), S_OK);
  const std::vector<Region> regions = ReadRegions(cag);
  std::map<std::vector<std::size_t>, double> areas;
  for (const Region& r : regions) areas[r.labels] = r.area;
  EXPECT_DOUBLE_EQ(areas[{1}], -100);
  EXPECT_DOUBLE_EQ(areas[{2}], -24);
  EXPECT_EQ(areas.count({1, 2}), 0u);
  const std::size_t both[] = {1, 2};
  EXPECT_EQ(cag->HasRegion(both, 2), 0);
  cag->Release();
}

// Reduced from random grid sets 14 and 160 of the oracle. Path 3's chord
// (1, 0)-(1, 1), traced forward and back, carries label 3 on both sides
// inside the triangle and splits the triangle's edge at (1, 1/3), rounded.
// Path 1's edge passes through that vertex too, but its crossing with path
// 2's copy of the chord, taken on its line from its own rounded
// self-crossing, rounds one grid unit higher. Split there, the vertex one
// unit above would bend the triangle's edge into a one-unit jog along the
// chord, and the chord's label would reach the uncovered face and, from
// there, path 1's small triangle right of x = 2.8. The crossing is the
// triangle's vertex: all three lines meet there.
TEST(FaceGroups, ChordOnRoundedBoundaryKeepsLabelInside) {
  IPathCAG* cag = nullptr;
  ASSERT_EQ(CreatePathCAG(&cag), S_OK);
  Buffer a(1, Polygon({{0, -4}, {3, 0}, {5, -1}, {-1, 1}}));
  Buffer b(1, Polygon({{1, 0}, {1, 1}, {-5, -4}}));
  Buffer c(1, Join(Polygon({{3, 2}, {-3, -3}, {3, 3}}), Polygon({{1, 1}, {1, 0}})));
  for (IPointBuffer* p : {a.get(), b.get(), c.get()}) ASSERT_EQ(cag->AddPath(kIdentity, p, 0), S_OK);
  ASSERT_EQ(cag->Compute(), S_OK);
  const std::vector<Region> regions = ReadRegions(cag);
  cag->Release();
  ASSERT_FALSE(regions.empty());
  EXPECT_TRUE(regions[0].labels.empty());  // the uncovered region exists
  double third = 0;
  for (const Region& r : regions) {
    if (std::find(r.labels.begin(), r.labels.end(), 3u) != r.labels.end()) third += r.area;
    EXPECT_NE(r.labels, (std::vector<std::size_t>{1, 3}));
  }
  EXPECT_NEAR(third, -3, 1e-3);  // the triangle (3, 2), (-3, -3), (3, 3)
}
