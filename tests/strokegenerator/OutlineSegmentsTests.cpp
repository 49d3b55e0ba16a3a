// Outline figures of line and curve pieces, and the common winding of
// everything the outline generator appends.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <type_traits>
#include <memory>
#include <random>
#include <string>

#include "CCBezCurveT.h"
#include "CElliptArcT.h"
#include "CLineCurveT.h"
#include "CQBezCurveT.h"
#include "CStrokeSegmentGeneratorT.h"
#include "CVisibleBox.h"
#include "StrokeMath.h"
#include "StrokeTestHelpers.h"

using namespace Korv;
using namespace StrokeTest;

namespace {

int CountType(const std::vector<Seg>& segments, int type) {
  int n = 0;
  for (const Seg& s : segments) n += s.type == type;
  return n;
}

TEST(OutlineSegments, UnitLine) {
  for (bool isDouble : {false, true}) {
    Rig rig(0, isDouble);
    CLineCurveT<double> line(SPoint(0, 0), SPoint(1, 0));
    const double t0 = 0, t1 = 1, w = 0.5;
    ASSERT_EQ(rig.generator->AddLine(&line, &t0, &t1, &w), S_OK);
    const auto s = rig.Segments();
    const std::vector<SPoint> expected = {{0, 0}, {0, 0.5}, {1, 0.5}, {1, 0}, {1, -0.5}, {0, -0.5}};
    ASSERT_EQ(s.size(), 7u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(s[i].type, i == 0 ? SegmentMove : SegmentLine);
      EXPECT_EQ(s[i].v[0], expected[i].x) << i;
      EXPECT_EQ(s[i].v[1], expected[i].y) << i;
    }
    EXPECT_EQ(s[6].type, SegmentClose);
  }
}

TEST(OutlineSegments, EmptyPieces) {
  Rig rig(0, true);
  CLineCurveT<double> line(SPoint(0, 0), SPoint(2, 0));
  const double t = 0.5, w = 1;
  // A line piece of no length is a figure without area: six points on one rib.
  ASSERT_EQ(rig.generator->AddLine(&line, &t, &t, &w), S_OK);
  const auto s = rig.Segments();
  ASSERT_EQ(s.size(), 7u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s[i].v[0], 1);
  // Curve pieces with coinciding or reversed parameters append nothing.
  CQBezCurveT<double> curve(SPoint(0, 0), SPoint(1, 1), SPoint(2, 0), CTransformT<double>());
  const double a = 0.7, b = 0.2;
  EXPECT_EQ(rig.generator->AddCurve(&curve, &a, &a, &w), S_OK);
  EXPECT_EQ(rig.generator->AddCurve(&curve, &a, &b, &w), S_OK);
  EXPECT_EQ(rig.Segments().size(), 7u);
}

// A line piece is the six points of its rib ends, each end's normal taken
// from the curve's tangent at that end: bit for bit, for lines of every
// shape and for curves handed in as a piece of line.
TEST(OutlineSegments, LinePieceRibsFollowEachEndsTangent) {
  using namespace StrokeMath;
  const CLineCurveT<double> sloped(SPoint(1.25, -3.5), SPoint(7.125, 2.0625));
  const CLineCurveT<double> point(SPoint(4, 4), SPoint(4, 4));
  const CLineCurveT<double> huge(SPoint(-3e30, 1e29), SPoint(2.5e30, -7e29));
  const CLineCurveT<double> tiny(SPoint(0.1, 0.2), SPoint(0.1 + 1e-300, 0.2 - 3e-300));
  const CQBezCurveT<double> quadratic(SPoint(0, 0), SPoint(3, 5), SPoint(6, -1), CTransformT<double>());
  const CCBezCurveT<double> cubic(SPoint(0, 0), SPoint(0, 4), SPoint(5, 4), SPoint(5, 0), CTransformT<double>());
  struct Case {
    const char* name;
    const CParamCurveT<double>* curve;
    double t0, t1, w;
  };
  const Case cases[] = {
      {"sloped, thin", &sloped, 0, 1, 0.01},       {"sloped, thick, part", &sloped, 0.25, 0.625, 40},
      {"no length", &point, 0, 1, 2},             {"huge", &huge, 0, 1, 1e28},
      {"tiny", &tiny, 0.5, 1, 0.5},               {"quadratic", &quadratic, 0.1, 0.9, 1},
      {"cubic, reversed", &cubic, 0.8, 0.2, 0.75}, {"cubic, whole", &cubic, 0, 1, 3},
  };
  for (const Case& c : cases) {
    for (bool isDouble : {false, true}) {
      Rig rig(0, isDouble);
      auto* curve = const_cast<CParamCurveT<double>*>(c.curve);
      ASSERT_EQ(rig.generator->AddLine(curve, &c.t0, &c.t1, &c.w), S_OK) << c.name;
      const SPoint p0 = curve->GetPoint(c.t0), p1 = curve->GetPoint(c.t1);
      const SPoint n0 = Scale(Normal(curve->GetTangent(c.t0)), c.w);
      const SPoint n1 = Scale(Normal(curve->GetTangent(c.t1)), c.w);
      const SPoint expected[6] = {p0, Add(p0, n0), Add(p1, n1), p1, Sub(p1, n1), Sub(p0, n0)};
      const auto s = rig.Segments();
      ASSERT_GE(s.size(), 6u) << c.name;
      for (std::size_t i = 0; i < 6; ++i) {
        const double x = isDouble ? expected[i].x : static_cast<float>(expected[i].x);
        const double y = isDouble ? expected[i].y : static_cast<float>(expected[i].y);
        ASSERT_EQ(s[i].v.size(), 2u) << c.name << " " << i;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(s[i].v[0]), std::bit_cast<std::uint64_t>(x)) << c.name << " " << i;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(s[i].v[1]), std::bit_cast<std::uint64_t>(y)) << c.name << " " << i;
      }
    }
  }
}

