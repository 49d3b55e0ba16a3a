// Raster paths: stored segments (type bytes and values) as the AGG commands
// and vertices they leave in the vertex store.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CAGGPath.h"
#include "CRasterPath.h"
#include "CUnknownImplT.h"
#include "IRasterImage.h"
#include "IRasterizer.h"

namespace KorvTest {
namespace {

using Korv::CRasterPath;
using Korv::IAGGPath;
using Korv::IRasterPath;

// Feeds type bytes and coordinate values to raster paths, then reads back the AGG commands and
// vertices left in the store underneath. A table of cases drives both the vertex comparison and
// the extent checks, which add rows of their own with huge, infinite and NaN values. CPathHolder
// owns a path together with its inner store, and most tests append through the path and read
// through that store. Further tests cover arcs, transforms, float input, refused calls, resetting
// a used path and asking whether a caller is the only holder. Reading the storage makes the store
// forget its extent, so extent checks ask for it first.
struct SVertex {
  unsigned command;
  double x;
  double y;
};

constexpr unsigned M = agg::path_cmd_move_to;
constexpr unsigned L = agg::path_cmd_line_to;
constexpr unsigned Q = agg::path_cmd_curve3;
constexpr unsigned C = agg::path_cmd_curve4;
// A closed figure is stored as one end_poly command with the close flag set, so the tests compare
// against the combined value and not against end_poly alone.
constexpr unsigned Z = static_cast<unsigned>(agg::path_cmd_end_poly) | static_cast<unsigned>(agg::path_flags_close);

// One AppendSegments call.
struct SCall {
  std::vector<double> values;
  std::vector<BYTE> types;
  // A refused call can still leave vertices: the segments before the bad one stay in the store, so
  // a case with E_INVALIDARG here lists them as expected.
  HRESULT hr = S_OK;
};

// The calls of a case run in order on one path, so state such as an open figure carries from one
// to the next. The extent test reads only name and calls, which is why the rows it adds leave
// expected empty.
struct SPathCase {
  const char* name;
  std::vector<SCall> calls;
  std::vector<SVertex> expected;  // empty with checkCount false: only the count is compared
  bool exact = true;
  std::size_t vertexCount = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name when a test fails,
// in place of a dump of the struct's bytes.
void PrintTo(const SPathCase& c, std::ostream* os) { *os << c.name; }

// Owns two references: the one the new path starts with and the one QueryInterface adds on the
// inner store. The store is fetched once, in the constructor, so after ResetRasterPath this holder
// can still be reading the old store while the path already uses another.
class CPathHolder {
 public:
  CPathHolder() : m_path(new CRasterPath()) {
    void* out = nullptr;
    // The ASSERT macros return from the enclosing function without a value, which a constructor
    // cannot do, so EXPECT is used here; the same holds in Vertices, which returns a vector.
    EXPECT_EQ(m_path->QueryInterface(Korv::IID_IAGGPath, &out), S_OK);
    m_inner = static_cast<IAGGPath*>(out);
  }
  ~CPathHolder() {
    m_inner->Release();
    m_path->Release();
  }
  IRasterPath* Path() const { return m_path; }
  std::vector<SVertex> Vertices() const {
    agg::path_storage* storage = nullptr;
    EXPECT_EQ(m_inner->GetPathStorage(&storage), S_OK);
    std::vector<SVertex> out;
    for (unsigned i = 0; i < storage->total_vertices(); ++i) {
      SVertex v{};
      v.command = storage->vertex(i, &v.x, &v.y);
      // Clearing the coordinates of a closing command lets the table write {Z, 0, 0} whatever the
      // store keeps beside it.
      if (v.command == Z) v.x = v.y = 0;
      out.push_back(v);
    }
    return out;
  }

