// The geometry elements, read in dictionaries and fetched by key: point
// lists, arcs, figures, fill rule, transform and the switch to double
// precision.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PageTestSupport.h"
#include "ParserTestSupport.h"

using namespace Korv;
using namespace PageTest;
using ParserTest::SSegment;

namespace {

constexpr int kMove = SegmentMove, kClose = SegmentClose, kLine = SegmentLine, kC = SegmentCBez, kQ = SegmentQBez,
              kA = SegmentElliptArc;

// The starting result, precision and fill rule are values that no test expects, so a geometry that
// was never read back cannot pass for one that was.
struct SGeometry {
  HRESULT hr = E_FAIL;
  std::vector<SSegment> segments;
  EPointPrecision precision = PointPrecisionEmpty;
  UINT fillRule = 99;
  CTransformT<double> transform;
};

// Parses a dictionary holding body and reads back the geometry under "g".
SGeometry Read(const std::string& body, std::int32_t precision = 0) {
  SDocument document;
  // The parse runs while the handler is built, so its result is ready on the next line.
  SHandler h(document, Dictionary(body), u"/Documents/1/Pages/", precision);
  SGeometry out;
  out.hr = h.hr;
  // After a failed parse the key is not looked up, and the parse's own result is what the caller
  // sees.
  if (FAILED(h.hr)) return out;
  // The fetch returns a pointer and not an HRESULT, so Catch supplies the result. Only a failure
  // replaces out.hr below; otherwise the parse's result stands.
  const ParserTest::SOutcome found = ParserTest::Catch([&] {
    const CComPtr<IDataPath> path = h->GetStaticGeometry(ParserTest::View(u"g"));
    CComPtr<IPointBuffer> buffer;
    EXPECT_EQ(path->GetGeometry(&buffer), S_OK);
    out.segments = ParserTest::Segments(buffer);
    out.precision = buffer->GetPrecision();
    out.fillRule = path->GetFillRule();
    out.transform = path->GetTransform();
  });
  if (FAILED(found.hr)) out.hr = found.hr;
  return out;
}

// The start point goes in as raw text, so that a row can pass a malformed one (1) or one past the
// float limit (90000,1). An empty inner leaves a figure with only its starting move.
std::string Figure(const std::string& inner, const std::string& start = "0,0") {
  return "<PathGeometry x:Key=\"g\"><PathFigure StartPoint=\"" + start + "\">" + inner + "</PathFigure></PathGeometry>";
}

}  // namespace

