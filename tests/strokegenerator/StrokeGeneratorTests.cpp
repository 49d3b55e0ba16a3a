// The stroke generator over real path nodes: codes, result kinds, the mended
// hairline rule and the path node's cached outline.
#include <gtest/gtest.h>

#include <cmath>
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

const std::vector<Seg> kLine = {{SegmentMove, {0, 0}}, {SegmentLine, {10, 0}}};

CComPtr<IStrokeGenerator> Generator() {
  CComPtr<IStrokeGenerator> g;
  EXPECT_EQ(CreateStrokeGenerator(&g), S_OK);
  return g;
}

TEST(StrokeGenerator, Codes) {
  EXPECT_EQ(CreateStrokeGenerator(nullptr), E_POINTER);
  CComPtr<IStrokeGenerator> g = Generator();
  const CTransformT<double> identity;
  IFlatStroke* out = reinterpret_cast<IFlatStroke*>(0x1);
  Node node(kLine);
  EXPECT_EQ(g->Generate(nullptr, &identity, 0, &out), E_POINTER);
  EXPECT_EQ(g->Generate(node.path, nullptr, 0, &out), E_POINTER);
  EXPECT_EQ(g->Generate(node.path, &identity, 0, nullptr), E_POINTER);
  Node noStroke(kLine, true, false);
  EXPECT_EQ(g->Generate(noStroke.path, &identity, 0, &out), E_POINTER);
  Node noData(kLine, true, true, false);
  EXPECT_EQ(g->Generate(noData.path, &identity, 0, &out), E_POINTER);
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

TEST(StrokeGenerator, TypeTable) {
  struct Case {
    const char* name;
    std::int32_t mode;
    double thickness;
    CTransformT<double> device;
    std::vector<double> dashes;
    double offset;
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
    if (!c.dashes.empty()) ASSERT_EQ(node.stroke->SetDashArray(c.dashes.data(), c.dashes.size()), S_OK);
    ASSERT_EQ(node.stroke->SetDashOffset(c.offset), S_OK);
    const CTransformT<double> geometry(c.geometryScale, 0, 0, c.geometryScale, 0, 0);
    ASSERT_EQ(node.data->SetTransform(&geometry), S_OK);
    CComPtr<IFlatStroke> flat;
    ASSERT_EQ(g->Generate(node.path, &c.device, c.mode, &flat), S_OK);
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
    const CTransformT<double> geometry(2, 0, 0, 2, 1, 1);
    ASSERT_EQ(node.data->SetTransform(&geometry), S_OK);
    CComPtr<IFlatStroke> flat;
    const CTransformT<double> identity;
    ASSERT_EQ(Generator()->Generate(node.path, &identity, 0, &flat), S_OK);
    CComPtr<IDataPath> result;
    ASSERT_EQ(flat->GetDataPath(&result), S_OK);
    CComPtr<IPointBuffer> geometryOut;
    ASSERT_EQ(result->GetGeometry(&geometryOut), S_OK);
    EXPECT_EQ(geometryOut->GetPrecision(), isDouble ? 1 : 0);
    // The rectangle of the line after the geometry transform, thickness unscaled.
    const auto s = ReadSegments(geometryOut);
    ASSERT_EQ(s.size(), 7u);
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
    if (dash > 0) EXPECT_GT(segments.size(), 10u);
    for (const Seg& seg : segments) {
      if (seg.v.size() >= 2) EXPECT_LT(onCurve(seg.v[seg.v.size() - 2], seg.v.back()), 0.01);
    }
  }
}

TEST(StrokeGenerator, TooManyDashPiecesStrokeUndashed) {
  Node dashed({{SegmentMove, {0, 0}}, {SegmentLine, {1e4, 0}}});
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

// The path node reaches the real generator without anything installed.
TEST(StrokeGenerator, PathNodeCachesTheOutline) {
  Node node(kLine);
  const CTransformT<double> geometry(2, 0, 0, 2, 0, 0);
  ASSERT_EQ(node.data->SetTransform(&geometry), S_OK);
  const CTransformT<double> unit, moved(1, 0, 0, 1, 30, 40), doubled(2, 0, 0, 2, 0, 0);
  CComPtr<IFlatStroke> first, second, third;
  ASSERT_EQ(node.path->GetStrokeOutline(&unit, 1, &first), S_OK);
  ASSERT_EQ(node.path->GetStrokeOutline(&moved, 1, &second), S_OK);
  ASSERT_EQ(node.path->GetStrokeOutline(&doubled, 1, &third), S_OK);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first.p, second.p);
  EXPECT_NE(second.p, third.p);
}

}  // namespace