 private:
  IRasterPath* m_path;
  IAGGPath* m_inner = nullptr;
};

// Each row gives a name, the calls and the vertices expected after the last call. Rows added here
// also run through the extent test, at each of its limits.
std::vector<SPathCase> PathCases() {
  // Values are consumed by kind: 0 moves (two), 1 closes (none), 2 draws a line (two), 3 and 4
  // draw horizontal and vertical lines (one), 5 is a cubic (six), 6 a quadratic (four), 7 a smooth
  // cubic (four), 8 an arc (seven). Bit 0x80 does not change the kind, so 0x82 is a line, while
  // 0x42 is refused. A smooth cubic mirrors the previous control point: after control (3, 4) and
  // end (5, 6) it starts with (2*5-3, 2*6-4) = (7, 8). After a line it uses the current point.
  return {
      {"ImplicitMove", {{{5, 1}, {2}}}, {{M, 0, 0}, {L, 5, 1}}},
      {"CloseThenImplicitMoveToFigureStart",
       {{{1, 1, 5, 1, 5, 5}, {0, 2, 1, 2}}},
       {{M, 1, 1}, {L, 5, 1}, {Z, 0, 0}, {M, 1, 1}, {L, 5, 5}}},
      {"FigureStartNotCarriedAcrossCalls",
       {{{1, 1, 5, 1}, {0, 2, 1}}, {{7, 7}, {2}}},
       {{M, 1, 1}, {L, 5, 1}, {Z, 0, 0}, {M, 0, 0}, {L, 7, 7}}},
      {"OpenFigureContinuesAcrossCalls", {{{1, 1, 5, 1}, {0, 2}}, {{7, 7}, {2}}}, {{M, 1, 1}, {L, 5, 1}, {L, 7, 7}}},
      {"UnstrokedLineAndUnfilledMove",
       {{{1, 1, 4, 2, 9, 9}, {0xC0, 0x82, 0x80 | 2}}},
       {{M, 1, 1}, {L, 4, 2}, {L, 9, 9}}},
      {"BadKindAfterSegments", {{{1, 1, 4, 2, 9, 9}, {0, 2, 0x42}, E_INVALIDARG}}, {{M, 1, 1}, {L, 4, 2}}},
      {"HorizontalAndVerticalLines", {{{1, 2, 6, 8}, {0, 3, 4}}}, {{M, 1, 2}, {L, 6, 2}, {L, 6, 8}}},
      {"AxisLinesOpenFiguresAtTheCallsStart",
       {{{3, 4}, {3, 1, 4}}},
       {{M, 0, 0}, {L, 3, 0}, {Z, 0, 0}, {M, 0, 0}, {L, 0, 4}}},
      {"LineShortOfValues", {{{1, 1, 4}, {0, 2}, E_INVALIDARG}}, {{M, 1, 1}}},
      {"HorizontalLineWithoutValue", {{{1, 1}, {0, 3}, E_INVALIDARG}}, {{M, 1, 1}}},
      {"LineRunShortOfValues", {{{1, 1, 2, 2, 3, 3, 4}, {0, 2, 2, 2}, E_INVALIDARG}}, {{M, 1, 1}, {L, 2, 2}, {L, 3, 3}}},
      {"BadKindInLineRun", {{{1, 1, 2, 2, 3, 3, 9, 9}, {0, 2, 2, 0x42}, E_INVALIDARG}}, {{M, 1, 1}, {L, 2, 2}, {L, 3, 3}}},
      {"AxisLinesInLineRun",
       {{{1, 1, 4, 2, 6, 8, 9, 3, 3}, {0, 2, 3, 4, 0x83, 2}}},
       {{M, 1, 1}, {L, 4, 2}, {L, 6, 2}, {L, 6, 8}, {L, 9, 8}, {L, 3, 3}}},
      {"AxisLineShortInLineRun", {{{1, 1, 4, 2}, {0, 2, 4}, E_INVALIDARG}}, {{M, 1, 1}, {L, 4, 2}}},
      {"LineRunAmongOtherKinds",
       {{{0, 0, 1, 1, 2, 2, 3, 3, 5, 6, 6, 7, 7}, {0, 2, 0x82, 2, 3, 2, 1, 2}}},
       {{M, 0, 0}, {L, 1, 1}, {L, 2, 2}, {L, 3, 3}, {L, 5, 3}, {L, 6, 6}, {Z, 0, 0}, {M, 0, 0}, {L, 7, 7}}},
      {"Quadratic", {{{0, 0, 2, 4, 6, 0, 9, 9}, {0, 6, 2}}}, {{M, 0, 0}, {Q, 2, 4}, {Q, 6, 0}, {L, 9, 9}}},
      {"Cubic", {{{0, 0, 1, 2, 3, 4, 5, 6}, {0, 5}}}, {{M, 0, 0}, {C, 1, 2}, {C, 3, 4}, {C, 5, 6}}},
      {"SmoothCubicAfterLine", {{{0, 0, 4, 0, 6, 2, 8, 0}, {0, 2, 7}}}, {{M, 0, 0}, {L, 4, 0}, {C, 4, 0}, {C, 6, 2}, {C, 8, 0}}},
      {"SmoothCubicAfterCubic",
       {{{0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, {0, 5, 7}}},
       {{M, 0, 0}, {C, 1, 2}, {C, 3, 4}, {C, 5, 6}, {C, 7, 8}, {C, 7, 8}, {C, 9, 9}}},
      {"ArcWithZeroRadiusIsLine", {{{1, 1, 0, 5, 30, 1, 1, 8, 3}, {0, 8}}}, {{M, 1, 1}, {L, 8, 3}}},
      {"ArcEndingOnCurrentPointAddsNothing", {{{1, 1, 5, 5, 0, 0, 1, 1, 1}, {0, 8}}}, {{M, 1, 1}}},
      {"CountZero", {{{}, {}}}, {}},
  };
}

// The fixture has no state of its own, and every row builds its own holder, so rows cannot
// influence each other.
class RasterPath : public ::testing::TestWithParam<SPathCase> {};

TEST_P(RasterPath, CommandsAndVertices) {
  const SPathCase& c = GetParam();
  CPathHolder holder;
  for (const SCall& call : c.calls) {
    // Non-null arrays even when empty.
    const double noValue = 0;
    const BYTE noType = 0;
    EXPECT_EQ(holder.Path()->AppendSegments(call.values.empty() ? &noValue : call.values.data(), call.values.size(),
                                            call.types.empty() ? &noType : call.types.data(),
                                            static_cast<std::int32_t>(call.types.size())),
              call.hr);
  }
  const std::vector<SVertex> got = holder.Vertices();
  // A wrong count has to end the test here, because the loop below indexes expected with the size
  // of got.
  ASSERT_EQ(got.size(), c.expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].command, c.expected[i].command) << "vertex " << i;
    EXPECT_DOUBLE_EQ(got[i].x, c.expected[i].x) << "vertex " << i;
    EXPECT_DOUBLE_EQ(got[i].y, c.expected[i].y) << "vertex " << i;
  }
}

// The lambda turns the case name into the test name, so names in the table must be unique and made
// of letters, digits and underscores, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(Segments, RasterPath, ::testing::ValuesIn(PathCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// What a store read vertex by vertex holds: every drawing vertex's
// coordinates within [-limit, limit] (a NaN is not), and a curve command.
void ScanStore(agg::path_storage& storage, double limit, bool* inside, bool* curves) {
  *inside = true;
  *curves = false;
  for (unsigned i = 0; i < storage.total_vertices(); ++i) {
    double x = 0;
    double y = 0;
    const unsigned command = storage.vertex(i, &x, &y);
    if (command == Q || command == C) *curves = true;
    // AGG numbers end_poly 15 and stop 0, so the range from move_to to 14 covers drawing vertices
    // and skips closing commands, whose coordinates do not count. The comparison is written as a
    // negated "inside" because comparisons with NaN are false: a NaN coordinate thus ends up
    // outside, where testing x > limit would let it through.
    if (command >= agg::path_cmd_move_to && command <= 14 && !(x <= limit && x >= -limit && y <= limit && y >= -limit))
      *inside = false;
  }
}

// The extent a store keeps of its appended segments is what reading it
// gives, for every table path and for limits below, at and above its
// coordinates; handing the store out or transforming it forgets the extent
// until the store is emptied.
TEST(RasterPathExtent, KnownExtentIsWhatTheStoreHolds) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  std::vector<SPathCase> cases = PathCases();
  // The added rows put the extreme value in a different place each time: a move, an axis line, a
  // line run, an arc. In FarImplicitMoveAfterClose the horizontal line after the close starts
  // again from (-7e6, 1), so the far point is stored a second time by the implicit move.
  cases.push_back({"FarMove", {{{-2e6, 1, 5, 5}, {0, 2}}}, {}});
  cases.push_back({"FarHorizontalLine", {{{1, 1, 3e6, 9}, {0, 3, 4}}}, {}});
  cases.push_back({"FarLineEndY", {{{1, 1, 2, -5e6, 3, 3}, {0, 2, 2}}}, {}});
  cases.push_back({"FarImplicitMoveAfterClose", {{{-7e6, 1, 2, 2, 3}, {0, 2, 1, 3}}}, {}});
  cases.push_back({"NaNInLine", {{{1, 1, nan, 2}, {0, 2}}}, {}});
  cases.push_back({"NaNVerticalLine", {{{1, 1, nan}, {0, 4}}}, {}});
  cases.push_back({"InfinityInQuadratic", {{{0, 0, inf, 1, 2, 2}, {0, 6}}}, {}});
  cases.push_back({"NegativeZeros", {{{-0.0, -0.0, -0.0, 1}, {0, 2}}}, {}});
  cases.push_back({"FarArc", {{{0, 0, 4e6, 4e6, 0, 0, 1, 8e6, 0}, {0, 8}}}, {}});
  cases.push_back({"SmoothCubicWithoutVertex", {{{6, 2, 8, 0}, {7}}}, {}});
  // 1e6 separates the far rows from the ordinary ones, 5 and 1 fall exactly on coordinates in the
  // table and so check that the bound is inclusive, and 0 admits only stores whose drawing
  // vertices all lie at the origin, negative zeros included.
  const double limits[] = {1e6, 5, 1, 0};
  for (const SPathCase& c : cases) {
    for (const double limit : limits) {
      // A new store is built for each limit, since the checks below hand the storage out and reset
      // it.
      auto* store = new Korv::CAGGPath();
      // Results are ignored on purpose: some rows contain refused calls, and the extent must also
      // cover the segments those calls left behind.
      for (const SCall& call : c.calls) {
        const double noValue = 0;
        const BYTE noType = 0;
        (void)store->AppendSegments(call.values.empty() ? &noValue : call.values.data(), call.values.size(),
                                    call.types.empty() ? &noType : call.types.data(),
                                    static_cast<std::int32_t>(call.types.size()));
      }
      bool inside = false;
      bool curves = false;
      // This has to come before GetPathStorage, which gives the caller a pointer to the vertices
      // and makes the store drop its extent.
      ASSERT_TRUE(store->KnownExtent(limit, &inside, &curves)) << c.name;
      agg::path_storage* storage = nullptr;
      ASSERT_EQ(store->GetPathStorage(&storage), S_OK);
      bool scannedInside = false;
      bool scannedCurves = false;
      ScanStore(*storage, limit, &scannedInside, &scannedCurves);
      EXPECT_EQ(inside, scannedInside) << c.name << " limit " << limit;
      EXPECT_EQ(curves, scannedCurves) << c.name << " limit " << limit;
      EXPECT_FALSE(store->KnownExtent(limit, &inside, &curves)) << c.name << ": handed out";
      store->Reset();
      // An empty store is inside every limit, even 0, and has no curves, which matches what
      // ScanStore reports when its loop never runs.
      ASSERT_TRUE(store->KnownExtent(limit, &inside, &curves)) << c.name << ": emptied";
      EXPECT_TRUE(inside) << c.name;
      EXPECT_FALSE(curves) << c.name;
      store->Release();
    }
  }
  // A transform, applied before the next segments or deferred for drawing,
  // and a deferred hand-out forget the extent too.
  const double square[] = {1, 1, 4, 1, 4, 4};
  const BYTE lines[] = {0, 2, 2, 1};
  // Scaling by 1e7 takes the corner (4, 4) to (4e7, 4e7), beyond the 1e6 asked for below, so an
  // extent kept from before the transform would give a wrong answer.
  const Korv::CTransformT<double> grow(1e7, 0, 0, 1e7, 0, 0);
  bool inside = false;
  bool curves = false;
  for (int way = 0; way < 3; ++way) {
    auto* store = new Korv::CAGGPath();
    ASSERT_EQ(store->AppendSegments(square, 6, lines, 4), S_OK);
    if (way == 0) {
      ASSERT_EQ(store->Transform(&grow), S_OK);
      // These new segments lie within the limit, but they must not bring the extent back, because
      // the earlier, scaled ones are still in the store.
      ASSERT_EQ(store->AppendSegments(square, 6, lines, 4), S_OK);
    } else if (way == 1) {
      agg::path_storage* storage = nullptr;
      const agg::trans_affine* pending = nullptr;
      // No transform is set in this round, so the hand-out alone must be enough to drop the
      // extent.
      ASSERT_EQ(store->GetPathStorageDeferred(&storage, &pending), S_OK);
    } else {
      ASSERT_EQ(store->Transform(&grow), S_OK);
      agg::path_storage* storage = nullptr;
      ASSERT_EQ(store->GetPathStorage(&storage), S_OK);
    }
    EXPECT_FALSE(store->KnownExtent(1e6, &inside, &curves)) << way;
    store->Release();
  }
}

// An arc of seven values appends curve vertices ending on its end point, and
// the values after it are read from the right place.
TEST(RasterPathArc, ConsumesSevenValuesAndEndsOnEndPoint) {
  CPathHolder holder;
  // Two values go to the move, seven to the arc (radii 10 and 10, rotation 0, flags 0 and 1, end
  // point (20, 0)) and two to the line, 11 in all. If the arc took one value too many or too few,
  // the line would not end on (20, 5).
  const double values[] = {0, 0, 10, 10, 0, 0, 1, 20, 0, 20, 5};
  const BYTE types[] = {0, 8, 2};
  ASSERT_EQ(holder.Path()->AppendSegments(values, 11, types, 3), S_OK);
  const std::vector<SVertex> got = holder.Vertices();
  // The least possible result is the move, one cubic of three vertices and the line. The arc's end
  // point is therefore the vertex just before the last.
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got[1].command, C);
  EXPECT_NEAR(got[got.size() - 2].x, 20, 1e-9);
  EXPECT_NEAR(got[got.size() - 2].y, 0, 1e-9);
  EXPECT_EQ(got.back().command, L);
  EXPECT_DOUBLE_EQ(got.back().x, 20);
  EXPECT_DOUBLE_EQ(got.back().y, 5);
  // A NaN flag counts as false: the same arc with NaN flags takes the small,
  // anticlockwise way, like flags of 0.
  CPathHolder nanFlags;
  CPathHolder zeroFlags;
  const double nan = std::nan("");
  const double a[] = {0, 0, 10, 10, 0, nan, nan, 20, 0};
  const double b[] = {0, 0, 10, 10, 0, 0, 0, 20, 0};
  const BYTE arc[] = {0, 8};
  ASSERT_EQ(nanFlags.Path()->AppendSegments(a, 9, arc, 2), S_OK);
  ASSERT_EQ(zeroFlags.Path()->AppendSegments(b, 9, arc, 2), S_OK);
  const auto va = nanFlags.Vertices();
  const auto vb = zeroFlags.Vertices();
  ASSERT_EQ(va.size(), vb.size());
  // With radius 10 and a chord of 20 both arcs are half circles over the same chord, so y shows
  // which side they bulge to and thus how the flag was read.
  for (std::size_t i = 0; i < va.size(); ++i) EXPECT_DOUBLE_EQ(va[i].y, vb[i].y);
}

