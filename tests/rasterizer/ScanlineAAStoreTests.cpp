// The anti-aliased rasterizer's cell store, seen through its test accessor:
// the pieces, links and bounds a path leaves, and the interface around it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CoverageOracle.h"
#include "IRasterImage.h"
#include "RasterTestSupport.h"

namespace KorvTest {
namespace {

using Korv::CScanlineRasterizerAA;
using Korv::SCellAA;

std::vector<const SCellAA*> Row(const CScanlineRasterizerAA& r, int y) {
  std::uint32_t count = 0;
  const auto* entries = r.Store().RowCells(y, &count);
  std::vector<const SCellAA*> cells;
  for (std::uint32_t i = 0; i < count; ++i) cells.push_back(entries[i].cell);
  return cells;
}

// Hands the store one segment of a new contour, as the clipper hands it a
// visible segment.
void AddOneSegment(Korv::CCellStoreAA& store, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  store.OnContourStart();
  store.OnSegmentStart();
  store.Line(x1, y1, x2, y2);
}

// The cell holds the piece at pixel (x, y) entering at (entryX, entryY)
// subpixels and moving (deltaX, deltaY).
void ExpectPiece(const SCellAA& cell, int x, int y, int entryX, int deltaX, int entryY, int deltaY) {
  EXPECT_EQ(cell.x, x);
  EXPECT_EQ(cell.y, y);
  EXPECT_EQ(cell.entryX, entryX);
  EXPECT_EQ(cell.deltaX, deltaX);
  EXPECT_EQ(cell.entryY, entryY);
  EXPECT_EQ(cell.deltaY, deltaY);
}

void Add(CScanlineRasterizerAA& r, const std::vector<Polygon>& polygons) {
  agg::path_storage path = MakePath(polygons);
  agg::conv_curve<agg::path_storage> curve(path);
  ASSERT_EQ(r.AddPath(&curve), S_OK);
}

TEST(ScanlineAAStore, SquareCellsAndLinks) {
  CScanlineRasterizerAA r;
  EXPECT_EQ(r.MinX(), 0x7FFFFFFF);
  EXPECT_EQ(r.MaxX(), -0x7FFFFFFF);
  Add(r, {{{1, 1}, {3, 1}, {3, 3}, {1, 3}}});
  EXPECT_EQ(r.MinX(), 1);
  EXPECT_EQ(r.MaxX(), 3);
  ASSERT_TRUE(r.RewindScanlines());

  const auto row1 = Row(r, 1);
  ASSERT_EQ(row1.size(), 3u);
  const SCellAA* left = nullptr;
  const SCellAA* top = nullptr;
  const SCellAA* right = nullptr;
  for (const SCellAA* c : row1) {
    if (c->deltaY < 0) left = c;
    if (c->deltaY == 0) top = c;
    if (c->deltaY > 0) right = c;
  }
  ASSERT_TRUE(left && top && right);
  EXPECT_EQ(left->x, 1);
  EXPECT_EQ(left->entryX, 0);
  EXPECT_EQ(left->entryY, 16);
  EXPECT_EQ(left->deltaX, 0);
  EXPECT_EQ(left->deltaY, -16);
  EXPECT_EQ(top->x, 3);
  EXPECT_EQ(top->entryX, 0);
  EXPECT_EQ(top->entryY, 0);
  EXPECT_EQ(top->deltaX, 0);
  EXPECT_EQ(right->x, 3);
  EXPECT_EQ(right->entryY, 0);
  EXPECT_EQ(right->deltaY, 16);
  // left side -> top -> right side
  EXPECT_EQ(left->next, top);
  EXPECT_EQ(top->prev, left);
  EXPECT_EQ(top->next, right);
  EXPECT_EQ(right->prev, top);
  // Sorted by x, then entry x.
  EXPECT_EQ(row1[0], left);

  const auto row2 = Row(r, 2);
  ASSERT_EQ(row2.size(), 2u);
  for (const SCellAA* c : row2) {
    EXPECT_EQ(c->prev, nullptr);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(c->deltaY == 16 ? c->x : 1, c->deltaY == 16 ? 3 : 1);
  }

  EXPECT_EQ(r.Reset(), S_OK);
  EXPECT_EQ(r.MinX(), 0x7FFFFFFF);
  EXPECT_EQ(r.MaxX(), -0x7FFFFFFF);
  EXPECT_FALSE(r.RewindScanlines());
}

TEST(ScanlineAAStore, FillingRule) {
  // On the heap, as the rasterizer's users hold it: its last release frees it.
  auto* r = new CScanlineRasterizerAA;
  EXPECT_EQ(r->FillingRule(), 0u);
  EXPECT_EQ(r->SetFillingRule(1), S_OK);
  EXPECT_EQ(r->SetFillingRule(2), E_INVALIDARG);
  EXPECT_EQ(r->FillingRule(), 1u);
  EXPECT_EQ(r->IsAliased(), 0);
  void* out = nullptr;
  EXPECT_EQ(r->QueryInterface(Korv::IID_IScanlineRasterizer, &out), S_OK);
  EXPECT_EQ(out, static_cast<Korv::IScanlineRasterizer*>(r));
  EXPECT_EQ(r->Release(), 1u);
  EXPECT_EQ(r->QueryInterface(Korv::IID_IRasterImage, &out), E_NOINTERFACE);
  EXPECT_EQ(r->AddPath(nullptr), E_POINTER);
  EXPECT_EQ(r->SetClipBox(nullptr), E_POINTER);
  EXPECT_EQ(r->Release(), 0u);
}

TEST(ScanlineAAStore, ClipBoxDiscardsEarlierPaths) {
  CScanlineRasterizerAA r;
  Add(r, {{{1, 1}, {3, 1}, {3, 3}, {1, 3}}});
  const Korv::SRect box(0, 0, 10, 10);
  ASSERT_EQ(r.SetClipBox(&box), S_OK);
  EXPECT_FALSE(r.RewindScanlines());
  EXPECT_EQ(r.Store().Count(), 0u);
}

struct SEmptyCase {
  const char* name;
  std::vector<Polygon> polygons;
};

void PrintTo(const SEmptyCase& c, std::ostream* os) { *os << c.name; }

class ScanlineAAStoreEmpty : public ::testing::TestWithParam<SEmptyCase> {};

TEST_P(ScanlineAAStoreEmpty, NothingToSweep) {
  CScanlineRasterizerAA r;
  const Korv::SRect box(0, 0, 10, 10);
  ASSERT_EQ(r.SetClipBox(&box), S_OK);
  Add(r, GetParam().polygons);
  EXPECT_FALSE(r.RewindScanlines());
  agg::scanline32_u8 scanline;
  scanline.reset(0, 10);
  EXPECT_FALSE(r.SweepScanline(&scanline));
}

INSTANTIATE_TEST_SUITE_P(Paths, ScanlineAAStoreEmpty,
                         ::testing::Values(SEmptyCase{"NoContour", {}},
                                           SEmptyCase{"Above", {{{1, -5}, {4, -5}, {4, -1}, {1, -1}}}},
                                           SEmptyCase{"Below", {{{1, 11}, {4, 11}, {4, 15}, {1, 30}}}},
                                           SEmptyCase{"AboveAcrossSides", {{{-5, -5}, {20, -5}, {20, -1}}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A zero-length segment inside an open contour adds no cell; the closing
// segment is processed even when it has zero length.
TEST(ScanlineAAStore, ZeroLengthSegments) {
  CScanlineRasterizerAA with;
  CScanlineRasterizerAA without;
  Add(with, {{{1, 1}, {3, 1}, {3, 1}, {3, 3}, {1, 3}}});
  Add(without, {{{1, 1}, {3, 1}, {3, 3}, {1, 3}}});
  ASSERT_TRUE(with.RewindScanlines());
  ASSERT_TRUE(without.RewindScanlines());
  EXPECT_EQ(with.Store().Count(), without.Store().Count());
  CScanlineRasterizerAA a;
  CScanlineRasterizerAA b;
  agg::path_storage pa = MakePath({{{1, 1}, {3, 1}, {3, 3}, {1, 3}, {1, 1}}});
  agg::path_storage pb = MakePath({{{1, 1}, {3, 1}, {3, 3}, {1, 3}}});
  EXPECT_EQ(SweepRuns(a, pa, 0), SweepRuns(b, pb, 0));
}

// A segment within one pixel leaves one piece from its start to its end in
// the pixel's subpixels, whichever way it runs; one that reaches the next
// pixel or row by a single subpixel is walked into two pieces, the first
// ending on the pixel's edge. The store's cell after the segment is its last
// piece; the earlier pieces are stored before it when they cross sub-rows.
TEST(ScanlineAAStore, SegmentsWithinAPixelLeaveOnePiece) {
  struct SCase {
    int x1, y1, x2, y2;
    int stored;  // cells stored before the last piece
    int x, y, entryX, deltaX, entryY, deltaY;  // the last piece
  };
  const SCase cases[] = {
      {16 * 3 + 2, 16 * 5 + 1, 16 * 3 + 14, 16 * 5 + 15, 0, 3, 5, 2, 12, 1, 14},    // rightward, down
      {16 * 3 + 14, 16 * 5 + 15, 16 * 3 + 2, 16 * 5 + 1, 0, 3, 5, 14, -12, 15, -14},  // leftward, up
      {16 * 3 + 9, 16 * 5 + 0, 16 * 3 + 9, 16 * 5 + 15, 0, 3, 5, 9, 0, 0, 15},      // vertical
      {16 * 3 + 15, 16 * 5 + 7, 16 * 3 + 0, 16 * 5 + 7, 0, 3, 5, 15, -15, 7, 0},    // flat, leftward
      {-16 * 2 + 3, -16 * 4 + 12, -16 * 2 + 11, -16 * 4 + 2, 0, -2, -4, 3, 8, 12, -10},  // negative pixels
      {-1, -1, -16, -16, 0, -1, -1, 15, -15, 15, -15},                              // leftward, negative
      // One subpixel over the edge: walked.
      {16 * 3 + 2, 16 * 5 + 1, 16 * 4 + 0, 16 * 5 + 1, 0, 4, 5, 0, 0, 1, 0},  // flat: not stored
      {16 * 3 + 8, 16 * 5 + 8, 16 * 3 + 8, 16 * 6 + 0, 1, 3, 6, 8, 0, 0, 0},
      {16 * 3 + 8, 16 * 5 + 8, 16 * 3 + 8, 16 * 4 + 15, 1, 3, 4, 8, 0, 16, -1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
    Korv::CCellStoreAA store;
    AddOneSegment(store, c.x1, c.y1, c.x2, c.y2);
    const SCellAA& cell = store.CurrentCell();
    EXPECT_EQ(static_cast<int>(store.Count()), c.stored);
    ExpectPiece(cell, c.x, c.y, c.entryX, c.deltaX, c.entryY, c.deltaY);
    EXPECT_EQ(store.MinX(), std::min(c.x1, c.x2) >> 4);
    EXPECT_EQ(store.MaxX(), std::max(c.x1, c.x2) >> 4);
    EXPECT_EQ(store.MinY(), std::min(c.y1, c.y2) >> 4);
    EXPECT_EQ(store.MaxY(), std::max(c.y1, c.y2) >> 4);
  }
}

// A segment within one pixel row that reaches into the pixel beside its
// first, or within one pixel column into the row below or above, leaves two
// pieces cut at the pixels' common edge where the walk from its left end
// meets it: in the sub-row its rise times the run to the edge over its run
// reaches, or the column its run times the rise to the edge over its rise
// reaches (floored). A leftward segment's pieces are those reversed, last to
// first. The first piece is stored only when it crosses sub-rows; the second
// is the store's cell after the segment.
TEST(ScanlineAAStore, SegmentsIntoANeighbourPixelLeaveTwoPieces) {
  struct SCase {
    int x1, y1, x2, y2;
  };
  const SCase cases[] = {
      // Into the next column.
      {16 * 3 + 2, 16 * 5 + 1, 16 * 4 + 9, 16 * 5 + 15},    // rightward, down
      {16 * 4 + 9, 16 * 5 + 15, 16 * 3 + 2, 16 * 5 + 1},    // leftward, up
      {16 * 3 + 2, 16 * 5 + 15, 16 * 4 + 9, 16 * 5 + 1},    // rightward, up
      {16 * 4 + 9, 16 * 5 + 1, 16 * 3 + 2, 16 * 5 + 15},    // leftward, down
      {16 * 3 + 15, 16 * 5 + 14, 16 * 4 + 0, 16 * 5 + 0},   // one subpixel over, steep
      {16 * 4 + 0, 16 * 5 + 0, 16 * 3 + 15, 16 * 5 + 14},   // the same, leftward
      {16 * 3 + 0, 16 * 5 + 3, 16 * 4 + 15, 16 * 5 + 4},    // shallow: the cut floors to a row
      {16 * 4 + 15, 16 * 5 + 4, 16 * 3 + 0, 16 * 5 + 3},    // the same, leftward
      {16 * 3 + 5, 16 * 5 + 7, 16 * 4 + 3, 16 * 5 + 7},     // flat: the first piece is not stored
      {16 * 4 + 3, 16 * 5 + 7, 16 * 3 + 5, 16 * 5 + 7},     // flat, leftward
      {16 * 3 + 9, 16 * 5 + 12, 16 * 4 + 0, 16 * 5 + 4},    // ends on the edge
      {-16 * 2 + 5, -16 * 4 + 12, -16 * 1 + 3, -16 * 4 + 2},  // negative pixels
      {-16 * 1 + 3, -16 * 4 + 2, -16 * 2 + 5, -16 * 4 + 12},  // negative, leftward
      {-1, -3, 0, -14},                                     // across zero
      {0, -14, -1, -3},                                     // across zero, leftward
      // Into the next row.
      {16 * 3 + 2, 16 * 5 + 3, 16 * 3 + 13, 16 * 6 + 9},    // rightward, down
      {16 * 3 + 13, 16 * 6 + 9, 16 * 3 + 2, 16 * 5 + 3},    // leftward, up
      {16 * 3 + 2, 16 * 6 + 9, 16 * 3 + 13, 16 * 5 + 3},    // rightward, up
      {16 * 3 + 13, 16 * 5 + 3, 16 * 3 + 2, 16 * 6 + 9},    // leftward, down
      {16 * 3 + 7, 16 * 5 + 4, 16 * 3 + 7, 16 * 6 + 11},    // vertical, down
      {16 * 3 + 7, 16 * 6 + 11, 16 * 3 + 7, 16 * 5 + 4},    // vertical, up
      {16 * 3 + 0, 16 * 5 + 15, 16 * 3 + 15, 16 * 6 + 0},   // one subpixel over, shallow
      {16 * 3 + 15, 16 * 6 + 0, 16 * 3 + 0, 16 * 5 + 15},   // the same, leftward
      {16 * 3 + 1, 16 * 5 + 0, 16 * 3 + 14, 16 * 6 + 15},   // the cut floors to a column
      {16 * 3 + 4, 16 * 5 + 9, 16 * 3 + 6, 16 * 6 + 0},     // ends on the edge
      {-16 * 2 + 3, -16 * 4 + 2, -16 * 2 + 12, -16 * 5 + 9},  // negative pixels, up
      {-16 * 2 + 12, -16 * 5 + 9, -16 * 2 + 3, -16 * 4 + 2},  // negative, leftward, down
      {-3, -1, -14, 0},                                     // across zero
      {-14, 0, -3, -1},                                     // across zero, rightward, up
  };
  const auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  struct SPieceOf {
    int x, y, entryX, deltaX, entryY, deltaY;
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
    // The walk from the left end (xa, ya) to the right end (xb, yb).
    const bool leftward = c.x2 < c.x1;
    const int xa = leftward ? c.x2 : c.x1;
    const int ya = leftward ? c.y2 : c.y1;
    const int xb = leftward ? c.x1 : c.x2;
    const int yb = leftward ? c.y1 : c.y2;
    const int fxa = xa & 15;
    const int fya = ya & 15;
    const int fxb = xb & 15;
    const int fyb = yb & 15;
    SPieceOf left{};
    SPieceOf right{};
    if ((ya >> 4) == (yb >> 4)) {
      ASSERT_EQ((xa >> 4) + 1, xb >> 4);
      const int cut = fya + floorDiv((yb - ya) * (16 - fxa), xb - xa);
      left = {xa >> 4, ya >> 4, fxa, 16 - fxa, fya, cut - fya};
      right = {xb >> 4, yb >> 4, 0, fxb, cut, fyb - cut};
    } else {
      ASSERT_EQ(xa >> 4, xb >> 4);
      const bool down = yb > ya;
      ASSERT_EQ((down ? ya : yb) >> 4, ((down ? yb : ya) >> 4) - 1);
      const int edge = down ? 16 : 0;
      const int cut = fxa + floorDiv((down ? 16 - fya : fya) * (xb - xa), down ? yb - ya : ya - yb);
      left = {xa >> 4, ya >> 4, fxa, cut - fxa, fya, edge - fya};
      right = {xb >> 4, yb >> 4, cut, fxb - cut, 16 - edge, fyb - (16 - edge)};
    }
    const auto reversed = [](const SPieceOf& p) {
      return SPieceOf{p.x, p.y, p.entryX + p.deltaX, -p.deltaX, p.entryY + p.deltaY, -p.deltaY};
    };
    const SPieceOf first = leftward ? reversed(right) : left;
    const SPieceOf second = leftward ? reversed(left) : right;
    const auto expect = [](const SCellAA& cell, const SPieceOf& p) {
      ExpectPiece(cell, p.x, p.y, p.entryX, p.deltaX, p.entryY, p.deltaY);
    };
    Korv::CCellStoreAA store;
    AddOneSegment(store, c.x1, c.y1, c.x2, c.y2);
    ASSERT_EQ(store.Count(), first.deltaY != 0 ? 1u : 0u);
    if (store.Count() == 1) {
      SCOPED_TRACE("first piece");
      expect(store.CellAt(0), first);
    }
    {
      SCOPED_TRACE("second piece");
      expect(store.CurrentCell(), second);
    }
    EXPECT_EQ(store.MinX(), xa >> 4);
    EXPECT_EQ(store.MaxX(), xb >> 4);
    EXPECT_EQ(store.MinY(), std::min(ya, yb) >> 4);
    EXPECT_EQ(store.MaxY(), std::max(ya, yb) >> 4);
  }
}

// Whichever way the store cuts a segment that leaves its first pixel (two
// pieces for a step into the pixel beside or the row next to it, a walk for
// any other), the pieces it leaves follow the segment: each lies within its
// pixel, the sub-rows they cross add up to the segment's rise, and the last
// ends at the segment's end in the end's pixel. Steps of one and two pixels
// either way, across zero and at the ends of the coordinate range, tell the
// cuts apart.
TEST(ScanlineAAStore, PiecesOfASegmentEndAtItsEnd) {
  struct SCase {
    int x1, y1, x2, y2;
  };
  constexpr int kTop = 2147483647;
  const SCase cases[] = {
      // Within one row: one pixel over, two pixels over, either way.
      {16 * 3 + 5, 16 * 5 + 2, 16 * 4 + 9, 16 * 5 + 13},
      {16 * 4 + 9, 16 * 5 + 13, 16 * 3 + 5, 16 * 5 + 2},
      {16 * 3 + 5, 16 * 5 + 2, 16 * 5 + 9, 16 * 5 + 13},
      {16 * 5 + 9, 16 * 5 + 13, 16 * 3 + 5, 16 * 5 + 2},
      {16 * 3 + 15, 16 * 5 + 8, 16 * 5 + 0, 16 * 5 + 9},
      {-16 * 1 + 3, -16 * 2 + 4, 16 * 0 + 12, -16 * 2 + 11},
      {16 * 1 + 3, -16 * 2 + 4, -16 * 1 + 12, -16 * 2 + 11},
      {kTop - 20, 16 * 5 + 2, kTop, 16 * 5 + 13},
      {kTop, 16 * 5 + 13, kTop - 20, 16 * 5 + 2},
      {kTop - 40, 16 * 5 + 2, kTop, 16 * 5 + 13},
      {-kTop, 16 * 5 + 2, -kTop + 20, 16 * 5 + 13},
      {-kTop + 40, 16 * 5 + 2, -kTop, 16 * 5 + 13},
      // Within one column: one row over, two rows over, either way.
      {16 * 3 + 2, 16 * 5 + 3, 16 * 3 + 13, 16 * 6 + 9},
      {16 * 3 + 13, 16 * 6 + 9, 16 * 3 + 2, 16 * 5 + 3},
      {16 * 3 + 2, 16 * 5 + 3, 16 * 3 + 13, 16 * 7 + 9},
      {16 * 3 + 13, 16 * 7 + 9, 16 * 3 + 2, 16 * 5 + 3},
      {16 * 3 + 7, 16 * 5 + 15, 16 * 3 + 7, 16 * 7 + 0},
      {16 * 3 + 4, -16 * 1 + 6, 16 * 3 + 9, 16 * 0 + 10},
      {16 * 3 + 4, 16 * 1 + 6, 16 * 3 + 9, -16 * 1 + 10},
      {16 * 3 + 2, kTop - 20, 16 * 3 + 13, kTop},
      {16 * 3 + 13, kTop, 16 * 3 + 2, kTop - 40},
      {16 * 3 + 2, -kTop, 16 * 3 + 13, -kTop + 20},
      {16 * 3 + 2, -kTop + 40, 16 * 3 + 13, -kTop},
      // Across a column and a row, and farther.
      {16 * 3 + 12, 16 * 5 + 12, 16 * 4 + 3, 16 * 6 + 3},
      {16 * 4 + 3, 16 * 6 + 3, 16 * 3 + 12, 16 * 5 + 12},
      {16 * 3 + 12, 16 * 6 + 3, 16 * 4 + 3, 16 * 5 + 12},
      {16 * 1 + 1, 16 * 2 + 2, 16 * 7 + 14, 16 * 4 + 9},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
    Korv::CCellStoreAA store;
    AddOneSegment(store, c.x1, c.y1, c.x2, c.y2);
    std::vector<const SCellAA*> pieces;
    for (std::uint32_t i = 0; i < store.Count(); ++i) pieces.push_back(&store.CellAt(i));
    pieces.push_back(&store.CurrentCell());
    long long rise = 0;
    for (const SCellAA* p : pieces) {
      const int exitX = p->entryX + p->deltaX;
      const int exitY = p->entryY + p->deltaY;
      EXPECT_LE(p->entryX, 16);
      EXPECT_LE(p->entryY, 16);
      EXPECT_TRUE(exitX >= 0 && exitX <= 16) << exitX;
      EXPECT_TRUE(exitY >= 0 && exitY <= 16) << exitY;
      rise += p->deltaY;
    }
    EXPECT_EQ(rise, static_cast<long long>(c.y2) - c.y1);
    const SCellAA& last = store.CurrentCell();
    EXPECT_EQ(last.x, c.x2 >> 4);
    EXPECT_EQ(last.y, c.y2 >> 4);
    EXPECT_EQ(last.entryX + last.deltaX, c.x2 & 15);
    EXPECT_EQ(last.entryY + last.deltaY, c.y2 & 15);
    EXPECT_EQ(store.MinX(), std::min(c.x1, c.x2) >> 4);
    EXPECT_EQ(store.MaxX(), std::max(c.x1, c.x2) >> 4);
    EXPECT_EQ(store.MinY(), std::min(c.y1, c.y2) >> 4);
    EXPECT_EQ(store.MaxY(), std::max(c.y1, c.y2) >> 4);
  }
}

// Where a cell of store a links to: its index among the stored cells, -1 for
// none, -2 for the current cell, -3 for anything else.
int LinkIndex(const Korv::CCellStoreAA& store, const SCellAA* link) {
  if (link == nullptr) return -1;
  if (link == &store.CurrentCell()) return -2;
  for (std::uint32_t i = 0; i < store.Count(); ++i) {
    if (link == &store.CellAt(i)) return static_cast<int>(i);
  }
  return -3;
}

// The two stores hold the same cells, bit for bit, linked the same way, with
// the same current cell, contour ends and bounds.
void ExpectSameStores(const Korv::CCellStoreAA& a, const Korv::CCellStoreAA& b) {
  const auto same = [&](const SCellAA& ca, const SCellAA& cb) {
    EXPECT_EQ(ca.x, cb.x);
    EXPECT_EQ(ca.y, cb.y);
    EXPECT_EQ(ca.entryX, cb.entryX);
    EXPECT_EQ(ca.deltaX, cb.deltaX);
    EXPECT_EQ(ca.entryY, cb.entryY);
    EXPECT_EQ(ca.deltaY, cb.deltaY);
    EXPECT_EQ(ca.startsOnClip, cb.startsOnClip);
    EXPECT_EQ(ca.endsOnClip, cb.endsOnClip);
    EXPECT_EQ(ca.rowMask, cb.rowMask);
    EXPECT_EQ(LinkIndex(a, ca.prev), LinkIndex(b, cb.prev));
    EXPECT_EQ(LinkIndex(a, ca.next), LinkIndex(b, cb.next));
  };
  ASSERT_EQ(a.Count(), b.Count());
  for (std::uint32_t i = 0; i < a.Count(); ++i) {
    SCOPED_TRACE(testing::Message() << "cell " << i);
    same(a.CellAt(i), b.CellAt(i));
  }
  {
    SCOPED_TRACE("current cell");
    same(a.CurrentCell(), b.CurrentCell());
  }
  EXPECT_EQ(LinkIndex(a, a.Head()), LinkIndex(b, b.Head()));
  EXPECT_EQ(LinkIndex(a, a.Tail()), LinkIndex(b, b.Tail()));
  EXPECT_EQ(a.MinX(), b.MinX());
  EXPECT_EQ(a.MaxX(), b.MaxX());
  EXPECT_EQ(a.MinY(), b.MinY());
  EXPECT_EQ(a.MaxY(), b.MaxY());
}

// A zero-length segment whose start the clipper marked adds nothing of its
// own: the mark goes on to the next segment's first cell, as when the mark is
// given to that segment, whether it starts where the zero-length one lies or
// elsewhere (as after parts the clipper dropped), through Line and
// LineWithin alike for the segments around it.
TEST(ScanlineAAStore, ClippedZeroLengthSegmentPassesItsMarkOn) {
  struct SSegment {
    int x1, y1, x2, y2;
  };
  struct SCase {
    const char* name;
    SSegment before;  // ends where the zero-length segment lies
    SSegment after;
  };
  const SCase cases[] = {
      {"on from the same point", {10, 10, 40, 10}, {40, 10, 70, 42}},
      {"on from another row", {10, 10, 40, 10}, {200, 50, 230, 50}},
      {"after a step within a pixel", {33, 37, 40, 42}, {120, 90, 121, 60}},
      {"after a step into the next row", {40, 30, 44, 37}, {44, 37, 44, 12}},
  };
  for (const SCase& c : cases) {
    for (const bool viaWithin : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (viaWithin ? " through LineWithin" : " through Line"));
      Korv::CCellStoreAA with;
      Korv::CCellStoreAA without;
      const auto line = [&](Korv::CCellStoreAA& store, const SSegment& s) {
        if (viaWithin) {
          store.LineWithin(s.x1, s.y1, s.x2, s.y2);
        } else {
          store.Line(s.x1, s.y1, s.x2, s.y2);
        }
      };
      for (Korv::CCellStoreAA* store : {&with, &without}) {
        store->OnContourStart();
        store->OnSegmentStart();
        line(*store, c.before);
      }
      with.OnSegmentStart();
      with.OnEndpointClipped(true);
      with.Line(c.before.x2, c.before.y2, c.before.x2, c.before.y2);
      with.OnSegmentStart();
      with.Line(c.after.x1, c.after.y1, c.after.x2, c.after.y2);
      without.OnSegmentStart();
      without.OnEndpointClipped(true);
      without.Line(c.after.x1, c.after.y1, c.after.x2, c.after.y2);
      ExpectSameStores(with, without);
      with.FlushCell();
      without.FlushCell();
      ExpectSameStores(with, without);
    }
  }
}

// A segment one pixel over in x, in y or in both, either way, is cut by a
// path of its own rather than the general walk; the cells it leaves are the
// walk's, bit for bit, for every start and end subpixel inside the
// coordinate range, and for the subpixels at and next to the pixel edges
// and the middle in pixels around zero and at the range's ends.
TEST(ScanlineAAStore, StepsIntoNeighbourPixelsCutAsTheWalk) {
  constexpr int kTop = 2147483647;
  struct SBase {
    const char* name;
    int column, row;  // pixel of the start; the end lies one over
    bool everySubpixel;  // else those of kEdges alone
  };
  const SBase bases[] = {
      {"inside", 3, 5, true},
      {"around zero", -1, -1, false},
      {"highest", (kTop >> 4) - 1, (kTop >> 4) - 1, false},
      {"lowest", -(kTop >> 4) - 1, -(kTop >> 4) - 1, false},
  };
  const int kEdges[] = {0, 1, 7, 8, 14, 15};
  constexpr int kEdgeCount = 6;
  Korv::CCellStoreAA direct;
  Korv::CCellStoreAA walked;
  for (const SBase& base : bases) {
    SCOPED_TRACE(base.name);
    for (int dc = -1; dc <= 1; ++dc) {
      for (int dr = -1; dr <= 1; ++dr) {
        if (dc == 0 && dr == 0) continue;
        // The pixel pair: the lower of the two columns (rows) is base's.
        const int c1 = base.column + (dc < 0 ? 1 : 0);
        const int r1 = base.row + (dr < 0 ? 1 : 0);
        const int values = base.everySubpixel ? 16 : kEdgeCount;
        const auto subpixel = [&](int i) { return base.everySubpixel ? i : kEdges[i]; };
        for (int f = 0; f < values * values * values * values; ++f) {
          const int x1 = 16 * c1 + subpixel(f % values);
          const int y1 = 16 * r1 + subpixel(f / values % values);
          const int x2 = 16 * (c1 + dc) + subpixel(f / (values * values) % values);
          const int y2 = 16 * (r1 + dr) + subpixel(f / (values * values * values));
          direct.Reset();
          walked.Reset();
          for (Korv::CCellStoreAA* store : {&direct, &walked}) {
            store->OnContourStart();
            store->OnSegmentStart();
          }
          direct.Line(x1, y1, x2, y2);
          walked.Line<true>(x1, y1, x2, y2);
          ExpectSameStores(direct, walked);
          if (testing::Test::HasFailure()) {
            ADD_FAILURE() << x1 << "," << y1 << " - " << x2 << "," << y2;
            return;
          }
        }
      }
    }
  }
}

// Outlines of short steps in every direction, closed and clipped at random
// ends, leave the same cells and links through the direct paths as through
// the general walk.
TEST(ScanlineAAStore, OutlinesOfShortStepsLinkAsTheWalk) {
  struct SCase {
    const char* name;
    int reach;     // the most subpixels a step moves in x and in y
    bool clipped;  // ends randomly marked as cut by the clipper
  };
  const SCase cases[] = {
      {"steps within a pixel or one over", 20, false},
      {"steps up to two pixels over", 40, false},
      {"clipped ends", 20, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> step(-c.reach, c.reach);
    std::uniform_int_distribution<int> coin(0, 3);
    for (int outline = 0; outline < 200; ++outline) {
      Korv::CCellStoreAA direct;
      Korv::CCellStoreAA walked;
      for (int contour = 0; contour < 3; ++contour) {
        int x = 16 * 10 + step(random);
        int y = 16 * 10 + step(random);
        const int startX = x;
        const int startY = y;
        const int sides = 3 + coin(random) * 4;
        for (Korv::CCellStoreAA* store : {&direct, &walked}) store->OnContourStart();
        for (int i = 0; i <= sides; ++i) {
          const bool closing = i == sides;
          const int nx = closing ? startX : x + step(random);
          const int ny = closing ? startY : y + step(random);
          const int cut = c.clipped ? coin(random) : 0;
          for (Korv::CCellStoreAA* store : {&direct, &walked}) {
            if (closing) store->OnContourClose();
            store->OnSegmentStart();
            if (cut == 1) store->OnEndpointClipped(true);
            if (cut == 2) store->OnEndpointClipped(false);
          }
          direct.Line(x, y, nx, ny);
          walked.Line<true>(x, y, nx, ny);
          x = nx;
          y = ny;
        }
      }
      direct.FlushCell();
      walked.FlushCell();
      SCOPED_TRACE(testing::Message() << "outline " << outline);
      ExpectSameStores(direct, walked);
      if (testing::Test::HasFailure()) return;
    }
  }
}

// Contours whose segments each start where the one before ended leave the
// same cells, links, current cell and bounds through LineWithin as through
// Line: short and long steps, zero-length and very wide segments, each
// contour's start anywhere in the outline's box and its close through Line.
TEST(ScanlineAAStore, ContinuousContoursThroughLineWithinAsThroughLine) {
  struct SCase {
    const char* name;
    int reachX, reachY;  // the most subpixels a step moves in x and in y
    int stillness;       // one step in this many has length zero (0: none)
    int outlines;
  };
  const SCase cases[] = {
      {"steps within a pixel or one over", 20, 20, 0, 200},
      {"steps of several pixels", 200, 200, 0, 200},
      {"zero-length steps among short ones", 20, 20, 3, 200},
      {"segments wide enough to be split", 0x300000, 40, 4, 6},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> stepX(-c.reachX, c.reachX);
    std::uniform_int_distribution<int> stepY(-c.reachY, c.reachY);
    std::uniform_int_distribution<int> coin(0, 3);
    std::uniform_int_distribution<int> still(0, c.stillness > 0 ? c.stillness - 1 : 0);
    for (int outline = 0; outline < c.outlines; ++outline) {
      Korv::CCellStoreAA within;
      Korv::CCellStoreAA general;
      const int contours = 1 + coin(random);
      for (int contour = 0; contour < contours; ++contour) {
        int x = 16 * 1000 + stepX(random);
        int y = 16 * 1000 + stepY(random);
        const int startX = x;
        const int startY = y;
        const int sides = 1 + coin(random) * 4;
        const bool closed = coin(random) != 0;
        for (Korv::CCellStoreAA* store : {&within, &general}) store->OnContourStart();
        for (int i = 0; i <= sides; ++i) {
          const bool closing = i == sides;
          if (closing && !closed) break;
          const bool zero = c.stillness > 0 && still(random) == 0;
          const int nx = closing ? startX : zero ? x : x + stepX(random);
          const int ny = closing ? startY : zero ? y : y + stepY(random);
          for (Korv::CCellStoreAA* store : {&within, &general}) {
            if (closing) store->OnContourClose();
            store->OnSegmentStart();
          }
          if (closing) {
            within.Line(x, y, nx, ny);
          } else {
            within.LineWithin(x, y, nx, ny);
          }
          general.Line(x, y, nx, ny);
          x = nx;
          y = ny;
        }
      }
      SCOPED_TRACE(testing::Message() << "outline " << outline);
      ExpectSameStores(within, general);
      within.FlushCell();
      general.FlushCell();
      ExpectSameStores(within, general);
      if (testing::Test::HasFailure()) return;
    }
  }
}

// The bounds are the pixels of every vertex of the contours, whatever kind of
// step leads there (within a pixel, into a neighbour beside, below or
// diagonally, over several pixels, of length zero, wide enough to be split)
// and whichever way, through Line and LineWithin alike: the ends of steps
// that stay in their pixel are counted through the step before.
TEST(ScanlineAAStore, BoundsHoldEveryVertexPixel) {
  struct SCase {
    const char* name;
    int reachX, reachY;  // the most subpixels a step moves in x and in y
    int stillness;       // one step in this many has length zero (0: none)
  };
  const SCase cases[] = {
      {"steps within a pixel", 6, 6, 0},
      {"steps into a neighbour pixel", 20, 20, 0},
      {"level and upright steps", 20, 0, 0},
      {"upright steps", 0, 40, 0},
      {"steps of several pixels", 200, 200, 0},
      {"zero-length steps among short ones", 12, 12, 2},
      {"segments wide enough to be split", 0x300000, 40, 4},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(29);
    std::uniform_int_distribution<int> stepX(-c.reachX, c.reachX);
    std::uniform_int_distribution<int> stepY(-c.reachY, c.reachY);
    std::uniform_int_distribution<int> coin(0, 3);
    std::uniform_int_distribution<int> still(0, c.stillness > 0 ? c.stillness - 1 : 0);
    for (int outline = 0; outline < 300; ++outline) {
      for (const bool viaWithin : {false, true}) {
        Korv::CCellStoreAA store;
        std::int32_t minX = Korv::CCellStoreAA::kEmptyMin;
        std::int32_t minY = Korv::CCellStoreAA::kEmptyMin;
        std::int32_t maxX = Korv::CCellStoreAA::kEmptyMax;
        std::int32_t maxY = Korv::CCellStoreAA::kEmptyMax;
        const auto take = [&](int x, int y) {
          minX = std::min(minX, x >> 4);
          maxX = std::max(maxX, x >> 4);
          minY = std::min(minY, y >> 4);
          maxY = std::max(maxY, y >> 4);
        };
        std::mt19937 shapes(static_cast<unsigned>(outline));
        const int contours = 1 + coin(shapes);
        for (int contour = 0; contour < contours; ++contour) {
          int x = 16 * 1000 + 8 * static_cast<int>(shapes() % 64);
          int y = 16 * 1000 + 8 * static_cast<int>(shapes() % 64);
          store.OnContourStart();
          take(x, y);
          const int sides = 1 + coin(shapes) * 4;
          for (int i = 0; i < sides; ++i) {
            const bool zero = c.stillness > 0 && still(random) == 0;
            const int nx = zero ? x : x + stepX(random);
            const int ny = zero ? y : y + stepY(random);
            store.OnSegmentStart();
            if (viaWithin) {
              store.LineWithin(x, y, nx, ny);
            } else {
              store.Line(x, y, nx, ny);
            }
            take(nx, ny);
            x = nx;
            y = ny;
          }
        }
        SCOPED_TRACE(testing::Message() << "outline " << outline
                                        << (viaWithin ? " through LineWithin" : " through Line"));
        EXPECT_EQ(store.MinX(), minX);
        EXPECT_EQ(store.MaxX(), maxX);
        EXPECT_EQ(store.MinY(), minY);
        EXPECT_EQ(store.MaxY(), maxY);
        if (testing::Test::HasFailure()) return;
      }
    }
  }
}

// Each stored cell keeps the links it was given along the outline: where a
// cell's next or previous cell is set, it lies in the same pixel row, is one
// of the store's cells and links back. Outlines of long and short segments
// either way round, a contour inside one pixel and one whose first and last
// cells meet where it closes cover the ways a cell is linked and stored.
TEST(ScanlineAAStore, StoredCellsLinkBothWays) {
  struct SCase {
    const char* name;
    std::vector<Polygon> polygons;
  };
  const SCase cases[] = {
      {"square", {{{1, 1}, {3, 1}, {3, 3}, {1, 3}}}},
      {"square, other way", {{{1, 1}, {1, 3}, {3, 3}, {3, 1}}}},
      {"ring", {{{2.2, 1.3}, {9.7, 2.1}, {8.4, 9.6}, {1.6, 8.2}}, {{4.1, 4.2}, {3.9, 6.3}, {6.6, 6.8}, {6.2, 3.7}}}},
      {"speck", {{{5.1, 5.05}, {5.4, 5.2}, {5.2, 5.45}}}},
      {"closes mid-row", {{{4.5, 3.5}, {7.25, 3.8}, {6.1, 6.9}, {2.3, 6.4}, {3.1, 3.6}}}},
      {"zigzag", {{{1.1, 1.2}, {2.3, 1.9}, {3.4, 1.1}, {4.6, 2.2}, {5.9, 1.3}, {6.2, 5.8}, {0.7, 5.1}}}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CScanlineRasterizerAA r;
    Add(r, c.polygons);
    ASSERT_TRUE(r.RewindScanlines());
    const auto& store = r.Store();
    std::set<const SCellAA*> cells;
    for (std::uint32_t i = 0; i < store.Count(); ++i) cells.insert(&store.CellAt(i));
    std::size_t links = 0;
    for (const SCellAA* cell : cells) {
      if (cell->next != nullptr) {
        ++links;
        ASSERT_EQ(cells.count(cell->next), 1u);
        EXPECT_EQ(cell->next->y, cell->y);
        EXPECT_EQ(cell->next->prev, cell);
      }
      if (cell->prev != nullptr) {
        ASSERT_EQ(cells.count(cell->prev), 1u);
        EXPECT_EQ(cell->prev->y, cell->y);
        EXPECT_EQ(cell->prev->next, cell);
      }
    }
    EXPECT_GT(links, 0u);
  }
}

// Cells are stored with clear row masks, the sweep's to write: in a fresh
// store, and in one refilled after a sweep wrote masks into the same blocks,
// for outlines of short and long steps, clipped ones and a rectangle taken
// through the store.
TEST(ScanlineAAStore, CellsAreStoredWithClearRowMasks) {
  struct SCase {
    const char* name;
    std::vector<Polygon> polygons;
    bool clipped;
  };
  const SCase cases[] = {
      {"ring",
       {{{2.2, 1.3}, {9.7, 2.1}, {8.4, 9.6}, {1.6, 8.2}}, {{4.1, 4.2}, {3.9, 6.3}, {6.6, 6.8}, {6.2, 3.7}}},
       false},
      {"speck", {{{5.1, 5.05}, {5.4, 5.2}, {5.2, 5.45}}}, false},
      {"zigzag", {{{1.1, 1.2}, {2.3, 1.9}, {3.4, 1.1}, {4.6, 2.2}, {5.9, 1.3}, {6.2, 5.8}, {0.7, 5.1}}}, false},
      {"long leftward steps", {{{30.5, 2.25}, {1.75, 9.5}, {28.1, 20.3}, {3.3, 29.9}}}, false},
      {"rectangle", {{{1.5, 1.25}, {6.75, 1.25}, {6.75, 4.5}, {1.5, 4.5}}}, false},
      {"cut by the clip box", {{{-3.5, -2.25}, {12.7, 3.1}, {14.2, 18.6}, {2.1, 11.3}}}, true},
  };
  const auto expectClear = [](CScanlineRasterizerAA& r) {
    const Korv::CCellStoreAA& store = r.Store();
    for (std::uint32_t i = 0; i < store.Count(); ++i) {
      ASSERT_EQ(store.CellAt(i).rowMask, 0u) << "cell " << i;
    }
    EXPECT_EQ(store.CurrentCell().rowMask, 0u);
  };
  CScanlineRasterizerAA refilled;
  refilled.SetDirectRectangles(false);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CScanlineRasterizerAA fresh;
    fresh.SetDirectRectangles(false);
    const Korv::SRect box(0, 0, 10, 10);
    for (CScanlineRasterizerAA* r : {&fresh, &refilled}) {
      if (c.clipped) {
        r->SetClipBox(&box);
      } else {
        r->Reset();
      }
      Add(*r, c.polygons);
      expectClear(*r);
      ASSERT_TRUE(r->RewindScanlines());
      expectClear(*r);
    }
    // The sweep writes masks, which the next case's cells must not inherit.
    agg::scanline32_u8 scanline;
    scanline.reset(refilled.MinX(), refilled.MaxX());
    while (refilled.SweepScanline(&scanline)) {
    }
    bool written = false;
    for (std::uint32_t i = 0; i < refilled.Store().Count(); ++i) written |= refilled.Store().CellAt(i).rowMask != 0;
    EXPECT_TRUE(written);
  }
}

// A segment 16384 pixels wide or more is split; its coverage equals that of
// its two halves given as separate segments.
TEST(ScanlineAAStore, WideSegmentEqualsHalves) {
  const double w = 36000;
  const std::vector<Polygon> whole = {{{0.5, 1.25}, {w, 3.75}, {w, 6}, {0.5, 6}}};
  const std::vector<Polygon> halves = {{{0.5, 1.25}, {(0.5 + w) / 2, 2.5}, {w, 3.75}, {w, 6}, {0.5, 6}}};
  for (unsigned rule : {0u, 1u}) {
    CScanlineRasterizerAA a;
    CScanlineRasterizerAA b;
    const Korv::SRect box(0, 0, 40000, 8);
    a.SetClipBox(&box);
    b.SetClipBox(&box);
    agg::path_storage pa = MakePath(whole);
    agg::path_storage pb = MakePath(halves);
    const Runs ra = SweepRuns(a, pa, rule);
    const Runs rb = SweepRuns(b, pb, rule);
    EXPECT_EQ(ra, rb);
    EXPECT_FALSE(ra.empty());
  }
}

// A comb along y = 20.25: count teeth from x = 2, perUnit to a pixel, each
// half as wide as its step and reaching down to bottom, closed along y =
// 22.5 from x = right back to x = 2.
Polygon Comb(int count, int perUnit, double bottom, double right) {
  Polygon comb;
  const double per = perUnit;
  for (int k = 0; k < count; ++k) {
    comb.push_back({2 + k / per, 20.25});
    comb.push_back({2 + k / per + 1 / (2 * per), bottom});
  }
  comb.push_back({right, 22.5});
  comb.push_back({2, 22.5});
  return comb;
}

// A big store's rows are swept with its cells fetched ahead, a small one's
// without: a shape's rows come out the same whether the store holds it alone
// or with a tall shape of many cells in rows below it.
TEST(ScanlineAAStore, RowsSweepAlikeInSmallAndBigStores) {
  // Teeth a third of a pixel wide along one row: many cells to a pixel row.
  const Polygon comb = Comb(60, 3, 21.8, 22);
  const struct {
    const char* name;
    std::vector<Polygon> shape;
  } cases[] = {
      {"tiny glyph-like", {{{3.1, 2.2}, {4.7, 2.05}, {5.3, 4.9}, {4.1, 5.6}, {3.3, 4.4}}, {{3.8, 3.1}, {4.4, 3.3}, {4.2, 4.2}}}},
      {"vertex on a pixel edge (ties)", {{{6, 6}, {8, 6}, {8, 7.5}, {7, 7.5}, {7, 9}, {6, 9}}}},
      {"many cells on a row", {comb}},
      {"crossing the clip box", {{{-3.3, -2.1}, {5.6, 1.7}, {2.2, 6.4}}, {{395.5, 30.2}, {404.1, 31.9}, {398.8, 37.3}}}},
      {"stacked, winding deep",
       {{{10.2, 10.3}, {14.9, 10.6}, {14.1, 13.7}}, {{10.2, 10.3}, {14.9, 10.6}, {14.1, 13.7}},
        {{10.6, 10.1}, {13.9, 12.6}, {10.5, 13.2}}}},
  };
  const std::vector<Polygon> tall = {{{200.25, 100.5}, {203.75, 100.5}, {203.75, 1700.5}, {200.25, 1700.5}}};
  const Korv::SRect box(0, 0, 400, 1800);
  for (const auto& c : cases) {
    for (unsigned rule : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.name) + (rule == 0 ? ", non-zero" : ", even-odd"));
      CScanlineRasterizerAA small;
      CScanlineRasterizerAA big;
      small.SetClipBox(&box);
      big.SetClipBox(&box);
      std::vector<Polygon> both = c.shape;
      both.insert(both.end(), tall.begin(), tall.end());
      agg::path_storage alone = MakePath(c.shape);
      agg::path_storage with = MakePath(both);
      const Runs a = SweepRuns(small, alone, rule);
      Runs b = SweepRuns(big, with, rule);
      ASSERT_LE(small.Store().Count(), 1024u);
      ASSERT_GT(big.Store().Count(), 1024u);
      b.erase(b.lower_bound(100), b.end());
      EXPECT_FALSE(a.empty());
      EXPECT_EQ(a, b);
    }
  }
}

// A row of at most 127 cells is swept without asking how many cells a pixel
// may take, a longer one asking at every pixel: a shape's rows come out the
// same alone and beside a fence of bars that adds 140 cells to each of them.
TEST(ScanlineAAStore, RowsSweepAlikeWithFewAndManyCells) {
  Polygon zigzag;  // pieces within pixels, each between two sloped ones
  for (int k = 0; k < 12; ++k) zigzag.push_back({2.1 + k * 0.37, k % 2 == 0 ? 30.2 : 30.9});
  zigzag.push_back({6.9, 33.4});
  zigzag.push_back({2.3, 32.6});
  Polygon turned;  // the zigzag reversed, to the right of it
  for (auto at = zigzag.rbegin(); at != zigzag.rend(); ++at) turned.push_back({at->x + 8, at->y});
  Polygon stacked = {{10.2, 10.3}, {14.9, 10.6}, {14.1, 13.7}};
  const struct {
    const char* name;
    std::vector<Polygon> shape;
  } cases[] = {
      {"tiny glyph-like", {{{3.1, 2.2}, {4.7, 2.05}, {5.3, 4.9}, {4.1, 5.6}, {3.3, 4.4}}, {{3.8, 3.1}, {4.4, 3.3}, {4.2, 4.2}}}},
      {"both orientations in one pixel",
       {{{20.1, 20.2}, {20.8, 20.4}, {20.3, 20.9}}, {{20.2, 20.1}, {20.4, 20.85}, {20.9, 20.3}}}},
      {"vertex on a pixel edge (ties)", {{{6, 6}, {8, 6}, {8, 7.5}, {7, 7.5}, {7, 9}, {6, 9}}}},
      {"zigzag, both ways", {zigzag, turned}},
      {"horizontal edges", {{{40.3, 4.5}, {44.6, 4.5}, {44.6, 5.0}, {46.2, 5.0}, {45.1, 7.25}, {40.3, 7.25}}}},
      {"stacked, winding deep", std::vector<Polygon>(71, stacked)},
  };
  std::vector<Polygon> fence;
  for (int k = 0; k < 70; ++k) {
    const double x = 120.25 + 2 * k;
    fence.push_back({{x, 0.5}, {x + 0.5, 0.5}, {x + 0.5, 39.5}, {x, 39.5}});
  }
  for (const auto& c : cases) {
    for (unsigned rule : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.name) + (rule == 0 ? ", non-zero" : ", even-odd"));
      std::vector<Polygon> both = c.shape;
      both.insert(both.end(), fence.begin(), fence.end());
      const Runs a = FillRuns(c.shape, rule, 300, 40);
      Runs b = FillRuns(both, rule, 300, 40);
      for (auto& [y, runs] : b) {
        runs.erase(std::remove_if(runs.begin(), runs.end(), [](const SRun& r) { return r.x >= 100; }), runs.end());
      }
      std::erase_if(b, [](const auto& row) { return row.second.empty(); });
      EXPECT_FALSE(a.empty());
      EXPECT_EQ(a, b);
    }
  }
}

// The covers of shape swept alone (the 8-bit sweep) and beside a pile of 70
// slivers in pixel column 0 (140 cells a row: the 16-bit sweep for the rest
// of every row), which must be the same outside the pile's columns.
void ExpectNarrowSweepMatchesWide(const std::vector<Polygon>& shape, unsigned rule) {
  std::vector<Polygon> piled;
  for (int k = 0; k < 70; ++k) piled.push_back({{0.2, 0.3}, {0.8, 0.3}, {0.8, 39.7}, {0.2, 39.7}});
  piled.insert(piled.end(), shape.begin(), shape.end());
  const Runs narrow = FillRuns(shape, rule, 48, 40);
  Runs wide = FillRuns(piled, rule, 48, 40);
  for (auto& [y, runs] : wide) std::erase_if(runs, [](const SRun& r) { return r.x < 2; });
  std::erase_if(wide, [](const auto& row) { return row.second.empty(); });
  EXPECT_FALSE(narrow.empty());
  EXPECT_EQ(narrow, wide);
}

// A row whose first pixel holds more than 127 cells is swept with 16-bit
// counters from there on; without it, by the 8-bit accumulator and its
// shortcuts (a pixel of one sloped cell, rows cut short by a flat neighbour
// in the next pixel). Both must give the same covers.
TEST(ScanlineAAStore, NarrowSweepMatchesWideOnPixelAlignedSteps) {
  std::vector<std::pair<const char*, std::vector<Polygon>>> cases = {
      // A sloped edge ending on a pixel's right side, then flat to the
      // right: the sloped cell is alone in its pixel, its row cut short.
      {"rising into a flat edge", {{{3.3, 2.9}, {4.0, 2.5}, {6.5, 2.5}, {7.2, 4.6}, {3.1, 4.8}}}},
      {"falling into a flat edge", {{{3.3, 2.2}, {4.0, 2.75}, {6.5, 2.75}, {6.9, 1.3}}}},
      {"flat edge leaving to the left", {{{8.0, 6.5}, {5.0, 6.5}, {4.4, 8.9}, {8.7, 7.1}}}},
      {"steps of both directions",
       {{{3.0, 10.25}, {5.0, 10.25}, {5.6, 11.5}, {7.0, 11.5}, {7.5, 13.1}, {4.0, 13.1}, {3.4, 12.2}},
        {{12.0, 10.4}, {10.0, 10.4}, {9.3, 12.6}, {12.0, 12.6}, {12.6, 11.3}}}},
  };
  // Staircases with vertices on pixel columns, and sloped edges between.
  std::mt19937 random(4801);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int n = 0; n < 40; ++n) {
    Polygon stairs;
    double x = 3 + std::floor(unit(random) * 4);
    double y = 1 + unit(random) * 30;
    for (int v = 0; v < 6; ++v) {
      stairs.push_back({x, y});
      x = std::min(30.0, std::max(2.0, x + std::floor(unit(random) * 7) - 3));
      stairs.push_back({x, y});
      x += unit(random) * 0.9;
      y = std::min(38.5, std::max(1.0, y + unit(random) * 3 - 1.5));
    }
    cases.push_back({"random stairs", {stairs}});
  }
  for (const auto& [name, shape] : cases) {
    for (unsigned rule : {0u, 1u}) {
      SCOPED_TRACE(std::string(name) + (rule == 0 ? ", non-zero" : ", even-odd"));
      ExpectNarrowSweepMatchesWide(shape, rule);
    }
  }
}

// A pixel of several cells is counted from its pieces' first columns, sorted
// per sub-row by a network sized to their number (two, three, four, up to
// eight). Two to six edges through one pixel, crossing inside it so that
// their order changes from sub-row to sub-row, each of either direction,
// must cover as the 16-bit sweep does. Each edge is the left side of a band
// reaching far to the right, whose other sides stay out of the pixel.
TEST(ScanlineAAStore, NarrowSweepMatchesWideOnPixelsOfSeveralPieces) {
  // Slope (x per y) and offset at the pixel's centre of each edge.
  const std::pair<double, double> edges[] = {{0.3, -0.1}, {-0.35, 0.05}, {0.1, 0.12},
                                             {-0.15, -0.08}, {0.25, 0.02}, {-0.3, -0.12}};
  const auto band = [](double slope, double offset, bool turned) {
    const auto x = [&](double y) { return 10.5 + offset + slope * (y - 10.5); };
    Polygon polygon = {{x(8.0), 8.0}, {x(13.0), 13.0}, {30.0, 13.0}, {30.0, 8.0}};
    if (turned) std::reverse(polygon.begin(), polygon.end());
    return polygon;
  };
  for (int count = 2; count <= 6; ++count) {
    for (int rotation = 0; rotation < 3; ++rotation) {
      for (unsigned turns = 0; turns < (1u << count); ++turns) {
        std::vector<Polygon> shape;
        for (int j = 0; j < count; ++j) {
          const auto& [slope, offset] = edges[(j + rotation) % 6];
          shape.push_back(band(slope, offset, (turns >> j & 1u) != 0));
        }
        for (unsigned rule : {0u, 1u}) {
          SCOPED_TRACE(std::to_string(count) + " edges, rotation " + std::to_string(rotation) + ", turns " +
                       std::to_string(turns) + (rule == 0 ? ", non-zero" : ", even-odd"));
          ExpectNarrowSweepMatchesWide(shape, rule);
        }
      }
    }
  }
}

// Most pieces have a sloped neighbour on both sides, and the 8-bit sweep takes
// them on a way of their own: outlines turning inside pixels (neighbours of
// the other direction), running on across pixel rows (missing neighbours) and
// bending within a run (neighbours of the same direction), in both windings
// and under both rules, must cover as the 16-bit sweep does, bit for bit.
TEST(ScanlineAAStore, NarrowSweepMatchesWideOnTurningOutlines) {
  const auto reversed = [](Polygon polygon) {
    std::reverse(polygon.begin(), polygon.end());
    return polygon;
  };
  std::vector<std::pair<const char*, Polygon>> outlines = {
      {"peak inside a pixel", {{4.2, 5.7}, {4.5, 5.1}, {4.8, 5.7}}},
      {"valley inside a pixel", {{6.1, 2.2}, {6.45, 2.85}, {6.9, 2.3}, {7.6, 3.9}, {5.4, 3.8}}},
      {"turning back leftward", {{9.2, 8.1}, {9.8, 8.4}, {9.3, 8.75}, {11.9, 9.6}, {11.6, 7.2}}},
      {"bending on across rows", {{14.3, 1.2}, {14.6, 2.4}, {14.7, 3.1}, {15.1, 4.9}, {15.15, 6.6}, {13.2, 6.4}}},
      {"many vertices in one pixel", {{20.1, 20.1}, {20.5, 20.15}, {20.9, 20.3}, {20.85, 20.7}, {20.4, 20.9}, {20.2, 20.6}}},
  };
  // Glyph-sized rings of many short edges, a few pixels across.
  std::mt19937 random(2323);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int n = 0; n < 30; ++n) {
    Polygon ring;
    const double cx = 7 + unit(random) * 30;
    const double cy = 5 + unit(random) * 30;
    const double radius = 0.8 + unit(random) * 3.5;
    const int vertices = 8 + static_cast<int>(unit(random) * 40);
    for (int v = 0; v < vertices; ++v) {
      const double a = 6.283185307179586 * v / vertices;
      const double r = radius * (v % 2 == 0 ? 1.0 : 0.7);
      ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    outlines.push_back({"random ring", ring});
  }
  for (const auto& [name, outline] : outlines) {
    for (const bool turned : {false, true}) {
      for (unsigned rule : {0u, 1u}) {
        SCOPED_TRACE(std::string(name) + (turned ? ", reversed" : "") + (rule == 0 ? ", non-zero" : ", even-odd"));
        ExpectNarrowSweepMatchesWide({turned ? reversed(outline) : outline}, rule);
      }
    }
  }
}

// Where a vertical piece ends and a sloped one of the same direction starts
// in one pixel, both hold the vertex's sample row, and the one swept first
// adds it: the two share a key, so their order in the row is part of the
// cover. In pixel (33, 15) the vertical piece adds sub-row 11 from column 11,
// as the exact sampler has it (55 samples); the sloped one, whose walk
// reaches that row at column 6, adds it from column 6 (50). A short row keeps
// the order the pieces were stored in, so the contour's first vertex decides;
// a row of more than 48 cells (here 140 more, from slivers in column 0) is
// quicksorted whole, and where the tie lands then depends on every key of the
// row. Exchanging the two entries turns one cover into the other and leaves
// every other pixel, with 8-bit counters throughout the short row and 16-bit
// ones from the slivers' pixel on in the long row (non-zero).
TEST(ScanlineAAStore, TiedPiecesAtAVertexCoverInTheirSweptOrder) {
  const Polygon quad = {{33.6875, 16.25}, {33.6875, 15.6875}, {31.875, 15.5625}, {31.375, 15.625}};
  constexpr int kX = 33;
  constexpr int kY = 15;
  constexpr int kVerticalFirst = 55;
  constexpr int kSlopedFirst = 50;
  for (unsigned rule : {0u, 1u}) EXPECT_EQ(OracleCoverage(Contours16({quad}), kX, kY, rule), kVerticalFirst);
  // Three cells in a pixel of row 3, stored after the quad's: the store's
  // count turns odd or even, as a walk over it two cells at a time may
  // take the quad's cells the other way into pairs.
  const Polygon speck = {{5.2, 3.1}, {5.8, 3.3}, {5.5, 3.9}};
  const struct {
    const char* name;
    std::size_t start;  // the contour's first vertex
    bool piled;         // with the slivers
    bool specked;       // after the speck
    int cover;
  } cases[] = {
      {"stored vertical first", 0, false, false, kVerticalFirst},
      {"stored sloped first", 1, false, false, kSlopedFirst},
      {"stored vertical first, after the speck", 0, false, true, kVerticalFirst},
      {"stored sloped first, after the speck", 1, false, true, kSlopedFirst},
      {"quicksorted sloped first", 0, true, false, kSlopedFirst},
      {"quicksorted vertical first", 2, true, false, kVerticalFirst},
  };
  for (const auto& c : cases) {
    for (unsigned rule : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.name) + (rule == 0 ? ", non-zero" : ", even-odd"));
      Polygon contour(quad.begin() + static_cast<std::ptrdiff_t>(c.start), quad.end());
      contour.insert(contour.end(), quad.begin(), quad.begin() + static_cast<std::ptrdiff_t>(c.start));
      std::vector<Polygon> shape;
      if (c.piled) shape.assign(70, Polygon{{0.2, 0.3}, {0.8, 0.3}, {0.8, 39.7}, {0.2, 39.7}});
      shape.push_back(contour);
      if (c.specked) {
        CScanlineRasterizerAA alone;
        Add(alone, {speck});
        ASSERT_TRUE(alone.RewindScanlines());
        ASSERT_EQ(alone.Store().Count() % 2, 1u);
        shape.push_back(speck);
      }
      CScanlineRasterizerAA r;
      const Korv::SRect box(0, 0, 48, 40);
      r.SetClipBox(&box);
      Add(r, shape);
      const std::vector<int> swept = Grid(SweptRuns(r, rule), 48, 40);
      EXPECT_EQ(swept[kY * 48 + kX], c.cover);
      // The tied pair: the row's only cells whose ties matter, side by side,
      // the vertical one first exactly where the cover is the sampler's.
      std::uint32_t count = 0;
      auto* entries = const_cast<Korv::CCellStoreAA::IndexEntry*>(r.Store().RowCells(kY, &count));
      ASSERT_EQ(count, c.piled ? 147u : 7u);
      std::vector<std::uint32_t> tied;
      for (std::uint32_t i = 0; i < count; ++i) {
        if (Korv::CCellStoreAA::TiesMatter(*entries[i].cell)) tied.push_back(i);
      }
      ASSERT_EQ(tied.size(), 2u);
      ASSERT_EQ(tied[1], tied[0] + 1);
      const SCellAA& first = *entries[tied[0]].cell;
      EXPECT_EQ(first.x, kX);
      EXPECT_EQ(first.deltaX == 0, c.cover == kVerticalFirst);
      std::swap(entries[tied[0]], entries[tied[1]]);
      std::vector<int> exchanged = Grid(SweptRuns(r, rule), 48, 40);
      EXPECT_EQ(exchanged[kY * 48 + kX], kVerticalFirst + kSlopedFirst - c.cover);
      exchanged[kY * 48 + kX] = c.cover;
      EXPECT_EQ(exchanged, swept);
    }
  }
}