TEST(OutlineSegments, Codes) {
  CComPtr<IStrokeSegmentGenerator> fresh;
  ASSERT_EQ(CreateStrokeSegmentGenerator<double>(0, &fresh), S_OK);
  CLineCurveT<double> line(SPoint(0, 0), SPoint(1, 0));
  const double t0 = 0, t1 = 1, w = 1;
  EXPECT_EQ(fresh->AddLine(&line, &t0, &t1, &w), E_PENDING);
  EXPECT_EQ(fresh->AddCurve(&line, &t0, &t1, &w), E_PENDING);
  Rig rig(0, true);
  EXPECT_EQ(rig.generator->AddLine(nullptr, &t0, &t1, &w), E_POINTER);
  EXPECT_EQ(rig.generator->AddCurve(nullptr, &t0, &t1, &w), E_POINTER);
}

TEST(OutlineSegments, GentleCurveIsOneRunFigure) {
  Rig rig(0, true);
  // A quarter of a circle of radius 10 stroked 1 wide: no fans, no crossings.
  CElliptArcT<double> arc(SPoint(10, 0), SPoint(10, 10), 0, false, true, SPoint(0, 10));
  const double t0 = 0, t1 = 1, w = 0.5;
  ASSERT_EQ(rig.generator->AddCurve(&arc, &t0, &t1, &w), S_OK);
  const auto s = rig.Segments();
  EXPECT_EQ(CountType(s, SegmentMove), 1);
  EXPECT_EQ(CountType(s, SegmentClose), 1);
  EXPECT_EQ(s.front().type, SegmentMove);
  EXPECT_EQ(s.back().type, SegmentClose);
  // Every stored point lies between the radii 9.5 and 10.5 (control points a
  // little beyond the outer radius).
  for (const Seg& seg : s) {
    for (std::size_t k = 0; k + 1 < seg.v.size(); k += 2) {
      const double r = std::hypot(seg.v[k], seg.v[k + 1]);
      EXPECT_GE(r, 9.5 - 1e-9);
      EXPECT_LE(r, 10.6);
    }
  }
}

