// The subdivision's records, label sets and groups, and the flattening of
// paths into half-edge rings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CSubdivisionSinkT.h"
#include "CoverageTestSupport.h"

using namespace Korv;
using namespace CoverageTest;

namespace {

// A path view over arrays of its own (no store, so no close rule).
template <class P>
struct RawPath {
  std::vector<P> values;
  std::vector<std::uint8_t> types;
  // Type bytes are stored as given, without validation, so tables can feed bytes such as 0x42 or
  // 0xC0 straight to the flattening.
  explicit RawPath(const std::vector<Seg>& segs) {
    for (const Seg& s : segs) {
      types.push_back(static_cast<std::uint8_t>(s.type));
      for (double v : s.v) values.push_back(static_cast<P>(v));
    }
  }
  // The view gets pointers into these vectors, so the RawPath must outlive it.
  CPathT<P> View() { return CPathT<P>(values.data(), values.size(), types.data(), types.size()); }
};

// W is the precision of the work and P that of the stored path. An error skips CloseFigure and
// leaves what was already added in s, which lets FlatteningTable count the edges of failed paths.
template <class W, class P>
HRESULT Flatten(CSubdivisionT& s, const std::vector<Seg>& segs, const double* m = kIdentity) {
  RawPath<P> raw(segs);
  return Catch([&] {
    CSubdivisionSinkT<W, P> sink(s, m);
    raw.View().FlattenInto(sink);
    sink.CloseFigure();
  });
}

// Dead edges stay in s.edges, so the size of that list is not the number of edges in use.
std::vector<const SEdge*> LiveEdges(const CSubdivisionT& s) {
  std::vector<const SEdge*> out;
  for (const SEdge* e : s.edges) {
    if (!e->IsDead()) out.push_back(e);
  }
  return out;
}

constexpr double kUnit = 1.0 / 65536;

}  // namespace

TEST(Subdivision, ToFixedTable) {
  struct Case {
    double v;
    std::int32_t asFloat, asDouble;
  };
  const Case cases[] = {
      {1.0, 65536, 65536},
      {1.0 / 131072, 1, 1},
      {-1.0 / 131072, -1, -1},
      {0.00001, 1, 1},
      {0.4 / 65536, 0, 0},
      {0, 0, 0},
      {-1.0, -65536, -65536},
      {128 + 0x1p-16, 8388610, 8388609},  // float rounds the added half to even
      {-32768, INT32_MIN, INT32_MIN},
  };
  // Halves round away from zero: 1/131072 is half a step and gives 1, its negative -1. 128 + 2^-16
  // scales to 8388609, where a float has no fraction bits left, so adding 0.5 lands on the even
  // 8388610; a double keeps the half and then drops it.
  for (const Case& c : cases) {
    EXPECT_EQ(ToFixed(static_cast<float>(c.v)), c.asFloat) << c.v;
    EXPECT_EQ(ToFixed(c.v), c.asDouble) << c.v;
  }
  // 32768 would scale to 2^31, one past INT32_MAX, whereas -32768 fits exactly and is accepted
  // above.
  const double refused[] = {std::nan(""), INFINITY, -INFINITY, 32768, -32768.5, 1e12};
  for (double v : refused) {
    EXPECT_EQ(Catch([&] { ToFixed(v); }), E_INVALIDARG) << v;
    EXPECT_EQ(Catch([&] { ToFixed(static_cast<float>(v)); }), E_INVALIDARG) << v;
  }
  EXPECT_EQ(FromFixed<double>(-98304), -1.5);
}

