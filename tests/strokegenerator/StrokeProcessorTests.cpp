// The stroke processor through a segment generator that records its calls.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CCBezCurveT.h"
#include "CLineCurveT.h"
#include "CPathBuilderT.h"
#include "CPathT.h"
#include "CStrokeProcessorT.h"
#include "CVisibleBox.h"
#include "CUnknownImplT.h"

using namespace Korv;

// The stroke generator library instantiates the processor over float and
// double path data: the tests below link its members from there instead of
// compiling them again.
extern template class Korv::CStrokeProcessorT<float>;
extern template class Korv::CStrokeProcessorT<double>;

namespace {

// Records every call as text, points rounded to 1e-6.
class CRecordingGenerator final : public CUnknownImplT<IStrokeSegmentGenerator, IID_IStrokeSegmentGenerator> {
 public:
  std::vector<std::string> calls;
  std::size_t count = 0;
  std::size_t keep = 10000;
  bool recordLimits = false;

  HRESULT AddCap(const std::int32_t* cap, const SPoint* point, const SPoint* direction) override {
    if (Skip()) return S_OK;
    Record("cap " + std::to_string(*cap) + " " + P(*point) + " " + P(*direction));
    return S_OK;
  }
  HRESULT AddCurve(CParamCurveT<double>* curve, const double* from, const double* to, const double*) override {
    if (Skip()) return S_OK;
    Record("curve " + P(curve->GetPoint(*from)) + " " + P(curve->GetPoint(*to)));
    return S_OK;
  }
  HRESULT AddLine(CParamCurveT<double>* curve, const double* from, const double* to, const double*) override {
    if (Skip()) return S_OK;
    Record("line " + P(curve->GetPoint(*from)) + " " + P(curve->GetPoint(*to)));
    return S_OK;
  }
  HRESULT AddJoin(const SPoint* point, const SPoint* in, const SPoint* out) override {
    if (Skip()) return S_OK;
    Record("join " + P(*point) + " " + P(*in) + " " + P(*out));
    return S_OK;
  }
  HRESULT Initialize(IPointBuffer*, const std::int32_t*, const double*) override { return S_OK; }
  HRESULT LimitNextJoin() override {
    if (recordLimits && !Skip()) Record("limit");
    return S_OK;
  }
  HRESULT ClearJoinLimit() override { return S_OK; }

  static std::string P(const SPoint& p) {
    auto r = [](double v) {
      double x = std::round(v * 1e6) / 1e6;
      if (x == 0) x = 0;
      std::ostringstream s;
      s << x;
      return s.str();
    };
    return "(" + r(p.x) + "," + r(p.y) + ")";
  }

 private:
  bool Skip() { return count++ >= keep; }
  void Record(const std::string& text) { calls.push_back(text); }
};

struct Stroke {
  double thickness = 1;
  std::vector<double> dashes;  // unscaled
  int startCap = 0, dashCap = 0, endCap = 0;
  double offset = 0;
};

using Segs = std::vector<std::pair<int, std::vector<double>>>;

// Strokes the path data through the walk; returns the processor's result.
HRESULT Stroked(const Stroke& st, const Segs& segments, IStrokeSegmentGenerator* rec) {
  std::vector<double> scaled;
  for (double d : st.dashes) scaled.push_back(d * st.thickness);
  try {
    CPathBuilderT<double> store;
    for (const auto& [type, values] : segments) {
      // A kind the store refuses is written over a line's type byte.
      const bool unknown = (type & 0x7F) > 8;
      store.AddSegment(values.empty() ? nullptr : values.data(), unknown ? 2 : values.size(), unknown ? 2 : type);
      if (unknown) store.GetTypeData()[store.GetTypeCount() - 1] = static_cast<std::uint8_t>(type);
    }
    CStrokeProcessorT<double> processor(rec, CTransformT<double>(), st.thickness, scaled.data(), scaled.size(),
                                        st.startCap, st.dashCap, st.endCap, st.offset);
    processor.Walk(CPathT<double>(store), CTransformT<double>());
    processor.EndFigure();
  } catch (const CException& e) {
    return e.hr;
  }
  return S_OK;
}

std::vector<std::string> Calls(const Stroke& st, const Segs& segments, bool limits = false) {
  CComPtr<CRecordingGenerator> rec;
  rec.Attach(new CRecordingGenerator());
  rec->recordLimits = limits;
  EXPECT_EQ(Stroked(st, segments, rec), S_OK);
  return rec->calls;
}

using Lines = std::vector<std::string>;

// Keeps the directions of every join and cap exactly as handed over.
class CDirectionRecorder final : public CUnknownImplT<IStrokeSegmentGenerator, IID_IStrokeSegmentGenerator> {
 public:
  std::vector<SPoint> directions;

