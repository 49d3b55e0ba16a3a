// Creation, initialisation, the curve samplers and side pieces shared by the
// segment generators.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "CCBezCurveT.h"
#include "CElliptArcT.h"
#include "CQBezCurveT.h"
#include "CStrokeOutlineSegmentGeneratorT.h"
#include "StrokeTestHelpers.h"

using namespace Korv;
using namespace StrokeTest;

namespace {

TEST(SegmentGenerator, CreationCodes) {
  struct Case {
    int kind;
    HRESULT expected;
  };
  // Kinds 0 and 1 exist; -1 and 2 are the nearest values outside that range.
  const Case cases[] = {{0, S_OK}, {1, S_OK}, {2, E_INVALIDARG}, {-1, E_INVALIDARG}};
  for (const Case& c : cases) {
    for (bool isDouble : {false, true}) {
      // Starts as a non-null dummy so that the null check after a failed call proves the function
      // wrote the pointer.
      IStrokeSegmentGenerator* generator = reinterpret_cast<IStrokeSegmentGenerator*>(0x1);
      const HRESULT hr = isDouble ? CreateStrokeSegmentGenerator<double>(c.kind, &generator)
                                  : CreateStrokeSegmentGenerator<float>(c.kind, &generator);
      EXPECT_EQ(hr, c.expected) << c.kind;
      if (SUCCEEDED(hr)) {
        IUnknown* unknown = nullptr;
        // The query adds a second reference, so the first Release reports 1 and the last one 0.
        EXPECT_EQ(generator->QueryInterface(IID_IStrokeSegmentGenerator, reinterpret_cast<void**>(&unknown)), S_OK);
        EXPECT_EQ(unknown->Release(), 1u);
        EXPECT_EQ(generator->Release(), 0u);
      } else {
        EXPECT_EQ(generator, nullptr);
      }
    }
  }
  EXPECT_EQ(CreateStrokeSegmentGenerator<double>(0, nullptr), E_POINTER);
}

TEST(SegmentGenerator, InitializeCodes) {
  CComPtr<IStrokeSegmentGenerator> generator;
  ASSERT_EQ(CreateStrokeSegmentGenerator<double>(0, &generator), S_OK);
  CComPtr<IPointBuffer> buffer;
  ASSERT_EQ(CreatePointBuffer(1, &buffer), S_OK);
  std::int32_t join = 0;
  double limit = 0.5;
  EXPECT_EQ(generator->Initialize(nullptr, &join, &limit), E_POINTER);
  // Joins run from 0 to 2, so -1 and 3 test both edges of the range.
  for (std::int32_t bad : {-1, 3, 4}) EXPECT_EQ(generator->Initialize(buffer, &bad, &limit), E_INVALIDARG);
  // Any miter limit is accepted.
  EXPECT_EQ(generator->Initialize(buffer, &join, &limit), S_OK);
  // Initialising again replaces the buffer and releases the old one.
  CComPtr<IPointBuffer> other;
  ASSERT_EQ(CreatePointBuffer(1, &other), S_OK);
  EXPECT_EQ(generator->Initialize(other, &join, &limit), S_OK);
  // Release returns the count that remains, so this pair reads it: 1 means the local pointer is
  // the sole holder, while a generator still keeping the old buffer would make it 2.
  buffer->AddRef();
  EXPECT_EQ(buffer->Release(), 1u);
}

TEST(SegmentGenerator, LimitNextJoinActsOnce) {
  Rig rig(0, true, 0, 10);
  // A right-angle turn has a miter ratio of about 1.414, above the one-time limit of 1 but below
  // the rig's 10, so the two joins must differ.
  const SPoint at(0, 0), in(1, 0), out(0, -1);
  ASSERT_EQ(rig.generator->LimitNextJoin(), S_OK);
  ASSERT_EQ(rig.generator->AddJoin(&at, &in, &out), S_OK);
  ASSERT_EQ(rig.generator->AddJoin(&at, &in, &out), S_OK);
  const auto segments = rig.Segments();
  // First join cut at limit 1 (move + 4 lines), the second with its tip (move + 3 lines).
  ASSERT_EQ(segments.size(), 9u);
  EXPECT_EQ(segments[5].type, SegmentMove);
  // ClearJoinLimit takes the flag back before any join.
  Rig cleared(0, true, 0, 10);
  cleared.generator->LimitNextJoin();
  cleared.generator->ClearJoinLimit();
  // Four segments are the uncut join; a flag still set would give five.
  ASSERT_EQ(cleared.generator->AddJoin(&at, &in, &out), S_OK);
  EXPECT_EQ(cleared.Segments().size(), 4u);
}

TEST(SegmentGenerator, StraightPieceGivesTwoVertices) {
  CLineCurveT<double> line(SPoint(1, 1), SPoint(4, 5));
  std::vector<SStrokeVertex> vertices;
  // The line is 5 long with direction (0.6, 0.8). Parameter 0.25 gives the centre (1 + 0.75, 1 +
  // 1), and the tangent is the direction times the half width 0.5.
  CStrokeSegmentGeneratorT<double>::CollectStrokeVertices(line, 0.25, 1, 0.5, vertices);
  ASSERT_EQ(vertices.size(), 2u);
  EXPECT_DOUBLE_EQ(vertices[0].centre.x, 1.75);
  EXPECT_DOUBLE_EQ(vertices[0].centre.y, 2);
  EXPECT_DOUBLE_EQ(vertices[0].tangent.x, 0.3);
  EXPECT_DOUBLE_EQ(vertices[0].tangent.y, 0.4);
  EXPECT_DOUBLE_EQ(vertices[1].centre.x, 4);
  EXPECT_DOUBLE_EQ(vertices[1].centre.y, 5);
  // Coinciding parameters, or reversed ones, give nothing.
  vertices.clear();
  CStrokeSegmentGeneratorT<double>::CollectStrokeVertices(line, 0.5, 0.5, 0.5, vertices);
  CStrokeSegmentGeneratorT<double>::CollectStrokeVertices(line, 0.7, 0.2, 0.5, vertices);
  EXPECT_TRUE(vertices.empty());
}

TEST(SegmentGenerator, SidePieces) {
  auto* raw = new CStrokeOutlineSegmentGeneratorT<double>();
  CComPtr<IStrokeSegmentGenerator> owner;
  // Attach takes over the reference from new without adding one, so owner frees the object; raw
  // stays usable for calls on the concrete class.
  owner.Attach(raw);
  CComPtr<IPointBuffer> buffer;
  ASSERT_EQ(CreatePointBuffer(1, &buffer), S_OK);
  std::int32_t join = 0;
  double limit = 10;
  ASSERT_EQ(raw->Initialize(buffer, &join, &limit), S_OK);
  // A side piece appends just its line or curve, so the move is put in first and becomes
  // segments[0].
  buffer->AddSegment(std::vector<double>{0, 0}.data(), 16, 2, SegmentMove);
  // Opposite directions: a line.
  raw->AddSidePiece(SPoint(0, 1), SPoint(0, -1), SPoint(1, 0), SPoint(-1, 0));
  // A quarter turn: the quadratic through the meeting point of the tangent lines.
  raw->AddSidePiece(SPoint(0, 1), SPoint(1, 0), SPoint(1, 0), SPoint(0, -1));
  const auto segments = ReadSegments(buffer);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[1].type, SegmentLine);
  EXPECT_EQ(segments[1].v, (std::vector<double>{0, -1}));
  EXPECT_EQ(segments[2].type, SegmentQBez);
  // The tangent lines y = 1 and x = 1 meet at (1, 1), which becomes the control point, followed by
  // the end (1, 0). The start point passed in is not stored.
  EXPECT_EQ(segments[2].v, (std::vector<double>{1, 1, 1, 0}));
}

