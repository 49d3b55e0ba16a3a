// The aliased and hairline rasterizers: known pixel answers, the aliased kind
// against a point-in-polygon test at pixel centres, the hairline clipping and
// the block limit.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CScanlineRasterizer.h"
#include "RasterTestSupport.h"

using namespace Korv;
using namespace KorvTest;

namespace {

// Fits both rasterizer kinds through their common interface. The path goes through conv_curve
// because AddPath is handed that adapter here. A failed AddPath is recorded as a test failure, and
// the sweep still runs afterwards.
Runs SweepAny(IScanlineRasterizer& rasterizer, agg::path_storage& path, unsigned rule) {
  agg::conv_curve<agg::path_storage> curve(path);
  EXPECT_EQ(rasterizer.AddPath(&curve), S_OK);
  return SweptRuns(rasterizer, rule);
}

// Builds a new rasterizer for each call, so no cells carry over from one shape or rule to the
// next. The clip box is set before the path is added and spans 0 to size on both axes.
template <class TRasterizer>
Runs Fill(const std::vector<Polygon>& polygons, unsigned rule, double size = 64) {
  TRasterizer rasterizer;
  const SRect box(0, 0, size, size);
  rasterizer.SetClipBox(&box);
  agg::path_storage path = MakePath(polygons);
  return SweepAny(rasterizer, path, rule);
}

// The covered pixels of runs as (x, y) pairs; every run must be full cover.
std::set<std::pair<int, int>> Pixels(const Runs& runs) {
  // Expands each run into its single pixels, so a run at x = 2 of length 3 gives columns 2, 3 and
  // 4. The set makes the comparison independent of how a row is divided into runs.
  std::set<std::pair<int, int>> pixels;
  for (const auto& [y, row] : runs) {
    for (const SRun& run : row) {
      EXPECT_EQ(run.cover, 255u) << "row " << y;
      for (int i = 0; i < run.length; ++i) pixels.insert({run.x + i, y});
    }
  }
  return pixels;
}

// Both corners are inclusive: Rect(1, 1, 2, 2) holds four pixels, and Rect(1, 1, 3, 1) is one row
// of three.
std::set<std::pair<int, int>> Rect(int x0, int y0, int x1, int y1) {
  std::set<std::pair<int, int>> pixels;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) pixels.insert({x, y});
  return pixels;
}

// Prints the vertices in sixteenths of a pixel, the grid the random test draws from, so a failing
// polygon can be re-entered as whole numbers: 1.5 prints as 24.
std::string Describe(const Polygon& polygon) {
  std::string text;
  for (const SPointD& p : polygon) text += " (" + std::to_string(p.x * 16) + ", " + std::to_string(p.y * 16) + ")";
  return text;
}

Polygon Square(double a, double b) { return {{a, a}, {b, a}, {b, b}, {a, b}}; }

}  // namespace

TEST(ScanlineAliased, KnownAnswers) {
  struct Case {
    const char* name;
    std::vector<Polygon> polygons;
    unsigned rule;
    std::set<std::pair<int, int>> expected;
  };
  // The slanted side runs along x + y = 6 and passes through pixel centres such as (4.5, 1.5) and
  // (3.5, 2.5). Those pixels are expected as covered, whichever way round the contour is given.
  std::set<std::pair<int, int>> triangle = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2}, {2, 2},
                                            {3, 2}, {1, 3}, {2, 3}, {1, 4}};
  // The squares 1 to 4 and 2 to 5 share the pixels 2 to 3 on both axes. Even-odd drops these four,
  // so rows 2 and 3 keep only columns 1 and 4.
  std::set<std::pair<int, int>> evenOdd = Rect(1, 1, 3, 1);
  for (auto p : Rect(4, 2, 4, 3)) evenOdd.insert(p);
  for (auto p : {std::pair{1, 2}, {1, 3}}) evenOdd.insert(p);
  for (auto p : Rect(2, 4, 4, 4)) evenOdd.insert(p);
  // In "half square" the sides lie exactly on pixel centres. The answer is columns 1 and 2 but
  // rows 2 and 3, so the square neither grows nor shrinks: two pixels each way for a side of 2.
  const Case cases[] = {
      {"square", {Square(1, 3)}, 0, Rect(1, 1, 2, 2)},
      {"half square", {Square(1.5, 3.5)}, 0, Rect(1, 2, 2, 3)},
      {"centre columns", {{{1.5, 1.25}, {3.5, 1.25}, {3.5, 1.75}, {1.5, 1.75}}}, 0, Rect(2, 1, 3, 1)},
      {"triangle", {{{1, 1}, {5, 1}, {1, 5}}}, 0, triangle},
      {"triangle reversed", {{{1, 5}, {5, 1}, {1, 1}}}, 0, triangle},
      {"overlap non-zero", {Square(1, 4), Square(2, 5)}, 0, [] {
         auto s = Rect(1, 1, 3, 3);
         for (auto p : Rect(2, 2, 4, 4)) s.insert(p);
         return s;
       }()},
      {"overlap even-odd", {Square(1, 4), Square(2, 5)}, 1, evenOdd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Runs runs = Fill<CScanlineRasterizerAliased>(c.polygons, c.rule);
    EXPECT_EQ(Pixels(runs), c.expected);
  }
}

