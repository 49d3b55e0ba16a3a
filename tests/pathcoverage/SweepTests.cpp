// The sweep: multiply-divide, crossings on the grid, start order, outside
// flags and the vertex assembly.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "CSubdivisionSinkT.h"
#include "CSweepLineT.h"
#include "CoverageTestSupport.h"

using namespace Korv;
using namespace CoverageTest;

namespace {

constexpr double kUnit = 1.0 / 65536;

// Flattens a path given in grid units into s.
void FlattenGrid(CSubdivisionT& s, std::vector<Seg> segs) {
  for (Seg& seg : segs) {
    for (double& v : seg.v) v *= kUnit;
  }
  CPathBuilderT<double> store;
  Fill(store, segs);
  CSubdivisionSinkT<double, double> sink(s, kIdentity);
  CPathT<double>(store).FlattenInto(sink);
  sink.CloseFigure();
}

SVertex At(int x, int y) {
  SVertex v;
  v.x = x;
  v.y = y;
  return v;
}

bool HasVertexAt(const CSubdivisionT& s, int x, int y) {
  for (const SVertex* v : s.vertices) {
    if (v->x == x && v->y == y) return true;
  }
  return false;
}

}  // namespace

TEST(Sweep, MultiplyDivide) {
  struct Case {
    std::int64_t a, b, c, result;
  };
  const Case cases[] = {{1, 3, 2, 2}, {-1, 3, 2, -2}, {5, 5, 10, 3}, {-5, 5, 10, -3}, {7, 1, -2, -4}, {0, 9, 4, 0}};
  for (const Case& c : cases) EXPECT_EQ(MulDivRound(c.a, c.b, c.c), c.result) << c.a << " " << c.b << " " << c.c;
  std::mt19937_64 rng(35);
  std::uniform_int_distribution<std::int64_t> wide(-(std::int64_t(1) << 40), std::int64_t(1) << 40);
  for (int i = 0; i < 2000; ++i) {
    const std::int64_t a = wide(rng), b = wide(rng);
    std::int64_t c = wide(rng) | 1;
    const __int128 p = static_cast<__int128>(a) * b;
    __int128 q = p / c;
    const __int128 r = p % c;
    if ((r < 0 ? -r : r) * 2 >= (c < 0 ? -static_cast<__int128>(c) : c)) q += ((p < 0) != (c < 0)) ? -1 : 1;
    if (q > INT64_MAX || q < INT64_MIN) continue;
    EXPECT_EQ(MulDivRound(a, b, c), static_cast<std::int64_t>(q)) << a << " " << b << " " << c;
  }
  EXPECT_EQ(CSweepLineT::XAt(At(0, 0), At(3, 2), 0, 1), 2);
  // Coordinates 2^31 apart: the difference needs more than 32 bits.
  EXPECT_EQ(CSweepLineT::XAt(At(-2000000000, 0), At(2000000000, 4), 0, 2), 0);
}

TEST(Sweep, WorkedCrossing) {
  CSubdivisionT s;
  s.computeOutsideFlags = false;
  FlattenGrid(s, {{0, {0, 0}}, {2, {3, 3}}});
  FlattenGrid(s, {{0, {3, 0}}, {2, {0, 2}}});
  CSweepLineT sweep(s);
  sweep.QueueEdges();
  // Events (0, 0), then (3, 0).
  for (int i = 0; i < 2; ++i) {
    auto first = sweep.events.begin();
    sweep.HandleEvent(CSweepLineT::PointOf(first->first), first->second);
    sweep.events.erase(first);
  }
  auto entry = sweep.events.find(CSweepLineT::KeyOf(1, 1));
  ASSERT_TRUE(entry != sweep.events.end());
  ASSERT_EQ(entry->second.size(), 2u);  // both upper pieces start there
  for (const SEdge* e : entry->second) EXPECT_TRUE(e->half[0]->origin->SamePosition(At(1, 1)));
  while (!sweep.events.empty()) {
    auto first = sweep.events.begin();
    sweep.HandleEvent(CSweepLineT::PointOf(first->first), first->second);
    sweep.events.erase(first);
  }
  CheckInvariants(s, true);
}