// A tall sliver: each side crosses 6000 pixel rows, one cell a row.
agg::path_storage Sliver(bool closed) {
  agg::path_storage path;
  path.move_to(0.5, 0.5);
  path.line_to(3.5, 0.5);
  path.line_to(3.5, 6000.5);
  if (closed) path.close_polygon();
  return path;
}

// With a small block limit the cells past it are dropped and reported; the
// cells stored stay, and once the store is flushed they sweep.
TEST(ScanlineAAStore, CellLimitReported) {
  const Korv::SRect box(0, 0, 8, 8000);
  CScanlineRasterizerAA r(1);  // one block of 4096 cells
  r.SetClipBox(&box);
  agg::path_storage path = Sliver(true);
  agg::conv_curve<agg::path_storage> curve(path);
  EXPECT_EQ(r.AddPath(&curve), E_OUTOFMEMORY);
  EXPECT_EQ(r.Store().Count(), 4096u);
  // The last cell waits in the current cell: storing it fails too.
  EXPECT_THROW(r.RewindScanlines(), Korv::CException);
  ASSERT_TRUE(r.RewindScanlines());
  agg::scanline32_u8 scanline;
  scanline.reset(r.MinX(), r.MaxX());
  int rows = 0;
  while (r.SweepScanline(&scanline)) ++rows;
  EXPECT_GT(rows, 0);
  // Within the limit nothing is reported.
  CScanlineRasterizerAA roomy(4);
  roomy.SetClipBox(&box);
  agg::path_storage again = Sliver(true);
  agg::conv_curve<agg::path_storage> againCurve(again);
  EXPECT_EQ(roomy.AddPath(&againCurve), S_OK);
  EXPECT_TRUE(roomy.RewindScanlines());
  EXPECT_GT(roomy.Store().Count(), 8192u);
}