TEST(ScanlineAliased, InterfaceAndWideSegments) {
  CScanlineRasterizerAliased rasterizer;
  EXPECT_EQ(rasterizer.IsAliased(), 1);
  // The tests use 0 for non-zero and 1 for even-odd; 2 is the first value past them and must be
  // refused.
  EXPECT_EQ(rasterizer.SetFillingRule(2), E_INVALIDARG);
  // A rectangle 20000 pixels wide: its horizontal-ish edges are split in two,
  // nothing is counted twice.
  agg::path_storage path = MakePath({{{0.5, 0.25}, {20000.5, 0.75}, {20000.5, 2.5}, {0.5, 2.5}}});
  const Runs runs = SweepAny(rasterizer, path, 0);
  // Centres on the left and bottom edges are inside, on the right edge outside.
  for (int row : {1, 2}) {
    // Both checks must stop the test on failure, since the lines after them index the row and its
    // first run. Exactly one run also shows that splitting the wide edges leaves no seam within
    // the row.
    ASSERT_EQ(runs.count(row), 1u);
    ASSERT_EQ(runs.at(row).size(), 1u);
    EXPECT_EQ(runs.at(row)[0], (SRun{0, 20000, 255}));
  }
  // The top edge falls from 0.25 to 0.75 and passes the centre line of row 0 halfway along, so
  // that row is only partly covered and just its presence is checked. Row 3 lies below the shape.
  EXPECT_EQ(runs.count(0), 1u);
  EXPECT_EQ(runs.count(3), 0u);
}