TEST(Subdivision, LabelSetsAndGroups) {
  // Listed in the expected order, so comparing indices gives the expected answer: a prefix comes
  // before its extensions, then the first differing label decides. Equal indices check that no set
  // is less than itself.
  const std::vector<std::vector<std::size_t>> ascending = {{}, {1}, {1, 2}, {1, 2, 3}, {1, 3}, {2}};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const CLabelSet a(ascending[i].data(), ascending[i].size());
      const CLabelSet b(ascending[j].data(), ascending[j].size());
      EXPECT_EQ(a < b, i < j) << i << " " << j;
    }
  }
  // A null pointer is refused only when labels are promised; with a count of 0 it is the normal
  // way to write the empty set.
  EXPECT_EQ(Catch([] { CLabelSet(nullptr, 2); }), E_POINTER);
  EXPECT_EQ(CLabelSet(nullptr, 0).GetCount(), 0u);

  CSubdivisionT s;
  // An empty map: one NextGroup, which yields nothing.
  s.BeginGroups();
  EXPECT_EQ(s.NextGroup(), nullptr);
  EXPECT_TRUE(s.groupCursor == s.faceGroups.end());
  s.EndGroups();
  // NextGroup works only between BeginGroups and EndGroups; outside that pair it raises E_PENDING
  // instead of returning null.
  EXPECT_EQ(Catch([&] { s.NextGroup(); }), E_PENDING);

  // Lookup does not sort: {2, 1} misses the group stored as {1, 2}, so callers must give labels in
  // the same order.
  const std::size_t oneTwo[] = {1, 2}, twoOne[] = {2, 1};
  s.FindOrAddGroup(CLabelSet(oneTwo, 2));
  s.FindOrAddGroup(CLabelSet(nullptr, 0));
  EXPECT_TRUE(s.FindFaceGroup(CLabelSet(twoOne, 2)) == s.faceGroups.end());
  EXPECT_TRUE(s.FindFaceGroup(CLabelSet(oneTwo, 2)) != s.faceGroups.end());
  s.BeginGroups();
  // The empty set was added last but comes out first, as groups are visited in key order and not
  // in order of insertion.
  const auto* first = s.NextGroup();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->first.GetCount(), 0u);  // the empty key first
  EXPECT_NE(s.NextGroup(), nullptr);
  EXPECT_EQ(s.NextGroup(), nullptr);
  s.EndGroups();

  // Clear drops the data and resets the label counter, but the flag is a setting and survives.
  s.computeOutsideFlags = false;
  s.Clear();
  EXPECT_FALSE(s.computeOutsideFlags);
  EXPECT_TRUE(s.faceGroups.empty());
  EXPECT_EQ(s.labelCounter, 0u);
}

TEST(Subdivision, FlatteningTable) {
  struct Case {
    const char* name;
    std::vector<Seg> path;
    HRESULT hr;
    // Edges and vertices can differ: a path that returns to its start leaves 4 vertices for 3 live
    // edges.
    std::size_t liveEdges;
    std::size_t vertices;
  };
  const Case cases[] = {
      {"square", Rect(0, 0, 1, 1), S_OK, 4, 4},
      {"move and line", {{0, {0, 0}}, {2, {1, 2}}}, S_OK, 2, 2},
      {"back to start without close", {{0, {0, 0}}, {2, {1, 0}}, {2, {1, 1}}, {2, {0, 0}}}, S_OK, 3, 4},
      {"back to start with close", {{0, {0, 0}}, {2, {1, 0}}, {2, {1, 1}}, {2, {0, 0}}, {1, {}}}, S_OK, 3, 4},
      {"two moves", {{0, {0, 0}}, {0, {5, 5}}}, S_OK, 1, 1},  // the pending pair
      {"line after close", {{0, {0, 0}}, {2, {1, 0}}, {1, {}}, {2, {3, 3}}}, E_PENDING, 2, 2},
      {"line onto current after close", {{0, {0, 0}}, {2, {1, 0}}, {1, {}}, {2, {1, 0}}}, S_OK, 2, 2},
      {"line byte with fill flag", {{0, {0, 0}}, {0x42, {1, 0}}}, E_FAIL, 1, 1},
      {"move byte 0xC0", {{0xC0, {0, 0}}, {2, {1, 0}}, {2, {1, 1}}}, S_OK, 3, 3},
      {"points closer than a grid step", {{0, {0, 0}}, {2, {0.2 * kUnit, 0}}, {2, {1, 0}}, {2, {1, 1}}}, S_OK, 3, 3},
      {"arc with start on end", {{0, {0, 0}}, {2, {1, 0}}, {8, {1, 1, 0, 0, 1, 1, 0}}}, S_OK, 2, 2},
      {"arc with zero radius", {{0, {0, 0}}, {2, {1, 0}}, {8, {0, 1, 0, 0, 1, 1, 1}}}, S_OK, 3, 3},
  };
  for (const Case& c : cases) {
    CSubdivisionT s;
    EXPECT_EQ((Flatten<double, double>(s, c.path)), c.hr) << c.name;
    // Counted for failed paths as well, which fixes how much had been added when the error came.
    EXPECT_EQ(LiveEdges(s).size(), c.liveEdges) << c.name;
    EXPECT_EQ(s.vertices.size(), c.vertices) << c.name;
    // A lone pending edge is not yet a proper ring, so cases with fewer than two live edges are
    // left out.
    if (c.hr == S_OK && c.liveEdges >= 2) CheckInvariants(s, false);
  }

  // The square's windings: +1 where the path runs down (or left), -1 up.
  CSubdivisionT s;
  ASSERT_EQ((Flatten<double, double>(s, Rect(0, 0, 1, 1))), S_OK);
  // Around a closed ring the windings cancel: -1 - 1 + 1 + 1 = 0.
  const std::vector<std::int32_t> windings = {-1, -1, 1, 1};  // right, up, left, down
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(s.edges[i]->winding, windings[i]) << i;
  // Move and line: a two-edge ring of opposite windings.
  CSubdivisionT t;
  ASSERT_EQ((Flatten<double, double>(t, {{0, {0, 0}}, {2, {1, 2}}})), S_OK);
  // The closing edge runs back over the same segment, so its winding undoes the first one's.
  EXPECT_EQ(t.edges[0]->winding + t.edges[1]->winding, 0);
  EXPECT_EQ(t.halfEdges[0]->next->next, t.halfEdges[0]);
  // Two moves: the first one's vertex moved to the second point.
  CSubdivisionT u;
  ASSERT_EQ((Flatten<double, double>(u, {{0, {0, 0}}, {0, {5, 5}}})), S_OK);
  EXPECT_EQ(u.vertices[0]->x, 5 * 65536);
}