// The closing segment that RewindScanlines adds can pass the limit too.
TEST(ScanlineAAStore, CellLimitInAutomaticClose) {
  const Korv::SRect box(0, 0, 8, 8000);
  CScanlineRasterizerAA r(2);
  r.SetClipBox(&box);
  agg::path_storage path = Sliver(false);
  agg::conv_curve<agg::path_storage> curve(path);
  ASSERT_EQ(r.AddPath(&curve), S_OK);
  EXPECT_LT(r.Store().Count(), 8192u);
  EXPECT_THROW(r.RewindScanlines(), Korv::CException);
}

// A second sweep of the same cells gives the same runs.
// Rows long enough to be sorted by radix, with many equal keys: every row
// holds exactly its stored cells, in order of key, and the sweep of a copy of
// the same cells in another store gives the same runs.
// The sweep loads a sloped piece's first column in each sub-row from its
// entry and deltas: for every piece a pixel can hold, each sub-row's byte
// plus the entry column is the column its left end's walk reaches there
// (kNever plus the left end's column where it reaches none), and only the
// reached rows' bytes read 63 or less as signed bytes.
// Calls check(ex, ey, dx, dy) for every sloped piece a pixel can hold: entry
// (ex, ey) and end (ex + dx, ey + dy) within 0 .. 16, dy not 0, until a
// check fails; answers how many it checked.
template <class F>
int ForEverySlopedPiece(const F& check) {
  int pieces = 0;
  for (int ex = 0; ex <= 16; ++ex) {
    for (int ey = 0; ey <= 16; ++ey) {
      for (int dx = -ex; ex + dx <= 16; ++dx) {
        for (int dy = -ey; ey + dy <= 16; ++dy) {
          if (dy == 0) continue;
          ++pieces;
          check(ex, ey, dx, dy);
          if (::testing::Test::HasFatalFailure()) return pieces;
        }
      }
    }
  }
  return pieces;
}