TEST(GeometryElements, SegmentTable) {
  const EPointPrecision fl = PointPrecisionFloat;
  const EPointPrecision db = PointPrecisionDouble;
  struct SRow {
    std::string body;
    std::vector<SSegment> segments;
    EPointPrecision precision;
  };
  const std::vector<SSegment> twoLines = {{kMove, {0, 0}}, {kLine, {1, 2}}, {kLine, {3, 4}}};
  // Values that do not fill a group are dropped without an error: the 3 in 1,2 3, or the fourth
  // point given to a cubic. An arc holds its size, rotation, large-arc flag, clockwise flag and
  // end point. The rotation is reduced modulo 360, so 370 becomes 10, -370 becomes -10 and 36720,
  // which is 102 x 360, becomes 0. Lines with IsStroked="false" are expected as 0x82 in place of
  // kLine.
  const SRow rows[] = {
      // Points in every separator form.
      {Figure("<PolyLineSegment Points=\"1,2 3,4\"/>"), twoLines, fl},
      {Figure("<PolyLineSegment Points=\"1 2 3 4\"/>"), twoLines, fl},
      {Figure("<PolyLineSegment Points=\"1,2,3,4\"/>"), twoLines, fl},
      {Figure("<PolyLineSegment Points=\" 1 , 2 , 3 , 4 \"/>"), twoLines, fl},
      {Figure("<PolyLineSegment Points=\"\"/>"), {{kMove, {0, 0}}}, fl},
      {Figure("<PolyLineSegment Points=\"   \"/>"), {{kMove, {0, 0}}}, fl},
      {Figure("<PolyLineSegment Points=\"1,2 3\"/>"), {{kMove, {0, 0}}, {kLine, {1, 2}}}, fl},
      {Figure("<PolyLineSegment Points=\"1,2\" IsStroked=\"false\"/>"), {{kMove, {0, 0}}, {0x82, {1, 2}}}, fl},
      // Four points make one cubic; three make one quadratic.
      {Figure("<PolyBezierSegment Points=\"1,1 2,2 3,3 4,4\"/>"), {{kMove, {0, 0}}, {kC, {1, 1, 2, 2, 3, 3}}}, fl},
      {Figure("<PolyQuadraticBezierSegment Points=\"1,1 2,2 3,3\"/>"), {{kMove, {0, 0}}, {kQ, {1, 1, 2, 2}}}, fl},
      // Arcs: zero size is a line; the rotation keeps the angle's sign.
      {Figure("<ArcSegment Size=\"0,5\" Point=\"7,8\" RotationAngle=\"0\" IsLargeArc=\"false\" "
              "SweepDirection=\"Clockwise\"/>"),
       {{kMove, {0, 0}}, {kLine, {7, 8}}}, fl},
      {Figure("<ArcSegment Size=\"5,0\" Point=\"7,8\" RotationAngle=\"0\" IsLargeArc=\"false\" "
              "SweepDirection=\"Clockwise\" IsStroked=\"false\"/>"),
       {{kMove, {0, 0}}, {0x82, {7, 8}}}, fl},
      {Figure("<ArcSegment Size=\"2,3\" Point=\"7,8\" RotationAngle=\"370\" IsLargeArc=\"true\" "
              "SweepDirection=\"Counterclockwise\"/>"),
       {{kMove, {0, 0}}, {kA, {2, 3, 10, 1, 0, 7, 8}}}, fl},
      {Figure("<ArcSegment Size=\"2,3\" Point=\"7,8\" RotationAngle=\"-370\" IsLargeArc=\"false\" "
              "SweepDirection=\"Clockwise\"/>"),
       {{kMove, {0, 0}}, {kA, {2, 3, -10, 0, 1, 7, 8}}}, fl},
      {Figure("<ArcSegment Size=\"2,3\" Point=\"7,8\" RotationAngle=\"36720\" IsLargeArc=\"false\" "
              "SweepDirection=\"Clockwise\"/>"),
       {{kMove, {0, 0}}, {kA, {2, 3, 0, 0, 1, 7, 8}}}, fl},
      // The float limit: 83886.078125 stays, 90000 promotes before its
      // segment, keeping earlier segments and their flags.
      {Figure("<PolyLineSegment Points=\"83886.078125,0\"/>"), {{kMove, {0, 0}}, {kLine, {83886.078125, 0}}}, fl},
      {Figure("<PolyLineSegment Points=\"1,1\" IsStroked=\"false\"/><PolyLineSegment Points=\"2,2 90000,3 4,4\"/>"),
       {{kMove, {0, 0}}, {0x82, {1, 1}}, {kLine, {2, 2}}, {kLine, {90000, 3}}, {kLine, {4, 4}}}, db},
      {Figure("", "90000,1"), {{kMove, {90000, 1}}}, db},
      {Figure("<ArcSegment Size=\"90000,3\" Point=\"7,8\" RotationAngle=\"0\" IsLargeArc=\"false\" "
              "SweepDirection=\"Clockwise\"/>"),
       {{kMove, {0, 0}}, {kA, {90000, 3, 0, 0, 1, 7, 8}}}, db},
      // A closed figure promoted in between still closes.
      {"<PathGeometry x:Key=\"g\"><PathFigure StartPoint=\"0,0\" IsClosed=\"true\" IsFilled=\"false\">"
       "<PolyLineSegment Points=\"90000,1\"/></PathFigure></PathGeometry>",
       {{0x40, {0, 0}}, {kLine, {90000, 1}}, {kClose, {}}}, db},
      // Figures first, then the child figures, in one buffer.
      {"<PathGeometry x:Key=\"g\" Figures=\"M 1,1 L 2,2\"><PathFigure StartPoint=\"5,5\"/></PathGeometry>",
       {{kMove, {1, 1}}, {kLine, {2, 2}}, {kMove, {5, 5}}}, fl},
  };
  for (const SRow& row : rows) {
    const SGeometry g = Read(row.body);
    EXPECT_EQ(g.hr, S_OK) << row.body;
    // Segments are compared exactly. One coordinate past the float limit turns the whole buffer to
    // double, and what was appended before the switch has to read back unchanged.
    EXPECT_EQ(g.segments, row.segments) << row.body;
    EXPECT_EQ(g.precision, row.precision) << row.body;
  }
  // A double-precision parser writes doubles from the start.
  const SGeometry doubles = Read(Figure("<PolyLineSegment Points=\"0.1,0.2\"/>"), 1);
  EXPECT_EQ(doubles.precision, PointPrecisionDouble);
  // 0.1 and 0.2 stored in single precision would read back slightly off, so the exact match shows
  // that they never passed through a float.
  EXPECT_EQ(doubles.segments, (std::vector<SSegment>{{kMove, {0, 0}}, {kLine, {0.1, 0.2}}}));
}