  HRESULT AddCap(const std::int32_t*, const SPoint*, const SPoint* direction) override {
    directions.push_back(*direction);
    return S_OK;
  }
  HRESULT AddCurve(CParamCurveT<double>*, const double*, const double*, const double*) override { return S_OK; }
  HRESULT AddLine(CParamCurveT<double>*, const double*, const double*, const double*) override { return S_OK; }
  HRESULT AddJoin(const SPoint*, const SPoint* in, const SPoint* out) override {
    directions.push_back(*in);
    directions.push_back(*out);
    return S_OK;
  }
  HRESULT Initialize(IPointBuffer*, const std::int32_t*, const double*) override { return S_OK; }
  HRESULT LimitNextJoin() override { return S_OK; }
  HRESULT ClearJoinLimit() override { return S_OK; }
};

// Every join and cap direction of an undashed open figure is the tangent of
// its segment at that end times the half width, bit for bit: a straight
// segment's the same at both ends, a curve's its own at each.
TEST(StrokeProcessor, JoinAndCapDirectionsAreTheSegmentsTangents) {
  using namespace StrokeMath;
  struct Case {
    const char* name;
    double thickness;
    Segs path;  // a move, then lines, horizontals, verticals, cubics or arcs
  };
  const Case cases[] = {
      {"sloped lines, thin", 0.01, {{0, {0.1, 0.2}}, {2, {3.7, -1.3}}, {2, {-2.25, 8.5}}, {2, {1e-3, 1e-3}}}},
      {"horizontal and vertical, thick", 30, {{0, {1, 1}}, {3, {-5}}, {4, {7.5}}, {3, {2}}}},
      {"huge", 2e25, {{0, {-1e30, 3e29}}, {2, {2e30, -4e30}}, {2, {5e29, 1e30}}}},
      {"no-length segment between", 1, {{0, {0, 0}}, {2, {4, 3}}, {2, {4, 3}}, {2, {1, 9}}}},
      {"arc of no radius", 2, {{0, {0, 0}}, {8, {0, 5, 0, 0, 1, 6, 2}}, {2, {6, 9}}}},
      {"cubic between lines", 1.5, {{0, {-2, 0}}, {2, {0, 0}}, {5, {0, 4, 5, 4, 5, 0}}, {2, {9, -3}}}},
  };
  for (const Case& c : cases) {
    CComPtr<CDirectionRecorder> rec;
    rec.Attach(new CDirectionRecorder());
    const Stroke st{c.thickness, {}, 2, 0, 2, 0};
    ASSERT_EQ(Stroked(st, c.path, rec), S_OK) << c.name;
    const double w = c.thickness * 0.5;
    // The tangents of each segment of length at its start and its end.
    std::vector<std::pair<SPoint, SPoint>> ends;
    SPoint at(c.path[0].second[0], c.path[0].second[1]);
    for (std::size_t k = 1; k < c.path.size(); ++k) {
      const std::vector<double>& v = c.path[k].second;
      std::unique_ptr<CParamCurveT<double>> curve;
      SPoint to;
      switch (c.path[k].first) {
        case 3: to = SPoint(v[0], at.y); break;
        case 4: to = SPoint(at.x, v[0]); break;
        case 5: to = SPoint(v[4], v[5]); break;
        case 8: to = SPoint(v[5], v[6]); break;
        default: to = SPoint(v[0], v[1]); break;
      }
      if (c.path[k].first == 5) {
        curve = std::make_unique<CCBezCurveT<double>>(at, SPoint(v[0], v[1]), SPoint(v[2], v[3]), to,
                                                      CTransformT<double>());
      } else {
        curve = std::make_unique<CLineCurveT<double>>(at, to);
      }
      if (Distance(at, to) > 0) {
        ends.emplace_back(Scale(curve->GetTangent(0), w), Scale(curve->GetTangent(1), w));
      }
      at = to;
    }
    ASSERT_GE(ends.size(), 1u) << c.name;
    // Joins between consecutive segments (in, out); caps: the start's, the end's.
    std::vector<SPoint> expected;
    for (std::size_t k = 0; k + 1 < ends.size(); ++k) {
      expected.push_back(ends[k].second);
      expected.push_back(ends[k + 1].first);
    }
    expected.push_back(Scale(ends.front().first, -1));
    expected.push_back(ends.back().second);
    ASSERT_EQ(rec->directions.size(), expected.size()) << c.name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(rec->directions[i].x), std::bit_cast<std::uint64_t>(expected[i].x))
          << c.name << " " << i;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(rec->directions[i].y), std::bit_cast<std::uint64_t>(expected[i].y))
          << c.name << " " << i;
    }
  }
}