TEST(OutlineSegments, TightBendGivesCrossingPairs) {
  // A curve bending with a radius below the half width: ribs cross on the
  // inner side, and the crossing-pair figures have no move of their own but
  // still wind like every other figure.
  for (bool isDouble : {false, true}) {
    Rig rig(0, isDouble);
    CQBezCurveT<double> curve(SPoint(0, 0), SPoint(5, 10), SPoint(10, 0), CTransformT<double>());
    const double t0 = 0, t1 = 1, w = 4;
    ASSERT_EQ(rig.generator->AddCurve(&curve, &t0, &t1, &w), S_OK);
    const auto s = rig.Segments();
    const int figures = CountType(s, SegmentMove);
    EXPECT_GT(figures, CountType(s, SegmentClose));  // crossing pairs end without a close
    CComPtr<IPointBuffer> flat;
    ASSERT_EQ(CreatePointBuffer(1, &flat), S_OK);
    ASSERT_EQ(flat->AppendPath(rig.buffer), S_OK);
    const CTransformT<double> scale(100, 0, 0, 100, 0, 0);
    ASSERT_EQ(flat->Transform(&scale), S_OK);
    for (double area : FigureAreas(ReadSegments(flat))) EXPECT_LE(area, 1e-6);
  }
}

TEST(OutlineSegments, FloatAndDoubleAgree) {
  Rig single(0, false), twice(0, true);
  CCBezCurveT<double> curve(SPoint(0, 0), SPoint(30, 40), SPoint(-10, 40), SPoint(20, 0), CTransformT<double>());
  const double t0 = 0.1, t1 = 0.9, w = 3;
  ASSERT_EQ(single.generator->AddCurve(&curve, &t0, &t1, &w), S_OK);
  ASSERT_EQ(twice.generator->AddCurve(&curve, &t0, &t1, &w), S_OK);
  const auto a = single.Segments(), b = twice.Segments();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].type, b[i].type);
    ASSERT_EQ(a[i].v.size(), b[i].v.size());
    for (std::size_t k = 0; k < a[i].v.size(); ++k) EXPECT_EQ(a[i].v[k], static_cast<float>(b[i].v[k]));
  }
}

// Random pieces, caps and joins: every figure, flattened under a x100 scale,
// has a signed area of 0 or less.
TEST(OutlineSegments, EveryFigureWindsOneWay) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> coord(-20, 20), unit(0, 1), width(0.05, 6), angle(-3.14159, 3.14159);
  const CTransformT<double> identity;
  const CTransformT<double> scale(100, 0, 0, 100, 0, 0);
  int checked = 0;
  for (int batch = 0; batch < 100; ++batch) {
    const std::int32_t join = batch % 3;
    Rig rig(0, true, join, 1 + batch % 10);
    for (int k = 0; k < 100; ++k) {
      const double w = width(rng);
      const int what = static_cast<int>(unit(rng) * 6);
      const SPoint s(coord(rng), coord(rng)), a(coord(rng), coord(rng)), b(coord(rng), coord(rng)),
          e(coord(rng), coord(rng));
      double t0 = unit(rng), t1 = unit(rng);
      if (t0 > t1) std::swap(t0, t1);
      if (what == 0) {
        CLineCurveT<double> line(s, e);
        ASSERT_EQ(rig.generator->AddLine(&line, &t0, &t1, &w), S_OK);
      } else if (what == 1) {
        CQBezCurveT<double> curve(s, a, e, identity);
        ASSERT_EQ(rig.generator->AddCurve(&curve, &t0, &t1, &w), S_OK);
      } else if (what == 2) {
        CCBezCurveT<double> curve(s, a, b, e, identity);
        ASSERT_EQ(rig.generator->AddCurve(&curve, &t0, &t1, &w), S_OK);
      } else if (what == 3) {
        CElliptArcT<double> curve(s, SPoint(std::fabs(a.x) + 0.5, std::fabs(a.y) + 0.5), b.x, unit(rng) < 0.5,
                                  unit(rng) < 0.5, e);
        ASSERT_EQ(rig.generator->AddCurve(&curve, &t0, &t1, &w), S_OK);
      } else if (what == 4) {
        const int cap = static_cast<int>(unit(rng) * 5);
        const double phi = angle(rng);
        const SPoint v(w * std::cos(phi), w * std::sin(phi));
        ASSERT_EQ(rig.generator->AddCap(&cap, &s, &v), S_OK);
      } else {
        const double p = angle(rng), q = unit(rng) < 0.1 ? p + 3.141592653589793 : angle(rng);
        const SPoint in(w * std::cos(p), w * std::sin(p)), out(w * std::cos(q), w * std::sin(q));
        if (unit(rng) < 0.2) rig.generator->LimitNextJoin();
        ASSERT_EQ(rig.generator->AddJoin(&s, &in, &out), S_OK);
      }
    }
    ASSERT_EQ(rig.buffer->Transform(&scale), S_OK);
    for (double area : FigureAreas(rig.Segments())) {
      EXPECT_LE(area, 1e-3) << batch;
      ++checked;
    }
  }
  EXPECT_GT(checked, 10000);
}

