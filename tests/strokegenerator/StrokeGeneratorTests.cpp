// The stroke generator over real path nodes: codes, result kinds, the mended
// hairline rule and the path node's cached outline.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "CPointBuffer.h"
#include "CStrokeGenerator.h"
#include "CreateStrokeGenerator.h"
#include "IDataPath.h"
#include "IDataStroke.h"
#include "IGraphicPath.h"
#include "IGraphicsTreeFactory.h"
#include "StrokeTestHelpers.h"

using namespace Korv;
using namespace StrokeTest;

namespace {

// Drives the stroke generator over path nodes built by a test helper and checks what comes back.
// Most tests set stroke or geometry properties on a node, call Generate with a device transform
// and a mode, then follow the result from flat stroke to data path to point buffer, where the
// outline's segments are read. One test strokes within a box and on fresh threads to show that
// earlier strokes leave no trace in later ones. The last asks the path node itself for its outline
// and compares object identity instead of geometry.
const std::vector<Seg> kLine = {{SegmentMove, {0, 0}}, {SegmentLine, {10, 0}}};

// EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so need a
// void function.
CComPtr<IStrokeGenerator> Generator() {
  CComPtr<IStrokeGenerator> g;
  EXPECT_EQ(CreateStrokeGenerator(&g), S_OK);
  return g;
}

TEST(StrokeGenerator, Codes) {
  EXPECT_EQ(CreateStrokeGenerator(nullptr), E_POINTER);
  CComPtr<IStrokeGenerator> g = Generator();
  const CTransformT<double> identity;
  // A marker that is not null, so that a failing call which writes to its output, even a null,
  // shows in the comparison below. It is a raw pointer because a CComPtr would call Release on
  // this address.
  IFlatStroke* out = reinterpret_cast<IFlatStroke*>(0x1);
  Node node(kLine);
  EXPECT_EQ(g->Generate(nullptr, &identity, 0, &out), E_POINTER);
  EXPECT_EQ(g->Generate(node.path, nullptr, 0, &out), E_POINTER);
  EXPECT_EQ(g->Generate(node.path, &identity, 0, nullptr), E_POINTER);
  // The second argument picks the precision; the false third one leaves the node without a stroke,
  // and the false fourth one below leaves it without data.
  Node noStroke(kLine, true, false);
  EXPECT_EQ(g->Generate(noStroke.path, &identity, 0, &out), E_POINTER);
  Node noData(kLine, true, true, false);
  EXPECT_EQ(g->Generate(noData.path, &identity, 0, &out), E_POINTER);
  // The two values just outside the modes 0 and 1 that the other tests use.
  for (std::int32_t mode : {2, -1}) EXPECT_EQ(g->Generate(node.path, &identity, mode, &out), E_INVALIDARG);
  EXPECT_EQ(out, reinterpret_cast<IFlatStroke*>(0x1));
  // An empty path strokes to an empty outline.
  Node empty({});
  CComPtr<IFlatStroke> flat;
  ASSERT_EQ(g->Generate(empty.path, &identity, 0, &flat), S_OK);
  CComPtr<IDataPath> result;
  ASSERT_EQ(flat->GetDataPath(&result), S_OK);
  CComPtr<IPointBuffer> geometry;
  ASSERT_EQ(result->GetGeometry(&geometry), S_OK);
  EXPECT_EQ(geometry->GetTypeCount(), 0u);
}

// In mode 0 even a thin stroke gives type 0. In mode 1 an undashed stroke gives type 2 when the
// device transform scales evenly and thickness times scale is at most 1: 2 x 0.5 = 1 passes,
// 1.0000001 does not, and scales of 0.5 and 0.4 give type 1 even at thickness 0.01. The two dashed
// rows are 50 thick on the device and differ only in their offset: -4 gives type 2, -3.9 gives
// type 1.
TEST(StrokeGenerator, TypeTable) {
  struct Case {
    const char* name;
    std::int32_t mode;
    double thickness;
    CTransformT<double> device;
    std::vector<double> dashes;
    double offset;
    // Goes on the node's path data, while device above is handed to Generate. Keeping the two
    // apart lets the last two rows show which one the type depends on.
    double geometryScale;
    int type;
  };
  const CTransformT<double> identity;
  const Case cases[] = {
      {"mode 0", 0, 0.1, identity, {}, 0, 1, 0},
      {"thickness 1", 1, 1, identity, {}, 0, 1, 2},
      {"thickness 1.0000001", 1, 1.0000001, identity, {}, 0, 1, 1},
      {"uniform 0.5, thickness 2", 1, 2, CTransformT<double>(0.5, 0, 0, 0.5, 0, 0), {}, 0, 1, 2},
      {"scales 0.5 and 0.4", 1, 0.01, CTransformT<double>(0.5, 0, 0, 0.4, 0, 0), {}, 0, 1, 1},
      {"dash rule, offset -4", 1, 0.5, CTransformT<double>(100, 0, 0, 100, 0, 0), {1, 1}, -4, 1, 2},
      {"dash rule, offset -3.9", 1, 0.5, CTransformT<double>(100, 0, 0, 100, 0, 0), {1, 1}, -3.9, 1, 1},
      // The hairline test reads the device transform, not the geometry's.
      {"geometry scale 0.01, thickness 50", 1, 50, identity, {}, 0, 0.01, 1},
      {"geometry scale 100, thickness 0.5", 1, 0.5, identity, {}, 0, 100, 2},
  };
  CComPtr<IStrokeGenerator> g = Generator();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node(kLine);
    ASSERT_EQ(node.stroke->SetThickness(c.thickness), S_OK);
    if (!c.dashes.empty()) { ASSERT_EQ(node.stroke->SetDashArray(c.dashes.data(), c.dashes.size()), S_OK); }
    ASSERT_EQ(node.stroke->SetDashOffset(c.offset), S_OK);
    const CTransformT<double> geometry(c.geometryScale, 0, 0, c.geometryScale, 0, 0);
    ASSERT_EQ(node.data->SetTransform(&geometry), S_OK);
    CComPtr<IFlatStroke> flat;
    ASSERT_EQ(g->Generate(node.path, &c.device, c.mode, &flat), S_OK);
    // Starts at a value no row expects, so a type that was never written fails the comparison.
    int type = -1;
    ASSERT_EQ(flat->GetType(&type), S_OK);
    EXPECT_EQ(type, c.type);
    CComPtr<IDataPath> result;
    ASSERT_EQ(flat->GetDataPath(&result), S_OK);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetFillRule(), 1u);
  }
}