TEST(StrokeProcessor, Sequences) {
  struct Case {
    const char* name;
    Stroke stroke;
    Segs path;
    Lines expected;
  };
  const Case cases[] = {
      {"open line, round start, square end",
       {2, {}, 1, 0, 2},
       {{0, {0, 0}}, {2, {10, 0}}},
       {"line (0,0) (10,0)", "cap 1 (0,0) (-1,0)", "cap 2 (10,0) (1,0)"}},
      {"closed triangle",
       {2, {}, 1, 3, 2},
       {{0, {0, 0}}, {2, {10, 0}}, {2, {10, 10}}, {1, {}}},
       {"line (0,0) (10,0)", "join (10,0) (1,0) (0,1)", "line (10,0) (10,10)",
        "join (10,10) (0,1) (-0.707107,-0.707107)", "line (10,10) (0,0)",
        "join (0,0) (-0.707107,-0.707107) (1,0)", "cap 3 (0,0) (1,0)"}},
      {"dashes 2 1 on length 5",
       {1, {2, 1}, 1, 3, 2},
       {{0, {0, 0}}, {2, {5, 0}}},
       {"line (0,0) (2,0)", "cap 3 (2,0) (0.5,0)", "line (3,0) (5,0)", "cap 3 (3,0) (-0.5,0)",
        "cap 1 (0,0) (-0.5,0)", "cap 2 (5,0) (0.5,0)"}},
      {"dash offset 2.5",
       {1, {2, 1}, 1, 3, 2, 2.5},
       {{0, {0, 0}}, {2, {5, 0}}},
       {"line (0.5,0) (2.5,0)", "cap 3 (0.5,0) (-0.5,0)", "cap 3 (2.5,0) (0.5,0)", "line (3.5,0) (5,0)",
        "cap 3 (3.5,0) (-0.5,0)", "cap 2 (5,0) (0.5,0)"}},
      {"zero-length open figure",
       {2, {}, 3, 0, 2},
       {{0, {1, 1}}, {2, {1, 1}}},
       {"cap 3 (1,1) (-1,0)", "cap 2 (1,1) (1,0)"}},
      {"zero-length closed figure",
       {2, {}, 3, 0, 2},
       {{0, {1, 1}}, {2, {1, 1}}, {1, {}}},
       {"cap 1 (1,1) (1,0)", "cap 1 (1,1) (-1,0)"}},
      {"unstroked gap",
       {2, {}, 1, 0, 2},
       {{0, {0, 0}}, {2, {5, 0}}, {0x82, {10, 0}}, {2, {15, 0}}},
       {"line (0,0) (5,0)", "line (10,0) (15,0)", "cap 1 (0,0) (-1,0)", "cap 2 (15,0) (1,0)"}},
      {"unstroked gap restarts the dashes",
       {1, {2, 1}, 0, 0, 0},
       {{0, {0, 0}}, {2, {2.5, 0}}, {0x82, {10, 0}}, {2, {11, 0}}},
       {"line (0,0) (2,0)", "cap 0 (2,0) (0.5,0)", "line (10,0) (11,0)", "cap 0 (10,0) (-0.5,0)",
        "cap 0 (0,0) (-0.5,0)", "cap 0 (11,0) (0.5,0)"}},
      {"close within relative epsilon of the start",
       {2, {}, 0, 0, 0},
       {{0, {1, 1}}, {2, {5, 1}}, {2, {5, 5}}, {2, {1 + 2e-16, 1}}, {1, {}}},
       {"line (1,1) (5,1)", "join (5,1) (1,0) (0,1)", "line (5,1) (5,5)", "join (5,5) (0,1) (-0.707107,-0.707107)",
        "line (5,5) (1,1)", "join (1,1) (-0.707107,-0.707107) (1,0)", "cap 0 (1,1) (1,0)"}},
      // A dash that ends exactly at a segment's end with a further dashed
      // segment: only its dash cap there, no end line cap.
      {"dash ending on a segment end",
       {1, {2, 1}, 1, 3, 2},
       {{0, {0, 0}}, {2, {2, 0}}, {2, {2, 4}}},
       {"line (0,0) (2,0)", "cap 3 (2,0) (0.5,0)", "line (2,1) (2,3)", "cap 3 (2,1) (0,-0.5)",
        "cap 3 (2,3) (0,0.5)", "line (2,4) (2,4)", "cap 1 (0,0) (-0.5,0)", "cap 2 (2,4) (0,0.5)",
        "cap 3 (2,4) (0,-0.5)"}},
      // An undashed open figure ending in a zero-length segment: one end cap,
      // at the last end point.
      {"zero-length last segment",
       {2, {}, 1, 0, 2},
       {{0, {0, 0}}, {2, {5, 0}}, {2, {5, 0}}},
       {"line (0,0) (5,0)", "cap 1 (0,0) (-1,0)", "cap 2 (5,0) (1,0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Calls(c.stroke, c.path), c.expected);
  }
}

TEST(StrokeProcessor, ZeroLengthSegmentLimitsTheNextJoin) {
  const Lines calls = Calls({2, {}, 0, 0, 0}, {{0, {0, 0}}, {2, {5, 0}}, {2, {5, 0}}, {2, {5, 5}}}, true);
  const Lines expected = {"line (0,0) (5,0)", "limit", "join (5,0) (1,0) (0,1)", "line (5,0) (5,5)",
                          "cap 0 (0,0) (-1,0)", "cap 0 (5,5) (0,1)"};
  EXPECT_EQ(calls, expected);
}

TEST(StrokeProcessor, WalkTable) {
  struct Case {
    const char* name;
    Segs path;
    Lines expected;
  };
  const Stroke plain{2, {}, 0, 0, 0};
  const Case cases[] = {
      {"no move starts at the origin", {{2, {3, 4}}}, {"line (0,0) (3,4)", "cap 0 (0,0) (-0.6,-0.8)", "cap 0 (3,4) (0.6,0.8)"}},
      {"horizontal and vertical", {{0, {1, 1}}, {3, {4}}, {4, {5}}},
       {"line (1,1) (4,1)", "join (4,1) (1,0) (0,1)", "line (4,1) (4,5)", "cap 0 (1,1) (-1,0)", "cap 0 (4,5) (0,1)"}},
      {"cubic and quadratic", {{0x40, {0, 0}}, {5, {1, 1, 2, 1, 3, 0}}, {6, {4, -1, 5, 0}}},
       {"curve (0,0) (3,0)", "join (3,0) (0.707107,-0.707107) (0.707107,-0.707107)", "curve (3,0) (5,0)",
        "cap 0 (0,0) (-0.707107,-0.707107)", "cap 0 (5,0) (0.707107,0.707107)"}},
      {"smooth cubic after a cubic", {{0, {0, 0}}, {5, {0, 1, 1, 1, 1, 0}}, {7, {2, 1, 2, 0}}},
       {"curve (0,0) (1,0)", "join (1,0) (0,-1) (0,-1)", "curve (1,0) (2,0)", "cap 0 (0,0) (0,-1)",
        "cap 0 (2,0) (0,-1)"}},
      {"smooth cubic after a line", {{0, {0, 0}}, {2, {1, 0}}, {7, {2, 1, 3, 0}}},
       {"line (0,0) (1,0)", "join (1,0) (1,0) (0.707107,0.707107)", "curve (1,0) (3,0)", "cap 0 (0,0) (-1,0)",
        "cap 0 (3,0) (0.707107,-0.707107)"}},
      {"arc ending on the current point is a line", {{0, {1, 1}}, {8, {2, 2, 0, 0, 1, 1, 1}}},
       {"cap 0 (1,1) (-1,0)", "cap 0 (1,1) (1,0)"}},
      {"arc of radius 0 is a line", {{0, {0, 0}}, {8, {0, 3, 0, 0, 1, 4, 0}}},
       {"line (0,0) (4,0)", "cap 0 (0,0) (-1,0)", "cap 0 (4,0) (1,0)"}},
      {"arc", {{0, {0, 0}}, {8, {1, 1, 0, 0, 1, 2, 0}}},
       {"curve (0,0) (2,0)", "cap 0 (0,0) (0,1)", "cap 0 (2,0) (0,1)"}},
      {"unstroked segment continues the figure", {{0, {0, 0}}, {0x85, {1, 1, 2, 1, 3, 0}}, {2, {4, 0}}},
       {"line (3,0) (4,0)", "cap 0 (4,0) (1,0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Calls(plain, c.path), c.expected);
  }
}

TEST(StrokeProcessor, WalkFailures) {
  CComPtr<CRecordingGenerator> rec;
  rec.Attach(new CRecordingGenerator());
  EXPECT_EQ(Stroked({2, {}, 0, 0, 0}, {{0, {0, 0}}, {9, {1, 1}}}, rec), E_FAIL);
  // Caps and thickness are checked at construction.
  for (const Stroke& bad : {Stroke{0, {}, 0, 0, 0}, Stroke{-1, {}, 0, 0, 0}, Stroke{1, {}, 4, 0, 0},
                            Stroke{1, {}, 0, -1, 0}, Stroke{1, {}, 0, 0, 5}}) {
    EXPECT_EQ(Stroked(bad, {{0, {0, 0}}, {2, {1, 0}}}, rec), E_INVALIDARG);
  }
}

TEST(StrokeProcessor, DashFaults) {
  const Segs line = {{0, {0, 0}}, {2, {10, 0}}};
  const Lines undashed = Calls({1, {}, 1, 3, 2}, line);
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<double>> patterns = {{0, 0}, {1, -1}, {nan, 1}, {inf}, {1e308, 1e308}};
  for (const auto& pattern : patterns) EXPECT_EQ(Calls({1, pattern, 1, 3, 2}, line), undashed);
  // Offsets far beyond the pattern, infinite or NaN end.
  for (double offset : {1e300, inf, -inf, nan, -1e300}) {
    CComPtr<CRecordingGenerator> rec;
    rec.Attach(new CRecordingGenerator());
    EXPECT_EQ(Stroked({1, {2, 1}, 1, 3, 2, offset}, line, rec), S_OK) << offset;
  }
}

std::vector<double> Numbers(const Lines& calls) {
  std::vector<double> out;
  for (const std::string& c : calls) {
    std::string s = c;
    for (char& ch : s) {
      if (ch == '(' || ch == ')' || ch == ',') ch = ' ';
    }
    std::istringstream in(s);
    std::string word;
    in >> word;
    double v;
    while (in >> v) out.push_back(v);
  }
  return out;
}

TEST(StrokeProcessor, LargeOffsetMatchesItsRemainder) {
  const Segs line = {{0, {0, 0}}, {2, {10, 0}}};
  const Lines small = Calls({1, {2, 1}, 1, 3, 2, 2.5}, line);
  const Lines large = Calls({1, {2, 1}, 1, 3, 2, 2.5 + 3e6}, line);
  ASSERT_EQ(small.size(), large.size());
  const auto a = Numbers(small), b = Numbers(large);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-6) << i;
}

TEST(StrokeProcessor, TooManyDashPiecesStop) {
  CComPtr<CRecordingGenerator> rec;
  rec.Attach(new CRecordingGenerator());
  rec->keep = 0;
  EXPECT_EQ(Stroked({1, {1e-4, 1e-4}, 0, 0, 0}, {{0, {0, 0}}, {2, {1e4, 0}}}, rec),
            CStrokeProcessorT<double>::kTooManyPieces);
  EXPECT_LE(rec->count, 2 * CStrokeProcessorT<double>::kPieceLimit + 10);
}

}  // namespace

namespace {

struct SDashRun {
  HRESULT hr = S_OK;
  std::uint64_t pieces = 0;  // dash pieces cut before the result
  std::uint64_t work = 0;    // the same, a curve's counting kCurvePieceWeight
  std::size_t calls = 0;     // calls that reached the segment generator
  bool leftOut = false;
};

// Dashes the path with the pattern (thickness 1) under the device transform,
// counting what was cut; with a box, only what can show in it is drawn.
SDashRun Dashed(const std::vector<double>& dashes, const Segs& segments,
                const CTransformT<double>& device = CTransformT<double>(), const SRect* box = nullptr) {
  SDashRun run;
  CComPtr<CRecordingGenerator> rec;
  rec.Attach(new CRecordingGenerator());
  rec->keep = 0;
  CPathBuilderT<double> store;
  for (const auto& [type, values] : segments) store.AddSegment(values.data(), values.size(), type);
  CStrokeProcessorT<double> processor(rec, device, 1, dashes.data(), dashes.size(), 0, 0, 0, 0);
  if (box != nullptr) processor.SetVisibleBox(CVisibleBox(device, *box));
  try {
    processor.Walk(CPathT<double>(store), CTransformT<double>());
    processor.EndFigure();
  } catch (const CException& e) {
    run.hr = e.hr;
  }
  run.pieces = processor.PieceCount();
  run.work = processor.PieceWork();
  run.calls = rec->count;
  run.leftOut = processor.LeftOut();
  return run;
}

}  // namespace

// A segment whose length alone needs more pieces than the limit is refused
// before any piece is cut, whatever its kind: a curve's pieces each search
// along the curve, and an arc to -1e38 took minutes when its pieces were cut
// one by one up to the limit.
TEST(StrokeProcessor, SegmentOverThePieceLimitIsRefusedBeforeItsPieces) {
  using P = CStrokeProcessorT<double>;
  const struct {
    const char* name;
    Segs path;
  } cases[] = {
      {"line", {{0, {0, 0}}, {2, {3e6, 0}}}},
      {"horizontal line", {{0, {0, 0}}, {3, {-3e6}}}},
      {"cubic", {{0, {0, 0}}, {5, {1e6, 1e6, 2e6, -1e6, 3e6, 0}}}},
      {"quadratic", {{0, {0, 0}}, {6, {1.5e6, 1e6, 3e6, 0}}}},
      {"arc", {{0, {0, 0}}, {8, {2e6, 2e6, 0, 0, 1, 4e6, 0}}}},
      // The arcs of a page's A 20,30 45 0 1 -1e38,-1e38 and A 20,20 0 1 0
      // -1e38,10 from (10, 10), their radii grown to join the ends.
      {"arc to -1e38", {{0, {10, 10}}, {8, {1.0606601717798214e38, 7.0710678118654757e37, -45, 0, 1, -1e38, -1e38}}}},
      {"arc to -1e38 the long way", {{0, {10, 10}}, {8, {5e37, 5e37, 0, 1, 0, -1e38, 10}}}},
  };
  for (const auto& c : cases) {
    const SDashRun run = Dashed({2, 1}, c.path);
    EXPECT_EQ(run.hr, P::kTooManyPieces) << c.name;
    EXPECT_EQ(run.pieces, 0u) << c.name;
    EXPECT_EQ(run.calls, 0u) << c.name;
  }
}

// The pieces of the earlier segments count: the segment that would take the
// path past the limit is refused before its own pieces. A segment that fits
// under the limit is dashed whole.
TEST(StrokeProcessor, PieceLimitCountsThePathsEarlierPieces) {
  using P = CStrokeProcessorT<double>;
  const SDashRun first = Dashed({1, 1}, {{0, {0, 0}}, {2, {6e5, 0}}});
  EXPECT_EQ(first.hr, S_OK);
  EXPECT_GT(first.pieces, 5.9e5);
  EXPECT_LT(first.pieces, 6.1e5);
  const SDashRun both = Dashed({1, 1}, {{0, {0, 0}}, {2, {6e5, 0}}, {2, {6e5, 6e5}}});
  EXPECT_EQ(both.hr, P::kTooManyPieces);
  EXPECT_EQ(both.pieces, first.pieces);
  const SDashRun under = Dashed({1, 1}, {{0, {0, 0}}, {2, {P::kPieceLimit - 10.0, 0}}});
  EXPECT_EQ(under.hr, S_OK);
  EXPECT_GT(under.pieces, P::kPieceLimit - 12);
}


// A curve's piece counts ten toward the limit, a line's one: the same length
// of pattern fits along a line and is refused along a curve.
TEST(StrokeProcessor, ACurvesPiecesCountTenfold) {
  using P = CStrokeProcessorT<double>;
  const struct {
    const char* name;
    Segs path;
    HRESULT hr;
    std::uint64_t weight;
  } cases[] = {
      {"line of 150,000 pieces", {{0, {0, 0}}, {2, {1.5e5, 0}}}, S_OK, 1},
      {"quadratic of 150,000 pieces", {{0, {0, 0}}, {6, {0.75e5, 1, 1.5e5, 0}}}, P::kTooManyPieces, 0},
      {"arc of 150,000 pieces", {{0, {0, 0}}, {8, {1e9, 1e9, 0, 0, 1, 1.5e5, 0}}}, P::kTooManyPieces, 0},
      {"cubic of 50,000 pieces", {{0, {0, 0}}, {5, {1e4, 1, 4e4, -1, 5e4, 0}}}, S_OK, P::kCurvePieceWeight},
      {"arc of 50,000 pieces", {{0, {0, 0}}, {8, {1e9, 1e9, 0, 0, 1, 5e4, 0}}}, S_OK, P::kCurvePieceWeight},
  };
  for (const auto& c : cases) {
    const SDashRun run = Dashed({1, 1}, c.path);
    EXPECT_EQ(run.hr, c.hr) << c.name;
    if (c.hr == S_OK) {
      EXPECT_GT(run.pieces, 4.9e4) << c.name;
      EXPECT_EQ(run.work, run.pieces * c.weight) << c.name;
    } else {
      EXPECT_EQ(run.pieces, 0u) << c.name << ": refused before its pieces";
    }
  }
}

// With a visible box, the pieces of a line that cannot show are walked but not
// drawn (and said to be left out); the pieces near the box are drawn as
// without a box. Shorter lines and curves are drawn whole.
TEST(StrokeProcessor, PiecesOfALineThatCannotShowAreNotDrawn) {
  const SRect box(0, 0, 10, 10);
  const Segs across = {{0, {-2e5, 5}}, {2, {2e5, 5}}};
  const SDashRun whole = Dashed({1, 1}, across);
  const SDashRun boxed = Dashed({1, 1}, across, CTransformT<double>(), &box);
  EXPECT_EQ(boxed.hr, S_OK);
  EXPECT_EQ(boxed.pieces, whole.pieces);
  EXPECT_GT(whole.calls, 3e5);
  EXPECT_GT(boxed.calls, 10u);
  EXPECT_LT(boxed.calls, 60u);
  EXPECT_TRUE(boxed.leftOut);
  EXPECT_FALSE(whole.leftOut);
  // Wholly outside: only the caps at the figure's two ends and at the end of
  // its last dash, which the segment generator tests itself; a short line
  // inside: everything.
  const SDashRun away = Dashed({1, 1}, {{0, {-2e5, 50}}, {2, {2e5, 50}}}, CTransformT<double>(), &box);
  EXPECT_EQ(away.calls, 3u);
  const SDashRun inside = Dashed({1, 1}, {{0, {1, 5}}, {2, {9, 5}}}, CTransformT<double>(), &box);
  EXPECT_EQ(inside.calls, Dashed({1, 1}, {{0, {1, 5}}, {2, {9, 5}}}).calls);
  EXPECT_FALSE(inside.leftOut);
}

// A pattern that repeats more than twice in a device pixel stops at the lower
// limit; the same pattern under a larger scale keeps the full limit. Along a
// line, what counts is how far the transform moves one dash onto the next
// across the dashes (the line's normal is their common direction): a line
// squeezed along itself is fine however much it is stretched across, and a
// transform that flattens the page onto a line makes the pattern fine when it
// brings the dashes together.
TEST(StrokeProcessor, APatternFinerThanHalfAPixelStopsAtTheLowerLimit) {
  using P = CStrokeProcessorT<double>;
  const Segs line = {{0, {0, 0}}, {2, {1.5e5, 0}}};  // 150,000 pieces of {1, 1}
  const struct {
    const char* name;
    CTransformT<double> device;
    HRESULT hr;
  } cases[] = {
      // The pattern of 2 units moves 2 s pixels along the line under a scale s.
      {"scale 0.1", CTransformT<double>(0.1, 0, 0, 0.1, 0, 0), P::kTooManyPieces},
      {"scale 0.24", CTransformT<double>(0.24, 0, 0, 0.24, 0, 0), P::kTooManyPieces},
      {"scale 0.26", CTransformT<double>(0.26, 0, 0, 0.26, 0, 0), S_OK},
      {"scale 1", CTransformT<double>(), S_OK},
      {"squeezed along the line, stretched across it", CTransformT<double>(0.1, 0, 0, 10, 0, 0), P::kTooManyPieces},
      {"stretched along the line, squeezed across it", CTransformT<double>(10, 0, 0, 0.1, 0, 0), S_OK},
      {"sheared across the line", CTransformT<double>(1, 1e6, 0, 1, 0, 0), S_OK},
      {"turned a quarter", CTransformT<double>(0, 0.1, -0.1, 0, 5, 5), P::kTooManyPieces},
      {"onto the line x = 0, every dash onto one place", CTransformT<double>(0, 0, 0, 1, 0, 0), P::kTooManyPieces},
      {"onto the line y = 0, the dashes apart but flat", CTransformT<double>(1, 0, 0, 0, 0, 0), S_OK},
      {"onto a slanted line", CTransformT<double>(1e20, 1, 1, 1e-20, 0, 0), P::kTooManyPieces},
      // Canvases nested into a nearly singular product: its determinant,
      // 2.35e45, cancels to 0 as a plain difference of products of 1e63, yet
      // moves one dash from the next by about 1e17 pixels across them.
      {"nested nearly singular, dashes far apart",
       CTransformT<double>(-5e34, -4.69291067e34, -2.1168928e28, -1.9868777616732354e28, -1.91006616e27,
                           -1.7927539725339855e27),
       S_OK},
  };
  for (const auto& c : cases) {
    const SDashRun run = Dashed({1, 1}, line, c.device);
    EXPECT_EQ(run.hr, c.hr) << c.name;
    if (c.hr == S_OK) {
      EXPECT_GT(run.pieces, 1.49e5) << c.name;
    } else {
      EXPECT_EQ(run.pieces, 0u) << c.name << ": the segment alone is over the lower limit";
    }
  }
}