// The segments a generator wrote into a store, read as from a point buffer.
template <class T>
std::vector<Seg> StoreSegments(const CPathBuilderT<T>& store) {
  std::vector<Seg> out;
  const T* values = store.GetValueData();
  std::size_t at = 0;
  for (std::size_t i = 0; i < store.GetTypeCount(); ++i) {
    const std::uint8_t type = store.GetTypeData()[i];
    Seg seg{type & 0x7F, {}};
    const int kind = SegmentKindOf(type);
    const std::size_t n = kind < 0 ? 0 : kSegmentValueCounts[kind];
    for (std::size_t k = 0; k < n && at < store.GetValueCount(); ++k, ++at) seg.v.push_back(values[at]);
    out.push_back(seg);
  }
  return out;
}

// Line pieces, with the joins between them, written straight into a store come
// out as the same figures as through a point buffer: without a box, and with
// one that some pieces reach and others miss (those are left out of both).
template <class T>
void CheckStoreMatchesBuffer(bool boxed) {
  const bool isDouble = std::is_same_v<T, double>;
  for (std::int32_t join = 0; join < 3; ++join) {
    SCOPED_TRACE(join);
    Rig rig(0, isDouble, join);
    CComPtr<IStrokeSegmentGenerator> made;
    ASSERT_EQ(CreateStrokeSegmentGenerator<T>(0, &made), S_OK);
    auto& direct = *static_cast<CStrokeSegmentGeneratorT<T>*>(made.p);
    auto& buffered = *static_cast<CStrokeSegmentGeneratorT<T>*>(rig.generator.p);
    CPathBuilderT<T> store;
    direct.Restart(&store, join, 10);
    const CVisibleBox box(CTransformT<double>(), SRect(0, 0, 10, 10));
    if (boxed) {
      direct.SetVisibleBox(box);
      buffered.SetVisibleBox(box);
    }
    const SPoint corners[] = {{1.25, 1.5}, {8.5, 2.75}, {30, 4}, {31, 40}, {6, 9.5}, {1.25, 1.5}};
    for (std::size_t i = 0; i + 1 < std::size(corners); ++i) {
      CLineCurveT<double> line(corners[i], corners[i + 1]);
      const double t0 = 0.125, t1 = 0.875, w = 0.75;
      for (IStrokeSegmentGenerator* g : {made.p, rig.generator.p}) {
        ASSERT_EQ(g->AddLine(&line, &t0, &t1, &w), S_OK);
        if (i + 2 < std::size(corners)) {
          const SPoint in = StrokeMath::Sub(corners[i + 1], corners[i]);
          const SPoint out = StrokeMath::Sub(corners[i + 2], corners[i + 1]);
          const SPoint vIn = StrokeMath::Scale(in, w / std::hypot(in.x, in.y));
          const SPoint vOut = StrokeMath::Scale(out, w / std::hypot(out.x, out.y));
          ASSERT_EQ(g->AddJoin(&corners[i + 1], &vIn, &vOut), S_OK);
        }
      }
    }
    direct.Finish();
    buffered.Finish();
    const std::vector<Seg> expected = rig.Segments();
    const std::vector<Seg> written = StoreSegments(store);
    ASSERT_EQ(written.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(written[i].type, expected[i].type) << i;
      EXPECT_EQ(written[i].v, expected[i].v) << i;
    }
    EXPECT_EQ(direct.LeftOut(), buffered.LeftOut());
    EXPECT_EQ(direct.LeftOut(), boxed);
    EXPECT_GE(std::count_if(written.begin(), written.end(), [](const Seg& s) { return s.type == SegmentClose; }), 3);
  }
}