TEST(RasterPathTransform, MapsEveryVertex) {
  CPathHolder holder;
  const double values[] = {1, 1, 3, 1};
  const BYTE types[] = {0, 2, 1};
  ASSERT_EQ(holder.Path()->AppendSegments(values, 4, types, 3), S_OK);
  // The first four numbers scale and the last two shift: (1, 1) becomes (2*1+10, 3*1+20) = (12,
  // 23), and (3, 1) becomes (16, 23).
  const Korv::CTransformT<double> matrix(2, 0, 0, 3, 10, 20);
  ASSERT_EQ(holder.Path()->Transform(&matrix, 1), S_OK);
  const auto got = holder.Vertices();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_DOUBLE_EQ(got[0].x, 12);
  EXPECT_DOUBLE_EQ(got[0].y, 23);
  EXPECT_DOUBLE_EQ(got[1].x, 16);
  EXPECT_DOUBLE_EQ(got[1].y, 23);
  EXPECT_EQ(got[2].command, Z);
  EXPECT_EQ(holder.Path()->Transform(nullptr, 1), E_POINTER);
}

// Floats are widened and give the same store as doubles.
TEST(RasterPathFloat, EqualsDoubleInput) {
  // The 21 values are used up exactly by move, line, cubic, quadratic and arc: 2 + 2 + 6 + 4 + 7.
  // The calls pass a type count of 6, so reading stops after the close, and the type byte behind
  // it is not read.
  const std::vector<float> f = {0.5f, 1.25f, 3, 4, 1, 2, 7.75f, 8, 9, 1, 3, 3, 2, 2, 5, 4, 30, 0, 1, 6.5f, 6};
  const std::vector<double> d(f.begin(), f.end());
  const BYTE types[] = {0, 2, 5, 6, 8, 1, 3};
  CPathHolder a;
  CPathHolder b;
  ASSERT_EQ(a.Path()->AppendSegmentsF(f.data(), f.size(), types, 6), S_OK);
  ASSERT_EQ(b.Path()->AppendSegments(d.data(), d.size(), types, 6), S_OK);
  const auto va = a.Vertices();
  const auto vb = b.Vertices();
  ASSERT_EQ(va.size(), vb.size());
  for (std::size_t i = 0; i < va.size(); ++i) {
    EXPECT_EQ(va[i].command, vb[i].command);
    EXPECT_DOUBLE_EQ(va[i].x, vb[i].x);
    EXPECT_DOUBLE_EQ(va[i].y, vb[i].y);
  }
}