TEST(Sweep, CrossingsNearTheSweepLine) {
  struct Case {
    const char* name;
    int bx0, by0, bx1, by1;  // B; A runs from (0, 0) to (160, 160)
    int px, py;              // the event point
    bool split;
    int ix, iy;
  };
  const Case cases[] = {
      {"rounded onto the line left of P: raised", 80, 64, -80, 68, 80, 64, true, 64, 65},
      {"rounded onto P: dropped", 80, 64, -80, 68, 64, 64, false, 0, 0},
      {"horizontal B left of P: dropped", -80, 64, 80, 64, 70, 64, false, 0, 0},
      {"horizontal B right of P: split", -80, 64, 80, 64, 60, 64, true, 64, 64},
  };
  for (const Case& c : cases) {
    CSubdivisionT s;
    SEdge* a = MakeEdge(s, 0, 0, 160, 160);
    SEdge* b = MakeEdge(s, c.bx0, c.by0, c.bx1, c.by1);
    CSweepLineT sweep(s);
    sweep.QueueEdges();
    SSweepEvent event;
    event.point = At(c.px, c.py);
    const std::size_t before = s.edges.size();
    sweep.TestPair(a, b, event);
    EXPECT_EQ(s.edges.size() > before, c.split) << c.name;
    if (c.split) {
      EXPECT_TRUE(HasVertexAt(s, c.ix, c.iy)) << c.name;
      EXPECT_TRUE(sweep.events.count(CSweepLineT::KeyOf(c.ix, c.iy))) << c.name;
    }
  }
}

// A crossing whose unrounded point lies within one grid unit of a point still
// queued that lies on both edges is left to that point's event; without the
// queued point it is rounded and split as usual.
TEST(Sweep, CrossingNextToQueuedPointOnBothEdges) {
  for (const bool queued : {false, true}) {
    CSubdivisionT s;
    SEdge* a = MakeEdge(s, 0, 0, 160, 160);
    SEdge* b = MakeEdge(s, 100, 0, 60, 100);  // crosses A at (71.43, 71.43)
    if (queued) MakeEdge(s, 72, 72, 72, 90);    // (72, 72) lies on both
    CSweepLineT sweep(s);
    sweep.QueueEdges();
    SSweepEvent event;
    event.point = At(100, 0);
    const std::size_t before = s.edges.size();
    sweep.TestPair(a, b, event);
    EXPECT_EQ(s.edges.size() > before, !queued) << queued;
    EXPECT_EQ(HasVertexAt(s, 71, 71), !queued) << queued;
  }
}

// Two edges meeting one unit above the sweep line round to the same x on it;
// the nearest neighbour is the one whose exact crossing is nearer the point,
// whatever their directions.
TEST(Sweep, NeighboursWithEqualRoundedX) {
  struct Case {
    int firstX, secondX;  // lower ends at y = -3 of two edges ending at (0, 1)
    int px;               // the event point, on y = 0
    int nearer;           // which edge crosses y = 0 nearer to it
  };
  // x on y = 0: 0.75 and 1.25, both rounded to 1; -0.75 and -1.25, both -1.
  const Case cases[] = {{3, 5, 10, 1}, {5, 3, 10, 0}, {-3, -5, -10, 1}, {-5, -3, -10, 0}};
  for (const Case& c : cases) {
    CSubdivisionT s;
    SEdge* edges[2] = {MakeEdge(s, c.firstX, -3, 0, 1), MakeEdge(s, c.secondX, -3, 0, 1)};
    CSweepLineT sweep(s);
    sweep.QueueEdges();
    sweep.active = {edges[0], edges[1]};
    SSweepEvent event;
    event.point = At(c.px, 0);
    sweep.ClassifyActiveEdges(event);
    const SEdge* found = c.px > 0 ? event.leftNeighbour : event.rightNeighbour;
    EXPECT_EQ(found, edges[c.nearer]) << c.firstX << " " << c.secondX;
  }
}