TEST(Subdivision, CurveVerticesAtTableParameters) {
  const double m[6] = {2, 0.5, -0.25, 1.5, 3, -1};
  const std::vector<Seg> path = {{0, {0, 0}}, {5, {1, 3, 4, 5, 6, 0}}, {1, {}}};
  CSubdivisionT s;
  ASSERT_EQ((Flatten<double, double>(s, path, m)), S_OK);
  CCBezCurveT<double> curve(SPoint(0, 0), SPoint(1, 3), SPoint(4, 5), SPoint(6, 0),
                            CTransformT<double>(m[0], m[1], m[2], m[3], m[4], m[5]));
  // The matrix sends the start (0, 0) to its translation, (3, -1).
  std::vector<std::pair<std::int32_t, std::int32_t>> expected = {{ToFixed(3.0), ToFixed(-1.0)}};
  double t = 0;
  // The loop ends only when the parameter is exactly 1, so the last step must return 1 itself and
  // not a value close to it.
  do {
    t = curve.GetNextVertexParam(t);
    SPoint p = curve.GetPoint(t);
    // GetPoint returns path coordinates, so the matrix has to be applied before rounding to the
    // grid.
    CTransformT<double>(m[0], m[1], m[2], m[3], m[4], m[5]).TransformPoint(&p);
    const std::pair<std::int32_t, std::int32_t> q = {ToFixed(p.x), ToFixed(p.y)};
    // Neighbouring points that round to the same grid position become one vertex.
    if (q != expected.back()) expected.push_back(q);
  } while (t != 1);
  // Guards against a curve reduced to so few points that the comparison would prove little.
  ASSERT_GT(expected.size(), 4u);
  // The ring from the first half-edge visits exactly these vertices.
  std::vector<std::pair<std::int32_t, std::int32_t>> got;
  const SHalfEdge* h = s.halfEdges[0];
  do {
    got.push_back({h->origin->x, h->origin->y});
    h = h->next;
  } while (h != s.halfEdges[0]);
  EXPECT_EQ(got, expected);
}