TEST(StrokeGenerator, OutlineOfALine) {
  for (bool isDouble : {false, true}) {
    Node node(kLine, isDouble);
    ASSERT_EQ(node.stroke->SetThickness(2), S_OK);
    // Maps the line from (0,0)-(10,0) to (1,1)-(21,1). Thickness 2 reaches 1 to each side, so y
    // runs from 0 to 2; if the transform scaled the thickness too, it would run from -1 to 3.
    const CTransformT<double> geometry(2, 0, 0, 2, 1, 1);
    ASSERT_EQ(node.data->SetTransform(&geometry), S_OK);
    CComPtr<IFlatStroke> flat;
    const CTransformT<double> identity;
    // The temporary generator is released at the end of this statement, so the flat stroke has to
    // stay usable without it.
    ASSERT_EQ(Generator()->Generate(node.path, &identity, 0, &flat), S_OK);
    CComPtr<IDataPath> result;
    ASSERT_EQ(flat->GetDataPath(&result), S_OK);
    CComPtr<IPointBuffer> geometryOut;
    ASSERT_EQ(result->GetGeometry(&geometryOut), S_OK);
    EXPECT_EQ(geometryOut->GetPrecision(), isDouble ? 1 : 0);
    // The rectangle of the line after the geometry transform, thickness unscaled.
    const auto s = ReadSegments(geometryOut);
    ASSERT_EQ(s.size(), 7u);
    // The outline starts on the centre line's first end, (1,1), and passes its other end, (21,1),
    // between the two sides. The coordinates are small whole numbers, exact in float and double,
    // so they can be compared without a tolerance.
    const std::vector<std::vector<double>> expected = {{1, 1}, {1, 2}, {21, 2}, {21, 1}, {21, 0}, {1, 0}};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(s[i].v, expected[i]) << i;
  }
}