TEST(ScanlineAAStore, EntryColumnsFollowTheLeftEndsWalk) {
  const auto& table = Korv::kPieceEntryColumns;
  const int pieces = ForEverySlopedPiece([&](int ex, int ey, int dx, int dy) {
    const int xl = dx < 0 ? ex + dx : ex;
    const int yl = dx < 0 ? ey + dy : ey;
    const int yr = dx < 0 ? ey : ey + dy;
    const int adx = dx < 0 ? -dx : dx;
    const int ady = dy < 0 ? -dy : dy;
    for (int r = 0; r < 16; ++r) {
      const bool reached = (r >= yl && r <= yr) || (r <= yl && r >= yr);
      const int expected =
          reached ? xl + Korv::kPieceColumns.offsets[adx][ady][r > yl ? r - yl : yl - r] : table.kNever + xl;
      const std::uint8_t byte = table.Rows(dx, dy, ey)[r];
      ASSERT_EQ(static_cast<std::uint8_t>(ex + byte), expected)
          << "entry (" << ex << ", " << ey << ") deltas (" << dx << ", " << dy << ") row " << r;
      ASSERT_EQ(static_cast<std::int8_t>(byte) <= 63, reached)
          << "entry (" << ex << ", " << ey << ") deltas (" << dx << ", " << dy << ") row " << r;
    }
  });
  EXPECT_GT(pieces, 0);
}

