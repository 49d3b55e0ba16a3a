// Segments mapped for drawing, as a vertex list and as a vertex store: every
// drawing vertex clamped to the limit, a NaN to minus the limit, values at and
// around the limits, infinities and signed zeros kept bit for bit, with and
// without transforms. Mapped with their curves flattened on the way, as the
// raster flattener hands out the stored segments; arcs flattened on the way as
// the flattener hands out what a raster path stores for them, drawn as a
// raster context draws that store.

#include <gtest/gtest.h>

#include <agg_conv_curve.h>
#include <agg_path_storage.h>
#include <agg_trans_affine.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "AddLineVertices.h"
#include "AppendMappedSegments.h"
#include "CAGGPath.h"
#include "CScanlineRasterizer.h"
#include "ESegmentType.h"
#include "RasterTestSupport.h"

namespace KorvTest {
namespace {

constexpr double kLimit = 1000000.0;

// The clamp every drawing vertex is to go through, spelled out.
double Clamped(double v) {
  if (v > kLimit) return kLimit;
  if (!(v >= -kLimit)) return -kLimit;
  return v;
}

// What a point maps to: through first, then second (either may be null).
void Expected(float px, float py, const agg::trans_affine* first, const agg::trans_affine* second, double* x,
              double* y) {
  *x = px;
  *y = py;
  if (first != nullptr) first->transform(x, y);
  if (second != nullptr) second->transform(x, y);
  *x = Clamped(*x);
  *y = Clamped(*y);
}

bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

TEST(MappedSegments, ClampsEveryVertexBitForBit) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Coordinates for x and y, paired in turn, each the move of a figure with
  // one line to the next pair.
  const float values[] = {0.0f,      -0.0f,     1000000.0f, -1000000.0f, 1000000.125f, -1000000.125f, 999999.9f,
                          -999999.9f, 2e9f,     -2e9f,      inf,         -inf,         nan,           -nan,
                          12.5f,     -0.0f,     100000.5f,  -100000.5f};
  constexpr int kValues = sizeof values / sizeof values[0];
  const agg::trans_affine scale(10.0, 0.0, 0.0, 10.0, 0.0, 0.0);
  const agg::trans_affine shift(1.0, 0.0, 0.0, 1.0, -0.0, 5.0);
  const agg::trans_affine* transforms[][2] = {{nullptr, nullptr}, {&scale, nullptr}, {nullptr, &shift},
                                              {&scale, &shift}};
  int checked = 0;
  for (const auto& pair : transforms) {
    for (int i = 0; i + 3 < kValues; i += 2) {
      const float points[4] = {values[i], values[i + 1], values[i + 2], values[i + 3]};
      const BYTE types[3] = {Korv::SegmentMove, Korv::SegmentLine, Korv::SegmentClose};
      Korv::CRectangleCoverage::SVertex listed[Korv::CRectangleCoverage::kMaxVertices];
      const int n = Korv::MapLineSegments(listed, Korv::CRectangleCoverage::kMaxVertices, points, 4, types, 3,
                                          pair[0], pair[1], kLimit, false);
      ASSERT_EQ(n, 3) << i;
      agg::path_storage stored;
      bool curves = true;
      ASSERT_TRUE(
          Korv::AppendMappedSegments(stored, points, 4, types, 3, pair[0], pair[1], kLimit, false, &curves));
      EXPECT_FALSE(curves);
      ASSERT_EQ(stored.total_vertices(), 3u);
      for (int k = 0; k < 2; ++k) {
        double x = 0;
        double y = 0;
        Expected(points[2 * k], points[2 * k + 1], pair[0], pair[1], &x, &y);
        EXPECT_TRUE(SameBits(listed[k].x, x) && SameBits(listed[k].y, y))
            << "list, values " << i << " vertex " << k << ": " << listed[k].x << "," << listed[k].y;
        double sx = 0;
        double sy = 0;
        stored.vertex(k, &sx, &sy);
        EXPECT_TRUE(SameBits(sx, x) && SameBits(sy, y))
            << "store, values " << i << " vertex " << k << ": " << sx << "," << sy;
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 4 * 2 * ((kValues - 2) / 2));
}

// Every point of awkward coordinates, under matrices with every term in use
// (turns, shears, a huge scale, signed zero shifts) alone and in pairs: the
// moves and lines listed, stored and flattened hold what the scalar steps give,
// bit for bit.
TEST(MappedSegments, MapsThroughFullMatricesBitForBit) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float coordinates[] = {0.0f, -0.0f, 1.0f, -3.5f, 0.1f, 999999.9f, -1000000.125f, 2e9f, inf, -inf, nan, 1e-30f};
  const agg::trans_affine turn(0.6, 0.8, -0.8, 0.6, 13.25, -7.5);
  const agg::trans_affine shear(1.0, 0.0, 0.3333333333333333, 1.0, -0.0, -0.0);
  const agg::trans_affine huge(1e300, -1e-300, 1e-300, 1e300, 0.5, -0.25);
  const agg::trans_affine* transforms[][2] = {{&turn, nullptr}, {nullptr, &shear}, {&turn, &shear},
                                              {&shear, &turn}, {&huge, &turn},    {&turn, &huge}};
  const BYTE types[3] = {Korv::SegmentMove, Korv::SegmentLine, Korv::SegmentClose};
  Korv::CMappedCurves curves;
  std::vector<Korv::CRectangleCoverage::SVertex> flattened;
  int checked = 0;
  for (const auto& pair : transforms) {
    for (const float x : coordinates) {
      for (const float y : coordinates) {
        // The point, and a line to it from its mirror.
        const float points[4] = {y, x, x, y};
        Korv::CRectangleCoverage::SVertex listed[Korv::CRectangleCoverage::kMaxVertices];
        ASSERT_EQ(Korv::MapLineSegments(listed, Korv::CRectangleCoverage::kMaxVertices, points, 4, types, 3,
                                        pair[0], pair[1], kLimit, false),
                  3);
        agg::path_storage stored;
        bool held = true;
        ASSERT_TRUE(Korv::AppendMappedSegments(stored, points, 4, types, 3, pair[0], pair[1], kLimit, false, &held));
        ASSERT_TRUE(Korv::AppendMappedLines(flattened, curves, points, 4, types, 3, pair[0], pair[1], kLimit, false));
        ASSERT_EQ(flattened.size(), 3u);
        for (int k = 0; k < 2; ++k) {
          double ex = 0;
          double ey = 0;
          Expected(points[2 * k], points[2 * k + 1], pair[0], pair[1], &ex, &ey);
          double sx = 0;
          double sy = 0;
          stored.vertex(k, &sx, &sy);
          EXPECT_TRUE(SameBits(listed[k].x, ex) && SameBits(listed[k].y, ey)) << x << "," << y << " vertex " << k;
          EXPECT_TRUE(SameBits(sx, ex) && SameBits(sy, ey)) << x << "," << y << " vertex " << k;
          EXPECT_TRUE(SameBits(flattened[k].x, ex) && SameBits(flattened[k].y, ey))
              << x << "," << y << " vertex " << k;
          ++checked;
        }
      }
    }
  }
  EXPECT_EQ(checked, 6 * 12 * 12 * 2);
}

// One list of segments: its type bytes and values, as a raster path takes them.
struct SSegmentCase {
  const char* name;
  std::vector<BYTE> types;
  std::vector<float> values;
  bool axisLines;
};

// Every vertex of the flattener over path, as the rasterizer reads it.
std::vector<Korv::CRectangleCoverage::SVertex> FlattenerVertices(agg::path_storage& path) {
  agg::conv_curve<agg::path_storage> curve(path);
  curve.rewind(0);
  std::vector<Korv::CRectangleCoverage::SVertex> out;
  for (;;) {
    Korv::CRectangleCoverage::SVertex v{0, 0, 0};
    v.command = curve.vertex(&v.x, &v.y);
    if (agg::is_stop(v.command)) break;
    out.push_back(v);
  }
  return out;
}

TEST(MappedSegments, FlattenedOnTheWayAsTheFlattenerHandsThemOut) {
  using namespace Korv;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const BYTE M = SegmentMove, Z = SegmentClose, L = SegmentLine, H = SegmentLineH, V = SegmentLineV,
             Q = SegmentQBez, C = SegmentCBez;
  const std::vector<SSegmentCase> cases = {
      {"glyph of quadratics",
       {M, Q, Q, L, Q, Z, M, Q, Q, Z},
       {10, 0, 30, 0, 30, 20, 30, 40, 10, 40, 10, 30, -5, 30, -5, 10, 12, 12, 20, 12, 20, 16, 20, 20, 12, 20},
       false},
      {"cubics and lines", {M, C, L, C, Z}, {0, 0, 10, -20, 40, 20, 50, 0, 50, 50, 40, 70, 10, 30, 0, 50}, false},
      {"curve opening a figure after a close",
       {M, L, Z, Q, L, Z, C},
       {1, 1, 9, 1, 5, 9, 3, 3, 2, 2, 7, 7, 0, 0, 4, 4},
       false},
      {"curve with no move at all", {Q, C, Z}, {3, 7, 6, 0, 1, 1, 2, 2, 3, 3}, false},
      {"degenerate curves",
       {M, Q, Q, C, C},
       {5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
       false},
      {"collinear and cusped curves",
       {M, Q, C, C},
       {0, 0, 5, 5, 10, 10, 20, 0, -10, 0, 10, 0, 0, 10, 10, 0, 0, 10, 10, 10},
       false},
      {"tiny and huge curves",
       {M, Q, M, Q, C, M, C},
       {0, 0, 1e-4f, 1e-4f, 2e-4f, 0, -3e6f, 0, 4e7f, 9e7f, 3e6f, 1e5f, 2e9f, -2e9f, 5, 5, 1e6f, 1e6f, 100, 100,
        999999.9f, -999999.9f, 3e5f, 3e5f, -1e5f, 2e5f, 0, 0},
       false},
      {"infinities and NaNs", {M, Q, C, Q}, {0, 0, inf, 1, 2, 2, nan, 3, 4, -inf, 5, 5, 6, 6, 7, nan, -0.0f, 8}, false},
      {"axis lines between curves",
       {M, H, Q, V, C, H, Z},
       {1, 2, 30, 40, 5, 60, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       true},
      {"lines only", {M, L, L, Z, M, L, Z, Z}, {0, 0, 3, 0, 3, 3, 10, 10, 12, 10}, false},
  };
  const agg::trans_affine scale(4.0, 0.0, 0.0, 4.0, 0.0, 0.0);
  const agg::trans_affine turn(0.6, 0.8, -0.8, 0.6, 13.25, -7.5);
  const agg::trans_affine* transforms[][2] = {
      {nullptr, nullptr}, {&scale, nullptr}, {nullptr, &turn}, {&scale, &turn}};
  // One set of approximations and one list serve every case, as in the
  // raster context.
  CMappedCurves curves;
  std::vector<CRectangleCoverage::SVertex> list;
  // The vertices of one way of mapping against the flattener's.
  const auto expectSame = [](const char* name, const char* way,
                             const std::vector<CRectangleCoverage::SVertex>& got,
                             const std::vector<CRectangleCoverage::SVertex>& expected) {
    ASSERT_EQ(got.size(), expected.size()) << name << ", " << way;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].command, expected[i].command) << name << ", " << way << " vertex " << i;
      EXPECT_TRUE(SameBits(got[i].x, expected[i].x) && SameBits(got[i].y, expected[i].y))
          << name << ", " << way << " vertex " << i << ": " << got[i].x << "," << got[i].y << " for "
          << expected[i].x << "," << expected[i].y;
      EXPECT_FALSE(got[i].command == agg::path_cmd_curve3 || got[i].command == agg::path_cmd_curve4)
          << name << ", " << way << " vertex " << i;
    }
  };
  int compared = 0;
  for (const SSegmentCase& c : cases) {
    for (const auto& pair : transforms) {
      agg::path_storage stored;
      bool held = false;
      const auto count = static_cast<std::int32_t>(c.types.size());
      ASSERT_TRUE(AppendMappedSegments(stored, c.values.data(), c.values.size(), c.types.data(), count, pair[0],
                                       pair[1], kLimit, c.axisLines, &held))
          << c.name;
      ASSERT_TRUE(AppendMappedLines(list, curves, c.values.data(), c.values.size(), c.types.data(), count, pair[0],
                                    pair[1], kLimit, c.axisLines))
          << c.name;
      const auto expected = FlattenerVertices(stored);
      expectSame(c.name, "list", list, expected);
      ++compared;
    }
  }
  EXPECT_EQ(compared, static_cast<int>(cases.size() * 4));
}

// What a raster context draws of a raster path holding the segments under
// the two transforms: the path's store, every drawing vertex mapped and
// clamped as the context copies it, through the flattener.
std::vector<Korv::CRectangleCoverage::SVertex> DrawnRasterPathVertices(const SSegmentCase& c,
                                                                       const agg::trans_affine* first,
                                                                       const agg::trans_affine* second) {
  Korv::CAGGPath store;
  EXPECT_EQ(store.AppendSegmentsF(c.values.data(), c.values.size(), c.types.data(),
                                  static_cast<std::int32_t>(c.types.size())),
            S_OK)
      << c.name;
  agg::path_storage* stored = nullptr;
  EXPECT_EQ(store.GetPathStorage(&stored), S_OK);
  agg::path_storage copy;
  for (unsigned i = 0; i < stored->total_vertices(); ++i) {
    double x = 0;
    double y = 0;
    const unsigned command = stored->vertex(i, &x, &y);
    if (command >= agg::path_cmd_move_to && command <= 14) {
      if (first != nullptr) first->transform(&x, &y);
      if (second != nullptr) second->transform(&x, &y);
      x = Clamped(x);
      y = Clamped(y);
    }
    copy.vertices().add_vertex(x, y, command);
  }
  return FlattenerVertices(copy);
}

TEST(MappedSegments, ArcsFlattenedOnTheWayAsTheStoredArcIsDrawn) {
  using namespace Korv;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const BYTE M = SegmentMove, Z = SegmentClose, L = SegmentLine, H = SegmentLineH, V = SegmentLineV,
             Q = SegmentQBez, C = SegmentCBez, A = SegmentElliptArc;
  const std::vector<SSegmentCase> cases = {
      // A round join as the stroke outline writes it: centre, side point, the
      // arc round to the other side point, closed.
      {"round join", {M, L, A, Z}, {10.5f, 20.25f, 10.5f, 19.8f, 0.45f, 0.45f, 0, 0, 0, 10.9f, 20.1f}, true},
      {"round joins in a row",
       {M, L, A, Z, M, L, A, Z},
       {1, 1, 1, 0.5f, 0.5f, 0.5f, 0, 0, 0, 1.5f, 1, 3, 3, 3.2f, 2.7f, 0.36f, 0.36f, 0, 0, 1, 2.64f, 3.2f},
       false},
      {"large and swept arcs",
       {M, A, A, A, Z},
       {0, 0, 10, 5, 30, 1, 0, 20, 0, 10, 5, 30, 0, 1, 20, 20, 8, 8, 0, 1, 1, 0, 0},
       false},
      {"rotated ellipse", {M, A, L, A}, {5, 5, 12, 3, -45, 0, 1, 25, 9, 30, 30, 4, 9, 200, 1, 0, 5, 5}, false},
      {"radii too small for the ends", {M, A}, {0, 0, 1, 1, 0, 0, 0, 10, 0}, false},
      {"zero radius: a line", {M, A, A}, {0, 0, 0, 4, 0, 0, 0, 5, 5, 3, 0, 0, 0, 0, 7, 5}, false},
      {"ends that meet: nothing", {M, L, A, L}, {1, 1, 4, 4, 2, 2, 0, 0, 0, 4, 4, 6, 1}, false},
      {"flags other than 0 and 1", {M, A, A}, {0, 0, 6, 6, 0, 2, -1, 8, 0, 6, 6, 0, nan, 0.5f, 0, 0}, false},
      {"arc opening a figure after a close",
       {M, L, Z, A, L, Z, A},
       {1, 1, 9, 1, 4, 4, 0, 0, 1, 6, 6, 2, 2, 3, 3, 0, 1, 0, 8, 8},
       false},
      {"arc with no move at all", {A, Z}, {5, 5, 0, 0, 0, 10, 0}, false},
      {"axis lines after arcs", {M, A, H, A, V, Z}, {0, 0, 2, 2, 0, 0, 1, 4, 0, 9, 3, 3, 0, 1, 0, 9, 6, -2}, true},
      {"arcs between curves",
       {M, Q, A, C, A},
       {0, 0, 5, -5, 10, 0, 5, 5, 0, 0, 1, 20, 0, 25, 5, 30, 10, 35, 0, 2, 3, 15, 0, 0, 40, 4},
       false},
      {"arcs beyond the limit", {M, A, A}, {999990, 0, 40, 40, 0, 0, 1, 1000030, 0, 9e5f, 9e5f, 0, 1, 1, -8e5f, 0},
       false},
      {"tiny arc", {M, A}, {3, 3, 1e-4f, 1e-4f, 0, 0, 1, 3.0001f, 3.0001f}, false},
  };
  const agg::trans_affine scale(4.0, 0.0, 0.0, 4.0, 0.0, 0.0);
  const agg::trans_affine turn(0.6, 0.8, -0.8, 0.6, 13.25, -7.5);
  const agg::trans_affine* transforms[][2] = {
      {nullptr, nullptr}, {&scale, nullptr}, {nullptr, &turn}, {&scale, &turn}};
  CMappedCurves curves;
  std::vector<CRectangleCoverage::SVertex> list;
  int compared = 0;
  for (const SSegmentCase& c : cases) {
    for (const auto& pair : transforms) {
      const auto count = static_cast<std::int32_t>(c.types.size());
      ASSERT_TRUE(AppendMappedLines(list, curves, c.values.data(), c.values.size(), c.types.data(), count, pair[0],
                                    pair[1], kLimit, c.axisLines, true))
          << c.name;
      // Not taken unless asked for.
      EXPECT_FALSE(AppendMappedLines(list, curves, c.values.data(), c.values.size(), c.types.data(), count,
                                     pair[0], pair[1], kLimit, c.axisLines))
          << c.name;
      ASSERT_TRUE(AppendMappedLines(list, curves, c.values.data(), c.values.size(), c.types.data(), count, pair[0],
                                    pair[1], kLimit, c.axisLines, true))
          << c.name;
      const auto expected = DrawnRasterPathVertices(c, pair[0], pair[1]);
      ASSERT_EQ(list.size(), expected.size()) << c.name;
      for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].command, expected[i].command) << c.name << " vertex " << i;
        EXPECT_TRUE(SameBits(list[i].x, expected[i].x) && SameBits(list[i].y, expected[i].y))
            << c.name << " vertex " << i << ": " << list[i].x << "," << list[i].y << " for " << expected[i].x << ","
            << expected[i].y;
      }
      ++compared;
    }
  }
  EXPECT_EQ(compared, static_cast<int>(cases.size() * 4));
  // An arc stays refused where the vertex store is written directly.
  agg::path_storage stored;
  bool held = false;
  const SSegmentCase& join = cases[0];
  EXPECT_FALSE(AppendMappedSegments(stored, join.values.data(), join.values.size(), join.types.data(),
                                    static_cast<std::int32_t>(join.types.size()), nullptr, nullptr, kLimit, true,
                                    &held));
}