TEST(Sweep, StartOrder) {
  CSubdivisionT s;
  // Far enough apart on the grid that no two count as collinear.
  SEdge* upRight = MakeEdge(s, 0, 0, 1000, 2000);
  SEdge* horizontal = MakeEdge(s, 0, 0, 2000, 0);
  SEdge* vertical = MakeEdge(s, 0, 0, 0, 2000);
  SEdge* upLeft = MakeEdge(s, 0, 0, -1000, 2000);
  SEdge* flatRight = MakeEdge(s, 0, 0, 5000, 1000);
  std::vector<SEdge*> order = {horizontal, upRight, flatRight, vertical, upLeft};
  std::sort(order.begin(), order.end(), CSweepLineT::StartOrderLess);
  EXPECT_EQ(order, (std::vector<SEdge*>{upLeft, vertical, upRight, flatRight, horizontal}));

  SEdge* longer = MakeEdge(s, 0, 0, 4, 4);
  SEdge* shorter = MakeEdge(s, 0, 0, 2, 2);
  EXPECT_TRUE(CSweepLineT::StartOrderLess(shorter, longer));
  EXPECT_FALSE(CSweepLineT::StartOrderLess(longer, shorter));

  // Identical edges: by the serial of the first half-edge, never by address.
  SEdge* first = MakeEdge(s, 0, 0, 3, 1);
  SEdge* second = MakeEdge(s, 0, 0, 3, 1);
  std::swap(first->half[0]->serial, second->half[0]->serial);
  EXPECT_FALSE(CSweepLineT::StartOrderLess(first, second));
  EXPECT_TRUE(CSweepLineT::StartOrderLess(second, first));
  EXPECT_FALSE(CSweepLineT::StartOrderLess(first, first));
}

TEST(Sweep, OutsideFlags) {
  // A square: its left side (winding +1) and right side (winding -1).
  CSubdivisionT s;
  FlattenGrid(s, Rect(0, 0, 4, 4));
  s.SweepIntersections();
  CheckInvariants(s, true);
  for (const SEdge* e : s.edges) {
    const std::vector<std::int32_t> flags(e->outside, e->outside + 4);
    if (e->lowerPoint.x == 0 && e->upperPoint.x == 0) {
      EXPECT_EQ(flags, (std::vector<std::int32_t>{1, 0, 1, 0}));
    }
    if (e->lowerPoint.x == 4 && e->upperPoint.x == 4) {
      EXPECT_EQ(flags, (std::vector<std::int32_t>{0, 1, 0, 1}));
    }
  }
  // Two coinciding edges of one direction form one group.
  CSubdivisionT t;
  SEdge* a = MakeEdge(t, 0, 0, 0, 5);
  SEdge* b = MakeEdge(t, 0, 0, 0, 5);
  a->winding = b->winding = 1;
  CSweepLineT::ComputeOutsideFlags({a, b}, {});
  for (const SEdge* e : {a, b}) EXPECT_EQ(std::vector<std::int32_t>(e->outside, e->outside + 4), (std::vector<std::int32_t>{1, 0, 1, 1}));
}

