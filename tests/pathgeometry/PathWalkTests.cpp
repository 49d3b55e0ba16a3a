/*
 * Drives path views over known segments and compares what comes out with hand-worked or
 * independently computed results. The first half fills a store, walks a view of it with a
 * recording sink, and matches the recorded calls against a table by index. The rest appends views
 * into fresh stores, as plain copies, precision conversions or matrix transforms, and reads back
 * the raw types and values. Arc results are judged by the ellipse they describe, and the matrix
 * calls used for transforms are checked directly at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CPathT.h"
#include "TestHelpers.h"

using namespace Korv;
using namespace PathTest;

namespace {

// One recorded sink call. Coordinates that do not apply stay NaN, so a stray value in them shows
// up as a mismatch.
struct Call {
  // The type byte without its flag bits: 0x87 is recorded as 7 and 0x40 as 0.
  int kind;
  double cx, cy;  // the segment's start point C (or the move point)
  double rx, ry;  // the first control point handed to a smooth cubic
  // Copied from the sink's inherited members at the moment of the call, so the walk must have set
  // them before it calls the operation.
  bool stroked, filled;
};

// Records what the walk hands to each sink operation.
template <class T>
class CRecordingSink : public CPathSink {
 public:
  std::vector<Call> calls;

  template <class V>
  void OnMove(const V& v) { Push(0, v.GetPoint()); }
  // A close gets no segment argument, so there is no point to record; the flags still are.
  void OnClose() { calls.push_back({1, NAN, NAN, NAN, NAN, stroked, filled}); }
  template <class V>
  void OnLine(const V& v) { Push(2, v.GetStartPoint()); }
  template <class V>
  void OnLineH(const V& v) { Push(3, v.GetStartPoint()); }
  template <class V>
  void OnLineV(const V& v) { Push(4, v.GetStartPoint()); }
  template <class V>
  void OnCBez(const V& v) { Push(5, v.GetStartPoint()); }
  template <class V>
  void OnQBez(const V& v) { Push(6, v.GetStartPoint()); }
  template <class V>
  void OnSCBez(const V& v) {
    // Push must come first: it appends the entry with NaN control values, and the next two lines
    // overwrite them through calls.back().
    Push(7, v.GetStartPoint());
    calls.back().rx = v.GetControlPoint1().x;
    calls.back().ry = v.GetControlPoint1().y;
  }
  template <class V>
  void OnElliptArc(const V& v) { Push(8, v.GetStartPoint()); }

 private:
  template <class P>
  void Push(int kind, const P& c) { calls.push_back({kind, c.x, c.y, NAN, NAN, stroked, filled}); }
};

// Input for the walk, matched one to one with kExpected. Smooth cubics follow the different kinds
// of predecessor because their first control point depends on it. No close here comes after a line
// ending on its figure's start: the store would drop that line and shift all later indices.
const std::vector<Seg> kEveryKind = {
    {0x02, {5, 5}},                      // no move: starts at (0, 0)
    {0x87, {6, 7, 8, 8}},                // smooth cubic after a line
    {0x07, {9, 9, 10, 10}},              // smooth cubic after a smooth cubic
    {0x01, {}},                          //
    {0x07, {1, 1, 2, 0}},                // after a close: from the figure start (0, 0)
    {0x00, {20, 20}},                    //
    {0x07, {21, 21, 22, 20}},            // after a move
    {0x05, {23, 20, 24, 22, 25, 20}},    //
    {0x07, {27, 27, 28, 20}},            // after a cubic
    {0x06, {30, 25, 31, 20}},            //
    {0x07, {32, 21, 33, 20}},            // after a quadratic
    {0x03, {40}},                        //
    {0x07, {41, 21, 42, 22}},            // after a horizontal line
    {0x04, {30}},                        //
    {0x07, {43, 31, 44, 32}},            // after a vertical line
    {0x08, {2, 2, 0, 0, 1, 48, 32}},     //
    {0x07, {49, 33, 50, 34}},            // after an arc
    {0x01, {}},                          // back to (20, 20)
    {0x40, {60, 60}},                    // a figure that is not filled
    {0x82, {70, 60}},                    //
    {0x02, {70, 70}},                    //
    {0x01, {}},                          //
    {0x02, {1, 1}},                      // a line after a close, still not filled
};

// After a cubic or smooth cubic the first control point is the previous second one mirrored in the
// current point: (6, 7) about (8, 8) gives (16 - 6, 16 - 7) = (10, 9). After other kinds, the
// quadratic included, it is the current point itself. The 0x80 bit clears stroked for its own
// segment, while 0x40 on a move clears filled for what follows, even past the close. Small
// integers keep the table exact for both float and double.
const Call kExpected[] = {
    {2, 0, 0, NAN, NAN, true, true},      {7, 5, 5, 5, 5, false, true},      {7, 8, 8, 10, 9, true, true},
    {1, NAN, NAN, NAN, NAN, true, true},  {7, 0, 0, 0, 0, true, true},       {0, 20, 20, NAN, NAN, true, true},
    {7, 20, 20, 20, 20, true, true},      {5, 22, 20, NAN, NAN, true, true}, {7, 25, 20, 26, 18, true, true},
    {6, 28, 20, NAN, NAN, true, true},    {7, 31, 20, 31, 20, true, true},   {3, 33, 20, NAN, NAN, true, true},
    {7, 40, 20, 40, 20, true, true},      {4, 42, 22, NAN, NAN, true, true}, {7, 42, 30, 42, 30, true, true},
    {8, 44, 32, NAN, NAN, true, true},    {7, 48, 32, 48, 32, true, true},   {1, NAN, NAN, NAN, NAN, true, true},
    {0, 60, 60, NAN, NAN, true, false},   {2, 60, 60, NAN, NAN, false, false}, {2, 70, 60, NAN, NAN, true, false},
    {1, NAN, NAN, NAN, NAN, true, false}, {2, 60, 60, NAN, NAN, true, false},
};

// NaN compares unequal even to itself, so an expected NaN needs its own test. The expected value
// goes second, since it picks the branch.
void ExpectSame(double a, double b) {
  if (std::isnan(b)) {
    EXPECT_TRUE(std::isnan(a));
  } else {
    EXPECT_EQ(a, b);
  }
}

template <class T>
void CheckEveryKind() {
  CPathBuilderT<T> store;
  Fill(store, kEveryKind);
  CRecordingSink<T> sink;
  CPathT<T>(store).Walk(sink);
  // Stops the test on a length mismatch, because the loop below indexes kExpected by the sink's
  // call count.
  ASSERT_EQ(sink.calls.size(), std::size(kExpected));
  for (std::size_t i = 0; i < sink.calls.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "segment " << i);
    const Call& got = sink.calls[i];
    const Call& want = kExpected[i];
    EXPECT_EQ(got.kind, want.kind);
    ExpectSame(got.cx, want.cx);
    ExpectSame(got.cy, want.cy);
    ExpectSame(got.rx, want.rx);
    ExpectSame(got.ry, want.ry);
    EXPECT_EQ(got.stroked, want.stroked);
    EXPECT_EQ(got.filled, want.filled);
  }
}

}  // namespace

TEST(PathWalk, SinkSeesCurrentReflectionAndFlagsFloat) { CheckEveryKind<float>(); }
TEST(PathWalk, SinkSeesCurrentReflectionAndFlagsDouble) { CheckEveryKind<double>(); }

TEST(PathWalk, EmptyViewWalksNothing) {
  CPathBuilderT<double> store;
  CRecordingSink<double> sink;
  CPathT<double>(store).Walk(sink);
  EXPECT_TRUE(sink.calls.empty());
  CPathBuilderT<double> target;
  CPathT<double>(store).AppendTransformed(target, CTransformT<double>(2, 0, 0, 2, 1, 1));
  EXPECT_EQ(target.GetTypeCount(), 0u);
}

// A byte the walk does not know fails at that segment; the target keeps what
// was appended before it.
TEST(PathWalk, UnknownKindFailsAndKeepsEarlierSegments) {
  double values[] = {1, 2, 3, 4, 5, 6};
  // 0x89 and 0x41 show that flag bits do not rescue a byte: 0x09 stays unknown with 0x80 set, and
  // 0x40 is not accepted on a close.
  for (std::uint8_t bad : {std::uint8_t(0x09), std::uint8_t(0x89), std::uint8_t(0x7F), std::uint8_t(0x41)}) {
    SCOPED_TRACE(int(bad));
    const std::uint8_t types[] = {0x00, 0x02, bad, 0x02};
    // Built from raw arrays because AddSegment refuses these bytes, so a store could not supply
    // them.
    CPathT<double> view(values, 6, types, 4);
    CPathBuilderT<double> target;
    EXPECT_EQ(Catch([&] { view.AppendTo(target); }), E_FAIL);
    EXPECT_EQ(Types(target), (std::vector<std::uint8_t>{0x00, 0x02}));
    EXPECT_EQ(Values(target), (std::vector<double>{1, 2, 3, 4}));
    CPathBuilderT<float> converted;
    EXPECT_EQ(Catch([&] { view.AppendConvertedTo(converted); }), E_FAIL);
    EXPECT_EQ(converted.GetTypeCount(), 2u);
  }
}

// Copies keep every segment with its flags; float -> double -> float is exact.
TEST(PathWalk, AppendConvertedRoundTrip) {
  CPathBuilderT<float> original;
  Fill(original, kEveryKind);
  // 0.1f has no short binary form and 3.4e38f lies close to the largest float, so both rounding
  // and range are exercised.
  const float odd[2] = {0.1f, 3.4e38f};
  original.AddSegment(odd, 2, 0x82);
  CPathBuilderT<double> wide;
  CPathT<float>(original).AppendConvertedTo(wide);
  CPathBuilderT<float> back;
  CPathT<double>(wide).AppendConvertedTo(back);
  EXPECT_EQ(Types(back), Types(original));
  EXPECT_EQ(Values(back), Values(original));
  CPathBuilderT<float> same;
  CPathT<float>(original).AppendTo(same);
  EXPECT_EQ(Types(same), Types(original));
  EXPECT_EQ(Values(same), Values(original));
  // Horizontal and vertical lines keep their one value.
  CPathBuilderT<double> hv;
  Fill(hv, {{0, {0, 0}}, {0x83, {4}}, {4, {5}}});
  CPathBuilderT<double> copy;
  CPathT<double>(hv).AppendTo(copy);
  EXPECT_EQ(Values(copy), (std::vector<double>{0, 0, 4, 5}));
  EXPECT_EQ(Types(copy), (std::vector<std::uint8_t>{0, 0x83, 4}));
}

TEST(PathWalk, AppendTransformedDropsFlagsAndWidensLines) {
  CPathBuilderT<double> store;
  Fill(store, {{0x40, {1, 1}}, {0x83, {4}}, {0x04, {5}}, {0x87, {6, 6, 7, 7}}, {0x01, {}}});
  CPathBuilderT<double> target;
  // The map is x' = 2x + 10, y' = 3y + 20. The horizontal line to x = 4 keeps y = 1 and becomes
  // (18, 23); the vertical one to y = 5 keeps x = 4 and becomes (18, 35). Both coordinates are
  // written because a general matrix can tilt such lines.
  CPathT<double>(store).AppendTransformed(target, CTransformT<double>(2, 0, 0, 3, 10, 20));
  EXPECT_EQ(Types(target), (std::vector<std::uint8_t>{0, 2, 2, 7, 1}));
  EXPECT_EQ(Values(target), (std::vector<double>{12, 23, 18, 23, 18, 35, 22, 38, 24, 41}));
}

TEST(PathWalk, AppendTransformedArcExamples) {
  struct Case {
    CTransformT<double> m;
    double rx, ry, rotation, sweep;
    double newRx, newRy, newRotation, newSweep;
  };
  // Mirroring flips the sweep, a quarter turn adds 90 degrees, and scaling radii 1, 2 by 2 yields
  // 4, 2 at 90 degrees, with the longer radius first. In the last row a sweep of 0.5 counts as
  // set, so the mirror gives 0, not 1 - 0.5.
  const Case cases[] = {
      {CTransformT<double>(-1, 0, 0, 1, 0, 0), 2, 1, 0, 1, 2, 1, 0, 0},
      {CTransformT<double>(-1, 0, 0, 1, 0, 0), 2, 1, 0, 0, 2, 1, 0, 1},
      {CTransformT<double>(0, 1, -1, 0, 0, 0), 2, 1, 0, 1, 2, 1, 90, 1},
      {CTransformT<double>(2, 0, 0, 2, 0, 0), 2, 1, 0, 1, 4, 2, 0, 1},
      {CTransformT<double>(2, 0, 0, 2, 0, 0), 1, 2, 0, 1, 4, 2, 90, 1},
      {CTransformT<double>(1, 0, 0, -1, 0, 0), 3, 1, 0, 0.5, 3, 1, 0, 0},
  };
  for (const Case& c : cases) {
    CPathBuilderT<double> store;
    Fill(store, {{0, {0, 0}}, {8, {c.rx, c.ry, c.rotation, 0, c.sweep, 4, 0}}});
    CPathBuilderT<double> target;
    CPathT<double>(store).AppendTransformed(target, c.m);
    const auto v = Values(target);
    // Two values for the move and seven for the arc, which puts the radii at v[2] and v[3], the
    // rotation at v[4] and the sweep at v[6].
    ASSERT_EQ(v.size(), 9u);
    EXPECT_DOUBLE_EQ(v[2], c.newRx);
    EXPECT_DOUBLE_EQ(v[3], c.newRy);
    EXPECT_DOUBLE_EQ(v[4], c.newRotation);
    EXPECT_EQ(v[6], c.newSweep);
  }
}

namespace {

// The symmetric matrix u u^T + v v^T of an ellipse p(phi) = u cos phi + v sin phi;
// it does not depend on how the ellipse is parametrised.
struct Shape {
  // Radii 2, 1 at 0 degrees and radii 1, 2 at 90 degrees are the same ellipse, and both give xx =
  // 4, xy = 0, yy = 1. Comparing these entries therefore accepts either description.
  double xx, xy, yy;
};

Shape ShapeOf(double ux, double uy, double vx, double vy) { return {ux * ux + vx * vx, ux * uy + vx * vy, uy * uy + vy * vy}; }

// Turns the radii into two axis vectors, u and v, and maps them through m when it is given. The
// matrix offset is left out because it moves the centre without changing the shape.
Shape EllipseShape(double rx, double ry, double degrees, const CTransformT<double>* m) {
  const double a = degrees * M_PI / 180;
  double ux = rx * std::cos(a), uy = rx * std::sin(a), vx = -ry * std::sin(a), vy = ry * std::cos(a);
  if (m != nullptr) {
    const double ux2 = ux * m->m11 + uy * m->m21, uy2 = ux * m->m12 + uy * m->m22;
    const double vx2 = vx * m->m11 + vy * m->m21, vy2 = vx * m->m12 + vy * m->m22;
    // Assigned together at the end, since each mapped component needs both old ones.
    ux = ux2, uy = uy2, vx = vx2, vy = vy2;
  }
  return ShapeOf(ux, uy, vx, vy);
}

}  // namespace

// The new radii and rotation describe the image of the old ellipse, and the
// sweep is inverted exactly for mirroring matrices.
TEST(PathWalk, AppendTransformedRandomArcs) {
  // A fixed seed repeats the same matrices and arcs on each run, so the index printed on failure
  // identifies the case.
  Random rnd(12345);
  for (int i = 0; i < 2000; ++i) {
    CTransformT<double> m(rnd.Uniform(-3, 3), rnd.Uniform(-3, 3), rnd.Uniform(-3, 3), rnd.Uniform(-3, 3),
                          rnd.Uniform(-10, 10), rnd.Uniform(-10, 10));
    const double det = m.m11 * m.m22 - m.m12 * m.m21;
    // Near a zero determinant the image flattens towards a line, where radii and rotation are
    // poorly determined.
    if (std::fabs(det) < 1e-3) continue;
    const double rx = rnd.Uniform(0.1, 50), ry = rnd.Uniform(0.1, 50), rot = rnd.Uniform(-360, 360);
    const double sweep = rnd.Coin() ? 1 : 0;
    CPathBuilderT<double> store;
    Fill(store, {{0, {1, 2}}, {8, {rx, ry, rot, 1, sweep, 30, 40}}});
    CPathBuilderT<double> target;
    CPathT<double>(store).AppendTransformed(target, m);
    const auto v = Values(target);
    const Shape want = EllipseShape(rx, ry, rot, &m);
    const Shape got = EllipseShape(v[2], v[3], v[4], nullptr);
    // The sum of the squared radii of the image ellipse, which makes the tolerance relative to its
    // size.
    const double scale = want.xx + want.yy;
    EXPECT_NEAR(got.xx, want.xx, 1e-9 * scale) << i;
    EXPECT_NEAR(got.xy, want.xy, 1e-9 * scale) << i;
    EXPECT_NEAR(got.yy, want.yy, 1e-9 * scale) << i;
    EXPECT_EQ(v[5], 1);
    EXPECT_EQ(v[6], det < 0 ? 1 - sweep : sweep) << i;
    // The end point is a position, so unlike the shape it also takes the offset.
    EXPECT_DOUBLE_EQ(v[7], 30 * m.m11 + 40 * m.m21 + m.dx);
    EXPECT_DOUBLE_EQ(v[8], 30 * m.m12 + 40 * m.m22 + m.dy);
  }
}

TEST(PathWalk, FloatMatrixAndPointTransforms) {
  CTransformT<float> t(1, 0, 0, 1, 1, 2);
  // The argument is applied after the existing matrix: the offset (1, 2) is doubled to (2, 4). In
  // the opposite order it would stay (1, 2).
  t.Multiply(CTransformT<float>(2, 0, 0, 2, 0, 0));
  EXPECT_EQ(t, CTransformT<float>(2, 0, 0, 2, 2, 4));
  float pts[4] = {1, 1, 2, 3};
  // The count is in values, not points: 4 means two points, and (2, 3) becomes (2 * 2 + 2, 2 * 3 +
  // 4) = (6, 10).
  t.TransformPoints(pts, 4);
  EXPECT_EQ(pts[0], 4);
  EXPECT_EQ(pts[3], 10);
  // An odd count gives E_POINTER here but E_INVALIDARG for the double matrix on floats below;
  // callers that test the code must know which pairing they use.
  EXPECT_EQ(Catch([&] { t.TransformPoints(pts, 3); }), E_POINTER);
  // Null is refused even for zero values, while a valid pointer with zero values succeeds.
  EXPECT_EQ(Catch([&] { t.TransformPoints(nullptr, 0); }), E_POINTER);
  EXPECT_EQ(Catch([&] { t.TransformPoints(pts, 0); }), S_OK);
  const CTransformT<double> d(0.5, 0, 0, 0.5, 0.25, 0);
  float f[2] = {1, 1};
  d.TransformPoints(f, 2);
  EXPECT_EQ(f[0], 0.75f);
  EXPECT_EQ(Catch([&] { d.TransformPoints(f, 1); }), E_INVALIDARG);
  EXPECT_EQ(Catch([&] { d.TransformPoints(static_cast<float*>(nullptr), 2); }), E_POINTER);
  SPoint p(1, 2);
  d.TransformPoint(&p);
  EXPECT_EQ(p.x, 0.75);
  EXPECT_EQ(Catch([&] { d.TransformPoint(static_cast<SPoint*>(nullptr)); }), E_POINTER);
  const CTransformT<float> converted(CTransformT<double>(0.1, 2, 3, 4, 5, 6));
  EXPECT_EQ(converted.m11, 0.1f);
}