// Random polygons with vertices on the subpixel grid, never on a row centre
// line, against crossing counts at pixel centres; centres on an edge, within
// the walk's subpixel rounding, are skipped.
TEST(ScanlineAliased, RandomPolygonsMatchCentreSampling) {
  // The fixed seed makes a failing round come back with the same polygon on the same standard
  // library.
  std::mt19937 random(2201);
  // Coordinates reach 32 pixels while the grid compared below is 40 by 40, so the outer pixels
  // also check that nothing is drawn beyond the polygon.
  std::uniform_int_distribution<int> coordinate(0, 32 * 16);
  for (int round = 0; round < 40; ++round) {
    Polygon polygon;
    const int n = 3 + round % 7;
    for (int i = 0; i < n; ++i) {
      int x = coordinate(random);
      int y = coordinate(random);
      // A remainder of 8 sixteenths is a row centre: 24 is y = 1.5 and moves to 25. With no vertex
      // on a centre line, each edge clearly crosses it or does not.
      if ((y & 15) == 8) ++y;
      polygon.push_back({x / 16.0, y / 16.0});
    }
    for (unsigned rule = 0; rule < 2; ++rule) {
      SCOPED_TRACE(testing::Message() << "round " << round << " rule " << rule);
      const std::vector<int> grid = Grid(Fill<CScanlineRasterizerAliased>({polygon}, rule), 40, 40);
      for (int py = 0; py < 40; ++py) {
        for (int px = 0; px < 40; ++px) {
          const double cx = px + 0.5;
          const double cy = py + 0.5;
          int winding = 0;
          int crossings = 0;
          bool near = false;
          for (int i = 0; i < n; ++i) {
            const SPointD a = polygon[i];
            const SPointD b = polygon[(i + 1) % n];
            // Skips edges with both ends on the same side of the centre line. This includes
            // horizontal ones, so the divisions by b.y - a.y below never divide by zero.
            if ((a.y < cy) == (b.y < cy)) continue;
            const double x = a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y);
            // The walk places a shallow edge on whole subpixel rows, which can
            // move its crossing by the edge's run per subpixel of rise.
            const double slack = (1.0 + std::fabs((b.x - a.x) / (b.y - a.y))) / 16;
            // An edge that moves 4 pixels sideways per row has a slack of (1 + 4) / 16 = 0.3125
            // pixels. One such edge near the centre is enough to leave the pixel out of the
            // comparison.
            if (std::fabs(x - cx) <= slack) near = true;
            // Counts only crossings to the left of the centre, as a ray towards negative x would.
            // Downward edges add 1 and upward ones subtract 1; the non-zero rule ignores the sign
            // of the total.
            if (x < cx) {
              ++crossings;
              winding += b.y > a.y ? 1 : -1;
            }
          }
          if (near) continue;
          const bool inside = rule == 0 ? winding != 0 : (crossings & 1) != 0;
          ASSERT_EQ(grid[static_cast<std::size_t>(py) * 40 + px], inside ? 255 : 0) << px << ", " << py << Describe(polygon);
        }
      }
    }
  }
}

// The two long sides each cross 5000 rows, more than the single permitted block can hold. AddPath
// itself must report this, so the test calls it directly instead of through SweepAny, which
// expects S_OK.
TEST(ScanlineAliased, BlockLimitGivesOutOfMemory) {
  CScanlineRasterizerAliased rasterizer(1);
  agg::path_storage path = MakePath({{{0.5, 0.5}, {1.5, 0.5}, {1.5, 5000.5}, {0.5, 5000.5}}});
  agg::conv_curve<agg::path_storage> curve(path);
  EXPECT_EQ(rasterizer.AddPath(&curve), E_OUTOFMEMORY);
}

namespace {

// The path stays open, so it holds exactly one segment and nothing leads back to its start.
agg::path_storage Segment(double x1, double y1, double x2, double y2) {
  agg::path_storage path;
  path.move_to(x1, y1);
  path.line_to(x2, y2);
  return path;
}

}  // namespace