// The sweep loads the same columns biased, to read a piece's rows off the
// bytes' sign bits: for every piece a pixel can hold, each sub-row's biased
// byte has its sign bit set exactly in the rows the piece reaches, and plus
// the unbiased entry column it gives the byte of the table above plus the
// entry column.
TEST(ScanlineAAStore, SignedEntryColumnsMarkTheReachedRows) {
  const auto& plain = Korv::kPieceEntryColumns;
  const auto& signedColumns = Korv::kSignedEntryColumns;
  const int pieces = ForEverySlopedPiece([&](int ex, int ey, int dx, int dy) {
    for (int r = 0; r < 16; ++r) {
      const bool reached = (r >= ey && r <= ey + dy) || (r <= ey && r >= ey + dy);
      const std::uint8_t byte = signedColumns.Rows(dx, dy, ey)[r];
      ASSERT_EQ((byte & 0x80) != 0, reached)
          << "entry (" << ex << ", " << ey << ") deltas (" << dx << ", " << dy << ") row " << r;
      ASSERT_EQ(static_cast<std::uint8_t>(byte + Korv::kByteFills.unbiasedColumns[ex][r]),
                static_cast<std::uint8_t>(ex + plain.Rows(dx, dy, ey)[r]))
          << "entry (" << ex << ", " << ey << ") deltas (" << dx << ", " << dy << ") row " << r;
    }
  });
  EXPECT_GT(pieces, 0);
}

TEST(ScanlineAAStore, LongRowsSortedByKey) {
  std::mt19937 random(4747);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Polygon> polygons(400);
  for (Polygon& polygon : polygons) {
    const double ox = unit(random) * 180;
    const double oy = unit(random) * 20;
    for (int v = 0; v < 12; ++v) {
      // Whole and half pixels make many pieces of equal keys.
      polygon.push_back({ox + std::round(unit(random) * 40) / 2, oy + unit(random) * 20});
    }
  }
  CScanlineRasterizerAA r;
  Add(r, polygons);
  ASSERT_TRUE(r.RewindScanlines());
  std::multiset<const SCellAA*> stored;
  for (std::uint32_t i = 0; i < r.Store().Count(); ++i) stored.insert(&r.Store().CellAt(i));
  std::multiset<const SCellAA*> indexed;
  std::size_t longest = 0;
  for (int y = r.Store().MinY(); y <= r.Store().MaxY(); ++y) {
    const auto row = Row(r, y);
    longest = std::max(longest, row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
      EXPECT_EQ(row[i]->y, y);
      indexed.insert(row[i]);
      if (i > 0) { EXPECT_LE(SCellAA::SortKey(*row[i - 1]), SCellAA::SortKey(*row[i])) << "row " << y << " at " << i; }
    }
  }
  EXPECT_GT(longest, 200u);
  EXPECT_EQ(indexed, stored);
}

// Stores whose rows are all short index every cell once, in its own row and
// by key, as the long rows above are: small shapes, and shapes far apart
// with empty rows between them (and rows of a single cell).
TEST(ScanlineAAStore, ShortRowsIndexEveryCellOnce) {
  struct SCase {
    const char* name;
    std::vector<Polygon> polygons;
  };
  std::mt19937 random(4753);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Polygon> small(30);
  for (Polygon& polygon : small) {
    const double ox = unit(random) * 200;
    const double oy = unit(random) * 200;
    for (int v = 0; v < 9; ++v) polygon.push_back({ox + unit(random) * 8, oy + std::round(unit(random) * 16) / 2});
  }
  const SCase cases[] = {
      {"small shapes", small},
      {"far apart", {{{2.3, 1.2}, {5.9, 1.7}, {4.1, 4.6}}, {{3.2, 90.5}, {7.7, 92.1}, {6.6, 97.9}}}},
      {"thin vertical", {{{10.25, 0.5}, {10.75, 0.5}, {10.75, 40.5}, {10.25, 40.5}}}},
      {"one pixel", {{{3.2, 3.1}, {3.8, 3.3}, {3.5, 3.9}}}},
  };
  for (const SCase& c : cases) {
    CScanlineRasterizerAA r;
    r.SetDirectRectangles(false);
    Add(r, c.polygons);
    ASSERT_TRUE(r.RewindScanlines()) << c.name;
    std::multiset<const SCellAA*> stored;
    for (std::uint32_t i = 0; i < r.Store().Count(); ++i) stored.insert(&r.Store().CellAt(i));
    std::multiset<const SCellAA*> indexed;
    std::size_t longest = 0;
    std::size_t empty = 0;
    for (int y = r.Store().MinY() - 1; y <= r.Store().MaxY() + 1; ++y) {
      const auto row = Row(r, y);
      longest = std::max(longest, row.size());
      empty += row.empty() ? 1 : 0;
      for (std::size_t i = 0; i < row.size(); ++i) {
        EXPECT_EQ(row[i]->y, y) << c.name;
        indexed.insert(row[i]);
        if (i > 0) {
          EXPECT_LE(SCellAA::SortKey(*row[i - 1]), SCellAA::SortKey(*row[i])) << c.name << " row " << y << " at " << i;
        }
      }
    }
    EXPECT_LE(longest, 48u) << c.name;
    EXPECT_GE(empty, 2u) << c.name;  // the rows just outside the bounds, at least
    EXPECT_EQ(indexed, stored) << c.name;
  }
}

// A store of few cells and rows lays its rows out a whole store apart and
// need not count them first: every row holds the cells, in the order, of the
// general layout, and sweeps to the same spans. Rows longer than 48 cells
// go back to the general path, which asks their cells about ties.
TEST(ScanlineAAStore, StridedRowsLeaveTheGeneralIndex) {
  std::mt19937 random(4761);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Polygon ring;  // a glyph-sized ring, rows of 10 to 20 cells
  Polygon hole;
  for (int k = 0; k < 24; ++k) {
    const double a = k * 3.14159265358979 / 12;
    ring.push_back({20.3 + 6.1 * std::cos(a), 20.7 + 5.3 * std::sin(a)});
    hole.push_back({20.3 + 3.2 * std::cos(-a), 20.7 + 2.9 * std::sin(-a)});
  }
  Polygon snapped;  // whole and half pixels: many ties, vertical cells
  for (int v = 0; v < 14; ++v) {
    snapped.push_back({std::round(unit(random) * 24) / 2, std::round(unit(random) * 20) / 2});
  }
  const Polygon comb = Comb(30, 3, 21.8, 12.5);  // teeth a third of a pixel wide: rows of far more than 48 cells
  std::vector<Polygon> scattered(3);  // random shapes, rows of every length up to 48
  for (Polygon& polygon : scattered) {
    for (int v = 0; v < 9; ++v) polygon.push_back({10 + unit(random) * 9, 10 + unit(random) * 7});
  }
  const struct {
    const char* name;
    std::vector<Polygon> shape;
    bool strided;  // whether the layout is the strided one
  } cases[] = {
      {"one pixel", {{{3.2, 3.1}, {3.8, 3.3}, {3.5, 3.9}}}, true},
      {"tiny glyph-like",
       {{{3.1, 2.2}, {4.7, 2.05}, {5.3, 4.9}, {4.1, 5.6}, {3.3, 4.4}}, {{3.8, 3.1}, {4.4, 3.3}, {4.2, 4.2}}},
       true},
      {"vertex on a pixel edge (ties)", {{{6, 6}, {8, 6}, {8, 7.5}, {7, 7.5}, {7, 9}, {6, 9}}}, true},
      {"ring", {ring, hole}, true},
      {"snapped", {snapped}, true},
      {"scattered", scattered, true},
      {"far apart rows", {{{2.3, 1.2}, {5.9, 1.7}, {4.1, 4.6}}, {{3.2, 60.5}, {7.7, 62.1}, {6.6, 67.9}}}, true},
      {"rows past 48 cells", {comb}, false},
      {"too many cells and rows",
       {{{1.1, 1.3}, {38.2, 2.9}, {30.4, 62.6}, {2.7, 55.1}}, {{5.5, 7.2}, {20.1, 9.9}, {9.3, 40.8}}},
       false},
  };
  std::size_t quicksorted = 0;  // strided rows of more than nine cells
  for (const auto& c : cases) {
    for (unsigned rule : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.name) + (rule == 0 ? ", non-zero" : ", even-odd"));
      CScanlineRasterizerAA strided;
      CScanlineRasterizerAA general;
      general.Store().SetStridedIndex(false);
      for (CScanlineRasterizerAA* r : {&strided, &general}) {
        const Korv::SRect box(0, 0, 64, 80);
        r->SetClipBox(&box);
        r->SetDirectRectangles(false);
        Add(*r, c.shape);
        ASSERT_EQ(r->SetFillingRule(rule), S_OK);
        ASSERT_TRUE(r->RewindScanlines());
      }
      const auto& a = strided.Store();
      const auto& b = general.Store();
      ASSERT_EQ(a.Count(), b.Count());
      ASSERT_LE(a.Count(), Korv::CCellStoreAA::kBlockSize);  // one block: a cell's place is its number
      ASSERT_EQ(a.MinY(), b.MinY());
      ASSERT_EQ(a.MaxY(), b.MaxY());
      std::uint32_t first = 0;
      std::uint32_t second = 0;
      const auto* top = a.RowCells(a.MinY(), &first);
      const auto* next = a.RowCells(a.MinY() + 1, &second);
      if (a.MaxY() > a.MinY()) {
        EXPECT_EQ(next - top == static_cast<std::ptrdiff_t>(a.Count()), c.strided)
            << a.Count() << " cells, " << a.MaxY() - a.MinY() + 1 << " rows";
      }
      for (int y = a.MinY() - 1; y <= a.MaxY() + 1; ++y) {
        std::uint32_t countA = 0;
        std::uint32_t countB = 0;
        const auto* rowA = a.RowCells(y, &countA);
        const auto* rowB = b.RowCells(y, &countB);
        ASSERT_EQ(countA, countB) << "row " << y;
        if (c.strided && countA > Korv::kSortCellsInsertionLimit) ++quicksorted;
        for (std::uint32_t i = 0; i < countA; ++i) {
          ASSERT_EQ(rowA[i].key, rowB[i].key) << "row " << y << " at " << i;
          ASSERT_EQ(rowA[i].cell - &a.CellAt(0), rowB[i].cell - &b.CellAt(0)) << "row " << y << " at " << i;
        }
      }
      agg::path_storage path = MakePath(c.shape);
      CScanlineRasterizerAA sweptStrided;
      CScanlineRasterizerAA sweptGeneral;
      sweptGeneral.Store().SetStridedIndex(false);
      const Runs runs = SweepRuns(sweptStrided, path, rule);
      EXPECT_FALSE(runs.empty());
      EXPECT_EQ(runs, SweepRuns(sweptGeneral, path, rule));
    }
  }
  EXPECT_GT(quicksorted, 10u);
}