TEST(StrokeGenerator, DottedCubicHairlineSucceeds) {
  // "0 2" dots have no length as hairlines and draw nothing; "1 2" dashes
  // draw pieces along the curve.
  for (double dash : {0.0, 1.0}) {
    SCOPED_TRACE(dash);
    Node node({{SegmentMove, {0, 0}}, {SegmentCBez, {10, 20, 30, -20, 40, 0}}});
    const double dots[] = {dash, 2};
    ASSERT_EQ(node.stroke->SetDashArray(dots, 2), S_OK);
    ASSERT_EQ(node.stroke->SetDashCap(1), S_OK);
    // Under the identity, 0.5 is within the hairline limit of 1, which is why type 2 is expected
    // below.
    ASSERT_EQ(node.stroke->SetThickness(0.5), S_OK);
    CComPtr<IFlatStroke> flat;
    const CTransformT<double> identity;
    ASSERT_EQ(Generator()->Generate(node.path, &identity, 1, &flat), S_OK);
    int type = -1;
    ASSERT_EQ(flat->GetType(&type), S_OK);
    EXPECT_EQ(type, 2);
    // Every piece ends on the centre line (control points excepted).
    CComPtr<IDataPath> result;
    ASSERT_EQ(flat->GetDataPath(&result), S_OK);
    CComPtr<IPointBuffer> geometry;
    ASSERT_EQ(result->GetGeometry(&geometry), S_OK);
    // Finds the distance to the cubic by trying 20,001 points on it. The start point (0,0) adds
    // nothing, so its term is left out, as is the end point's y of 0. The curve's speed is at most
    // about 67 per unit of t, so neighbouring samples lie less than 0.0034 apart, well under the
    // 0.01 allowed below.
    auto onCurve = [](double x, double y) {
      double best = 1e300;
      for (int i = 0; i <= 20000; ++i) {
        const double t = i / 20000.0, u = 1 - t;
        const double px = 3 * u * u * t * 10 + 3 * u * t * t * 30 + t * t * t * 40;
        const double py = 3 * u * u * t * 20 + 3 * u * t * t * -20;
        best = std::min(best, std::hypot(px - x, py - y));
      }
      return best;
    };
    const auto segments = ReadSegments(geometry);
    // Only the dashes with length must yield segments; with the "0 2" dots the loop below may have
    // nothing to check.
    if (dash > 0) { EXPECT_GT(segments.size(), 10u); }
    for (const Seg& seg : segments) {
      // The last two values of a segment are its end point, whatever its kind; a segment without
      // values, such as a close, is passed over.
      if (seg.v.size() >= 2) { EXPECT_LT(onCurve(seg.v[seg.v.size() - 2], seg.v.back()), 0.01); }
    }
  }
}

TEST(StrokeGenerator, TooManyDashPiecesStrokeUndashed) {
  Node dashed({{SegmentMove, {0, 0}}, {SegmentLine, {1e4, 0}}});
  // At thickness 1 this cuts the line of length 10,000 into about 1e8 pieces. Generate still
  // returns S_OK, and the outline must equal the plain line's value for value.
  const double tiny[] = {1e-4, 1e-4};
  ASSERT_EQ(dashed.stroke->SetDashArray(tiny, 2), S_OK);
  Node plain({{SegmentMove, {0, 0}}, {SegmentLine, {1e4, 0}}});
  const CTransformT<double> identity;
  CComPtr<IFlatStroke> a, b;
  ASSERT_EQ(Generator()->Generate(dashed.path, &identity, 0, &a), S_OK);
  ASSERT_EQ(Generator()->Generate(plain.path, &identity, 0, &b), S_OK);
  CComPtr<IDataPath> pa, pb;
  a->GetDataPath(&pa);
  b->GetDataPath(&pb);
  CComPtr<IPointBuffer> ga, gb;
  pa->GetGeometry(&ga);
  pb->GetGeometry(&gb);
  const auto sa = ReadSegments(ga), sb = ReadSegments(gb);
  ASSERT_EQ(sa.size(), sb.size());
  for (std::size_t i = 0; i < sa.size(); ++i) EXPECT_EQ(sa[i].v, sb[i].v);
}