TEST(Sweep, Assembly) {
  // The same segment from two paths: one edge survives with count 2, the
  // summed winding and both paths' labels.
  {
    CSubdivisionT s;
    CPathBuilderT<double> p1, p2;
    Fill(p1, Polygon({{0, 0}, {4, 0}, {4, 4}}));
    Fill(p2, Polygon({{0, 0}, {4, 4}, {0, 4}}));
    s.InsertPath<double, double>(kIdentity, CPathT<double>(p1), 1);
    s.InsertPath<double, double>(kIdentity, CPathT<double>(p2), 1);
    std::int32_t windingSum = 0;
    for (const SEdge* e : s.edges) {
      if (e->lowerPoint.x == 0 && e->lowerPoint.y == 0 && e->upperPoint.x == 4 * 65536 && e->upperPoint.y == 4 * 65536)
        windingSum += e->winding;
    }
    s.computeOutsideFlags = false;
    s.SweepIntersections();
    CheckInvariants(s, true);
    int diagonals = 0;
    for (const SEdge* e : s.edges) {
      if (e->IsDead() || !e->half[0]->origin->SamePosition(At(0, 0)) || !e->half[1]->origin->SamePosition(At(4 * 65536, 4 * 65536)))
        continue;
      ++diagonals;
      EXPECT_EQ(e->count, 2);
      EXPECT_EQ(e->winding, windingSum);
      CSmallSetT<std::size_t> both = e->half[0]->labels;
      both.InsertAll(e->half[1]->labels);
      EXPECT_TRUE(both.Contains(1) && both.Contains(2));
    }
    EXPECT_EQ(diagonals, 1);
  }
  // A spike up from a square's side and straight back: removed, the chain
  // closed over the gap.
  {
    CSubdivisionT s;
    FlattenGrid(s, Polygon({{-2, 0}, {0, 0}, {0, 3}, {0, 0}, {2, 0}, {2, -2}, {-2, -2}}));
    s.SweepIntersections();
    CheckInvariants(s, true);
    int live = 0;
    for (const SEdge* e : s.edges) live += e->IsDead() ? 0 : 1;
    EXPECT_EQ(live, 5);
  }
  // A point on one edge that touches nothing else does not split it, and
  // the edge stays on the sweep line.
  {
    CSubdivisionT s;
    SEdge* e = MakeEdge(s, 0, 0, 0, 10);
    CSweepLineT sweep(s);
    SSweepEvent event;
    event.point = At(0, 5);
    event.through.push_back(e);
    sweep.RemoveDanglingEdges(event);
    EXPECT_TRUE(event.through.empty());
    EXPECT_EQ(sweep.active, std::vector<SEdge*>{e});
    EXPECT_EQ(s.edges.size(), 1u);
  }
  // A lone edge whose upper end is a dead end: removed there; a lone
  // starting edge that is dead at its lower end leaves the starting list.
  {
    CSubdivisionT s;
    SEdge* ending = MakeEdge(s, 0, 0, 0, 10);
    SEdge* starting = MakeEdge(s, 0, 10, 3, 12);
    CSweepLineT sweep(s);
    SSweepEvent event;
    event.point = At(0, 10);
    event.ending.push_back(ending);
    event.starting.push_back(starting);
    sweep.RemoveDanglingEdges(event);
    EXPECT_TRUE(ending->IsDead());
    EXPECT_TRUE(starting->IsDead());
    EXPECT_TRUE(event.ending.empty());
    EXPECT_TRUE(event.starting.empty());
  }
  // An all-dead subdivision: nothing changes.
  {
    CSubdivisionT s;
    FlattenGrid(s, Rect(0, 0, 3, 3));
    for (SHalfEdge* h : s.halfEdges) h->MarkDeleted();
    const std::size_t edges = s.edges.size(), vertices = s.vertices.size();
    std::vector<SHalfEdge*> halves;
    for (const SEdge* e : s.edges) halves.insert(halves.end(), {e->half[0], e->half[1]});
    s.SweepIntersections();
    EXPECT_EQ(s.edges.size(), edges);
    EXPECT_EQ(s.vertices.size(), vertices);
    std::vector<SHalfEdge*> after;
    for (const SEdge* e : s.edges) after.insert(after.end(), {e->half[0], e->half[1]});
    EXPECT_EQ(after, halves);
  }
}