// Rows are found from the cells' own y, whatever side of the origin they
// lie on: a shape moved up or down by whole pixels, into negative rows,
// across row 0 or far away, has each stored cell indexed once, in the row
// of its y, by key; and the strided layout holds the general one's entries,
// in its order, in every row.
TEST(ScanlineAAStore, RowsOnEitherSideOfTheOriginIndexEveryCellOnce) {
  std::mt19937 random(4767);
  const auto at = [&random](int span) { return static_cast<double>(random() % static_cast<unsigned>(span * 64)) / 64; };
  Polygon glyph;  // few cells and rows: the strided layout
  for (int v = 0; v < 11; ++v) glyph.push_back({10 + at(6), 20 + at(9)});
  const Polygon comb = Comb(30, 4, 21.75, 12.5);  // rows of far more than 48 cells
  Polygon tall;  // too many cells times rows to stride, every row short
  for (int v = 0; v < 9; ++v) tall.push_back({4 + at(30), 3 + at(60)});
  const struct {
    const char* name;
    Polygon shape;
  } shapes[] = {{"glyph", glyph}, {"comb", comb}, {"tall", tall}};
  for (const auto& shape : shapes) {
    for (int shift : {0, -24, -3, -77, -40000, -1000000, 1000000}) {
      SCOPED_TRACE(std::string(shape.name) + ", moved " + std::to_string(shift));
      Polygon moved = shape.shape;
      for (auto& point : moved) point.y += shift;
      CScanlineRasterizerAA strided;
      CScanlineRasterizerAA general;
      general.Store().SetStridedIndex(false);
      for (CScanlineRasterizerAA* r : {&strided, &general}) {
        r->SetDirectRectangles(false);
        Add(*r, {moved});
        ASSERT_TRUE(r->RewindScanlines());
      }
      const auto& a = strided.Store();
      const auto& b = general.Store();
      ASSERT_EQ(a.Count(), b.Count());
      ASSERT_EQ(a.MinY(), b.MinY());
      ASSERT_EQ(a.MaxY(), b.MaxY());
      EXPECT_LE(b.MinY(), 20 + shift);
      EXPECT_GE(b.MaxY(), 21 + shift);
      std::multiset<std::ptrdiff_t> stored;
      for (std::uint32_t i = 0; i < b.Count(); ++i) stored.insert(static_cast<std::ptrdiff_t>(i));
      std::multiset<std::ptrdiff_t> indexed;
      for (int y = b.MinY() - 1; y <= b.MaxY() + 1; ++y) {
        std::uint32_t countA = 0;
        std::uint32_t countB = 0;
        const auto* rowA = a.RowCells(y, &countA);
        const auto* rowB = b.RowCells(y, &countB);
        ASSERT_EQ(countA, countB) << "row " << y;
        for (std::uint32_t i = 0; i < countB; ++i) {
          ASSERT_EQ(rowB[i].cell->y, y) << "row " << y << " at " << i;
          ASSERT_EQ(rowB[i].key, SCellAA::SortKey(*rowB[i].cell)) << "row " << y << " at " << i;
          if (i > 0) {
            ASSERT_LE(rowB[i - 1].key, rowB[i].key) << "row " << y << " at " << i;
          }
          indexed.insert(rowB[i].cell - &b.CellAt(0));
          ASSERT_EQ(rowA[i].key, rowB[i].key) << "row " << y << " at " << i;
          ASSERT_EQ(rowA[i].cell - &a.CellAt(0), rowB[i].cell - &b.CellAt(0)) << "row " << y << " at " << i;
        }
      }
      EXPECT_EQ(indexed, stored);
    }
  }
}

// One rasterizer refilled with shapes of every kind of index, in an order
// that makes a store of few rows follow one of many, long rows follow short
// and the other way round, indexes each fill as a fresh rasterizer does:
// the same entries in the same order in every row, the same spans. What a
// fill leaves in the row tables must not reach the next one.
TEST(ScanlineAAStore, RefilledStoreIndexesAsAFreshOne) {
  const Polygon comb = Comb(30, 3, 21.8, 12.5);  // rows of far more than 48 cells
  const std::vector<Polygon> comb2 = {comb};
  const std::vector<Polygon> tall = {{{3.3, 0.4}, {4.1, 0.6}, {5.2, 77.3}, {4.6, 77.9}}};      // many rows, few cells
  const std::vector<Polygon> pixel = {{{3.2, 3.1}, {3.8, 3.3}, {3.5, 3.9}}};                    // one row
  const std::vector<Polygon> glyph = {{{3.1, 2.2}, {4.7, 2.05}, {5.3, 4.9}, {4.1, 5.6}, {3.3, 4.4}},
                                      {{3.8, 3.1}, {4.4, 3.3}, {4.2, 4.2}}};                    // odd and even rows
  const std::vector<Polygon> large = {{{1.1, 1.3}, {38.2, 2.9}, {30.4, 62.6}, {2.7, 55.1}}};   // too many to stride
  const std::vector<Polygon> combAndTall = {comb, tall[0]};  // long rows, too many to stride
  const std::vector<const std::vector<Polygon>*> sequence = {
      &combAndTall, &pixel, &tall, &glyph, &large, &tall, &comb2, &tall, &combAndTall, &glyph, &large, &pixel};
  for (unsigned rule : {0u, 1u}) {
    CScanlineRasterizerAA reused;
    const Korv::SRect box(0, 0, 64, 80);
    reused.SetClipBox(&box);
    for (std::size_t step = 0; step < sequence.size(); ++step) {
      SCOPED_TRACE("step " + std::to_string(step) + (rule == 0 ? ", non-zero" : ", even-odd"));
      CScanlineRasterizerAA fresh;
      fresh.SetClipBox(&box);
      reused.Reset();
      for (CScanlineRasterizerAA* r : {&reused, &fresh}) {
        Add(*r, *sequence[step]);
        ASSERT_EQ(r->SetFillingRule(rule), S_OK);
        ASSERT_TRUE(r->RewindScanlines());
      }
      const auto& a = reused.Store();
      const auto& b = fresh.Store();
      ASSERT_EQ(a.Count(), b.Count());
      ASSERT_EQ(a.MinY(), b.MinY());
      ASSERT_EQ(a.MaxY(), b.MaxY());
      for (int y = a.MinY(); y <= a.MaxY(); ++y) {
        std::uint32_t countA = 0;
        std::uint32_t countB = 0;
        const auto* rowA = a.RowCells(y, &countA);
        const auto* rowB = b.RowCells(y, &countB);
        ASSERT_EQ(countA, countB) << "row " << y;
        for (std::uint32_t i = 0; i < countA; ++i) {
          ASSERT_EQ(rowA[i].key, rowB[i].key) << "row " << y << " at " << i;
          ASSERT_EQ(rowA[i].cell - &a.CellAt(0), rowB[i].cell - &b.CellAt(0)) << "row " << y << " at " << i;
        }
      }
      const Runs runs = SweptRuns(fresh, rule);
      EXPECT_FALSE(runs.empty());
      EXPECT_EQ(SweptRuns(reused, rule), runs);
    }
  }
}

// Nine entries or fewer (a row, or a range the quicksort has narrowed down
// to) come out as an insertion sort leaves them: by key, and entries of equal
// keys in the order they came in. Few distinct keys make many ties.
TEST(ScanlineAAStore, ShortRangesKeepTiesInOrder) {
  using Entry = Korv::CCellStoreAA::IndexEntry;
  std::mt19937 random(4749);
  std::vector<SCellAA> cells(9);
  for (int trial = 0; trial < 3000; ++trial) {
    const int count = trial % 10;
    const int keys = 1 + trial % 4;
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) {
      entries.push_back(Entry{static_cast<std::int64_t>(random() % keys) - 1, &cells[static_cast<std::size_t>(i)]});
    }
    std::vector<Entry> expected = entries;
    std::stable_sort(expected.begin(), expected.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    Korv::SortCells(entries.data(), entries.size(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(entries[i].key, expected[i].key) << "trial " << trial << " at " << i;
      EXPECT_EQ(entries[i].cell, expected[i].cell) << "trial " << trial << " at " << i;
    }
  }
}

// The ranking sort of short ranges leaves what insertion leaves, ties in the
// order they came, for keys up to 2^26 - 1 either side of the first one's; a
// key 2^26 or more away is refused and the entries are left as they were.
// Negative and huge bases check that only the offsets count.
TEST(ScanlineAAStore, RankedRangesLeaveTheInsertionOrder) {
  using Entry = Korv::CCellStoreAA::IndexEntry;
  constexpr std::int64_t kReach = std::int64_t{1} << 26;
  struct SCase {
    std::int64_t base;
    std::int64_t lowest;   // least offset from the base a key may take
    std::int64_t highest;  // and the greatest
    int keys;              // distinct offsets drawn from (few make ties)
    bool ranked;
  };
  const SCase cases[] = {
      {0, -1, 2, 3, true},
      {0, 0, 0, 1, true},
      {-5000, -40, 40, 81, true},
      {std::int64_t{1} << 40, -kReach, kReach - 1, 2, true},
      {-(std::int64_t{1} << 40), -kReach, kReach - 1, 4, true},
      {0, -kReach, kReach, 2, false},
      {0, -kReach - 1, kReach - 1, 2, false},
      {0, -(std::int64_t{1} << 40), 0, 2, false},
  };
  std::mt19937 random(4750);
  std::vector<SCellAA> cells(Korv::kRankCellsLimit);
  std::size_t refused = 0;
  for (const SCase& c : cases) {
    for (int trial = 0; trial < 400; ++trial) {
      const auto count = static_cast<std::ptrdiff_t>(trial % (Korv::kRankCellsLimit + 1));
      std::vector<Entry> entries;
      bool far = false;
      for (std::ptrdiff_t i = 0; i < count; ++i) {
        // The first key is the base; the others are among c.keys offsets,
        // the ends of the range always among them.
        const int pick = static_cast<int>(random() % static_cast<unsigned>(c.keys));
        std::int64_t offset = c.keys == 1 ? c.lowest
                              : pick == 0 ? c.lowest
                              : pick == c.keys - 1 ? c.highest
                                                    : c.lowest + pick * ((c.highest - c.lowest) / (c.keys - 1));
        if (i == 0) offset = 0;
        far = far || offset < -kReach || offset >= kReach;
        entries.push_back(Entry{c.base + offset, &cells[static_cast<std::size_t>(i)]});
      }
      std::vector<Entry> expected = entries;
      Korv::InsertCells(expected.data(), expected.data() + expected.size(),
                        [](const Entry& a, const Entry& b) { return a.key < b.key; });
      const std::vector<Entry> given = entries;
      const bool ranked = Korv::RankCells(entries.data(), count);
      ASSERT_EQ(ranked, !far) << "base " << c.base << " trial " << trial;
      if (c.ranked) {
        ASSERT_TRUE(ranked) << "base " << c.base << " trial " << trial;
      }
      const std::vector<Entry>& want = ranked ? expected : given;
      refused += ranked ? 0 : 1;
      for (std::ptrdiff_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        ASSERT_EQ(entries[at].key, want[at].key) << "base " << c.base << " trial " << trial << " at " << i;
        ASSERT_EQ(entries[at].cell, want[at].cell) << "base " << c.base << " trial " << trial << " at " << i;
      }
    }
  }
  EXPECT_GT(refused, 0u);
}

// Every order of two to eight entries comes out of the ranking sort as
// insertion leaves it, for key patterns that tie the first entries with the
// last ones (which the ranking reads twice when fewer than four or eight)
// and put the least and greatest keys at every place. Each range ends the
// buffer, so a read past it is a sanitizer report.
TEST(ScanlineAAStore, RankedRangesLeaveTheInsertionOrderInEveryOrder) {
  using Entry = Korv::CCellStoreAA::IndexEntry;
  struct SCase {
    const char* name;
    std::int64_t (*key)(int value);  // the key of pattern value 0 .. count - 1
  };
  constexpr std::int64_t kNear = (std::int64_t{1} << 26) - 1;
  const SCase cases[] = {
      {"distinct", [](int v) { return std::int64_t{v} * 33; }},
      {"pairs tied", [](int v) { return std::int64_t{v / 2} * 32 - 40; }},
      {"three keys", [](int v) { return std::int64_t{v % 3}; }},
      {"all tied", [](int) { return std::int64_t{7}; }},
      // Keys as far apart as ranked keys may lie, on a far base.
      {"widest", [](int v) { return std::int64_t{v} * (kNear / 7) - (std::int64_t{1} << 40); }},
  };
  const auto less = [](const Entry& a, const Entry& b) { return a.key < b.key; };
  std::vector<SCellAA> cells(Korv::kRankCellsLimit);
  for (const SCase& c : cases) {
    for (int count = 2; count <= Korv::kRankCellsLimit; ++count) {
      std::vector<int> order(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) order[static_cast<std::size_t>(i)] = i;
      do {
        std::vector<Entry> entries;
        for (int i = 0; i < count; ++i) {
          entries.push_back(Entry{c.key(order[static_cast<std::size_t>(i)]), &cells[static_cast<std::size_t>(i)]});
        }
        std::vector<Entry> expected = entries;
        Korv::InsertCells(expected.data(), expected.data() + count, less);
        ASSERT_TRUE(Korv::RankCells(entries.data(), count)) << c.name << " count " << count;
        for (std::size_t i = 0; i < entries.size(); ++i) {
          ASSERT_EQ(entries[i].key, expected[i].key) << c.name << " count " << count << " at " << i;
          ASSERT_EQ(entries[i].cell, expected[i].cell) << c.name << " count " << count << " at " << i;
        }
      } while (std::next_permutation(order.begin(), order.end()));
    }
  }
}

// The ranking of five to eight entries whose keys lie near the first one's
// leaves what insertion leaves, ties in the order they came: in every order
// of key patterns with ties among the first four and the last four (which
// it reads twice below eight), and for keys drawn at the edges of its
// reach, one past them refused with the entries left as they were. The
// short ranges' sort, which tries it first, leaves the same for five to
// nine entries whether it ranks them so or not.
TEST(ScanlineAAStore, NearRankedRangesLeaveTheInsertionOrder) {
  using Entry = Korv::CCellStoreAA::IndexEntry;
  constexpr std::int64_t kReach = Korv::kRankNearReach;
  const auto less = [](const Entry& a, const Entry& b) { return a.key < b.key; };
  std::vector<SCellAA> cells(Korv::kSortCellsInsertionLimit);
  const auto expectSorted = [&](const std::vector<Entry>& given, const std::vector<Entry>& got, const std::string& what) {
    std::vector<Entry> expected = given;
    Korv::InsertCells(expected.data(), expected.data() + expected.size(), less);
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].key, expected[i].key) << what << " at " << i;
      ASSERT_EQ(got[i].cell, expected[i].cell) << what << " at " << i;
    }
  };
  const struct {
    const char* name;
    std::int64_t (*key)(int value);  // the key of pattern value 0 .. count - 1
  } patterns[] = {
      {"distinct", [](int v) { return std::int64_t{v} * 33; }},
      {"pairs tied", [](int v) { return std::int64_t{v / 2} * 32 - 40; }},
      {"three keys", [](int v) { return std::int64_t{v % 3}; }},
      {"all tied", [](int) { return std::int64_t{7}; }},
      // As far apart as any first key leaves within reach, on a far base.
      {"widest", [](int v) { return std::int64_t{v} * ((kReach - 1) / 7) - (std::int64_t{1} << 40); }},
  };
  for (const auto& pattern : patterns) {
    for (std::ptrdiff_t count = Korv::kRankNearLeast; count <= Korv::kRankCellsLimit; ++count) {
      std::vector<int> order(static_cast<std::size_t>(count));
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
      do {
        std::vector<Entry> entries;
        for (std::size_t i = 0; i < order.size(); ++i) entries.push_back(Entry{pattern.key(order[i]), &cells[i]});
        const std::vector<Entry> given = entries;
        ASSERT_TRUE(Korv::RankNearCells(entries.data(), count)) << pattern.name << " count " << count;
        expectSorted(given, entries, std::string(pattern.name) + " count " + std::to_string(count));
      } while (std::next_permutation(order.begin(), order.end()));
    }
  }
  // Offsets from the first key drawn among a few values, the ends of
  // [lowest, highest] always among them.
  const struct {
    std::int64_t base;
    std::int64_t lowest;
    std::int64_t highest;
    bool ranked;
  } edges[] = {
      {0, -kReach, kReach - 1, true},
      {-(std::int64_t{1} << 40), -kReach, 0, true},
      {std::int64_t{1} << 40, 0, kReach - 1, true},
      {0, -kReach - 1, 0, false},
      {0, 0, kReach, false},
      {5, -(std::int64_t{1} << 40), kReach - 1, false},
  };
  std::mt19937 random(4753);
  for (const auto& edge : edges) {
    for (int trial = 0; trial < 300; ++trial) {
      const auto count = static_cast<std::ptrdiff_t>(Korv::kRankNearLeast + trial % 5);  // 5 .. 9
      const std::int64_t offsets[] = {edge.lowest, 0, 1, edge.highest};
      std::vector<Entry> entries;
      for (std::ptrdiff_t i = 0; i < count; ++i) {
        const std::int64_t offset = i == 0 ? 0 : i == 1 ? edge.lowest : i == 2 ? edge.highest : offsets[random() % 4];
        entries.push_back(Entry{edge.base + offset, &cells[static_cast<std::size_t>(i)]});
      }
      std::shuffle(entries.begin() + 1, entries.end(), random);
      const std::string what = "base " + std::to_string(edge.base) + " lowest " + std::to_string(edge.lowest) +
                               " highest " + std::to_string(edge.highest) + " trial " + std::to_string(trial);
      std::vector<Entry> shortSorted = entries;
      Korv::SortShortByKey(shortSorted.data(), shortSorted.data() + count);
      expectSorted(entries, shortSorted, "short sort, " + what);
      if (count > Korv::kRankCellsLimit) continue;
      std::vector<Entry> ranked = entries;
      ASSERT_EQ(Korv::RankNearCells(ranked.data(), count), edge.ranked) << what;
      if (edge.ranked) {
        expectSorted(entries, ranked, what);
      } else {
        for (std::size_t i = 0; i < ranked.size(); ++i) {
          ASSERT_EQ(ranked[i].key, entries[i].key) << what << " at " << i;
          ASSERT_EQ(ranked[i].cell, entries[i].cell) << what << " at " << i;
        }
      }
    }
  }
}