TEST(MappedSegments, FlattenedRefusesWhatTheStoreRefuses) {
  using namespace Korv;
  CMappedCurves curves;
  std::vector<CRectangleCoverage::SVertex> list;
  const float values[8] = {0, 0, 1, 1, 2, 2, 3, 3};
  struct SRefused {
    const char* name;
    std::vector<BYTE> types;
    std::uint64_t valueCount;
    bool axisLines;
  };
  const std::vector<SRefused> refused = {
      {"smooth cubic", {SegmentMove, SegmentSCBez}, 8, false},
      {"arc", {SegmentMove, SegmentElliptArc}, 8, false},
      {"axis line when not taken", {SegmentMove, SegmentLineH}, 8, false},
      {"values run short of a quadratic", {SegmentMove, SegmentQBez}, 5, false},
      {"values run short of a cubic", {SegmentMove, SegmentCBez}, 7, false},
      {"unknown kind", {SegmentMove, BYTE{0x0B}}, 8, false},
  };
  for (const SRefused& r : refused) {
    agg::path_storage stored;
    bool held = false;
    const auto count = static_cast<std::int32_t>(r.types.size());
    EXPECT_FALSE(AppendMappedSegments(stored, values, r.valueCount, r.types.data(), count, nullptr, nullptr, kLimit,
                                      r.axisLines, &held))
        << r.name;
    EXPECT_FALSE(AppendMappedLines(list, curves, values, r.valueCount, r.types.data(), count, nullptr, nullptr,
                                   kLimit, r.axisLines))
        << r.name;
  }
  const BYTE types[1] = {SegmentMove};
  EXPECT_FALSE(AppendMappedLines(list, curves, nullptr, 2, types, 1, nullptr, nullptr, kLimit, false));
  EXPECT_FALSE(AppendMappedLines(list, curves, values, 2, nullptr, 1, nullptr, nullptr, kLimit, false));
  EXPECT_FALSE(AppendMappedLines(list, curves, values, 2, types, -1, nullptr, nullptr, kLimit, false));
}