TEST(ScanlineHairline, PlottedPixels) {
  struct Case {
    const char* name;
    double x1, y1, x2, y2;
    std::set<std::pair<int, int>> expected;
  };
  // In "shallow" y rises by half a pixel per column: at the centres of columns 0 to 4 it is 0.5,
  // 1.0, 1.5, 2.0 and 2.5, giving rows 0, 1, 1, 2 and 2. Both end pixels are plotted, and
  // reversing the segment must not change the set.
  const Case cases[] = {
      {"shallow", 0.5, 0.5, 4.5, 2.5, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {"shallow reversed", 4.5, 2.5, 0.5, 0.5, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {"vertical", 1, 1, 1, 4, {{1, 1}, {1, 2}, {1, 3}, {1, 4}}},
      {"steep", 0.5, 0.5, 2.5, 4.5, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
      {"steep reversed", 2.5, 4.5, 0.5, 0.5, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
      {"zero length", 3.25, 2.75, 3.25, 2.75, {{3, 2}}},
      {"wholly left of the box", -5, 2, -1, 6, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScanlineRasterizerHairline rasterizer;
    const SRect box(0, 0, 16, 16);
    rasterizer.SetClipBox(&box);
    agg::path_storage path = Segment(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(Pixels(SweepAny(rasterizer, path, 0)), c.expected);
  }
}

TEST(ScanlineHairline, ClosedSquareDrawsOnlyItsGivenSegments) {
  CScanlineRasterizerHairline rasterizer;
  EXPECT_EQ(rasterizer.IsAliased(), 1);
  const SRect box(0, 0, 16, 16);
  rasterizer.SetClipBox(&box);
  agg::path_storage path = MakePath({{{1.5, 1.5}, {5.5, 1.5}, {5.5, 5.5}, {1.5, 5.5}}});
  // Only the top, right and bottom sides are expected. The left side exists just as the closing of
  // the contour, so column 1 has no pixels in rows 2 to 4.
  std::set<std::pair<int, int>> expected = Rect(1, 1, 5, 1);
  for (auto p : Rect(5, 1, 5, 5)) expected.insert(p);
  for (auto p : Rect(1, 5, 5, 5)) expected.insert(p);
  EXPECT_EQ(Pixels(SweepAny(rasterizer, path, 1)), expected);
}

TEST(ScanlineHairline, CrossingTheLeftEdgePlotsOnlyInside) {
  CScanlineRasterizerHairline rasterizer;
  const SRect box(0, 0, 16, 16);
  rasterizer.SetClipBox(&box);
  agg::path_storage path = Segment(-8, 0.5, 8, 8.5);
  const auto pixels = Pixels(SweepAny(rasterizer, path, 0));
  // An empty result would pass the loop below without checking anything.
  ASSERT_FALSE(pixels.empty());
  int column0 = 0;
  for (const auto& [x, y] : pixels) {
    EXPECT_GE(x, 0);
    // The inside half runs from (0, 4.5) to (8, 8.5).
    EXPECT_GE(y, 4);
    if (x == 0) ++column0;
  }
  EXPECT_EQ(column0, 1);
  // The segment ends at x = 8, on the border of columns 7 and 8, so either pixel is accepted as
  // its last.
  EXPECT_TRUE(pixels.count({7, 8}) || pixels.count({8, 8}));
}

// The walk truncates towards zero: above row 0 or left of column 0 it can
// reach past the pixels of the segment's ends. Every point must still lie in
// the store's bounds, which size the sweep's row index (a point outside them
// was written past it).
TEST(ScanlineHairline, PointsPastTheEndsStayInTheBounds) {
  struct Case {
    const char* name;
    double x1, y1, x2, y2;
  };
  const Case cases[] = {
      {"shallow, rising above row 0", 0, -0.5, 10, -0.9},
      {"shallow, falling above row 0", 10, -0.9, 0, -0.5},
      {"shallow, rising across row 0", 0.25, 0.5, 20, -1.7},
      {"steep, left of column 0", -0.5, 0, -0.9, 10},
      {"steep, rising left of column 0", -0.9, 10, -0.5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScanlineRasterizerHairline rasterizer;
    agg::path_storage path = Segment(c.x1, c.y1, c.x2, c.y2);
    // The sweep runs before the store is examined, so the cells can be compared both with the
    // bounds and with the pixels that came out.
    const auto pixels = Pixels(SweepAny(rasterizer, path, 0));
    const auto& store = rasterizer.Store();
    ASSERT_GT(store.Count(), 0u);
    for (std::uint32_t i = 0; i < store.Count(); ++i) {
      const SCellHairline& cell = store.CellAt(i);
      EXPECT_GE(cell.x, store.MinX());
      EXPECT_LE(cell.x, store.MaxX());
      EXPECT_GE(cell.y, store.MinY());
      EXPECT_LE(cell.y, store.MaxY());
      // Each stored point must also appear in the sweep's output, so a point lost between store
      // and sweep fails here even if it lies within the bounds.
      EXPECT_EQ(pixels.count({cell.x, cell.y}), 1u) << cell.x << ", " << cell.y;
    }
  }
}

TEST(ScanlineHairline, BlockLimitGivesOutOfMemory) {
  CScanlineRasterizerHairline rasterizer(1);
  // About 5000 pixels in a single row exceed one block, so the limit depends on the number of
  // points and not on the number of rows.
  agg::path_storage path = Segment(0.5, 0.5, 5000.5, 0.5);
  agg::conv_curve<agg::path_storage> curve(path);
  EXPECT_EQ(rasterizer.AddPath(&curve), E_OUTOFMEMORY);
  EXPECT_EQ(rasterizer.SetFillingRule(2), E_INVALIDARG);
}
