// A boxed stroke whose path points all land inside the box skips the box
// tests: its outline must be the one the tests would have let through, and
// strokes that reach past the box must still be tested figure by figure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "CPathBuilderT.h"
#include "CPathT.h"
#include "CStrokeGenerator.h"
#include "CStrokeProcessorT.h"
#include "CStrokeSegmentGeneratorT.h"
#include "CException.h"
#include "CVisibleBox.h"
#include "CreateStrokeGenerator.h"
#include "IDataPath.h"
#include "IDataStroke.h"
#include "IGraphicPath.h"
#include "IStrokeSegmentGenerator.h"
#include "StrokeTestHelpers.h"

using namespace Korv;
using namespace StrokeTest;

namespace {

struct SStroked {
  HRESULT hr = S_OK;
  std::vector<Seg> segments;
  bool leftOut = false;
};

std::vector<Seg> SegmentsOf(const CPathBuilderT<float>& store) {
  std::vector<Seg> out;
  const std::uint8_t* types = store.GetTypeData();
  const float* values = store.GetValueData();
  std::size_t at = 0;
  for (std::size_t i = 0; i < store.GetTypeCount(); ++i) {
    Seg seg{types[i] & 0x7F, {}};
    const int kind = SegmentKindOf(types[i]);
    const std::size_t n = kind < 0 ? 0 : kSegmentValueCounts[kind];
    for (std::size_t k = 0; k < n && at < store.GetValueCount(); ++k, ++at) seg.v.push_back(values[at]);
    out.push_back(seg);
  }
  return out;
}

struct SCase {
  const char* name;
  std::vector<Seg> path;
  std::int32_t join;
  std::int32_t cap;  // start, end and dash cap
  std::vector<double> dashes;
  double thickness;
  CTransformT<double> device;
  bool inside;  // every path point lands inside the box: no test is made
};

// Strokes the path in float as the generator does, with the box tests on
// every figure (the way every boxed stroke was made before the shortcut).
SStroked StrokeTestingEveryFigure(const SCase& c, const SRect& box) {
  CPathBuilderT<float> path;
  for (const Seg& s : c.path) {
    const std::vector<float> f(s.v.begin(), s.v.end());
    path.AddSegment(f.empty() ? nullptr : f.data(), f.size(), s.type);
  }
  CComPtr<IStrokeSegmentGenerator> made;
  EXPECT_EQ(CreateStrokeSegmentGenerator<float>(0, &made), S_OK);
  auto& segments = *static_cast<CStrokeSegmentGeneratorT<float>*>(made.p);
  CPathBuilderT<float> store;
  segments.Restart(&store, c.join, 10);
  std::vector<double> scaled;
  for (double d : c.dashes) scaled.push_back(d * c.thickness);
  CStrokeProcessorT<float> processor(&segments, c.device, c.thickness, scaled.empty() ? nullptr : scaled.data(),
                                     scaled.size(), c.cap, c.cap, c.cap, 0);
  const CVisibleBox visible(c.device, box);
  segments.SetVisibleBox(visible);
  processor.SetVisibleBox(visible);
  try {
    processor.Walk(CPathT<float>(path), CTransformT<float>());
    processor.EndFigure();
    segments.Finish();
  } catch (const CException& e) {
    return {e.hr, {}, false};
  }
  return {S_OK, SegmentsOf(store), segments.LeftOut() || processor.LeftOut()};
}

SStroked StrokeThroughTheGenerator(const SCase& c, const SRect& box) {
  Node node(c.path, false);
  EXPECT_EQ(node.stroke->SetThickness(c.thickness), S_OK);
  EXPECT_EQ(node.stroke->SetLineJoin(static_cast<UINT>(c.join)), S_OK);
  EXPECT_EQ(node.stroke->SetStartLineCap(static_cast<UINT>(c.cap)), S_OK);
  EXPECT_EQ(node.stroke->SetEndLineCap(static_cast<UINT>(c.cap)), S_OK);
  EXPECT_EQ(node.stroke->SetDashCap(static_cast<UINT>(c.cap)), S_OK);
  if (!c.dashes.empty()) {
    EXPECT_EQ(node.stroke->SetDashArray(c.dashes.data(), c.dashes.size()), S_OK);
  }
  CComPtr<IStrokeGenerator> generator;
  EXPECT_EQ(CreateStrokeGenerator(&generator), S_OK);
  CComPtr<IFlatStroke> flat;
  BOOL leftOut = FALSE;
  SStroked result;
  result.hr = generator->GenerateWithin(node.path, &c.device, 0, &box, &flat, &leftOut);
  result.leftOut = leftOut != FALSE;
  if (flat == nullptr) return result;
  CComPtr<IDataPath> data;
  EXPECT_EQ(flat->GetDataPath(&data), S_OK);
  CComPtr<IPointBuffer> outline;
  EXPECT_EQ(data->GetGeometry(&outline), S_OK);
  result.segments = ReadSegments(outline);
  return result;
}

// A box of 100 x 80 device pixels at (10, 20). Paths in the middle, with
// points on its very edges (their outlines reach past it), points just
// outside it within the margin and far outside it, under plain, scaled and
// turned transforms, with every join, caps and dashes.
TEST(StrokeWithinBox, SkippingTheTestsKeepsTheOutlineTheTestsMade) {
  const SRect box(10, 20, 100, 80);
  const CTransformT<double> plain;
  const CTransformT<double> scaled(2, 0, 0, 2, 0, 0);
  const double r = std::sqrt(0.5);
  const CTransformT<double> turned(r, r, -r, r, 60, 0);
  const std::vector<Seg> middle = {{SegmentMove, {30, 40}}, {SegmentLine, {70, 45}}, {SegmentLine, {50, 80}},
                                   {SegmentClose, {}}};
  const std::vector<Seg> onEdges = {{SegmentMove, {10, 20}}, {SegmentLine, {110, 20}}, {SegmentLine, {110, 100}},
                                    {SegmentLine, {10, 100}}, {SegmentClose, {}}};
  // Half a pixel inside the edges: the outlines of thick strokes reach far
  // past the box.
  const std::vector<Seg> nearEdges = {{SegmentMove, {10.5, 20.5}}, {SegmentLine, {109.5, 20.5}},
                                      {SegmentLine, {109.5, 99.5}}, {SegmentLine, {10.5, 99.5}}, {SegmentClose, {}}};
  const std::vector<Seg> hv = {{SegmentMove, {12, 22}}, {SegmentLineH, {108}}, {SegmentLineV, {98}},
                               {SegmentLineH, {40}}, {SegmentClose, {}}, {SegmentLineV, {60}}};
  const std::vector<Seg> inMargin = {{SegmentMove, {9, 30}}, {SegmentLine, {60, 50}}, {SegmentLine, {111.5, 30}}};
  const std::vector<Seg> farOut = {{SegmentMove, {-400, 50}}, {SegmentLine, {60, 50}}, {SegmentLine, {60, 500}},
                                   {SegmentLine, {300, 500}}};
  const std::vector<Seg> curved = {{SegmentMove, {30, 40}}, {SegmentCBez, {40, 30, 60, 70, 80, 50}}};
  const std::vector<Seg> noMove = {{SegmentLine, {50, 50}}, {SegmentLine, {70, 60}}};
  const std::vector<Seg> nan = {{SegmentMove, {30, 40}}, {SegmentLine, {NAN, 45}}, {SegmentLine, {50, 80}}};
  // Halved by the scaled transform: (5, 10) to (55, 50) is the box.
  const std::vector<Seg> halved = {{SegmentMove, {5.25, 10.25}}, {SegmentLine, {54.75, 10.25}},
                                   {SegmentLine, {30, 49.75}}};
  // Under the turn, (x, y) lands at (60 + r (x - y), r (x + y)).
  const std::vector<Seg> turnedIn = {{SegmentMove, {40, 30}}, {SegmentLine, {70, 40}}, {SegmentLine, {60, 60}}};
  const std::vector<Seg> turnedOut = {{SegmentMove, {40, 30}}, {SegmentLine, {150, 10}}, {SegmentLine, {60, 60}}};
  const SCase cases[] = {
      {"middle, miter", middle, 0, 0, {}, 2, plain, true},
      {"middle, bevel, square caps", middle, 1, 2, {}, 3, plain, true},
      {"middle, round, dashed round caps", middle, 2, 1, {2, 1.5}, 1.5, plain, true},
      {"points near the box edges, thick miter", nearEdges, 0, 0, {}, 12, plain, true},
      {"points near the box edges, round", nearEdges, 2, 1, {}, 8, plain, true},
      {"points near the box edges, dashed square caps", nearEdges, 1, 2, {1, 3}, 6, plain, true},
      // On the edges the rounding allowance leaves the path to the tests.
      {"points on the box edges", onEdges, 0, 0, {}, 12, plain, false},
      {"lines across and down, triangle caps", hv, 2, 3, {}, 4, plain, true},
      {"points within the margin", inMargin, 0, 2, {}, 3, plain, false},
      {"points far outside, dashed", farOut, 2, 1, {3, 2}, 2, plain, false},
      {"points far outside", farOut, 0, 0, {}, 2, plain, false},
      {"a curve", curved, 2, 1, {}, 2, plain, false},
      {"no move first", noMove, 0, 0, {}, 2, plain, false},
      {"a NaN", nan, 1, 0, {}, 2, plain, false},
      {"scaled, near the box edges", halved, 0, 2, {}, 4, scaled, true},
      {"turned, inside", turnedIn, 2, 1, {}, 3, turned, true},
      {"turned, past the box", turnedOut, 0, 0, {}, 3, turned, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CPathBuilderT<float> path;
    for (const Seg& s : c.path) {
      const std::vector<float> f(s.v.begin(), s.v.end());
      path.AddSegment(f.empty() ? nullptr : f.data(), f.size(), s.type);
    }
    const CVisibleBox visible(c.device, box);
    EXPECT_EQ(CStrokeGenerator::PathPointsInside(CPathT<float>(path), CTransformT<double>(), visible), c.inside);
    const SStroked tested = StrokeTestingEveryFigure(c, box);
    const SStroked made = StrokeThroughTheGenerator(c, box);
    ASSERT_EQ(made.segments.size(), tested.segments.size());
    for (std::size_t i = 0; i < made.segments.size(); ++i) {
      EXPECT_EQ(made.segments[i].type, tested.segments[i].type) << i;
      EXPECT_EQ(made.segments[i].v, tested.segments[i].v) << i;
    }
    EXPECT_EQ(made.leftOut, tested.leftOut);
    EXPECT_EQ(made.hr, tested.hr);
    if (c.inside) {
      EXPECT_EQ(tested.hr, S_OK);
      EXPECT_FALSE(tested.leftOut);
    }
  }
}

// The geometry transform maps the path before the box is asked: a path
// outside the box that the transform moves into it is inside, and the other
// way round.
TEST(StrokeWithinBox, PathPointsAreTakenUnderTheGeometryTransform) {
  const CVisibleBox visible(CTransformT<double>(), SRect(0, 0, 10, 10));
  CPathBuilderT<float> path;
  const float move[2] = {100, 100}, line[2] = {104, 108};
  path.AddSegment(move, 2, SegmentMove);
  path.AddSegment(line, 2, SegmentLine);
  const CPathT<float> view(path);
  EXPECT_FALSE(CStrokeGenerator::PathPointsInside(view, CTransformT<double>(), visible));
  EXPECT_TRUE(CStrokeGenerator::PathPointsInside(view, CTransformT<double>(1, 0, 0, 1, -99, -99), visible));
  EXPECT_FALSE(CStrokeGenerator::PathPointsInside(view, CTransformT<double>(1, 0, 0, 1, -99, -95), visible));
  EXPECT_TRUE(CStrokeGenerator::PathPointsInside(view, CTransformT<double>(0.05, 0, 0, 0.05, 0, 0), visible));
}

}  // namespace