// What a rasterizer holds: every stored cell in order (its numbers, and its
// links as the places of the cells they point to, -1 for none, -2 for a cell
// outside the store), the current cell, then each rule's scanlines (y, then
// per span x, length and covers), the bounds first. The rasterizer is left
// swept. Without sweep, the cells alone (a store past its limit, which
// cannot be swept).
std::vector<std::int64_t> Held(Korv::CScanlineRasterizerAA& r, bool sweep = true) {
  std::vector<std::int64_t> out;
  const Korv::CCellStoreAA& store = r.Store();
  std::unordered_map<const Korv::SCellAA*, std::int64_t> places;
  for (std::uint32_t i = 0; i < store.Count(); ++i) places[&store.CellAt(i)] = i;
  const auto placeOf = [&places](const Korv::SCellAA* cell) -> std::int64_t {
    if (cell == nullptr) return -1;
    const auto found = places.find(cell);
    return found != places.end() ? found->second : -2;
  };
  const auto add = [&](const Korv::SCellAA& c) {
    out.insert(out.end(), {c.x, c.y, c.entryX, c.deltaX, c.entryY, c.deltaY, c.startsOnClip, c.endsOnClip,
                           c.rowMask, placeOf(c.prev), placeOf(c.next)});
  };
  out.push_back(store.Count());
  for (std::uint32_t i = 0; i < store.Count(); ++i) add(store.CellAt(i));
  add(store.CurrentCell());
  out.push_back(r.HoldsRectangle());
  if (!sweep) return out;
  for (unsigned rule : {0u, 1u}) {
    EXPECT_EQ(r.SetFillingRule(rule), S_OK);
    const std::vector<std::int64_t> swept = FlattenedScanlines(r);
    out.insert(out.end(), swept.begin(), swept.end());
  }
  return out;
}