// Strokes on one thread share the room the outline is written into and the
// segment generators that write it. Each outline must come out as it does as
// the first stroke of a new thread, whatever was stroked before it (boxed
// strokes that left figures out, dashes given up for too many pieces, the
// other precision, hairlines), and its buffer must go on as one filled by
// AddSegment would: the same kinds, and a line back to the last figure's
// start followed by a close dropped as redundant.
TEST(StrokeGenerator, OutlinesDoNotDependOnTheStrokesBefore) {
  struct Case {
    const char* name;
    bool isDouble;
    UINT join;
    std::vector<double> dashes;
    std::int32_t mode;
    double thickness;
    bool boxed;
  };
  const std::vector<Seg> polygon = {{SegmentMove, {30, 20}}, {SegmentLine, {52, 27}}, {SegmentLine, {47, 41}},
                                    {SegmentLine, {61, 58}}, {SegmentLine, {33, 49}}, {SegmentLine, {24, 35}},
                                    {SegmentClose, {}}};
  const std::vector<Seg> curved = {{SegmentMove, {20, 30}}, {SegmentCBez, {40, 10, 60, 70, 80, 30}},
                                   {SegmentLine, {90, 60}}};
  // A line far past the box on both sides, dashed: most dashes are left out.
  const std::vector<Seg> longLine = {{SegmentMove, {-5000, 40}}, {SegmentLine, {5000, 45}}};
  const Case cases[] = {
      {"miter, float", false, 0, {}, 0, 1.2, false},
      {"round, double, boxed long dashes", true, 2, {3, 2}, 0, 1.5, true},
      {"bevel, float, dashed", false, 1, {2, 1.5}, 0, 0.9, false},
      {"round, float", false, 2, {}, 0, 2.5, false},
      {"miter, float, dashes given up", false, 0, {1e-5, 1e-5}, 0, 1, false},
      {"hairline, double", true, 0, {}, 1, 0.5, false},
      {"round, float, boxed long dashes", false, 2, {3, 2}, 0, 1.5, true},
      {"miter, double, curve", true, 0, {}, 0, 3, false},
  };
  struct Result {
    std::vector<Seg> segments;
    EPathKindMask kinds = static_cast<EPathKindMask>(0);
    BOOL leftOut = FALSE;
    std::size_t typesAfterClose = 0;
  };
  const SRect box(0, 0, 100, 100);
  const CTransformT<double> device(1.5, 0.2, -0.1, 1.5, 3, 4);
  auto run = [&](const Case& c, std::size_t index) {
    // The path depends on the case's index, so a case must be run with the same index each time to
    // be comparable: unboxed cases take the polygon at even indexes and the curve at odd ones.
    const std::vector<Seg>& segments = c.boxed ? longLine : index % 2 == 0 ? polygon : curved;
    Node node(segments, c.isDouble);
    EXPECT_EQ(node.stroke->SetThickness(c.thickness), S_OK);
    EXPECT_EQ(node.stroke->SetLineJoin(c.join), S_OK);
    if (!c.dashes.empty()) {
      EXPECT_EQ(node.stroke->SetDashArray(c.dashes.data(), c.dashes.size()), S_OK);
    }
    Result result;
    CComPtr<IFlatStroke> flat;
    EXPECT_EQ(Generator()->GenerateWithin(node.path, &device, c.mode, c.boxed ? &box : nullptr, &flat,
                                          &result.leftOut),
              S_OK);
    if (flat == nullptr) return result;
    CComPtr<IDataPath> path;
    EXPECT_EQ(flat->GetDataPath(&path), S_OK);
    CComPtr<IPointBuffer> outline;
    EXPECT_EQ(path->GetGeometry(&outline), S_OK);
    // Segments and kinds are read before the outline is continued below, since those calls change
    // the buffer.
    result.segments = ReadSegments(outline);
    EXPECT_EQ(outline->GetKindMask(&result.kinds), S_OK);
    // The same segments added one by one to a new buffer, then the outline and
    // that buffer continued alike.
    CComPtr<IPointBuffer> rebuilt;
    EXPECT_EQ(CreatePointBuffer(c.isDouble ? 1 : 0, &rebuilt), S_OK);
    // Points into result.segments, which must not grow or move while this is in use.
    const Seg* lastMove = nullptr;
    for (const Seg& seg : result.segments) {
      const std::vector<float> f(seg.v.begin(), seg.v.end());
      const void* values = c.isDouble ? static_cast<const void*>(seg.v.data()) : f.data();
      // The byte count has to match the buffer's precision, 8 per double and 4 per float, while
      // the value count is the same for both.
      EXPECT_EQ(rebuilt->AddSegment(seg.v.empty() ? nullptr : values, seg.v.size() * (c.isDouble ? 8 : 4),
                                    seg.v.size(), seg.type),
                S_OK);
      if (seg.type == SegmentMove) lastMove = &seg;
    }
    EPathKindMask rebuiltKinds = static_cast<EPathKindMask>(0);
    EXPECT_EQ(rebuilt->GetKindMask(&rebuiltKinds), S_OK);
    EXPECT_EQ(result.kinds, rebuiltKinds);
    if (lastMove != nullptr) {
      const double d[2] = {lastMove->v[0], lastMove->v[1]};
      const float f[2] = {static_cast<float>(d[0]), static_cast<float>(d[1])};
      for (IPointBuffer* buffer : {outline.p, rebuilt.p}) {
        const void* values = c.isDouble ? static_cast<const void*>(d) : f;
        EXPECT_EQ(buffer->AddSegment(values, c.isDouble ? 16 : 8, 2, SegmentLine), S_OK);
        EXPECT_EQ(buffer->AddSegment(nullptr, 0, 0, SegmentClose), S_OK);
      }
      EXPECT_EQ(outline->GetTypeCount(), rebuilt->GetTypeCount());
      // Two segments were added but the count grows by one: the line back to the start is dropped
      // and the close stays.
      EXPECT_EQ(outline->GetTypeCount(), result.segments.size() + 1);
    }
    result.typesAfterClose = outline->GetTypeCount();
    return result;
  };
  // The size check comes first because the loop indexes both lists; a failed ASSERT leaves only
  // this lambda, and the caller goes on to the next case.
  auto same = [](const Result& a, const Result& b, const char* name) {
    SCOPED_TRACE(name);
    ASSERT_EQ(a.segments.size(), b.segments.size());
    for (std::size_t i = 0; i < a.segments.size(); ++i) {
      EXPECT_EQ(a.segments[i].type, b.segments[i].type) << i;
      EXPECT_EQ(a.segments[i].v, b.segments[i].v) << i;
    }
    EXPECT_EQ(a.kinds, b.kinds);
    EXPECT_EQ(a.leftOut, b.leftOut);
    EXPECT_EQ(a.typesAfterClose, b.typesAfterClose);
  };
  const std::size_t count = std::size(cases);
  std::vector<Result> first(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Joined at once, so the cases never run side by side; the thread is there only to give each
    // one a first stroke with no earlier ones on its thread.
    std::thread([&, i] { first[i] = run(cases[i], i); }).join();
    EXPECT_FALSE(first[i].segments.empty()) << cases[i].name;
  }
  // Makes sure the boxed case really leaves something out, or the later strokes would not be
  // tested after such a one.
  EXPECT_TRUE(first[1].leftOut);
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = 0; k < count; ++k) {
      // Forward, then backward, on one thread, so that cases get different predecessors: case 3
      // follows case 2 in the first pass and case 4 in the second. Case 7 ends one pass and starts
      // the next, so it also follows itself.
      const std::size_t i = pass == 0 ? k : count - 1 - k;
      same(run(cases[i], i), first[i], cases[i].name);
    }
  }
}

// The path node reaches the real generator without anything installed.
TEST(StrokeGenerator, PathNodeCachesTheOutline) {
  Node node(kLine);
  const CTransformT<double> geometry(2, 0, 0, 2, 0, 0);
  ASSERT_EQ(node.data->SetTransform(&geometry), S_OK);
  // Moved differs from unit only by a shift, which must return the same cached object; doubled
  // changes the scale, which must give a new one.
  const CTransformT<double> unit, moved(1, 0, 0, 1, 30, 40), doubled(2, 0, 0, 2, 0, 0);
  CComPtr<IFlatStroke> first, second, third;
  ASSERT_EQ(node.path->GetStrokeOutline(&unit, 1, &first), S_OK);
  ASSERT_EQ(node.path->GetStrokeOutline(&moved, 1, &second), S_OK);
  ASSERT_EQ(node.path->GetStrokeOutline(&doubled, 1, &third), S_OK);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first.p, second.p);
  // The second pointer is still held here, so its address cannot have been reused for the third
  // outline.
  EXPECT_NE(second.p, third.p);
}

}  // namespace
