// The sweep against an exact 16 x 16 sampler, and against AGG's own
// anti-aliased rasterizer, on seeded random polygons.

#include <agg_rasterizer_scanline_aa.h>
#include <gtest/gtest.h>

#include <random>
#include <utility>

#include "CoverageOracle.h"
#include "RasterTestSupport.h"

namespace KorvTest {
namespace {

constexpr int kGrid = 24;  // pixels per side of the test box

// Random polygons with the awkward cases: vertices on the 1/16 grid and on
// pixel boundaries (horizontal edges on them, shared vertices), and vertices
// outside the box so contours are cut.
std::vector<Polygon> RandomPolygons(std::uint64_t seed, int polygons, int vertices, double lo, double hi) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> coordinate(lo, hi);
  std::uniform_int_distribution<int> kind(0, 5);
  std::vector<Polygon> set;
  SPointD shared{coordinate(random), coordinate(random)};
  for (int p = 0; p < polygons; ++p) {
    Polygon polygon;
    for (int v = 0; v < vertices; ++v) {
      SPointD point{coordinate(random), coordinate(random)};
      switch (kind(random)) {
        case 0:  // on the pixel grid
          point = {std::round(point.x), std::round(point.y)};
          break;
        case 1:  // horizontal edge on a pixel boundary
          if (!polygon.empty()) point = {point.x, std::round(polygon.back().y)};
          if (!polygon.empty()) polygon.back().y = point.y;
          break;
        case 2:  // a vertex shared with other contours
          point = shared;
          break;
        case 3:  // on the 1/16 grid
          point = {std::round(point.x * 16) / 16, std::round(point.y * 16) / 16};
          break;
        default:
          break;
      }
      polygon.push_back(point);
    }
    set.push_back(polygon);
  }
  return set;
}

// Every pixel's gap to the oracle within its tolerance, under both rules. The
// walk floors each piece's entry and exit points to whole subpixels, so a
// single edge can sit up to two sample columns off in every sub-row of a
// pixel: the allowance is 32 per edge meeting the pixel and 16 per vertex in
// it (FlooredWalkShiftsEdge shows the widest single-edge case).
TEST(ScanlineAAOracle, RandomPolygonsWithinEdgeTolerance) {
  int checkedPixels = 0;
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    const std::vector<Polygon> polygons =
        RandomPolygons(seed, 1 + static_cast<int>(seed % 3), 3 + static_cast<int>(seed % 7), -3.0, kGrid + 3.0);
    const std::vector<Contour16> edges = Contours16(polygons);
    for (unsigned rule : {0u, 1u}) {
      const std::vector<int> ours = Grid(FillRuns(polygons, rule, kGrid, kGrid), kGrid, kGrid);
      for (int py = 0; py < kGrid; ++py) {
        for (int px = 0; px < kGrid; ++px) {
          const int expected = OracleCoverage(edges, px, py, rule);
          const int got = ours[static_cast<std::size_t>(py) * kGrid + px];
          if (got == expected) continue;
          ++checkedPixels;
          EXPECT_LE(std::abs(got - expected), Tolerance(edges, px, py, 32))
              << "seed " << seed << " rule " << rule << " pixel (" << px << ", " << py << ")";
        }
      }
    }
  }
  RecordProperty("differing_pixels", checkedPixels);
}

// The edge (83, 63)-(35, 99) in subpixels crosses pixel (4, 4) exactly from
// (64, 77.25) to (80, 65.25). The row walk floors the row's exit x (81.67 to
// 81) and the cell crossing (12.95 to 12), so the piece runs from (64, 76) to
// (80, 64), about two sample columns left of the edge: 28 samples fewer.
TEST(ScanlineAAOracle, FlooredWalkShiftsEdge) {
  const std::vector<Polygon> triangle = {{{35 / 16.0, 99 / 16.0}, {63 / 16.0, 54 / 16.0}, {83 / 16.0, 63 / 16.0}}};
  const std::vector<int> ours = Grid(FillRuns(triangle, 0, 8, 8), 8, 8);
  EXPECT_EQ(OracleCoverage(Contours16(triangle), 4, 4, 0), 128);
  EXPECT_EQ(ours[4 * 8 + 4], 100);
}

// Rectangles on the 1/16 grid have no sampling ambiguity: exact agreement.
TEST(ScanlineAAOracle, GridRectanglesMatchExactly) {
  std::mt19937_64 random(77);
  std::uniform_int_distribution<int> coordinate(-16, kGrid * 16 + 16);
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<Polygon> polygons;
    for (int k = 0; k < 1 + trial % 3; ++k) {
      const double x1 = coordinate(random) / 16.0;
      const double y1 = coordinate(random) / 16.0;
      const double x2 = coordinate(random) / 16.0;
      const double y2 = coordinate(random) / 16.0;
      polygons.push_back({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}});
    }
    const std::vector<Contour16> edges = Contours16(polygons);
    for (unsigned rule : {0u, 1u}) {
      const std::vector<int> ours = Grid(FillRuns(polygons, rule, kGrid, kGrid), kGrid, kGrid);
      for (int py = 0; py < kGrid; ++py) {
        for (int px = 0; px < kGrid; ++px) {
          ASSERT_EQ(ours[static_cast<std::size_t>(py) * kGrid + px], OracleCoverage(edges, px, py, rule))
              << "trial " << trial << " rule " << rule << " pixel (" << px << ", " << py << ")";
        }
      }
    }
  }
}