// Rows sorted by key with the short ranges ranked come out as SortCells
// leaves them, ties included, at every length around the insertion and the
// ranking limits and well past them.
TEST(ScanlineAAStore, SortByKeyLeavesTheQuicksortOrder) {
  using Entry = Korv::CCellStoreAA::IndexEntry;
  std::mt19937 random(4751);
  std::vector<SCellAA> cells(80);
  for (int trial = 0; trial < 2000; ++trial) {
    const int count = trial % 80;
    const int keys = 1 + trial % 7 * 3;
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) {
      entries.push_back(Entry{static_cast<std::int64_t>(random() % static_cast<unsigned>(keys)) * 32 - 64,
                              &cells[static_cast<std::size_t>(i)]});
    }
    std::vector<Entry> expected = entries;
    Korv::SortCells(expected.data(), expected.size(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    Korv::SortCellsByKey(entries.data(), entries.size());
    for (int i = 0; i < count; ++i) {
      const auto at = static_cast<std::size_t>(i);
      ASSERT_EQ(entries[at].key, expected[at].key) << "trial " << trial << " at " << i;
      ASSERT_EQ(entries[at].cell, expected[at].cell) << "trial " << trial << " at " << i;
    }
  }
}

// The short ranges' sort by key (pairs by one exchange, longer ones ranked
// or by insertion) and a sort of a short row as a whole leave what insertion
// leaves, ties in the order they came, for every length up to the insertion
// limit: ordered, reversed and tied keys, and keys too far apart to rank.
TEST(ScanlineAAStore, ShortRangesByKeyLeaveTheInsertionOrder) {
  using Entry = Korv::CCellStoreAA::IndexEntry;
  constexpr std::int64_t kFar = std::int64_t{1} << 40;
  struct SCase {
    const char* name;
    std::int64_t (*key)(std::size_t i, std::mt19937& random);
  };
  const SCase cases[] = {
      {"ascending", [](std::size_t i, std::mt19937&) { return static_cast<std::int64_t>(i) * 32; }},
      {"descending", [](std::size_t i, std::mt19937&) { return -static_cast<std::int64_t>(i) * 32 + 7; }},
      {"all tied", [](std::size_t, std::mt19937&) { return std::int64_t{-5}; }},
      {"two keys", [](std::size_t, std::mt19937& random) { return static_cast<std::int64_t>(random() % 2) * 33; }},
      {"three keys", [](std::size_t, std::mt19937& random) { return static_cast<std::int64_t>(random() % 3) - 1; }},
      {"far apart", [](std::size_t, std::mt19937& random) { return static_cast<std::int64_t>(random() % 3) * kFar - kFar; }},
      {"far base", [](std::size_t, std::mt19937& random) { return kFar + static_cast<std::int64_t>(random() % 4); }},
  };
  const auto less = [](const Entry& a, const Entry& b) { return a.key < b.key; };
  std::mt19937 random(4752);
  std::vector<SCellAA> cells(Korv::kSortCellsInsertionLimit);
  for (const SCase& c : cases) {
    for (int trial = 0; trial < 200; ++trial) {
      const auto count = static_cast<std::size_t>(trial) % (Korv::kSortCellsInsertionLimit + 1);
      std::vector<Entry> entries;
      for (std::size_t i = 0; i < count; ++i) entries.push_back(Entry{c.key(i, random), &cells[i]});
      std::vector<Entry> expected = entries;
      Korv::InsertCells(expected.data(), expected.data() + count, less);
      std::vector<Entry> shortSorted = entries;
      Korv::SortShortByKey(shortSorted.data(), shortSorted.data() + count);
      std::vector<Entry> byKey = entries;
      Korv::SortCellsByKey(byKey.data(), count);
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(shortSorted[i].key, expected[i].key) << c.name << " trial " << trial << " at " << i;
        ASSERT_EQ(shortSorted[i].cell, expected[i].cell) << c.name << " trial " << trial << " at " << i;
        ASSERT_EQ(byKey[i].key, expected[i].key) << c.name << " trial " << trial << " at " << i;
        ASSERT_EQ(byKey[i].cell, expected[i].cell) << c.name << " trial " << trial << " at " << i;
      }
    }
  }
}

// The neighbour-exchange network leaves what insertion leaves, every entry and
// its place, for every pattern of keys over as many values as entries (ties
// of every shape among them), on near and far bases and spreads no ranking
// takes; three entries also through the short ranges' sort, which uses it.
TEST(ScanlineAAStore, ExchangedRangesLeaveTheInsertionOrderForEveryKeyPattern) {
  using Entry = Korv::CCellStoreAA::IndexEntry;
  struct SCase {
    const char* name;
    std::int64_t (*key)(int value);  // the key of pattern value 0 .. count - 1
  };
  const SCase cases[] = {
      {"near", [](int v) { return std::int64_t{v} * 32 + 3; }},
      {"negative", [](int v) { return -std::int64_t{v} - 9; }},
      {"far apart", [](int v) { return (std::int64_t{v} - 1) * (std::int64_t{1} << 40); }},
      {"widest", [](int v) { return (std::int64_t{v} - 2) * (std::int64_t{1} << 61); }},
  };
  const auto less = [](const Entry& a, const Entry& b) { return a.key < b.key; };
  std::vector<SCellAA> cells(4);
  const auto check = [&](const char* name, int count, int pattern, void (*sort)(Entry*)) {
    std::vector<Entry> entries;
    for (int i = 0, rest = pattern; i < count; ++i, rest /= count) {
      entries.push_back(Entry{static_cast<std::int64_t>(rest % count), &cells[static_cast<std::size_t>(i)]});
    }
    for (const SCase& c : cases) {
      std::vector<Entry> keyed = entries;
      for (Entry& e : keyed) e.key = c.key(static_cast<int>(e.key));
      std::vector<Entry> expected = keyed;
      Korv::InsertCells(expected.data(), expected.data() + count, less);
      sort(keyed.data());
      for (std::size_t i = 0; i < keyed.size(); ++i) {
        ASSERT_EQ(keyed[i].key, expected[i].key) << name << " " << c.name << " pattern " << pattern << " at " << i;
        ASSERT_EQ(keyed[i].cell, expected[i].cell) << name << " " << c.name << " pattern " << pattern << " at " << i;
      }
    }
  };
  for (int pattern = 0; pattern < 2 * 2; ++pattern) {
    check("exchange 2", 2, pattern, [](Entry* e) { Korv::ExchangeCells<2>(e); });
  }
  for (int pattern = 0; pattern < 3 * 3 * 3; ++pattern) {
    check("exchange 3", 3, pattern, [](Entry* e) { Korv::ExchangeCells<3>(e); });
    check("short sort 3", 3, pattern, [](Entry* e) { Korv::SortShortByKey(e, e + 3); });
  }
  for (int pattern = 0; pattern < 4 * 4 * 4 * 4; ++pattern) {
    check("exchange 4", 4, pattern, [](Entry* e) { Korv::ExchangeCells<4>(e); });
  }
}

// A row in which no cell's tie matters is sorted as the store likes: its
// equal keys, in reverse, must sweep to the same spans. Snapped vertices make
// many vertical cells that start another cell of their key in the pixel,
// the ties the store lets go; the test counts that it met such rows.
TEST(ScanlineAAStore, RowsWhoseTiesDoNotMatterSweepAlikeInAnyOrder) {
  std::mt19937 random(4748);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::size_t reordered = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const double snap = trial % 3 == 0 ? 1 : trial % 3 == 1 ? 2 : 16;
    std::vector<Polygon> polygons(6);
    for (Polygon& polygon : polygons) {
      double x = 0;
      double y = 0;
      for (int v = 0; v < 10; ++v) {
        // Every other edge vertical, some flat.
        if (v == 0 || v % 2 == 0) x = std::round((unit(random) * 44 - 2) * snap) / snap;
        if (v % 3 != 2) y = std::round((unit(random) * 44 - 2) * snap) / snap;
        polygon.push_back({x, y});
      }
    }
    for (unsigned rule : {0u, 1u}) {
      CScanlineRasterizerAA r;
      const Korv::SRect box(0, 0, 40, 40);
      r.SetClipBox(&box);
      Add(r, polygons);
      ASSERT_EQ(r.SetFillingRule(rule), S_OK);
      ASSERT_TRUE(r.RewindScanlines());
      auto& store = r.Store();
      const auto sweep = [&](int y) {
        agg::scanline32_u8 scanline;
        scanline.reset(store.MinX(), store.MaxX());
        scanline.reset_spans();
        store.ClearRowMasks();
        store.SweepRow(y, rule, scanline);
        Runs runs;
        if (scanline.num_spans() != 0) {
          scanline.finalize(y);
          CollectRuns(scanline, runs);
        }
        return runs;
      };
      for (int y = store.MinY(); y <= store.MaxY(); ++y) {
        std::uint32_t count = 0;
        auto* entries = const_cast<Korv::CCellStoreAA::IndexEntry*>(store.RowCells(y, &count));
        bool matters = false;
        bool freeTie = false;
        for (std::uint32_t i = 0; i < count; ++i) {
          const SCellAA& cell = *entries[i].cell;
          matters = matters || Korv::CCellStoreAA::TiesMatter(cell);
          for (const SCellAA* n : {cell.prev, cell.next}) {
            freeTie = freeTie || (n != nullptr && n != &cell && cell.deltaY != 0 && n->deltaY != 0 &&
                                  (n->deltaY > 0) == (cell.deltaY > 0) && SCellAA::SortKey(*n) == SCellAA::SortKey(cell));
          }
        }
        if (matters) continue;
        const Runs before = sweep(y);
        for (std::uint32_t a = 0; a < count;) {
          std::uint32_t b = a;
          while (b + 1 < count && entries[b + 1].key == entries[a].key) ++b;
          std::reverse(entries + a, entries + b + 1);
          a = b + 1;
        }
        EXPECT_EQ(sweep(y), before) << "trial " << trial << " rule " << rule << " row " << y;
        if (freeTie) ++reordered;
      }
    }
  }
  EXPECT_GT(reordered, 20u);
}