// The value count bounds what is read; a negative count is refused first.
TEST(RasterPathRefusal, ValueCountAndNegativeCount) {
  const double values[] = {1, 1, 2, 2, 3, 3};
  const BYTE types[] = {0, 2, 5};
  {
    CPathHolder holder;
    // Move and line take four of the six values, and the two that remain are too few for the
    // cubic's six.
    EXPECT_EQ(holder.Path()->AppendSegments(values, 6, types, 3), E_INVALIDARG);
    EXPECT_EQ(holder.Vertices().size(), 2u);  // move and line stay
  }
  {
    CPathHolder holder;
    const float f[] = {1, 1, 2};
    // The move takes two of the three values, so the line finds only one and is refused, leaving
    // just the move.
    EXPECT_EQ(holder.Path()->AppendSegmentsF(f, 3, types, 2), E_INVALIDARG);
    EXPECT_EQ(holder.Vertices().size(), 1u);
  }
  {
    CPathHolder holder;
    EXPECT_EQ(holder.Path()->AppendSegments(values, 6, types, -1), E_INVALIDARG);
    EXPECT_EQ(holder.Vertices().size(), 0u);
  }
  {
    CPathHolder holder;
    // A null array is refused even when both counts are 0, so callers with nothing to append still
    // need to pass valid pointers.
    EXPECT_EQ(holder.Path()->AppendSegments(nullptr, 0, types, 0), E_POINTER);
    EXPECT_EQ(holder.Path()->AppendSegments(values, 0, nullptr, 0), E_POINTER);
    EXPECT_EQ(holder.Path()->AppendSegmentsF(nullptr, 0, types, 0), E_POINTER);
  }
}

