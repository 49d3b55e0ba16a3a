// Curve-to-line: curves become lines within the flattening tolerance under the
// whole world transform, line paths keep their segments, shared geometry is
// copied per path, the data path's own transform is folded in, and glyph runs
// and paths without data are left alone; on deep trees the world transform
// folded in is, bit for bit, the node's own GetWorldTransform.
#include <cmath>
#include <random>

#include "TreeProcessorsTestSupport.h"

namespace Korv::Testing {
namespace {

using CurveToLine = TreeProcessorsTest;

struct SPt {
  double x, y;
};

// The cubic from (0,0) through controls (10,20), (30,20) to (40,0), scaled by 2.
SPt Cubic(double t) {
  const double u = 1 - t;
  const double x = 3 * u * u * t * 10 + 3 * u * t * t * 30 + t * t * t * 40;
  const double y = 3 * u * u * t * 20 + 3 * u * t * t * 20;
  return SPt{2 * x, 2 * y};
}

// The distance from p to the exact curve, by a fine search refined around the
// best sample.
double DistanceToCurve(SPt p) {
  auto distance = [&](double t) { return std::hypot(Cubic(t).x - p.x, Cubic(t).y - p.y); };
  double best = 0, bestDistance = distance(0);
  for (int i = 1; i <= 2000; ++i) {
    const double d = distance(i / 2000.0);
    if (d < bestDistance) best = i / 2000.0, bestDistance = d;
  }
  double lo = std::max(0.0, best - 1 / 2000.0), hi = std::min(1.0, best + 1 / 2000.0);
  for (int i = 0; i < 100; ++i) {
    const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
    if (distance(a) < distance(b)) hi = b; else lo = a;
  }
  return distance((lo + hi) / 2);
}

TEST_F(CurveToLine, ACubicUnderAScaleBecomesLinesOnTheScaledCurve) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IPointBuffer> geometry =
      MakeGeometry(1, {{SegmentMove, {0, 0}}, {SegmentCBez, {10, 20, 30, 20, 40, 0}}, {SegmentClose, {}}});
  CComPtr<IGraphicPath> path;
  ASSERT_EQ(factory->CreatePath(&path), S_OK);
  ASSERT_EQ(path->SetData(MakeDataPath(factory, geometry)), S_OK);
  const CTransformT<double> scale(2, 0, 0, 2, 0, 0);
  ASSERT_EQ(path->SetTransform(&scale), S_OK);
  ASSERT_EQ(tree->AppendChild(root, path), S_OK);

  ASSERT_EQ(provider->ConvertCurvesToLines(tree), S_OK);
  EXPECT_TRUE(SameMatrix(path->GetTransform(), CTransformT<double>()));
  CComPtr<IDataPath> data;
  ASSERT_EQ(path->GetData(&data), S_OK);
  EXPECT_TRUE(SameMatrix(data->GetTransform(), CTransformT<double>()));
  CComPtr<IPointBuffer> flat;
  ASSERT_EQ(data->GetGeometry(&flat), S_OK);
  const std::vector<std::uint8_t> types = TypesOf(flat);
  ASSERT_GT(types.size(), 4u);
  EXPECT_EQ(types.front(), SegmentMove);
  EXPECT_EQ(types.back(), SegmentClose);
  for (std::size_t i = 1; i + 1 < types.size(); ++i) EXPECT_EQ(types[i] & 0x7F, SegmentLine) << i;
  const std::vector<double> points = PointsOf(flat);
  ASSERT_EQ(points.size() % 2, 0u);
  EXPECT_EQ(points[0], 0);
  EXPECT_EQ(points[1], 0);
  EXPECT_EQ(points[points.size() - 2], 80);
  EXPECT_EQ(points[points.size() - 1], 0);
  double worstVertex = 0, worstChord = 0;
  for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
    worstVertex = std::max(worstVertex, DistanceToCurve(SPt{points[i], points[i + 1]}));
    if (i + 3 < points.size()) {
      const SPt mid{(points[i] + points[i + 2]) / 2, (points[i + 1] + points[i + 3]) / 2};
      worstChord = std::max(worstChord, DistanceToCurve(mid));
    }
  }
  // Vertices lie on the curve; chords stay within a quarter of a unit of it.
  EXPECT_LT(worstVertex, 1e-6);
  EXPECT_LT(worstChord, 0.25);
  // The input geometry object itself is untouched.
  EXPECT_EQ(TypesOf(geometry).size(), 3u);
}