TEST(GeometryElements, FillRuleAndTransform) {
  const SGeometry plain = Read("<PathGeometry x:Key=\"g\" Figures=\"F1 M 0,0 L 1,1\"/>");
  EXPECT_EQ(plain.fillRule, 0u);  // the Figures prefix is not used
  // The attribute says NonZero while the prefix says F0, and the attribute's value is the one
  // reported.
  const SGeometry nonZero = Read("<PathGeometry x:Key=\"g\" FillRule=\"NonZero\" Figures=\"F0 M 0,0 L 1,1\"/>");
  EXPECT_EQ(nonZero.fillRule, 1u);
  const SGeometry moved = Read("<PathGeometry x:Key=\"g\" Transform=\"1,0,0,1,10,20\" Figures=\"M 0,0\"/>");
  // The last two numbers are the offsets, so the path moves by 10 and 20.
  EXPECT_EQ(moved.transform, CTransformT<double>(1, 0, 0, 1, 10, 20));
  // m is declared before g, as a StaticResource reference needs.
  const SGeometry keyed = Read(
      "<MatrixTransform x:Key=\"m\" Matrix=\"1,0,0,1,5,6\"/>"
      "<PathGeometry x:Key=\"g\" Transform=\"{StaticResource m}\" Figures=\"M 0,0\"/>");
  EXPECT_EQ(keyed.hr, S_OK);
  EXPECT_EQ(keyed.transform, CTransformT<double>(1, 0, 0, 1, 5, 6));
  // The key m exists, but the lookup wants a transform. A resource of another type counts as not
  // found, not as an invalid argument.
  const SGeometry notTransform = Read(
      "<PathGeometry x:Key=\"m\" Figures=\"M 0,0\"/>"
      "<PathGeometry x:Key=\"g\" Transform=\"{StaticResource m}\" Figures=\"M 0,0\"/>");
  EXPECT_EQ(notTransform.hr, HRESULT_FROM_WIN32(ERROR_NOT_FOUND));  // m names a geometry
}

TEST(GeometryElements, Failures) {
  const HRESULT notFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  struct SRow {
    std::string body;
    HRESULT hr;
  };
  // Two kinds of failure are kept apart. E_INVALIDARG covers bad attributes: a required one left
  // out, a keyword in the wrong case (clockwise), a number beyond a double (1e400). A 128-digit
  // number is refused too, though its magnitude would fit a double. A segment or figure outside
  // its parent is not found, even with valid attributes.
  const SRow rows[] = {
      {"<PathGeometry x:Key=\"g\" FillRule=\"Winding\"/>", E_INVALIDARG},
      {"<PathGeometry x:Key=\"g\" FillRule=\"\"/>", E_INVALIDARG},
      {Figure("", "1"), E_INVALIDARG},
      {"<PathGeometry x:Key=\"g\"><PathFigure IsClosed=\"true\"/></PathGeometry>", E_INVALIDARG},
      {"<PathGeometry x:Key=\"g\"><PathFigure/></PathGeometry>", E_INVALIDARG},
      {Figure("<ArcSegment Size=\"1,1\" Point=\"1,1\" RotationAngle=\"0\" IsLargeArc=\"false\"/>"), E_INVALIDARG},
      {Figure("<ArcSegment Size=\"1,1\" Point=\"1,1\" RotationAngle=\"0\" IsLargeArc=\"false\" "
              "SweepDirection=\"clockwise\"/>"),
       E_INVALIDARG},
      {Figure("<PolyLineSegment/>"), E_INVALIDARG},
      {Figure("<PolyLineSegment Points=\"1,2 x 3,4\"/>"), E_INVALIDARG},
      {Figure("<PolyLineSegment Points=\"1,2 3,4x\"/>"), E_INVALIDARG},
      {Figure("<PolyLineSegment Points=\"1e400,0\"/>"), E_INVALIDARG},
      {Figure("<PolyLineSegment Points=\"" + std::string(128, '1') + ",0\"/>"), E_INVALIDARG},
      {Figure("<PolyLineSegment Points=\"1,1\" IsStroked=\"no\"/>"), E_INVALIDARG},
      // No data path in the context.
      {"<PathFigure StartPoint=\"0,0\"/>", notFound},
      {"<PolyLineSegment Points=\"1,1\"/>", notFound},
      {"<ArcSegment Size=\"1,1\" Point=\"1,1\" RotationAngle=\"0\" IsLargeArc=\"false\" "
       "SweepDirection=\"Clockwise\"/>",
       notFound},
  };
  for (const SRow& row : rows) EXPECT_EQ(Read(row.body).hr, row.hr) << row.body;

  // A stray letter fails before its group is appended.
  SDocument document;
  // Read gives back no segments after a failed parse, so the handler is built here directly and
  // its context is inspected.
  SHandler h(document, Dictionary("<PathGeometry x:Key=\"g\"><PathFigure StartPoint=\"0,0\">"
                                  "<PolyLineSegment Points=\"1,2 3,x\"/></PathFigure></PathGeometry>"));
  EXPECT_EQ(h.hr, E_INVALIDARG);
  CComPtr<IPointBuffer> buffer;
  // The context still holds the path that was being built when the parse failed. ASSERT stops the
  // test before a null pointer is used.
  ASSERT_TRUE(h->Context().dataPath);
  ASSERT_EQ(h->Context().dataPath->GetGeometry(&buffer), S_OK);
  // 1,2 was appended before the parser met 3,x. The 3 alone must leave nothing behind, so the
  // buffer ends with the line to 1,2.
  EXPECT_EQ(ParserTest::Segments(buffer), (std::vector<SSegment>{{kMove, {0, 0}}, {kLine, {1, 2}}}));
}