// Long, nearly flat edges drawn right to left cross up to 400 pixels, a piece
// each, through one rasterizer reused from short edges to long, so the
// leftward walk's buffer of pieces grows while in use. Every pixel stays
// within the edge tolerance of the oracle.
TEST(ScanlineAAOracle, LongLeftwardEdgesWithinEdgeTolerance) {
  constexpr int kWide = 420;
  constexpr int kHigh = 8;
  std::mt19937_64 random(91);
  std::uniform_real_distribution<double> offset(-1.0, 3.0);
  std::uniform_real_distribution<double> height(0.0, kHigh);
  Korv::CScanlineRasterizerAA rasterizer;
  const Korv::SRect box(0, 0, kWide, kHigh);
  for (const int width : {20, 70, 150, 300, 400}) {
    std::vector<Polygon> polygons;
    for (int k = 0; k < 3; ++k) {
      const double left = offset(random);
      const double right = left + width + offset(random);
      // A quadrilateral whose top and bottom edges slope across its width,
      // either way round: the top edge runs leftward, or the bottom one.
      const SPointD a{right, height(random)};
      const SPointD b{left, height(random)};
      const SPointD c{left, height(random)};
      const SPointD d{right, height(random)};
      if (k % 2 == 0) {
        polygons.push_back({a, b, c, d});
      } else {
        polygons.push_back({b, a, d, c});
      }
    }
    const std::vector<Contour16> edges = Contours16(polygons);
    for (unsigned rule : {0u, 1u}) {
      rasterizer.SetClipBox(&box);
      agg::path_storage path = MakePath(polygons);
      const std::vector<int> ours = Grid(SweepRuns(rasterizer, path, rule), kWide, kHigh);
      for (int py = 0; py < kHigh; ++py) {
        for (int px = 0; px < kWide; ++px) {
          const int expected = OracleCoverage(edges, px, py, rule);
          const int got = ours[static_cast<std::size_t>(py) * kWide + px];
          if (got == expected) continue;
          ASSERT_LE(std::abs(got - expected), Tolerance(edges, px, py, 32))
              << "width " << width << " rule " << rule << " pixel (" << px << ", " << py << ")";
        }
      }
    }
  }
}

// Adds count rectangles across the box, between rows drawn from anywhere,
// which carry windings into every column.
void AddWindingRectangles(std::vector<Polygon>& polygons, std::mt19937_64& random,
                          std::uniform_int_distribution<int>& anywhere, int count) {
  for (int k = 0; k < count; ++k) {
    const double y1 = anywhere(random) / 16.0;
    const double y2 = anywhere(random) / 16.0;
    polygons.push_back({{1, y1}, {kGrid - 1.0, y1}, {kGrid - 1.0, y2}, {1, y2}});
  }
}

// Pixel column 5, where the crowded tests put their vertical edges, and its
// neighbours agree exactly with the oracle under both rules.
void ExpectColumnMatchesOracle(const std::vector<Polygon>& polygons, int trial) {
  const std::vector<Contour16> edges = Contours16(polygons);
  for (unsigned rule : {0u, 1u}) {
    const std::vector<int> ours = Grid(FillRuns(polygons, rule, kGrid, kGrid), kGrid, kGrid);
    for (int py = 0; py < kGrid; ++py) {
      for (int px = 4; px <= 6; ++px) {
        ASSERT_EQ(ours[static_cast<std::size_t>(py) * kGrid + px], OracleCoverage(edges, px, py, rule))
            << "trial " << trial << " rule " << rule << " pixel (" << px << ", " << py << ")";
      }
    }
  }
}

// Grid rectangles with their vertical edges crowded into one pixel column,
// one to four of either direction, over carried windings from 0 to 4: the
// pixels there hold one, two or more pieces whose first columns fall in any
// order, starting at any sub-row. Still exact agreement.
TEST(ScanlineAAOracle, GridRectanglesCrowdedInOneColumnMatchExactly) {
  std::mt19937_64 random(2047);
  std::uniform_int_distribution<int> inColumn(5 * 16, 6 * 16);
  std::uniform_int_distribution<int> anywhere(16, (kGrid - 2) * 16);
  std::uniform_int_distribution<int> flip(0, 1);
  for (int trial = 0; trial < 80; ++trial) {
    std::vector<Polygon> polygons;
    for (int k = 0; k < 1 + trial % 4; ++k) {
      // One edge in column 5, the other anywhere; reversed half the time.
      double x1 = inColumn(random) / 16.0;
      double x2 = (trial % 8 < 4 ? anywhere(random) : inColumn(random)) / 16.0;
      const double y1 = anywhere(random) / 16.0;
      const double y2 = anywhere(random) / 16.0;
      if (flip(random) != 0) std::swap(x1, x2);
      polygons.push_back({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}});
    }
    // Wide rectangles under some of them carry windings into the column.
    AddWindingRectangles(polygons, random, anywhere, trial % 5);
    ASSERT_NO_FATAL_FAILURE(ExpectColumnMatchesOracle(polygons, trial));
  }
}