// The sweep asks its index of active edges for the few edges an event needs;
// looking at every active edge instead must give the same subdivision, to
// the half-edge. Random polygons on coarse grids meet at shared points, run
// along each other and cross near grid points; rows of small ones keep many
// edges on the sweep line at once.
TEST(Sweep, IndexedClassificationMatchesFullScan) {
  std::mt19937 rng(2027);
  auto polygon = [&rng](int n, int x0, int y0, int span) {
    std::uniform_int_distribution<int> d(0, span);
    std::vector<Pt> points;
    for (int i = 0; i < n; ++i) points.push_back({static_cast<double>(x0 + d(rng)), static_cast<double>(y0 + d(rng))});
    return Polygon(points);
  };
  auto build = [&](std::uint32_t seed, CSubdivisionT& s) {
    rng.seed(seed);
    const int kind = static_cast<int>(seed % 4);
    if (kind == 0) {
      for (int i = 0; i < 6; ++i) FlattenGrid(s, polygon(3 + i % 5, 0, 0, 12));
    } else if (kind == 1) {
      for (int i = 0; i < 40; ++i) FlattenGrid(s, polygon(4 + i % 3, i * 9, (i % 3) * 2, 14));
    } else if (kind == 2) {
      for (int i = 0; i < 5; ++i) FlattenGrid(s, polygon(8, -1000000, -1000000, 2000000));
    } else {
      FlattenGrid(s, polygon(60, 0, 0, 40));
      FlattenGrid(s, Rect(-3, 5, 43, 30));
    }
  };
  for (std::uint32_t seed = 1; seed <= 240; ++seed) {
    CSubdivisionT indexed, scanned;
    indexed.computeOutsideFlags = scanned.computeOutsideFlags = seed % 8 != 7;
    build(seed, indexed);
    build(seed, scanned);
    CSweepLineT(indexed).Run();
    CSweepLineT full(scanned);
    full.scanAllActiveEdges = true;
    full.Run();
    ASSERT_EQ(indexed.edges.size(), scanned.edges.size()) << seed;
    ASSERT_EQ(indexed.halfEdges.size(), scanned.halfEdges.size()) << seed;
    ASSERT_EQ(indexed.vertices.size(), scanned.vertices.size()) << seed;
    std::map<const SHalfEdge*, std::size_t> ia, ib;
    for (std::size_t i = 0; i < indexed.halfEdges.size(); ++i) {
      ia[indexed.halfEdges[i]] = i;
      ib[scanned.halfEdges[i]] = i;
    }
    ia[nullptr] = ib[nullptr] = SIZE_MAX;
    for (std::size_t i = 0; i < indexed.halfEdges.size(); ++i) {
      const SHalfEdge* a = indexed.halfEdges[i];
      const SHalfEdge* b = scanned.halfEdges[i];
      ASSERT_EQ(a->IsDeleted(), b->IsDeleted()) << seed << " half " << i;
      if (a->IsDeleted()) continue;
      ASSERT_TRUE(a->origin->SamePosition(*b->origin)) << seed << " half " << i;
      ASSERT_EQ(ia[a->next], ib[b->next]) << seed << " half " << i;
      ASSERT_EQ(ia[a->prev], ib[b->prev]) << seed << " half " << i;
      ASSERT_EQ(ia[a->twin], ib[b->twin]) << seed << " half " << i;
    }
    for (std::size_t i = 0; i < indexed.edges.size(); ++i) {
      const SEdge* a = indexed.edges[i];
      const SEdge* b = scanned.edges[i];
      ASSERT_EQ(a->IsDead(), b->IsDead()) << seed << " edge " << i;
      if (a->IsDead()) continue;
      EXPECT_EQ(ia[a->half[0]], ib[b->half[0]]) << seed << " edge " << i;
      EXPECT_EQ(a->count, b->count) << seed << " edge " << i;
      EXPECT_EQ(a->winding, b->winding) << seed << " edge " << i;
      EXPECT_EQ(std::vector<std::int32_t>(a->outside, a->outside + 4),
                std::vector<std::int32_t>(b->outside, b->outside + 4))
          << seed << " edge " << i;
    }
  }
}