TEST_F(CurveToLine, SharedGeometryIsCopiedAndTransformsFolded) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IPointBuffer> geometry =
      MakeGeometry(1, {{SegmentMove, {0, 0}}, {SegmentLine, {1, 0}}, {SegmentLine, {1, 1}}, {SegmentClose, {}}});
  // One data path shared by two paths, as a static-resource geometry is, with
  // a geometry transform of its own.
  CComPtr<IDataPath> shared = MakeDataPath(factory, geometry);
  const CTransformT<double> own(1, 0, 0, 1, 5, 0);
  ASSERT_EQ(shared->SetTransform(&own), S_OK);
  CComPtr<IGraphicCanvas> canvas = AddCanvas(tree, root);
  const CTransformT<double> canvasShift(1, 0, 0, 1, 0, 100);
  ASSERT_EQ(canvas->SetTransform(&canvasShift), S_OK);
  std::vector<CComPtr<IGraphicPath>> paths;
  const CTransformT<double> transforms[2] = {CTransformT<double>(2, 0, 0, 2, 0, 0),
                                             CTransformT<double>(1, 0, 0, 1, 0, 10)};
  for (const auto& t : transforms) {
    CComPtr<IGraphicPath> path;
    ASSERT_EQ(factory->CreatePath(&path), S_OK);
    ASSERT_EQ(path->SetData(shared), S_OK);
    ASSERT_EQ(path->SetTransform(&t), S_OK);
    ASSERT_EQ(tree->AppendChild(canvas, path), S_OK);
    paths.push_back(path);
  }
  ASSERT_EQ(provider->ConvertCurvesToLines(tree), S_OK);

  const std::vector<double> expected[2] = {{10, 100, 12, 100, 12, 102}, {5, 110, 6, 110, 6, 111}};
  for (int i = 0; i < 2; ++i) {
    CComPtr<IDataPath> data;
    ASSERT_EQ(paths[i]->GetData(&data), S_OK);
    EXPECT_NE(data.p, shared.p);
    EXPECT_TRUE(SameMatrix(data->GetTransform(), CTransformT<double>()));
    EXPECT_EQ(data->GetFillRule(), shared->GetFillRule());
    CComPtr<IPointBuffer> flat;
    ASSERT_EQ(data->GetGeometry(&flat), S_OK);
    EXPECT_EQ(PointsOf(flat), expected[i]) << i;
    EXPECT_EQ(TypesOf(flat).size(), 4u) << i;
  }
  // The resource keeps its geometry and transform; the ancestors keep theirs.
  CComPtr<IPointBuffer> kept;
  ASSERT_EQ(shared->GetGeometry(&kept), S_OK);
  EXPECT_EQ(kept.p, geometry.p);
  EXPECT_EQ(PointsOf(kept), (std::vector<double>{0, 0, 1, 0, 1, 1}));
  EXPECT_TRUE(SameMatrix(shared->GetTransform(), own));
  EXPECT_TRUE(SameMatrix(canvas->GetTransform(), canvasShift));
}