// What the raster context did before AddMappedLines: the list made, the
// rasterizer reset and the list added.
HRESULT AddedAsList(Korv::CScanlineRasterizerAA& r, const SSegmentCase& c, const agg::trans_affine* first,
                    const agg::trans_affine* second, double limit = kLimit) {
  Korv::CMappedCurves curves;
  std::vector<Korv::CRectangleCoverage::SVertex> list;
  if (!Korv::AppendMappedLines(list, curves, c.values.data(), c.values.size(), c.types.data(),
                               static_cast<std::int32_t>(c.types.size()), first, second, limit, c.axisLines))
    return S_FALSE;
  EXPECT_EQ(r.Reset(), S_OK);
  return Korv::AddLineVertices(&r, list.data(), static_cast<int>(list.size()));
}

// A kept rectangle, an outline and an outline swept: what a rasterizer may
// hold before the next path is added.
void Prepare(Korv::CScanlineRasterizerAA& r, int state) {
  using SVertex = Korv::CRectangleCoverage::SVertex;
  constexpr unsigned kMove = agg::path_cmd_move_to;
  constexpr unsigned kLine = agg::path_cmd_line_to;
  const std::vector<SVertex> rectangle = {{2.5, 3.25, kMove}, {2.5, 9, kLine}, {11, 9, kLine}, {11, 3.25, kLine}};
  const std::vector<SVertex> outline = {{1.5, 1.25, kMove}, {6.5, 2, kLine}, {7.25, 8.5, kLine}, {3, 6, kLine},
                                        {2, 9, kLine},      {1, 4, kLine},   {0.5, 3, kLine},   {1.25, 2, kLine},
                                        {1.5, 1.5, kLine}};
  if (state == 0) return;
  const std::vector<SVertex>& v = state == 1 || state == 3 ? rectangle : outline;
  ASSERT_EQ(r.AddLineVertices(v.data(), static_cast<int>(v.size())), S_OK);
  if (state >= 3) {
    ASSERT_TRUE(r.RewindScanlines());
  }
}

const char* const kStates[] = {"fresh", "after a kept rectangle", "after an outline", "after a swept rectangle",
                               "after a swept outline"};