TEST(OutlineSegments, LinePiecesInAStoreMatchTheBuffer) {
  for (bool boxed : {false, true}) {
    SCOPED_TRACE(boxed);
    CheckStoreMatchesBuffer<float>(boxed);
    CheckStoreMatchesBuffer<double>(boxed);
  }
}

// With a box, the outline of a polyline is the outline made without one less
// the figures that lie wholly outside the box widened by its margin, in the
// same order: joins of every kind at corners well inside, well outside and on
// the box's edge, each followed by line pieces that reach the box or miss it.
// A join figure goes out the same whether or not a box is tested that holds
// it: every segment, type and value bit for bit, for every join and turn.
TEST(OutlineSegments, JoinFiguresAreTheSameWithAHoldingBox) {
  struct Case {
    const char* name;
    SPoint at, in, out;
  };
  const Case cases[] = {
      {"left turn", {5, 5}, {0.5, 0}, {0, 0.5}},
      {"right turn, sloped", {-2.5, 7.25}, {0.3, 0.4}, {0.4, -0.3}},
      {"reversal", {1, 1}, {0, 2}, {0, -2}},
      {"straight on", {3, 3}, {1.5, 0}, {1.5, 0}},
      {"thin pen", {0.1, 0.2}, {1e-3, 2e-4}, {-3e-4, 9e-4}},
      {"thick pen", {50, -40}, {30, 10}, {-20, 25}},
      {"huge", {1e30, -2e30}, {4e28, 3e28}, {-3e28, 4e28}},
  };
  for (std::int32_t join = 0; join < 3; ++join) {
    for (bool isDouble : {false, true}) {
      for (const Case& c : cases) {
        std::vector<Seg> outlines[2];
        for (int boxed = 0; boxed < 2; ++boxed) {
          Rig rig(0, isDouble, join);
          if (boxed) {
            const CVisibleBox box(CTransformT<double>(), SRect(-1e38, -1e38, 2e38, 2e38));
            if (isDouble) {
              static_cast<CStrokeSegmentGeneratorT<double>*>(rig.generator.p)->SetVisibleBox(box);
            } else {
              static_cast<CStrokeSegmentGeneratorT<float>*>(rig.generator.p)->SetVisibleBox(box);
            }
          }
          ASSERT_EQ(rig.generator->AddJoin(&c.at, &c.in, &c.out), S_OK);
          if (isDouble) {
            static_cast<CStrokeSegmentGeneratorT<double>*>(rig.generator.p)->Finish();
          } else {
            static_cast<CStrokeSegmentGeneratorT<float>*>(rig.generator.p)->Finish();
          }
          outlines[boxed] = rig.Segments();
        }
        SCOPED_TRACE(std::string(c.name) + " join " + std::to_string(join) + (isDouble ? " double" : " float"));
        ASSERT_EQ(outlines[0].size(), outlines[1].size());
        for (std::size_t k = 0; k < outlines[0].size(); ++k) {
          EXPECT_EQ(outlines[0][k].type, outlines[1][k].type) << k;
          ASSERT_EQ(outlines[0][k].v.size(), outlines[1][k].v.size()) << k;
          for (std::size_t j = 0; j < outlines[0][k].v.size(); ++j) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(outlines[0][k].v[j]),
                      std::bit_cast<std::uint64_t>(outlines[1][k].v[j]))
                << k << " " << j;
          }
        }
        if (join == 2 && std::string(c.name) != "straight on") {
          // A round join: a move to the point, a line to one side and the arc to the other.
          ASSERT_EQ(outlines[0].size(), 3u);
          EXPECT_EQ(outlines[0][0].type, SegmentMove);
          EXPECT_EQ(outlines[0][1].type, SegmentLine);
          EXPECT_EQ(outlines[0][2].type, SegmentElliptArc);
        }
      }
    }
  }
}