// Under the non-zero rule a stack of copies of one contour covers what one
// copy covers. Deep stacks take the winding counters past 127 and 255 cells
// in a pixel and of carried winding: a counter that wrapped to zero, or a
// carry lost where the sweep widens its counters, shows as a different cover.
TEST(ScanlineAAStore, StackedContoursWindDeep) {
  const Polygon quad = {{3.3, 2.6}, {17.8, 4.1}, {15.2, 13.7}, {2.1, 11.9}};
  // Inside one pixel: all its cells in one pixel of one row.
  const Polygon speck = {{5.1, 5.05}, {5.4, 5.2}, {5.2, 5.45}};
  struct Case {
    const char* name;
    Polygon contour;
    int copies;
  };
  const Case cases[] = {
      {"quad 127", quad, 127},   {"quad 128", quad, 128},   {"quad 256", quad, 256},   {"quad 300", quad, 300},
      {"speck 42", speck, 42},   {"speck 43", speck, 43},   {"speck 127", speck, 127}, {"speck 129", speck, 129},
      {"speck 300", speck, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Polygon> stack(static_cast<std::size_t>(c.copies), c.contour);
    const Runs one = FillRuns({c.contour}, 0, 32, 32);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(FillRuns(stack, 0, 32, 32), one);
  }
}

// Under the even-odd rule only the parity of each contour's number of copies
// counts: stacks of copies of a quad and of a contour inside it (wound the
// same way, so windings add up to outer + inner copies inside both) cover
// what one copy of each contour stacked an odd number of times covers. The
// 8-bit counters wrap past 127 and 255: an add that saturates (inside both,
// 100 + 100 would stop at 127), or a test of the whole counter instead of its
// lowest bit, shows as a different cover.
TEST(ScanlineAAStore, StackedContoursAlternateEvenOdd) {
  const Polygon outer = {{3.3, 2.6}, {17.8, 4.1}, {15.2, 13.7}, {2.1, 11.9}};
  const Polygon inner = {{6.2, 5.3}, {12.7, 6.1}, {11.4, 10.2}, {5.9, 9.8}};
  // Inside one pixel: all its cells in one pixel of one row.
  const Polygon speck = {{5.1, 5.05}, {5.4, 5.2}, {5.2, 5.45}};
  struct Case {
    Polygon first;
    int firstCopies;
    Polygon second;
    int secondCopies;
  };
  const Case cases[] = {
      {outer, 2, inner, 0},     {outer, 128, inner, 0},   {outer, 257, inner, 0},   {outer, 100, inner, 100},
      {outer, 100, inner, 101}, {outer, 127, inner, 1},   {outer, 128, inner, 129}, {outer, 200, inner, 56},
      {outer, 255, inner, 2},   {outer, 1, inner, 300},   {speck, 128, speck, 0},   {speck, 255, speck, 0},
      {speck, 256, speck, 0},   {speck, 301, speck, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.firstCopies << " and " << c.secondCopies << " copies");
    std::vector<Polygon> stack(static_cast<std::size_t>(c.firstCopies), c.first);
    stack.insert(stack.end(), static_cast<std::size_t>(c.secondCopies), c.second);
    std::vector<Polygon> odd;
    if (c.firstCopies % 2 == 1) odd.push_back(c.first);
    if (c.secondCopies % 2 == 1) odd.push_back(c.second);
    const Runs expected = odd.empty() ? Runs{} : FillRuns(odd, 1, 32, 32);
    if (!odd.empty()) { ASSERT_FALSE(expected.empty()); }
    EXPECT_EQ(FillRuns(stack, 1, 32, 32), expected);
  }
}

TEST(ScanlineAAStore, TwoSweepsGiveEqualRuns) {
  for (unsigned rule : {0u, 1u}) {
    CScanlineRasterizerAA r;
    const Korv::SRect box(0, 0, 32, 32);
    r.SetClipBox(&box);
    agg::path_storage path = MakePath({{{1.3, 2.1}, {20.7, 5.5}, {9.25, 27.5}, {3, 11}, {25, 14}}});
    const Runs first = SweepRuns(r, path, rule);
    Runs second;
    ASSERT_TRUE(r.RewindScanlines());
    agg::scanline32_u8 scanline;
    scanline.reset(r.MinX(), r.MaxX());
    while (r.SweepScanline(&scanline)) CollectRuns(scanline, second);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(first.empty());
  }
}

// Subpixel conversion: a NaN vertex becomes -2147483647 and infinities clamp;
// none of it is converted out of range (float-cast-overflow would report it).
TEST(ScanlineAAStore, NonFiniteVerticesClamp) {
  CScanlineRasterizerAA r;
  const Korv::SRect box(0, 0, 16, 16);
  r.SetClipBox(&box);
  const double inf = std::numeric_limits<double>::infinity();
  agg::path_storage path;
  path.move_to(std::nan(""), 4);
  path.line_to(inf, 4);
  path.line_to(inf, 12);
  path.line_to(-inf, 12);
  path.close_polygon();
  agg::conv_curve<agg::path_storage> curve(path);
  ASSERT_EQ(r.AddPath(&curve), S_OK);
  ASSERT_TRUE(r.RewindScanlines());
  agg::scanline32_u8 scanline;
  scanline.reset(r.MinX(), r.MaxX());
  Runs runs;
  while (r.SweepScanline(&scanline)) CollectRuns(scanline, runs);
  // The band y 4..12 across the whole box: rows 5 to 11 full.
  ASSERT_TRUE(runs.count(8));
  EXPECT_EQ(runs[8], (std::vector<SRun>{{0, 16, 255}}));
  const Korv::SRect wild(std::nan(""), -inf, inf, 1e300);
  EXPECT_EQ(r.SetClipBox(&wild), S_OK);
  EXPECT_EQ(Korv::ToSubpixel(std::nan("")), -2147483647);
  EXPECT_EQ(Korv::ToSubpixel(inf), 2147483647);
  EXPECT_EQ(Korv::ToSubpixel(-inf), -2147483647);
  EXPECT_EQ(Korv::ToSubpixel(-0.03125), -1);
  EXPECT_EQ(Korv::ToSubpixel(0.03125), 1);
}

TEST(ScanlineAAStore, PairConversionIsTheSingleOnes) {
  // Both coordinates at once convert as each alone: halves either way of
  // zero, signed zeros, values next to the limits and past them, infinities,
  // NaNs of either sign, in every pairing, and random values of every
  // magnitude.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double limit = 2147483647.0 / 16;
  std::vector<double> values = {0.0,
                                -0.0,
                                0.03125,
                                -0.03125,
                                0.03124999,
                                -0.03124999,
                                0.09375,
                                -0.09375,
                                1.5,
                                -2.5,
                                816.96875,
                                -1e-300,
                                limit,
                                -limit,
                                limit - 0.03125,
                                -limit + 0.03125,
                                std::nextafter(limit, 0.0),
                                std::nextafter(-limit, 0.0),
                                std::nextafter(limit, inf),
                                std::nextafter(-limit, -inf),
                                1e300,
                                -1e300,
                                inf,
                                -inf,
                                nan,
                                -nan,
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::max()};
  std::mt19937_64 random(1221);
  std::uniform_real_distribution<double> exponent(-40.0, 40.0);
  std::uniform_int_distribution<int> sign(0, 1);
  for (int i = 0; i < 200; ++i) values.push_back((sign(random) != 0 ? -1.0 : 1.0) * std::exp2(exponent(random)));
  int failures = 0;
  for (double x : values) {
    for (double y : values) {
      std::int32_t sx = 0;
      std::int32_t sy = 0;
      Korv::ToSubpixels(x, y, &sx, &sy);
      if ((sx != Korv::ToSubpixel(x) || sy != Korv::ToSubpixel(y)) && ++failures <= 5) {
        ADD_FAILURE() << "x " << x << " y " << y << ": " << sx << ", " << sy;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// A path of moves, lines and polygon ends added as it is (AddLinePath)
// sweeps as it does through the flattener (AddPath), in every rasterizer kind
// and under both rules, with and without a clip box, and after an earlier path.
template <class TRasterizer>
Runs SweepLinePath(agg::path_storage& path, unsigned rule, bool direct, const Korv::SRect* box,
                   agg::path_storage* earlier) {
  TRasterizer rasterizer;
  if (box != nullptr) {
    EXPECT_EQ(rasterizer.SetClipBox(box), S_OK);
  }
  if (earlier != nullptr) {
    agg::conv_curve<agg::path_storage> curve(*earlier);
    const HRESULT added = direct ? rasterizer.AddLinePath(*earlier) : rasterizer.AddPath(&curve);
    EXPECT_EQ(added, S_OK);
  }
  agg::conv_curve<agg::path_storage> curve(path);
  const HRESULT added = direct ? rasterizer.AddLinePath(path) : rasterizer.AddPath(&curve);
  EXPECT_EQ(added, S_OK);
  return SweptRuns(rasterizer, rule);
}

TEST(ScanlineAAStore, LinePathSweepsAsThroughTheFlattener) {
  struct SCase {
    const char* name;
    bool covers;  // whether the path alone covers any pixel when filled
    void (*build)(agg::path_storage&);
  };
  const SCase cases[] = {
      {"rectangle", true, [](agg::path_storage& p) { p = MakePath({{{2, 3}, {20, 3}, {20, 17}, {2, 17}}}); }},
      {"triangle", true, [](agg::path_storage& p) { p = MakePath({{{1.3, 2.7}, {30.2, 9.9}, {7.5, 25.1}}}); }},
      {"open contours", true,
       [](agg::path_storage& p) {
         p.move_to(3.2, 4.1);
         p.line_to(28.7, 6.3);
         p.line_to(12.4, 27.9);
         p.move_to(40.5, 2.25);
         p.line_to(60.1, 30.6);
         p.line_to(35.3, 20.2);
       }},
      {"crossing, past the box", true,
       [](agg::path_storage& p) {
         p = MakePath({{{-10.5, 5.5}, {70.25, 40.75}, {70.25, 5.5}, {-10.5, 40.75}}, {{30, -8}, {50, 90}, {10, 30}}});
       }},
      {"end without close", true,
       [](agg::path_storage& p) {
         p.move_to(5.5, 5.5);
         p.line_to(25.5, 8.5);
         p.line_to(9.5, 21.5);
         p.end_poly(agg::path_flags_none);
         p.line_to(44.5, 40.5);
       }},
      {"move alone", false, [](agg::path_storage& p) { p.move_to(8, 8); }},
      {"empty", false, [](agg::path_storage&) {}},
  };
  const Korv::SRect box(0, 0, 48, 36);
  for (const SCase& c : cases) {
    for (unsigned rule = 0; rule < 2; ++rule) {
      for (const Korv::SRect* clip : {static_cast<const Korv::SRect*>(nullptr), &box}) {
        for (const bool after : {false, true}) {
          SCOPED_TRACE(testing::Message() << c.name << ", rule " << rule << (clip ? ", clipped" : "")
                                          << (after ? ", after a square" : ""));
          agg::path_storage path;
          c.build(path);
          agg::path_storage square = MakePath({{{30, 20}, {34, 20}, {34, 24}, {30, 24}}});
          agg::path_storage* earlier = after ? &square : nullptr;
          const Runs direct = SweepLinePath<CScanlineRasterizerAA>(path, rule, true, clip, earlier);
          EXPECT_EQ(direct, (SweepLinePath<CScanlineRasterizerAA>(path, rule, false, clip, earlier)));
          EXPECT_EQ(direct.empty(), !c.covers && !after);
          EXPECT_EQ((SweepLinePath<Korv::CScanlineRasterizerAliased>(path, rule, true, clip, earlier)),
                    (SweepLinePath<Korv::CScanlineRasterizerAliased>(path, rule, false, clip, earlier)));
          EXPECT_EQ((SweepLinePath<Korv::CScanlineRasterizerHairline>(path, rule, true, clip, earlier)),
                    (SweepLinePath<Korv::CScanlineRasterizerHairline>(path, rule, false, clip, earlier)));
        }
      }
    }
  }
}

// A rasterizer without a reader of its own takes a line path through a
// flattener over it: its AddPath sees the path's vertices.
TEST(ScanlineAAStore, LinePathReachesAddPathOfOtherRasterizers) {
  class CVertexList final : public Korv::IScanlineRasterizer {
   public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Reset() override { return S_OK; }
    HRESULT AddPath(Korv::CRasterCurveSource* source) override {
      source->rewind(0);
      double x = 0;
      double y = 0;
      for (unsigned command; (command = source->vertex(&x, &y)) != agg::path_cmd_stop;) seen.push_back({command, x});
      return S_FALSE;
    }
    HRESULT SetFillingRule(std::uint32_t) override { return S_OK; }
    HRESULT SetClipBox(const Korv::SRect*) override { return S_OK; }
    bool RewindScanlines() override { return false; }
    std::int32_t MinX() override { return 0; }
    std::int32_t MaxX() override { return 0; }
    bool SweepScanline(agg::scanline32_u8*) override { return false; }
    std::int32_t IsAliased() override { return 0; }
    std::vector<std::pair<unsigned, double>> seen;
  };
  CVertexList list;
  agg::path_storage path = MakePath({{{1, 2}, {5, 2}, {3, 7}}});
  EXPECT_EQ(static_cast<Korv::IScanlineRasterizer&>(list).AddLinePath(path), S_FALSE);
  const std::vector<std::pair<unsigned, double>> expected = {
      {agg::path_cmd_move_to, 1},
      {agg::path_cmd_line_to, 5},
      {agg::path_cmd_line_to, 3},
      {static_cast<unsigned>(agg::path_cmd_end_poly) | static_cast<unsigned>(agg::path_flags_close), 0}};
  EXPECT_EQ(list.seen, expected);
}


// A scanline's spans in order: each one's first pixel and covers.
struct SSpanCovers {
  int x;
  std::vector<unsigned> covers;
  bool operator==(const SSpanCovers& o) const { return x == o.x && covers == o.covers; }
};
std::ostream& operator<<(std::ostream& os, const SSpanCovers& span) {
  os << "[" << span.x << ":";
  for (unsigned c : span.covers) os << " " << c;
  return os << "]";
}

std::vector<SSpanCovers> SpansOf(const agg::scanline32_u8& scanline) {
  std::vector<SSpanCovers> spans;
  auto span = scanline.begin();
  for (unsigned n = scanline.num_spans(); n > 0; --n, ++span) {
    spans.push_back({span->x, std::vector<unsigned>(span->covers, span->covers + span->len)});
  }
  return spans;
}

// Rows of axis-aligned rectangles on the 1/16 grid, whose covers the oracle
// gives exactly: every swept row's spans (first pixel, length, covers) must
// be those of the oracle's covers added to a scanline one pixel at a time,
// a pixel of no cover left out. Band 0 ends runs at pixels of cells but no
// cover (a right edge on a pixel's left side) and joins rectangles meeting
// inside a pixel (a cover of 256, kept as 255); band 1 has gaps of carried
// cover of every length from 1 to 40 and empty gaps between; band 2 a run of
// 600 pixels of cells, with gaps of 2 and 30 pixels in it at shifting places
// (some 650 pixels unbroken), and of 40 pixels in its last third; band 3 a row of more cells than the 8-bit sweep takes, a pile of
// 70 slivers in one pixel inside a run (the 16-bit sweep goes on from the
// pile, whose pixel has no cover under even-odd).
TEST(ScanlineAAStore, SweptSpansAreThoseOfOnePixelAtATime) {
  constexpr int kWidth = 1000;
  constexpr int kHeight = 16;
  std::vector<Polygon> rectangles;
  int made = 0;
  const auto rectangle = [&](int band, double x1, double x2) {
    const double y1 = 4 * band + (1 + made % 13) / 16.0;
    const double y2 = 4 * band + 3 - (made % 7) / 16.0;
    ++made;
    rectangles.push_back({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}});
  };
  for (const auto& [x1, x2] : std::vector<std::pair<double, double>>{
           {1.25, 5}, {6.5, 9}, {10.75, 14}, {15, 18.5}, {20, 22}, {22, 24.5}, {24.5, 26.75}, {27, 27.5}}) {
    rectangle(0, x1, x2);
  }
  for (int gap = 1, x = 1; gap <= 40; x += gap + 3, ++gap) rectangle(1, x + 0.5, x + gap + 1.5);
  for (int i = 0, x = 2; i < 600; ++i) {
    const int wide = i > 400 && i % 97 == 40 ? 41 : i % 53 == 20 ? 31 : i % 37 == 5 ? 3 : 0;
    rectangle(2, x + (1 + i % 5) / 16.0, x + wide + (7 + i % 9) / 16.0);
    x += wide + 1;
  }
  for (int x = 2; x < 80; ++x) {
    const int copies = x == 41 ? 70 : 1;
    for (int k = 0; k < copies; ++k) rectangle(3, x + 0.25, x + 0.75 + (x % 3) / 16.0);
  }
  const std::vector<Contour16> contours = Contours16(rectangles);
  std::vector<std::pair<int, int>> columns;  // each contour's pixel columns
  for (const Contour16& c : contours) {
    std::int64_t lo = c[0].x0;
    std::int64_t hi = c[0].x0;
    for (const SEdge16& e : c) {
      lo = std::min({lo, e.x0, e.x1});
      hi = std::max({hi, e.x0, e.x1});
    }
    columns.push_back({static_cast<int>(lo >> 4) - 1, static_cast<int>(hi >> 4) + 1});
  }
  const auto oracleRow = [&](int y, unsigned rule) {
    std::vector<unsigned> covers(kWidth, 0);
    for (int x = 0; x < kWidth; ++x) {
      std::vector<Contour16> near;
      for (std::size_t k = 0; k < contours.size(); ++k) {
        if (columns[k].first <= x && x <= columns[k].second) near.push_back(contours[k]);
      }
      if (!near.empty()) covers[static_cast<std::size_t>(x)] = static_cast<unsigned>(OracleCoverage(near, x, y, rule));
    }
    return covers;
  };
  std::size_t longest = 0;
  for (unsigned rule : {0u, 1u}) {
    SCOPED_TRACE(rule == 0 ? "non-zero" : "even-odd");
    CScanlineRasterizerAA r;
    const Korv::SRect box(0, 0, kWidth, kHeight);
    r.SetClipBox(&box);
    Add(r, rectangles);
    ASSERT_EQ(r.SetFillingRule(rule), S_OK);
    ASSERT_TRUE(r.RewindScanlines());
    agg::scanline32_u8 scanline;
    scanline.reset(r.MinX(), r.MaxX());
    std::set<int> swept;
    while (r.SweepScanline(&scanline)) {
      const int y = scanline.y();
      swept.insert(y);
      const std::vector<unsigned> covers = oracleRow(y, rule);
      agg::scanline32_u8 reference;
      reference.reset(0, kWidth);
      reference.reset_spans();
      for (int x = 0; x < kWidth; ++x) {
        if (covers[static_cast<std::size_t>(x)] != 0) reference.add_cell(x, covers[static_cast<std::size_t>(x)]);
      }
      const std::vector<SSpanCovers> spans = SpansOf(scanline);
      EXPECT_EQ(spans, SpansOf(reference)) << "row " << y;
      for (const SSpanCovers& span : spans) longest = std::max(longest, span.covers.size());
    }
    for (int y = 0; y < kHeight; ++y) {
      if (swept.count(y) != 0) continue;
      const std::vector<unsigned> covers = oracleRow(y, rule);
      EXPECT_EQ(std::count(covers.begin(), covers.end(), 0u), kWidth) << "row " << y << " left out";
    }
    EXPECT_EQ(swept.size(), 12u);
  }
  EXPECT_GT(longest, 600u);
}

}  // namespace
}  // namespace KorvTest