// Each pair of precisions rounds where the flattening table says.
TEST(Subdivision, PrecisionPairs) {
  // Neither 1/3 nor 0.1 is exact in binary, so rounding to float at different steps can end on
  // different grid units.
  const double m[6] = {1.0 / 3, 0, 0, 1.0 / 3, 0.1, 0};
  auto pairF = [&](float x) {  // the double matrix on a float pair, stored as float
    return static_cast<float>(static_cast<double>(x) * m[0] + m[4]);
  };
  auto dbl = [&](double x) { return x * m[0] + m[4]; };
  int discriminating = 0;
  for (double v : {0.1, 0.7, 1.3, 100.1, 200.3, 77.77}) {
    const std::vector<Seg> path = {{0, {v, 0}}, {2, {v + 1, 0}}, {2, {v + 1, 1}}};
    const double w = v + 1;
    std::int32_t moveX[4], lineX[4];
    // float/float, double/double, float work over double path, double work over float path
    moveX[0] = ToFixed(pairF(static_cast<float>(v)));
    lineX[0] = ToFixed(pairF(static_cast<float>(w)));
    moveX[1] = ToFixed(dbl(v));
    lineX[1] = ToFixed(dbl(w));
    // Float work over a double path: the move is narrowed to float before the matrix, the line
    // only after it.
    moveX[2] = ToFixed(pairF(static_cast<float>(v)));
    lineX[2] = ToFixed(static_cast<float>(dbl(w)));
    // Double work over a float path: the move is widened and stays double throughout, while the
    // line's transformed pair is first stored as float and then widened.
    moveX[3] = ToFixed(dbl(static_cast<double>(static_cast<float>(v))));
    lineX[3] = ToFixed(static_cast<double>(pairF(static_cast<float>(w))));
    CSubdivisionT s[4];
    ASSERT_EQ((Flatten<float, float>(s[0], path, m)), S_OK);
    ASSERT_EQ((Flatten<double, double>(s[1], path, m)), S_OK);
    ASSERT_EQ((Flatten<float, double>(s[2], path, m)), S_OK);
    ASSERT_EQ((Flatten<double, float>(s[3], path, m)), S_OK);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(s[k].vertices[0]->x, moveX[k]) << v << " pair " << k;
      EXPECT_EQ(s[k].vertices[1]->x, lineX[k]) << v << " pair " << k;
    }
    // Applies the other rule to the same value and counts where the grid result changes. If that
    // never happened, the checks above could not tell the two rules apart.
    if (ToFixed(static_cast<float>(dbl(v))) != moveX[2] || ToFixed(dbl(static_cast<float>(w))) != lineX[3])
      ++discriminating;
  }
  EXPECT_GT(discriminating, 0);  // the move and line rules differ somewhere
}

TEST(Subdivision, InsertionRefusals) {
  struct Case {
    const char* name;
    std::vector<Seg> path;
    HRESULT hr;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"NaN", {{0, {0, 0}}, {2, {nan, 1}}, {2, {1, 1}}}, E_INVALIDARG},
      {"infinity", {{0, {0, 0}}, {2, {INFINITY, 1}}, {2, {1, 1}}}, E_INVALIDARG},
      {"32768", {{0, {0, 0}}, {2, {32768, 1}}, {2, {1, 1}}}, E_INVALIDARG},
      {"unknown kind", {{0, {0, 0}}, {9, {}}}, E_FAIL},
  };
  for (const Case& c : cases) {
    CSubdivisionT s;
    RawPath<double> raw(c.path);
    // Unlike Flatten, InsertPath leaves no partial result: the edges, half-edges and vertices
    // added before the error are gone again. The label counter still reads 1 afterwards.
    EXPECT_EQ(Catch([&] { s.InsertPath<double, double>(kIdentity, raw.View(), 1); }), c.hr) << c.name;
    EXPECT_EQ(s.labelCounter, 1u) << c.name;
    EXPECT_TRUE(s.edges.empty() && s.halfEdges.empty() && s.vertices.empty()) << c.name;
  }
  // A view whose values run short of its type bytes.
  CSubdivisionT s;
  // A move and two lines need 6 values and only 5 are given, so the path must be refused without
  // reading past the end.
  const double values[] = {0, 0, 1, 0, 1};
  const std::uint8_t types[] = {0, 2, 2};
  EXPECT_EQ(Catch([&] {
              s.InsertPath<double, double>(kIdentity, CPathT<double>(const_cast<double*>(values), 5, types, 3), 1);
            }),
            E_INVALIDARG);
  EXPECT_EQ(s.labelCounter, 1u);
  EXPECT_TRUE(s.vertices.empty());
  // -32768 itself is on the grid.
  CSubdivisionT t;
  // -32768 * 65536 is exactly INT32_MIN, the lowest coordinate the grid can hold.
  RawPath<double> edge({{0, {-32768, -32768}}, {2, {0, -32768}}, {2, {0, 0}}});
  EXPECT_EQ(Catch([&] { t.InsertPath<double, double>(kIdentity, edge.View(), 1); }), S_OK);
  EXPECT_EQ(t.vertices.front()->x, INT32_MIN);
}