TEST(MappedSegments, AddedOnTheWayAsTheListIsAdded) {
  using namespace Korv;
  const BYTE M = SegmentMove, Z = SegmentClose, L = SegmentLine, H = SegmentLineH, V = SegmentLineV,
             Q = SegmentQBez, C = SegmentCBez;
  const std::vector<SSegmentCase> cases = {
      // An 'o' of quadratics: two closed figures.
      {"glyph of two figures",
       {M, Q, Q, Q, Q, Z, M, Q, Q, Q, Q, Z},
       {10, 2,  16, 2,  16, 9,  16, 16, 10, 16, 4,  16, 4,  9,  4,  2,  10, 2, 10, 4, 6,  4,
        6,  9,  6,  14, 10, 14, 14, 14, 14, 9,  14, 4,  10, 4},
       false},
      {"cubics and lines, open", {M, C, L, C, L, L, L, L}, {0, 0, 3, -5, 9, 5, 12, 0, 12, 12, 9, 17, 3, 8, 0, 12,
                                                            1, 13, 2, 12, 3, 14, 0.5f, 15},
       false},
      {"lines, the most a rectangle is read for",
       {M, L, L, L, L, L, L, L, Z},
       {1, 1, 5, 1.5f, 9, 1, 9.5f, 5, 9, 9, 5, 8.5f, 1, 9, 1.5f, 5},
       false},
      {"figures without moves, closes after closes",
       {L, L, L, Z, Z, Q, L, Z, M, Z, C, L, Z},
       {3, 1, 6, 4, 2, 7, 9, 9, 12, 3, 8, 1, 1, 1, 5, 8, 2, 2, 9, 6, 4, 4},
       false},
      {"axis lines between curves",
       {M, H, Q, V, C, H, V, L, Z},
       {1, 2, 30, 40, 5, 60, 7, 8, 9, 10, 11, 12, 13, 14, 15, 3, 0.5f, 0.25f},
       true},
      {"degenerate curves and zero-length lines",
       {M, Q, Q, C, L, L, L, L, C},
       {5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 7, 9, 7, 9, 1, 2, 3, 4, 5, 6},
       false},
      {"points far apart",
       {M, L, Q, L, L, L, C, L, Z},
       {0, 0, 4, -90, 8, 8, 200, 3, -30, 9, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 0.5f},
       false},
      {"long thin slivers",
       {M, L, L, L, L, L, L, L, L, Z},
       {0.1f, 0.1f, 40, 0.3f, 0.2f, 0.6f, 0.3f, 30, 0.5f, 0.4f, 39.7f, 30.2f, 39.9f, 0.2f, 20, 15.5f, 20.1f, 15.6f,
        0.15f, 0.12f},
       false},
  };
  const agg::trans_affine scale(4.0, 0.0, 0.0, 4.0, 0.0, 0.0);
  const agg::trans_affine turn(0.6, 0.8, -0.8, 0.6, 13.25, -7.5);
  const agg::trans_affine* transforms[][2] = {
      {nullptr, nullptr}, {&scale, nullptr}, {nullptr, &turn}, {&scale, &turn}};
  // No clip box, one around every outline, one cutting through them.
  const SRect boxes[] = {{-100, -100, 400, 400}, {3, 2.5, 7.25, 6.5}};
  CMappedCurves curves;
  int compared = 0;
  for (const SSegmentCase& c : cases) {
    for (const auto& pair : transforms) {
      for (int box = 0; box < 3; ++box) {
        for (int state = 0; state < 5; ++state) {
          CScanlineRasterizerAA direct;
          CScanlineRasterizerAA listed;
          for (CScanlineRasterizerAA* r : {&direct, &listed}) {
            if (box != 0) {
              ASSERT_EQ(r->SetClipBox(&boxes[box - 1]), S_OK);
            }
            Prepare(*r, state);
          }
          const auto count = static_cast<std::int32_t>(c.types.size());
          const HRESULT got = AddMappedLines(&direct, curves, c.values.data(), c.values.size(), c.types.data(),
                                             count, pair[0], pair[1], kLimit, c.axisLines);
          ASSERT_EQ(got, AddedAsList(listed, c, pair[0], pair[1])) << c.name;
          EXPECT_EQ(Held(direct), Held(listed)) << c.name << ", box " << box << ", " << kStates[state];
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(compared, static_cast<int>(cases.size() * 4 * 3 * 5));
}

// Outlines within the clip box mapped under every pair of matrices with the
// limit below, at and around the extremes of their mapped points, and far
// above them: the mapping made for the matrices there leaves the clamp out
// only where it would change no vertex, so the rasterizer holds what the
// list of clamped vertices gives.
TEST(MappedSegments, AddedOnTheWayAsTheListUnderEveryLimit) {
  using namespace Korv;
  const BYTE M = SegmentMove, Z = SegmentClose, L = SegmentLine, Q = SegmentQBez, C = SegmentCBez;
  // Its points reach x from -6 to 16 and y from -3 to 16, the origin not
  // among them (every figure begins with a move).
  const SSegmentCase outline = {"glyph of quadratics, cubics and lines",
                                {M, Q, Q, L, Q, Q, Z, M, C, L, L, Z},
                                {10, 2, 16, 2, 16, 9, 16, 16, 10, 16, 4, 16, -6, 16, -6, 9, -6, 2, 10, 2,
                                 10, 4, 6, -3, 6, 14, 10, 14, 14, 9, 14, 4},
                                false};
  // The first point at the origin without a move: the origin is mapped too.
  const SSegmentCase fromOrigin = {"figure begun at the origin", {L, Q, L, L, L, C, L, L, L, Z},
                                   {3, 1, 6, 4, 2, 7, 9, 9, 12, 3, 8, 1, 1, 1, 5, 8, 2, 2, 17, 5, 18, 12, 4, 19},
                                   false};
  const agg::trans_affine scale(4.0, 0.0, 0.0, 4.0, 0.0, 0.0);
  const agg::trans_affine turn(0.6, 0.8, -0.8, 0.6, 13.25, -7.5);
  const agg::trans_affine shift(1.0, 0.0, 0.0, 1.0, 2.0, 3.0);
  const agg::trans_affine* transforms[][2] = {
      {nullptr, nullptr}, {&scale, nullptr}, {&shift, nullptr}, {nullptr, &turn}, {&scale, &turn}, {&turn, &shift}};
  // Limits cutting every point, some, exactly at an extreme of the plain
  // outline (16 and -6 are mapped by no matrix in the first pair; 64 is 16
  // scaled), just past one, and none.
  const double limits[] = {0.0, 1.0, 5.5, 6.0, 6.000000000000001, 15.999999999999998, 16.0, 18.0,
                           19.0, 24.0, 63.99999999999999, 64.0, 64.00000000000001, 100.0, kLimit};
  CMappedCurves curves;
  for (const SSegmentCase* c : {&outline, &fromOrigin}) {
    for (const auto& pair : transforms) {
      for (const double limit : limits) {
        for (int state = 0; state < 5; ++state) {
          CScanlineRasterizerAA direct;
          CScanlineRasterizerAA listed;
          Prepare(direct, state);
          Prepare(listed, state);
          const auto count = static_cast<std::int32_t>(c->types.size());
          const HRESULT got = AddMappedLines(&direct, curves, c->values.data(), c->values.size(), c->types.data(),
                                             count, pair[0], pair[1], limit, false);
          ASSERT_EQ(got, S_OK) << c->name << ", limit " << limit;
          ASSERT_EQ(AddedAsList(listed, *c, pair[0], pair[1], limit), S_OK);
          EXPECT_EQ(Held(direct), Held(listed)) << c->name << ", limit " << limit << ", " << kStates[state];
        }
      }
    }
  }
}

TEST(MappedSegments, AddedOnTheWayAsTheListAtTheClipBoxEdges) {
  // Outlines whose vertices and curves reach the clip box's edges exactly,
  // or pass them by a subpixel, begin a figure at the origin without a move,
  // or hold a value that is not a number, under matrices whose factors have
  // either sign: added on the way (where the clipper has nothing to cut,
  // without its tests), the cells are those of the list added.
  using namespace Korv;
  const BYTE M = SegmentMove, Z = SegmentClose, L = SegmentLine, Q = SegmentQBez, C = SegmentCBez;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The box is 2 .. 11 by 1.5 .. 9.5; 1/16 is a subpixel.
  const std::vector<BYTE> octagon = {M, L, L, L, L, L, L, L, Z};
  const std::vector<float> edges = {2, 5, 4, 1.5f, 8, 1.5f, 11, 4, 11, 7, 8, 9.5f, 4, 9.5f, 2, 7};
  const auto moved = [&](int value, float by) {
    std::vector<float> v = edges;
    v[value] += by;
    return v;
  };
  const std::vector<SSegmentCase> cases = {
      {"lines on the edges", octagon, edges, false},
      {"a vertex a subpixel right of the box", octagon, moved(6, 0.0625f), false},
      {"a vertex a subpixel left of the box", octagon, moved(14, -0.0625f), false},
      {"a vertex a subpixel above the box", octagon, moved(3, -0.0625f), false},
      {"a vertex a subpixel below the box", octagon, moved(11, 0.0625f), false},
      {"quadratics bulging to the edges and corners",
       {M, Q, Q, Q, Q, Q, Q, Q, Q, Z},
       {2, 5, 2, 1.5f, 4, 1.5f, 6, 1.5f, 8, 1.5f, 11, 1.5f, 11, 4, 11, 5.5f, 11, 7, 11, 9.5f, 8, 9.5f,
        6, 9.5f, 4, 9.5f, 2, 9.5f, 2, 7, 2, 6, 2, 5},
       false},
      {"cubics with their controls on the edges",
       {M, C, C, C, C, C, C, C, C, Z},
       {2, 5, 2, 3, 3, 1.5f, 4, 1.5f, 5, 1.5f, 7, 1.5f, 8, 1.5f, 9, 1.5f, 11, 2, 11, 4, 11, 5, 11, 6, 11, 7,
        11, 8, 10, 9.5f, 8, 9.5f, 7, 9.5f, 5, 9.5f, 4, 9.5f, 3, 9.5f, 2, 8, 2, 7, 2, 6.5f, 2, 5.5f, 2, 5},
       false},
      {"a cubic's control past an edge, its curve within",
       {M, C, L, L, L, L, L, L, Z},
       {3, 3, 4, 0.5f, 8, 0.5f, 9, 3, 10, 5, 9, 8, 6, 9, 4, 8, 3, 6, 3, 4},
       false},
      {"a figure begun at the origin, outside the box",
       {L, L, L, L, L, L, L, L, Z},
       {4, 1.5f, 8, 1.5f, 11, 4, 11, 7, 8, 9.5f, 4, 9.5f, 2, 7, 2, 5},
       false},
      {"a figure begun at the origin after a close",
       {Z, L, L, L, L, L, L, L, L, Z},
       {4, 2, 8, 2, 10, 4, 10, 7, 8, 9, 4, 9, 3, 7, 3, 5},
       false},
      {"a coordinate not a number", octagon, moved(9, nan), false},
  };
  const agg::trans_affine mirror(-1.0, 0.0, 0.0, -1.0, 13.0, 11.0);
  const agg::trans_affine turn(0.0, 0.5, -0.5, 0.0, 9.0, 3.0);
  const agg::trans_affine shift(1.0, 0.0, 0.0, 1.0, 2.5, 2.0);
  const agg::trans_affine huge(1e300, 0.0, 0.0, 1e300, 0.0, 0.0);
  const agg::trans_affine back(1e-300, 0.0, 0.0, 1e-300, 0.0, 0.0);
  const agg::trans_affine* transforms[][2] = {{nullptr, nullptr}, {&mirror, nullptr}, {nullptr, &turn},
                                              {&mirror, &shift}, {&shift, &turn},     {&huge, &back}};
  const SRect box(2, 1.5, 9, 8);
  CMappedCurves curves;
  for (const SSegmentCase& c : cases) {
    for (const auto& pair : transforms) {
      for (const bool clipped : {true, false}) {
        // A NaN or a huge matrix sends vertices to the limit: a million
        // pixels of cells without a box.
        if (!clipped && (&c == &cases.back() || pair[0] == &huge)) continue;
        for (int state = 0; state < 5; ++state) {
          CScanlineRasterizerAA direct;
          CScanlineRasterizerAA listed;
          for (CScanlineRasterizerAA* r : {&direct, &listed}) {
            if (clipped) {
              ASSERT_EQ(r->SetClipBox(&box), S_OK);
            }
            Prepare(*r, state);
          }
          const auto count = static_cast<std::int32_t>(c.types.size());
          const HRESULT got = AddMappedLines(&direct, curves, c.values.data(), c.values.size(), c.types.data(),
                                             count, pair[0], pair[1], kLimit, c.axisLines);
          ASSERT_EQ(got, AddedAsList(listed, c, pair[0], pair[1])) << c.name;
          EXPECT_EQ(got, S_OK) << c.name;
          EXPECT_EQ(Held(direct), Held(listed))
              << c.name << ", transforms " << (&pair - transforms) << (clipped ? ", clipped, " : ", ")
              << kStates[state];
        }
      }
    }
  }
}

TEST(MappedSegments, AddedOnTheWayOnlyWhenTheListWouldBeLong) {
  // Segments refused, or that may give too few vertices for a list the
  // rasterizer does not read ahead, or a rasterizer of another kind: nothing
  // is done, the rasterizer not even reset. The fewest drawing segments
  // taken are the most vertices a rectangle is read for.
  using namespace Korv;
  constexpr int kMost = CRectangleCoverage::kMaxVertices;
  const float values[40] = {1, 1, 5, 1, 9, 2, 9, 6, 5, 9, 1, 8, 0.5f, 4, 2, 3, 3, 2, 4, 1,
                            5, 2, 6, 3, 7, 4, 8, 5, 9, 6, 1, 7, 2, 8, 3, 9, 4, 1, 5, 2};
  struct SCase {
    const char* name;
    std::vector<BYTE> types;
    std::uint64_t valueCount;
    bool axisLines;
    bool taken;
  };
  std::vector<BYTE> lines(kMost, SegmentLine);
  lines[0] = SegmentMove;
  std::vector<BYTE> shorter(lines.begin(), lines.end() - 1);
  std::vector<BYTE> closes = shorter;
  closes.insert(closes.end(), {SegmentClose, SegmentClose});
  std::vector<BYTE> moves(kMost, SegmentMove);
  std::vector<BYTE> curved(kMost - 1, SegmentQBez);
  curved.push_back(SegmentClose);
  std::vector<BYTE> refusedLast = lines;
  refusedLast.push_back(SegmentSCBez);
  std::vector<BYTE> shortLast = lines;
  shortLast.push_back(SegmentCBez);
  std::vector<BYTE> axis = lines;
  axis[3] = SegmentLineH;
  const std::vector<SCase> cases = {
      {"the fewest lines", lines, 40, false, true},
      {"one line fewer", shorter, 40, false, false},
      {"one line fewer, closes after", closes, 40, false, false},
      {"moves alone", moves, 40, false, true},
      {"quadratics, each giving a line or more", curved, 40, false, false},
      {"a smooth cubic last", refusedLast, 40, false, false},
      {"values running short at the end", shortLast, 2 * kMost + 5, false, false},
      {"values running short in the middle", lines, 2 * kMost - 1, false, false},
      {"an axis line, not taken", axis, 40, false, false},
      {"an axis line, taken", axis, 40, true, true},
  };
  CMappedCurves curves;
  for (const SCase& c : cases) {
    for (int state = 1; state < 3; ++state) {
      CScanlineRasterizerAA direct;
      CScanlineRasterizerAA listed;
      Prepare(direct, state);
      Prepare(listed, state);
      const SSegmentCase asList{c.name, c.types, std::vector<float>(values, values + c.valueCount), c.axisLines};
      const auto count = static_cast<std::int32_t>(c.types.size());
      const HRESULT got =
          AddMappedLines(&direct, curves, values, c.valueCount, c.types.data(), count, nullptr, nullptr, kLimit,
                         c.axisLines);
      EXPECT_EQ(got, c.taken ? S_OK : S_FALSE) << c.name;
      if (c.taken) {
        ASSERT_EQ(AddedAsList(listed, asList, nullptr, nullptr), S_OK) << c.name;
      }
      // Untouched: as prepared.
      EXPECT_EQ(Held(direct), Held(listed)) << c.name << ", " << kStates[state];
    }
  }
  // The quadratics give enough vertices once there are kMost of them.
  std::vector<BYTE> enough(kMost, SegmentQBez);
  CScanlineRasterizerAA r;
  EXPECT_EQ(AddMappedLines(&r, curves, values, 40, enough.data(), kMost, nullptr, nullptr, kLimit, false), S_OK);
  // Another kind of rasterizer, and what is not there.
  CScanlineRasterizerAliased aliased;
  EXPECT_EQ(AddMappedLines(&aliased, curves, values, 40, lines.data(), kMost, nullptr, nullptr, kLimit, false),
            S_FALSE);
  EXPECT_EQ(aliased.RewindScanlines(), false);
  EXPECT_EQ(AddMappedLines(nullptr, curves, values, 40, lines.data(), kMost, nullptr, nullptr, kLimit, false),
            S_FALSE);
  EXPECT_EQ(AddMappedLines(&r, curves, nullptr, 40, lines.data(), kMost, nullptr, nullptr, kLimit, false), S_FALSE);
  EXPECT_EQ(AddMappedLines(&r, curves, values, 40, nullptr, kMost, nullptr, nullptr, kLimit, false), S_FALSE);
  EXPECT_EQ(AddMappedLines(&r, curves, values, 40, lines.data(), -1, nullptr, nullptr, kLimit, false), S_FALSE);
}

TEST(MappedSegments, LongTypeListsTakenOrRefusedWhereverTheirBytesStand) {
  // Outlines of thousands of segments, whose types are read in runs: a
  // refused byte, or values running short, anywhere in them refuses them;
  // else what is added is what the list gives, closes and every kind of
  // segment counted wherever it stands.
  using namespace Korv;
  struct SCase {
    const char* name;
    int count;
    int refusedAt;  // -1: none
    bool short_;    // one value fewer than the segments take
  };
  const SCase cases[] = {
      {"one run less one", 4095, -1, false},
      {"one run", 4096, -1, false},
      {"one run and one", 4097, -1, false},
      {"two runs and one", 8193, -1, false},
      {"refused first", 8193, 1, false},
      {"refused last of a run", 8193, 4095, false},
      {"refused first of a run", 8193, 4096, false},
      {"refused last", 8193, 8192, false},
      {"short by one value", 8193, -1, true},
      {"short by one, one run", 4096, -1, true},
  };
  CMappedCurves curves;
  for (const SCase& c : cases) {
    // Moves, lines, quadratics, cubics and closes in turn, in a small box.
    std::vector<BYTE> types;
    std::vector<float> values;
    const BYTE pattern[] = {SegmentLine, SegmentQBez, SegmentLine, SegmentCBez, SegmentClose, SegmentMove};
    types.push_back(SegmentMove);
    values.insert(values.end(), {1, 1});
    for (int i = 1; i < c.count; ++i) {
      const BYTE type = pattern[i % 6];
      types.push_back(type);
      const int taken = static_cast<int>(kSegmentValueCounts[SegmentKindOf(type)]);
      for (int k = 0; k < taken; ++k) values.push_back(static_cast<float>(1 + (i * 7 + k * 3) % 23) * 0.5f);
    }
    if (c.refusedAt >= 0) types[static_cast<std::size_t>(c.refusedAt)] = SegmentSCBez;
    if (c.short_) values.pop_back();
    const SSegmentCase asList{c.name, types, values, false};
    CScanlineRasterizerAA direct;
    CScanlineRasterizerAA listed;
    const HRESULT got = AddMappedLines(&direct, curves, values.data(), values.size(), types.data(),
                                       static_cast<std::int32_t>(types.size()), nullptr, nullptr, kLimit, false);
    const bool taken = c.refusedAt < 0 && !c.short_;
    EXPECT_EQ(got, taken ? S_OK : S_FALSE) << c.name;
    if (taken) {
      ASSERT_EQ(AddedAsList(listed, asList, nullptr, nullptr), S_OK) << c.name;
    }
    EXPECT_EQ(Held(direct), Held(listed)) << c.name;
  }
}

TEST(MappedSegments, AddedOnTheWayPastTheStoreLimitAsTheList) {
  // An outline of more cells than the store may hold: out of memory either
  // way, with the same cells kept.
  using namespace Korv;
  std::vector<BYTE> types = {SegmentMove};
  std::vector<float> values = {0, 0};
  for (int i = 1; i <= 40; ++i) {
    types.push_back(SegmentQBez);
    values.insert(values.end(), {static_cast<float>(i * 50 - 25), (i & 1) != 0 ? 3000.0f : -3000.0f,
                                 static_cast<float>(i * 50), 0});
  }
  types.push_back(SegmentClose);
  const SSegmentCase c{"zig-zag", types, values, false};
  CMappedCurves curves;
  CScanlineRasterizerAA direct(1);
  CScanlineRasterizerAA listed(1);
  const HRESULT got = AddMappedLines(&direct, curves, values.data(), values.size(), types.data(),
                                     static_cast<std::int32_t>(types.size()), nullptr, nullptr, kLimit, false);
  EXPECT_EQ(got, E_OUTOFMEMORY);
  EXPECT_EQ(AddedAsList(listed, c, nullptr, nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(direct.Store().Count(), 4096u);
  EXPECT_EQ(Held(direct, false), Held(listed, false));
}

TEST(MappedSegments, VertexRunsAddedAsLongListsAre) {
  // Vertices handed one at a time, from as many as a rectangle is read for
  // to a few more, with closes anywhere (a close not after a drawing vertex
  // is left out, as a list leaves it out), against the list of them, over
  // every state a rasterizer may be in before.
  using namespace Korv;
  using SVertex = CRectangleCoverage::SVertex;
  constexpr unsigned kMove = agg::path_cmd_move_to;
  constexpr unsigned kLine = agg::path_cmd_line_to;
  constexpr unsigned kClose = static_cast<unsigned>(agg::path_cmd_end_poly) | agg::path_flags_close;
  constexpr int kMost = CRectangleCoverage::kMaxVertices;
  int compared = 0;
  for (int count = kMost; count <= kMost + 3; ++count) {
    for (int closeAt = 0; closeAt <= count; ++closeAt) {
      std::vector<SVertex> calls;
      for (int i = 0; i < count; ++i) {
        if (i == closeAt) calls.push_back({0, 0, kClose});
        const double x = 1.5 + 0.75 * i;
        const double y = (i & 1) != 0 ? 6.5 : 1.25 + 0.1 * i;
        calls.push_back({x, y, i == 0 || i == count / 2 + 1 ? kMove : kLine});
      }
      calls.push_back({0, 0, kClose});
      calls.push_back({0, 0, kClose});
      std::vector<SVertex> list;
      for (const SVertex& v : calls) {
        if (v.command == kClose && (list.empty() || !agg::is_vertex(list.back().command))) continue;
        list.push_back(v);
      }
      for (int state = 0; state < 5; ++state) {
        CScanlineRasterizerAA run;
        CScanlineRasterizerAA listed;
        const SRect box(2, 1, 5.5, 4.75);
        for (CScanlineRasterizerAA* r : {&run, &listed}) {
          if ((closeAt & 1) != 0) {
            ASSERT_EQ(r->SetClipBox(&box), S_OK);
          }
          Prepare(*r, state);
        }
        const HRESULT got = run.AddLongVertexRun([&](CScanlineRasterizerAA::CVertexSink& sink) {
          for (const SVertex& v : calls) {
            if (v.command == kMove) sink.move_to(v.x, v.y);
            if (v.command == kLine) sink.line_to(v.x, v.y);
            if (v.command == kClose) sink.close_polygon();
          }
        });
        ASSERT_EQ(got, S_OK);
        ASSERT_EQ(listed.AddLineVertices(list.data(), static_cast<int>(list.size())), S_OK);
        EXPECT_EQ(Held(run), Held(listed)) << count << " vertices, close at " << closeAt << ", " << kStates[state];
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 100);
}

TEST(MappedSegments, WithinRunsClosedAsLongListsAre) {
  // Vertices all within the clip box handed to the sink that skips the
  // clipper's tests, with closes of every kind (a closing segment long,
  // within one pixel, of no length, after a move alone, twice, and a figure
  // drawn on from a close without a move): the cells and bounds are those of
  // the list of them added, clipped or not, over every state a rasterizer
  // may be in before.
  using namespace Korv;
  using SVertex = CRectangleCoverage::SVertex;
  constexpr unsigned kMove = agg::path_cmd_move_to;
  constexpr unsigned kLine = agg::path_cmd_line_to;
  constexpr unsigned kClose = static_cast<unsigned>(agg::path_cmd_end_poly) | agg::path_flags_close;
  struct SCase {
    const char* name;
    std::vector<SVertex> calls;
  };
  const SVertex z = {0, 0, kClose};
  const std::vector<SCase> cases = {
      {"a long close", {{2, 2, kMove}, {9, 2.5, kLine}, {8.5, 8, kLine}, {5, 9, kLine}, {3, 7, kLine}, z}},
      {"a close within a pixel",
       {{2.1, 2.2, kMove}, {7, 3, kLine}, {6, 8, kLine}, {2.4, 2.9, kLine}, {2.3, 2.5, kLine}, z}},
      {"a close of no length", {{3, 3, kMove}, {8, 3, kLine}, {8, 8, kLine}, {3, 8, kLine}, {3, 3, kLine}, z}},
      {"a move alone closed, then a figure",
       {{4, 4, kMove}, z, {2, 6, kMove}, {6, 2, kLine}, {9, 6, kLine}, {6, 9, kLine}, {2.5, 6.5, kLine}, z}},
      {"closed twice, drawn on from the start",
       {{2, 3, kMove}, {7, 2, kLine}, {9, 7, kLine}, {4, 9, kLine}, z, z, {5, 5, kLine}, {3, 8, kLine}, z}},
      {"two figures, the second left open",
       {{2, 2, kMove}, {5, 2, kLine}, {5, 5, kLine}, {2.5, 4.5, kLine}, z, {6, 6, kMove}, {9, 6.5, kLine},
        {8, 9, kLine}, {6.5, 8.5, kLine}}},
  };
  const SRect box(1, 1, 9.5, 9.5);
  int compared = 0;
  // A figure ahead of each, so that the list is too long to be a rectangle.
  const std::vector<SVertex> ahead = {{6.5, 1.5, kMove}, {9, 1.25, kLine}, {8.5, 3, kLine}, {7, 2.75, kLine}, z};
  for (SCase c : cases) {
    c.calls.insert(c.calls.begin(), ahead.begin(), ahead.end());
    std::vector<SVertex> list;
    for (const SVertex& v : c.calls) {
      if (v.command == kClose && (list.empty() || !agg::is_vertex(list.back().command))) continue;
      list.push_back(v);
    }
    ASSERT_GE(static_cast<int>(list.size()), CRectangleCoverage::kMaxVertices) << c.name;
    for (const bool clipped : {true, false}) {
      for (int state = 0; state < 5; ++state) {
        CScanlineRasterizerAA run;
        CScanlineRasterizerAA listed;
        for (CScanlineRasterizerAA* r : {&run, &listed}) {
          if (clipped) {
            ASSERT_EQ(r->SetClipBox(&box), S_OK);
          }
          Prepare(*r, state);
        }
        ASSERT_TRUE(run.ClipsNothingWithin(17, 17, 151, 151));
        const HRESULT got = run.AddLongVertexRun<true>([&](CScanlineRasterizerAA::CVertexSinkT<true>& sink) {
          for (const SVertex& v : c.calls) {
            if (v.command == kMove) sink.move_to(v.x, v.y);
            if (v.command == kLine) sink.line_to(v.x, v.y);
            if (v.command == kClose) sink.close_polygon();
          }
        });
        ASSERT_EQ(got, S_OK);
        ASSERT_EQ(listed.AddLineVertices(list.data(), static_cast<int>(list.size())), S_OK);
        EXPECT_EQ(Held(run), Held(listed)) << c.name << (clipped ? ", clipped, " : ", ") << kStates[state];
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, static_cast<int>(cases.size()) * 2 * 5);
}

}  // namespace
}  // namespace KorvTest