// A reset raster path reads as a new one whatever its earlier use left: the
// vertices, a transform applied, a figure left open (which would skip the
// implicit move) or closed, a refused call half done.
TEST(RasterPathReset, ReadsAsANewPathAfterAnyEarlierUse) {
  struct SEarlier {
    const char* name;
    std::vector<double> values;
    std::vector<BYTE> types;
    bool transform;
  };
  // Each entry leaves a different kind of state behind. Refused stops at a cubic without values
  // after storing its move and line, and Nothing covers the reset of a path that was never drawn
  // on.
  const std::vector<SEarlier> earlier = {
      {"OpenFigure", {1, 1, 5, 1}, {0, 2}, false},
      {"ClosedFigure", {1, 1, 5, 1, 5, 5}, {0, 2, 2, 1}, false},
      {"Transformed", {1, 1, 3, 1}, {0, 2, 1}, true},
      {"Refused", {1, 1, 4, 2}, {0, 2, 5}, false},
      {"Curves", {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, {0, 5, 7}, false},
      {"Nothing", {}, {}, false},
  };
  // Later uses: a line alone (implicit move at the origin) and a closed square.
  const std::vector<std::pair<std::vector<double>, std::vector<BYTE>>> later = {
      {{7, 7}, {2}}, {{2, 2, 6, 2, 6, 6, 2, 6}, {0, 2, 2, 2, 1}}};
  const Korv::CTransformT<double> matrix(2, 0, 0, 3, 10, 20);
  const double noValue = 0;
  const BYTE noType = 0;
  for (const SEarlier& e : earlier) {
    for (const auto& [values, types] : later) {
      CPathHolder reused;
      (void)reused.Path()->AppendSegments(e.values.empty() ? &noValue : e.values.data(), e.values.size(),
                                          e.types.empty() ? &noType : e.types.data(),
                                          static_cast<std::int32_t>(e.types.size()));
      if (e.transform) {
        ASSERT_EQ(reused.Path()->Transform(&matrix, 0), S_OK);
      }
      // The holder keeps the old inner store: the reset must leave it as it was.
      const std::vector<SVertex> before = reused.Vertices();
      // The holder still has a reference to the inner store here, so the reset must give the path
      // another store and not empty the shared one. The checks below look at both sides: the old
      // store keeps its vertex count, and the store queried anew from the path has none.
      ASSERT_EQ(Korv::ResetRasterPath(reused.Path()), S_OK);
      const std::vector<SVertex> keptByHolder = reused.Vertices();
      ASSERT_EQ(keptByHolder.size(), before.size()) << e.name;
      {
        // The raster path's own store now: nothing of the earlier use.
        void* out = nullptr;
        ASSERT_EQ(reused.Path()->QueryInterface(Korv::IID_IAGGPath, &out), S_OK);
        agg::path_storage* storage = nullptr;
        ASSERT_EQ(static_cast<IAGGPath*>(out)->GetPathStorage(&storage), S_OK);
        EXPECT_EQ(storage->total_vertices(), 0u) << e.name;
        static_cast<IAGGPath*>(out)->Release();
      }
      // Without another holder the same store is emptied in place.
      auto* alone = new CRasterPath();
      (void)alone->AppendSegments(e.values.empty() ? &noValue : e.values.data(), e.values.size(),
                                  e.types.empty() ? &noType : e.types.data(),
                                  static_cast<std::int32_t>(e.types.size()));
      if (e.transform) {
        ASSERT_EQ(alone->Transform(&matrix, 0), S_OK);
      }
      ASSERT_EQ(Korv::ResetRasterPath(alone), S_OK);
      // The same segments go into the reset path and into a new one, and the two stores are
      // compared vertex by vertex. For the single line, a figure wrongly remembered as open would
      // lose the implicit move and give one vertex where two are wanted.
      ASSERT_EQ(alone->AppendSegments(values.data(), values.size(), types.data(),
                                      static_cast<std::int32_t>(types.size())),
                S_OK);
      CPathHolder fresh;
      ASSERT_EQ(fresh.Path()->AppendSegments(values.data(), values.size(), types.data(),
                                             static_cast<std::int32_t>(types.size())),
                S_OK);
      void* out = nullptr;
      ASSERT_EQ(alone->QueryInterface(Korv::IID_IAGGPath, &out), S_OK);
      agg::path_storage* storage = nullptr;
      ASSERT_EQ(static_cast<IAGGPath*>(out)->GetPathStorage(&storage), S_OK);
      const std::vector<SVertex> want = fresh.Vertices();
      ASSERT_EQ(storage->total_vertices(), want.size()) << e.name;
      for (unsigned i = 0; i < storage->total_vertices(); ++i) {
        double x = 0;
        double y = 0;
        const unsigned command = storage->vertex(i, &x, &y);
        EXPECT_EQ(command, want[i].command) << e.name << " vertex " << i;
        // This loop reads the store directly, while want comes from Vertices, which zeroes the
        // coordinates of closing commands, so only the command itself can be compared.
        if (command == Z) continue;
        EXPECT_DOUBLE_EQ(x, want[i].x) << e.name << " vertex " << i;
        EXPECT_DOUBLE_EQ(y, want[i].y) << e.name << " vertex " << i;
      }
      static_cast<IAGGPath*>(out)->Release();
      alone->Release();
    }
  }
}

TEST(RasterPathReset, RefusesNullAndRasterPathsOfOtherKinds) {
  // Implements the same interface without being a CRasterPath. Its own methods answer E_NOTIMPL,
  // so the E_NOINTERFACE expected below cannot have come from one of them.
  class CForeignPath final : public Korv::CUnknownImplT<IRasterPath, Korv::IID_IRasterPath> {
   public:
    HRESULT AppendSegments(const double*, std::uint64_t, const BYTE*, std::int32_t) override { return E_NOTIMPL; }
    HRESULT AppendSegmentsF(const float*, std::uint64_t, const BYTE*, std::int32_t) override { return E_NOTIMPL; }
    HRESULT Transform(const Korv::CTransformT<double>*, std::uint32_t) override { return E_NOTIMPL; }
  };
  EXPECT_EQ(Korv::ResetRasterPath(nullptr), E_POINTER);
  auto* foreign = new CForeignPath();
  EXPECT_EQ(Korv::ResetRasterPath(foreign), E_NOINTERFACE);
  foreign->Release();
}

// For an own raster path, only references to the path itself decide the answer; a reference to its
// inner store does not count. For a path of another kind, the number returned by AddRef decides.
TEST(RasterPathHolders, OnlyHolderFromTheCountOrThroughAddRef) {
  // A raster path of another kind whose AddRef answers a count of its own
  // choosing: it is asked once, through one AddRef and one Release.
  class CCountingPath final : public IRasterPath {
   public:
    explicit CCountingPath(ULONG answer) : m_answer(answer) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override {
      ++addRefs;
      return m_answer;
    }
    // Nothing is deleted here, which is why the test can keep this object on the stack. With an
    // answer of 0 the unsigned result wraps to the largest ULONG.
    ULONG Release() override {
      ++releases;
      return m_answer - 1;
    }
    HRESULT AppendSegments(const double*, std::uint64_t, const BYTE*, std::int32_t) override { return E_NOTIMPL; }
    HRESULT AppendSegmentsF(const float*, std::uint64_t, const BYTE*, std::int32_t) override { return E_NOTIMPL; }
    HRESULT Transform(const Korv::CTransformT<double>*, std::uint32_t) override { return E_NOTIMPL; }
    int addRefs = 0;
    int releases = 0;

   private:
    ULONG m_answer;
  };
  const struct {
    const char* name;
    int extraHolders;  // references taken on an own raster path besides its first
    bool innerHeld;    // its inner store also held through IID_IAGGPath
    bool only;
  } own[] = {
      {"alone", 0, false, true},
      {"alone, inner held elsewhere", 0, true, true},
      {"one more holder", 1, false, false},
      {"two more holders", 2, true, false},
  };
  for (const auto& e : own) {
    auto* path = new CRasterPath();
    for (int i = 0; i < e.extraHolders; ++i) path->AddRef();
    void* inner = nullptr;
    if (e.innerHeld) {
      ASSERT_EQ(path->QueryInterface(Korv::IID_IAGGPath, &inner), S_OK) << e.name;
    }
    EXPECT_EQ(Korv::IsOnlyRasterPathHolder(path), e.only) << e.name;
    // Asking takes nothing and leaves nothing behind.
    EXPECT_EQ(path->AddRef(), static_cast<ULONG>(e.extraHolders + 2)) << e.name;
    path->Release();
    if (inner != nullptr) static_cast<IAGGPath*>(inner)->Release();
    for (int i = 0; i < e.extraHolders; ++i) path->Release();
    // Reaching 0 here confirms that every reference taken in this round has been given back.
    EXPECT_EQ(path->Release(), 0u) << e.name;
  }
  // AddRef answers 2 when the caller's reference and the one just added are the only ones. The
  // other answers, 0 and 1 included, must count as not being the only holder.
  const struct {
    ULONG addRefAnswer;
    bool only;
  } foreign[] = {{2, true}, {1, false}, {3, false}, {0, false}};
  for (const auto& e : foreign) {
    CCountingPath path(e.addRefAnswer);
    EXPECT_EQ(Korv::IsOnlyRasterPathHolder(&path), e.only) << e.addRefAnswer;
    EXPECT_EQ(path.addRefs, 1) << e.addRefAnswer;
    EXPECT_EQ(path.releases, 1) << e.addRefAnswer;
  }
}

TEST(RasterPathInterfaces, QueryInterface) {
  CPathHolder holder;
  void* out = nullptr;
  EXPECT_EQ(holder.Path()->QueryInterface(Korv::IID_IRasterPath, &out), S_OK);
  EXPECT_EQ(out, holder.Path());
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(holder.Path()->QueryInterface(Korv::IID_IRasterImage, &out), E_NOINTERFACE);
  // The failed query must clear the pointer, which still held the path's address from the query
  // before.
  EXPECT_EQ(out, nullptr);
  void* inner = nullptr;
  ASSERT_EQ(holder.Path()->QueryInterface(Korv::IID_IAGGPath, &inner), S_OK);
  // The inner store does not lead back to the raster path, so code that holds only an IAGGPath
  // cannot reach the path through it.
  EXPECT_EQ(static_cast<IAGGPath*>(inner)->QueryInterface(Korv::IID_IRasterPath, &out), E_NOINTERFACE);
  static_cast<IAGGPath*>(inner)->Release();
}

}  // namespace
}  // namespace KorvTest