// The distance from p to the curve, by a dense scan refined by golden section.
double DistanceToCurve(const CParamCurveT<double>& curve, const SPoint& p) {
  auto dist = [&](double t) {
    const SPoint q = curve.GetPoint(t);
    return std::hypot(q.x - p.x, q.y - p.y);
  };
  // The distance can have several valleys along the curve, and golden section settles in one of
  // them, so the scan first picks the lowest.
  constexpr int kScan = 400;
  int best = 0;
  for (int i = 1; i <= kScan; ++i) {
    if (dist(double(i) / kScan) < dist(double(best) / kScan)) best = i;
  }
  // The bracket reaches one scan step to either side of the best sample, clamped to the curve:
  // best = 0 gives 0 to 1/400.
  double lo = std::max(0.0, (best - 1.0) / kScan), hi = std::min(1.0, (best + 1.0) / kScan);
  // Each round keeps about 0.618 of the bracket, so 120 rounds shrink it past double precision.
  for (int k = 0; k < 120; ++k) {
    const double m1 = lo + (hi - lo) * 0.381966, m2 = hi - (hi - lo) * 0.381966;
    if (dist(m1) < dist(m2)) hi = m2; else lo = m1;
  }
  return dist((lo + hi) / 2);
}

TEST(SegmentGenerator, RandomCurvesSampleOnTheCurve) {
  std::mt19937 rng(24);
  std::uniform_real_distribution<double> coord(-50, 50), param(0, 1), width(0.05, 5);
  const CTransformT<double> identity;
  for (int round = 0; round < 60; ++round) {
    std::unique_ptr<CParamCurveT<double>> curve;
    const SPoint s(coord(rng), coord(rng)), a(coord(rng), coord(rng)), b(coord(rng), coord(rng)),
        e(coord(rng), coord(rng));
    switch (round % 3) {
      case 0: curve = std::make_unique<CQBezCurveT<double>>(s, a, e, identity); break;
      case 1: curve = std::make_unique<CCBezCurveT<double>>(s, a, b, e, identity); break;
      default:
        // Adding 1 keeps both radii away from zero. The arc rounds 2, 5, 8 and 11 run through all
        // four combinations of the two flags.
        curve = std::make_unique<CElliptArcT<double>>(s, SPoint(std::fabs(a.x) + 1, std::fabs(a.y) + 1), b.x,
                                                      round % 2 == 0, round % 4 < 2, e);
        break;
    }
    double t0 = param(rng), t1 = param(rng);
    // Reversed parameters yield no vertices, which would fail the minimum of two below.
    if (t0 > t1) std::swap(t0, t1);
    // Random parameters hardly ever hit the exact ends, so every fifth round takes the whole
    // curve.
    if (round % 5 == 0) { t0 = 0; t1 = 1; }
    const double w = width(rng);
    std::vector<SStrokeVertex> outline;
    std::vector<SHairlineVertex> hair;
    CStrokeSegmentGeneratorT<double>::CollectStrokeVertices(*curve, t0, t1, w, outline);
    CStrokeSegmentGeneratorT<double>::CollectHairlineVertices(*curve, t0, t1, w, hair);
    ASSERT_GE(outline.size(), 2u) << round;
    // Both collectors must sample at the same parameters, which is why the points are compared for
    // exact equality.
    ASSERT_EQ(outline.size(), hair.size());
    for (std::size_t i = 0; i < outline.size(); ++i) {
      EXPECT_LT(DistanceToCurve(*curve, outline[i].centre), 1e-9) << round << " " << i;
      EXPECT_EQ(outline[i].centre.x, hair[i].point.x);
      EXPECT_EQ(outline[i].centre.y, hair[i].point.y);
      // The tangent carries the half width as its length; the tolerance scales with w, which runs
      // from 0.05 to 5.
      EXPECT_NEAR(std::hypot(outline[i].tangent.x, outline[i].tangent.y), w, 1e-9 * w);
    }
    // The end vertices must equal GetPoint exactly, not just lie near the curve, so that pieces
    // sharing a parameter meet without a gap.
    const SPoint p0 = curve->GetPoint(t0), p1 = curve->GetPoint(t1);
    EXPECT_EQ(outline.front().centre.x, p0.x);
    EXPECT_EQ(outline.front().centre.y, p0.y);
    EXPECT_EQ(outline.back().centre.x, p1.x);
    EXPECT_EQ(outline.back().centre.y, p1.y);
  }
}

}  // namespace