TEST_F(CurveToLine, GlyphRunsAndPathsWithoutDataAreLeftAlone) {
  CComPtr<IGraphicRoot> root;
  CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
  CComPtr<IGraphicGlyphs> glyphs;
  ASSERT_EQ(factory->CreateGlyphs(&glyphs), S_OK);
  const CTransformT<double> t(3, 0, 0, 3, 1, 1);
  ASSERT_EQ(glyphs->SetTransform(&t), S_OK);
  ASSERT_EQ(glyphs->SetColor(NewColor()), S_OK);
  ASSERT_EQ(glyphs->SetOriginX(4), S_OK);
  ASSERT_EQ(tree->AppendChild(root, glyphs), S_OK);
  CComPtr<IGraphicPath> bare;
  ASSERT_EQ(factory->CreatePath(&bare), S_OK);
  ASSERT_EQ(bare->SetTransform(&t), S_OK);
  ASSERT_EQ(tree->AppendChild(root, bare), S_OK);
  const std::string before = Dump(tree);
  ASSERT_EQ(provider->ConvertCurvesToLines(tree), S_OK);
  EXPECT_EQ(Dump(tree), before);
}

TEST_F(CurveToLine, TheFoldedWorldTransformIsTheNodesOwnBitForBit) {
  // Chains of up to five canvases with awkward transforms, a line path at
  // each level: the walk forms each path's world transform from its own
  // record of the ancestors, and the product must round as the node's own
  // does, parent by parent from the path up.
  std::mt19937 random(5);
  auto value = [&] { return static_cast<double>(static_cast<int>(random() % 2001) - 1000) / 337.0; };
  for (int round = 0; round < 20; ++round) {
    CComPtr<IGraphicRoot> root;
    CComPtr<IGraphicsTreeNavigator> tree = NewTree(&root);
    const CTransformT<double> rootTransform(value(), value(), value(), value(), value(), value());
    ASSERT_EQ(root->SetTransform(&rootTransform), S_OK);
    std::vector<CComPtr<IGraphicPath>> paths;
    std::vector<std::vector<double>> expected;
    CComPtr<IGraphic> parent(root.p);
    for (int depth = 0; depth < 1 + round % 5; ++depth) {
      CComPtr<IGraphicCanvas> canvas = AddCanvas(tree, parent);
      const CTransformT<double> t(value(), value(), value(), value(), value(), value());
      ASSERT_EQ(canvas->SetTransform(&t), S_OK);
      for (int i = 0; i < 2; ++i) {
        CComPtr<IPointBuffer> geometry = MakeGeometry(
            1, {{SegmentMove, {value(), value()}}, {SegmentLine, {value(), value()}}, {SegmentClose, {}}});
        CComPtr<IDataPath> data = MakeDataPath(factory, geometry);
        const CTransformT<double> own(value(), value(), value(), value(), value(), value());
        ASSERT_EQ(data->SetTransform(&own), S_OK);
        CComPtr<IGraphicPath> path;
        ASSERT_EQ(factory->CreatePath(&path), S_OK);
        ASSERT_EQ(path->SetData(data), S_OK);
        const CTransformT<double> pathTransform(value(), value(), value(), value(), value(), value());
        ASSERT_EQ(path->SetTransform(&pathTransform), S_OK);
        ASSERT_EQ(tree->AppendChild(canvas, path), S_OK);
        CTransformT<double> world;
        ASSERT_EQ(path->GetWorldTransform(tree, &world), S_OK);
        CTransformT<double> total = own;
        total.Multiply(world);
        CComPtr<IPointBuffer> copy;
        ASSERT_EQ(factory->CreatePointBuffer(PointPrecisionDouble, &copy), S_OK);
        ASSERT_EQ(copy->AppendPath(geometry), S_OK);
        ASSERT_EQ(copy->Transform(&total), S_OK);
        paths.push_back(path);
        expected.push_back(PointsOf(copy));
      }
      parent = canvas;
    }
    ASSERT_EQ(provider->ConvertCurvesToLines(tree), S_OK);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      CComPtr<IDataPath> data;
      ASSERT_EQ(paths[i]->GetData(&data), S_OK);
      CComPtr<IPointBuffer> flat;
      ASSERT_EQ(data->GetGeometry(&flat), S_OK);
      EXPECT_EQ(PointsOf(flat), expected[i]) << "round " << round << " path " << i;
    }
  }
}

}  // namespace
}  // namespace Korv::Testing
