// The index of active edges against a plain list: sums, spanning edges and
// the nearest edges either side, through random inserts, erases and
// re-inserts with a changed extent.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "CActiveEdgeIndex.h"
#include "CSubdivisionT.h"
#include "CSweepLineT.h"
#include "CoverageTestSupport.h"

using namespace Korv;
using namespace CoverageTest;

namespace IndexTest {

// A std::set of edge pointers mirrors the index through 3000 random steps and decides which edges
// should be present. Sizes are compared after each step; on every tenth, the order, least upper
// key, sums and walks are compared with answers worked out afresh from the set at a row of x
// values. MinX and MaxX read the current origins of both half-edges, so an edge whose origin is to
// move is erased first and inserted again afterwards.
int MinX(const SEdge* e) { return std::min(e->half[0]->origin->x, e->half[1]->origin->x); }
int MaxX(const SEdge* e) { return std::max(e->half[0]->origin->x, e->half[1]->origin->x); }

}  // namespace IndexTest

using namespace IndexTest;

TEST(ActiveEdgeIndex, AnswersAsAPlainList) {
  std::mt19937 rng(7);
  CSubdivisionT s;
  std::vector<SEdge*> edges;
  for (int i = 0; i < 400; ++i) {
    std::uniform_int_distribution<int> coord(-50, 50);
    SEdge* e = MakeEdge(s, coord(rng), coord(rng), coord(rng), coord(rng) + 60);
    // Counts are 1 to 3 and so cannot cancel: one missed or extra edge shows in the count sum even
    // where its winding is 0.
    e->count = std::uniform_int_distribution<int>(1, 3)(rng);
    e->winding = std::uniform_int_distribution<int>(-2, 2)(rng);
    edges.push_back(e);
  }
  CActiveEdgeIndex index;
  std::set<SEdge*> plain;
  for (int step = 0; step < 3000; ++step) {
    SEdge* e = edges[std::uniform_int_distribution<std::size_t>(0, edges.size() - 1)(rng)];
    switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
      case 0:
        // The edge may already be present; the set ignores the repeat, so the size check below
        // requires the index to do the same.
        index.Insert(e);
        plain.insert(e);
        break;
      case 1:
        EXPECT_EQ(index.Erase(e), plain.erase(e) == 1);
        break;
      default:
        // A new upper vertex: the edge leaves and comes back, as after a split.
        if (index.Erase(e)) {
          // The set needs no change here, since it holds the same pointer before and after.
          e->half[1]->origin = s.NewVertex(std::uniform_int_distribution<int>(-50, 50)(rng), e->half[1]->origin->y);
          index.Insert(e);
        }
        break;
    }
    ASSERT_EQ(index.Size(), plain.size());
    if (step % 10 != 0) continue;
    std::vector<SEdge*> inOrder(plain.begin(), plain.end());
    std::sort(inOrder.begin(), inOrder.end(), [](const SEdge* a, const SEdge* b) { return a->index < b->index; });
    ASSERT_TRUE(index == inOrder);
    // With no edges this value stands, so an empty index must answer UINT64_MAX.
    std::uint64_t leastUpper = UINT64_MAX;
    for (const SEdge* f : plain)
      leastUpper = std::min(leastUpper, CSweepLineT::KeyOf(f->half[1]->origin->x, f->half[1]->origin->y));
    EXPECT_EQ(index.LeastUpperKey(), leastUpper);
    for (int x = -52; x <= 52; x += 3) {
      std::int64_t count = 0, winding = 0, wantCount = 0, wantWinding = 0;
      std::set<SEdge*> spanning, wantSpanning;
      for (SEdge* f : plain) {
        // Strictly left: an edge reaching from 3 to 8 still spans x = 8 and is summed only from
        // the next sample, x = 11.
        if (MaxX(f) < x) {
          wantCount += f->count;
          wantWinding += f->winding;
        }
        if (MinX(f) <= x && x <= MaxX(f)) wantSpanning.insert(f);
      }
      index.SumLeftOf(x, count, winding);
      EXPECT_EQ(count, wantCount);
      EXPECT_EQ(winding, wantWinding);
      index.ForEachSpanning(x, [&](const CActiveEdgeIndex::SEntry& entry) {
        // The insert fails on a second visit, which comparing the sets alone would miss.
        EXPECT_TRUE(spanning.insert(entry.edge).second);
      });
      EXPECT_EQ(spanning, wantSpanning);
      // Nearest first on each side, and a stop ends the walk.
      std::vector<int> left, right;
      index.ForEachLeftNearestFirst(x, [&](const CActiveEdgeIndex::SEntry& entry) {
        left.push_back(entry.maxX);
        return true;
      });
      index.ForEachRightNearestFirst(x, [&](const CActiveEdgeIndex::SEntry& entry) {
        right.push_back(entry.minX);
        return true;
      });
      std::size_t wantLeft = 0, wantRight = 0;
      for (const SEdge* f : plain) {
        wantLeft += MaxX(f) < x ? 1 : 0;
        wantRight += MinX(f) > x ? 1 : 0;
      }
      EXPECT_EQ(left.size(), wantLeft);
      EXPECT_EQ(right.size(), wantRight);
      EXPECT_TRUE(std::is_sorted(left.rbegin(), left.rend()));
      EXPECT_TRUE(std::is_sorted(right.begin(), right.end()));
      int visited = 0;
      // The second visit returns false, so 0, 1 or 5 edges on the left give 0, 1 or 2 visits.
      index.ForEachLeftNearestFirst(x, [&visited](const CActiveEdgeIndex::SEntry&) { return ++visited < 2; });
      EXPECT_EQ(visited, static_cast<int>(std::min<std::size_t>(wantLeft, 2)));
    }
  }
}