// More grid rectangles with both vertical edges in the same pixel column:
// three to six of them, each edge of either direction, over carried windings
// from 0 to 4, so the column's pixels hold from one to twelve pieces, with
// first columns in any order. Half the trials pile every rectangle across
// the middle rows, where the pixels hold six to twelve. Still exact
// agreement.
TEST(ScanlineAAOracle, GridRectanglesPiledInOneColumnMatchExactly) {
  std::mt19937_64 random(4093);
  std::uniform_int_distribution<int> inColumn(5 * 16, 6 * 16);
  std::uniform_int_distribution<int> anywhere(16, (kGrid - 2) * 16);
  std::uniform_int_distribution<int> upper(16, (kGrid / 2 - 1) * 16);
  std::uniform_int_distribution<int> lower((kGrid / 2 + 1) * 16, (kGrid - 2) * 16);
  for (int trial = 0; trial < 120; ++trial) {
    const bool piled = trial % 2 == 0;
    std::vector<Polygon> polygons;
    for (int k = 0; k < 3 + trial % 4; ++k) {
      const double x1 = inColumn(random) / 16.0;
      const double x2 = inColumn(random) / 16.0;
      const double y1 = (piled ? upper(random) : anywhere(random)) / 16.0;
      const double y2 = (piled ? lower(random) : anywhere(random)) / 16.0;
      polygons.push_back({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}});
    }
    AddWindingRectangles(polygons, random, anywhere, trial % 5);
    ASSERT_NO_FATAL_FAILURE(ExpectColumnMatchesOracle(polygons, trial));
  }
}

constexpr int kAggGrid = 128;

// AGG's area-based coverage of the same polygons.
std::vector<int> AggGrid(const std::vector<Polygon>& polygons, unsigned rule) {
  agg::rasterizer_scanline_aa<> rasterizer;
  rasterizer.clip_box(0, 0, kAggGrid, kAggGrid);
  rasterizer.filling_rule(rule == 0 ? agg::fill_non_zero : agg::fill_even_odd);
  agg::path_storage path = MakePath(polygons);
  agg::conv_curve<agg::path_storage> curve(path);
  rasterizer.add_path(curve);
  Runs runs;
  agg::scanline_u8 scanline;
  if (rasterizer.rewind_scanlines()) {
    scanline.reset(rasterizer.min_x(), rasterizer.max_x());
    while (rasterizer.sweep_scanline(scanline)) CollectRuns(scanline, runs);
  }
  return Grid(runs, kAggGrid, kAggGrid);
}

// A page-like set: self-intersecting random 20-gons in 32 x 32 boxes placed
// anywhere in the grid, some cut by its edges. (Denser sets drift apart:
// where opposite windings meet in a pixel AGG's signed areas cancel, and its
// non-zero total falls a few percent below the exact sampler's, ours not.)
std::vector<Polygon> PageSet(std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Polygon> set;
  for (int p = 0; p < 20; ++p) {
    const double size = 32;
    const double ox = -4 + unit(random) * (kAggGrid - size + 8);
    const double oy = -4 + unit(random) * (kAggGrid - size + 8);
    Polygon polygon;
    for (int v = 0; v < 20; ++v) polygon.push_back({ox + unit(random) * size, oy + unit(random) * size});
    set.push_back(polygon);
  }
  return set;
}

// Against AGG: totals within 1 %, and no pixel 0 in one and 255 in the other
// unless the exact sampler sides with ours (AGG adds signed areas, so
// opposite windings in one pixel can cancel in its result).
TEST(ScanlineAAAgg, PageSetsAgreeWithAgg) {
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    const std::vector<Polygon> polygons = PageSet(seed);
    const std::vector<Contour16> contours = Contours16(polygons);
    for (unsigned rule : {0u, 1u}) {
      const std::vector<int> ours = Grid(FillRuns(polygons, rule, kAggGrid, kAggGrid), kAggGrid, kAggGrid);
      const std::vector<int> agg = AggGrid(polygons, rule);
      double oursTotal = 0;
      double aggTotal = 0;
      for (std::size_t i = 0; i < ours.size(); ++i) {
        oursTotal += ours[i];
        aggTotal += agg[i];
        if ((ours[i] == 0 && agg[i] == 255) || (ours[i] == 255 && agg[i] == 0)) {
          const int px = static_cast<int>(i % kAggGrid);
          const int py = static_cast<int>(i / kAggGrid);
          EXPECT_LE(std::abs(ours[i] - OracleCoverage(contours, px, py, rule)), Tolerance(contours, px, py, 32))
              << "seed " << seed << " rule " << rule << " pixel (" << px << ", " << py << ")";
        }
      }
      ASSERT_GT(aggTotal, 0) << "seed " << seed;
      EXPECT_NEAR(oursTotal / aggTotal, 1.0, 0.01) << "seed " << seed << " rule " << rule;
    }
  }
}

}  // namespace
}  // namespace KorvTest