TEST(OutlineSegments, BoxLeavesOutTheFiguresThatMissIt) {
  const SPoint corners[] = {{2, 2}, {8, 3}, {40, 5}, {42, 30}, {9, 8}, {3, 9.5}, {-30, 9}, {-31, -20}, {2, 2}};
  const SRect box(0, 0, 10, 10);
  for (std::int32_t join = 0; join < 3; ++join) {
    SCOPED_TRACE(join);
    std::vector<Seg> outlines[2];
    bool leftOut = false;
    for (int boxed = 0; boxed < 2; ++boxed) {
      Rig rig(0, false, join);
      auto& generator = *static_cast<CStrokeSegmentGeneratorT<float>*>(rig.generator.p);
      if (boxed) generator.SetVisibleBox(CVisibleBox(CTransformT<double>(), box));
      for (std::size_t i = 0; i + 1 < std::size(corners); ++i) {
        CLineCurveT<double> line(corners[i], corners[i + 1]);
        const double t0 = 0, t1 = 1, w = 0.5;
        ASSERT_EQ(rig.generator->AddLine(&line, &t0, &t1, &w), S_OK);
        const SPoint in = StrokeMath::Sub(corners[i + 1], corners[i]);
        const SPoint out = StrokeMath::Sub(corners[(i + 2) % (std::size(corners) - 1)], corners[i + 1]);
        const SPoint vIn = StrokeMath::Scale(in, w / std::hypot(in.x, in.y));
        const SPoint vOut = StrokeMath::Scale(out, w / std::hypot(out.x, out.y));
        ASSERT_EQ(rig.generator->AddJoin(&corners[i + 1], &vIn, &vOut), S_OK);
      }
      generator.Finish();
      outlines[boxed] = rig.Segments();
      if (boxed) leftOut = generator.LeftOut();
    }
    // The figures of the unboxed outline that reach the widened box.
    std::vector<Seg> expected;
    std::size_t kept = 0, figures = 0;
    for (std::size_t begin = 0; begin < outlines[0].size();) {
      std::size_t end = begin + 1;
      while (end < outlines[0].size() && outlines[0][end].type != SegmentMove) ++end;
      double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
      for (std::size_t k = begin; k < end; ++k) {
        const Seg& seg = outlines[0][k];
        // An arc's points lie within its long diameter of its ends.
        const double reach = seg.type == SegmentElliptArc ? 2 * std::max(seg.v[0], seg.v[1]) : 0;
        for (std::size_t j = seg.type == SegmentElliptArc ? 5 : 0; j + 1 < seg.v.size(); j += 2) {
          minX = std::min(minX, seg.v[j] - reach);
          maxX = std::max(maxX, seg.v[j] + reach);
          minY = std::min(minY, seg.v[j + 1] - reach);
          maxY = std::max(maxY, seg.v[j + 1] + reach);
        }
      }
      const double m = CVisibleBox::kMargin;
      const bool reaches = maxX >= box.X - m && minX <= box.X + box.Width + m && maxY >= box.Y - m &&
                           minY <= box.Y + box.Height + m;
      ++figures;
      if (reaches) {
        ++kept;
        expected.insert(expected.end(), outlines[0].begin() + static_cast<std::ptrdiff_t>(begin),
                        outlines[0].begin() + static_cast<std::ptrdiff_t>(end));
      }
      begin = end;
    }
    ASSERT_GT(kept, 4u);
    ASSERT_LT(kept, figures);
    EXPECT_TRUE(leftOut);
    ASSERT_EQ(outlines[1].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(outlines[1][i].type, expected[i].type) << i;
      EXPECT_EQ(outlines[1][i].v, expected[i].v) << i;
    }
  }
}

}  // namespace
