#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "CElliptArcT.h"
#include "CPointBuffer.h"
#include "PointBufferOfSegments.h"
#include "TestHelpers.h"

using namespace Korv;
using namespace PathTest;

namespace {

// Owns one reference.
class Buffer {
 public:
  explicit Buffer(int precision) { EXPECT_EQ(CreatePointBuffer(precision, &p), S_OK); }
  explicit Buffer(IPointBuffer* adopted) : p(adopted) {}
  Buffer(const Buffer&) = delete;
  ~Buffer() {
    if (p) p->Release();
  }
  IPointBuffer* operator->() const { return p; }
  IPointBuffer* get() const { return p; }
  IPointBuffer* p = nullptr;
};

void Add(IPointBuffer* b, const std::vector<Seg>& segs) {
  const bool isFloat = b->GetPrecision() == PointPrecisionFloat;
  for (const Seg& s : segs) {
    std::vector<float> f(s.v.begin(), s.v.end());
    const void* values = s.v.empty() ? nullptr : (isFloat ? static_cast<const void*>(f.data()) : s.v.data());
    ASSERT_EQ(b->AddSegment(values, s.v.size() * (isFloat ? 4 : 8), s.v.size(), s.type), S_OK);
  }
}

std::vector<double> ValuesOf(IPointBuffer* b) {
  void* p = nullptr;
  std::size_t size = 0, count = 0;
  EXPECT_EQ(b->GetPoints(&p, &size, &count), S_OK);
  std::vector<double> out;
  for (std::size_t i = 0; i < count; ++i)
    out.push_back(b->GetPrecision() == PointPrecisionFloat ? static_cast<float*>(p)[i] : static_cast<double*>(p)[i]);
  return out;
}

std::vector<std::uint8_t> TypesOf(IPointBuffer* b) {
  const std::uint8_t* t = nullptr;
  std::size_t count = 0;
  EXPECT_EQ(b->GetTypes(&t, &count), S_OK);
  return std::vector<std::uint8_t>(t, t + count);
}

SRect BoundsOf(IPointBuffer* b, const CTransformT<double>& m) {
  SRect r;
  EXPECT_EQ(b->GetBounds(&m, &r), S_OK);
  return r;
}

}  // namespace

TEST(PointBuffer, CreationAndEmptyAnswers) {
  IPointBuffer* out = nullptr;
  EXPECT_EQ(CreatePointBuffer(2, &out), E_INVALIDARG);
  EXPECT_EQ(CreatePointBuffer(-1, &out), E_INVALIDARG);
  EXPECT_EQ(CreatePointBuffer(0, nullptr), E_POINTER);
  for (int precision : {0, 1}) {
    Buffer b(precision);
    EXPECT_EQ(b->GetPrecision(), precision);
    EXPECT_EQ(b->GetTypeCount(), 0u);
    void* p = nullptr;
    std::size_t size = 9, count = 9;
    EXPECT_EQ(b->GetPoints(&p, &size, &count), S_OK);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(b->GetPoints(nullptr, &size, &count), E_POINTER);
    const SRect r = BoundsOf(b.get(), CTransformT<double>());
    EXPECT_EQ(r.X, 0);
    EXPECT_EQ(r.Width, 0);
    IPointBuffer* part = reinterpret_cast<IPointBuffer*>(1);
    EXPECT_EQ(b->GetStrokedPart(&part), S_OK);
    EXPECT_EQ(part, nullptr);
    part = reinterpret_cast<IPointBuffer*>(1);
    EXPECT_EQ(b->GetFilledPart(&part), S_OK);
    EXPECT_EQ(part, nullptr);
    EXPECT_FALSE(b->HasUnstrokedSegments());
    EXPECT_FALSE(b->HasUnfilledFigures());
    void* q = nullptr;
    EXPECT_EQ(b->QueryInterface(IID_IPointBuffer, &q), S_OK);
    EXPECT_EQ(q, b.get());
    b->Release();
    EXPECT_EQ(b->QueryInterface(IID_IUnknown, &q), S_OK);
    b->Release();
    EXPECT_EQ(b->QueryInterface(IID_IPointBuffer, nullptr), E_POINTER);
  }
}

TEST(PointBuffer, AddSegmentSizesAndFlags) {
  Buffer f(0), d(1);
  const float fl[2] = {1, 2};
  const double dl[2] = {1, 2};
  EXPECT_EQ(f->AddSegment(fl, 8, 2, 2), S_OK);
  EXPECT_EQ(f->AddSegment(fl, 7, 2, 2), E_INVALIDARG);
  EXPECT_EQ(f->AddSegment(fl, 100, 2, 2), S_OK);
  EXPECT_EQ(d->AddSegment(dl, 16, 2, 2), S_OK);
  EXPECT_EQ(d->AddSegment(dl, 15, 2, 2), E_INVALIDARG);
  EXPECT_EQ(d->AddSegment(dl, 16, 2, 0x102), E_INVALIDARG);
  EXPECT_EQ(TypesOf(d.get()), (std::vector<std::uint8_t>{2}));

  struct FlagCase {
    int type;
    std::size_t count;
    bool nullValues;
    HRESULT hr;
    bool unstroked, unfilled;
  };
  const FlagCase cases[] = {
      {0x82, 2, false, S_OK, true, false},        {0x40, 2, false, S_OK, false, true},
      {0x81, 0, false, E_INVALIDARG, true, false},  // refused by the store, flag stays
      {0x81, 0, true, E_POINTER, false, false},     {0xC0, 2, false, E_INVALIDARG, true, true},
      {0x02, 2, false, S_OK, false, false},         {0x1C0, 2, false, E_INVALIDARG, false, false},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.type);
    Buffer b(1);
    EXPECT_EQ(b->AddSegment(c.nullValues ? nullptr : dl, 16, c.count, c.type), c.hr);
    EXPECT_EQ(b->HasUnstrokedSegments() != 0, c.unstroked);
    EXPECT_EQ(b->HasUnfilledFigures() != 0, c.unfilled);
  }
}

TEST(PointBuffer, KindMask) {
  Buffer b(0);
  Add(b.get(), {{0, {0, 0}}, {2, {1, 1}}});
  EPathKindMask mask = static_cast<EPathKindMask>(0xF000);
  EXPECT_EQ(b->GetKindMask(&mask), S_OK);
  EXPECT_EQ(mask, 0xF005);
  EXPECT_EQ(b->GetKindMask(nullptr), E_POINTER);
}

TEST(PointBuffer, IsEqualEpsilonTable) {
  struct Case {
    double a, b;
    bool equal;
  };
  const Case cases[] = {{1, 1 + 0x1p-23, true}, {0, 1e-8, true}, {0, 1e-6, false}, {1, 1.001, false}, {3, NAN, false}};
  for (const Case& c : cases) {
    Buffer x(0), y(0);
    Add(x.get(), {{0, {c.a, 5}}});
    Add(y.get(), {{0, {c.b, 5}}});
    EXPECT_EQ(x->IsEqual(y.get()) != 0, c.equal) << c.a << " " << c.b;
  }
  Buffer x(0), y(0), z(1);
  Add(x.get(), {{0, {0, 0}}, {2, {1, 1}}});
  Add(y.get(), {{0, {0, 0}}, {0x82, {1, 1}}});
  Add(z.get(), {{0, {0, 0}}, {2, {1, 1}}});
  EXPECT_FALSE(x->IsEqual(y.get()));  // a flag-only difference
  EXPECT_FALSE(x->IsEqual(z.get()));  // float against double
  EXPECT_TRUE(x->IsEqual(x.get()));
  EXPECT_FALSE(x->IsEqual(nullptr));
  EXPECT_TRUE(x->IsAreaEqual(y.get()));  // neither covers any area
}

TEST(PointBuffer, AppendPath) {
  Buffer f(0), d(1), empty(1);
  Add(f.get(), {{0, {1, 1}}});
  Add(d.get(), {{0x40, {0.1, 2}}, {0x83, {4}}});
  EXPECT_EQ(f->AppendPath(d.get()), S_OK);
  EXPECT_EQ(TypesOf(f.get()), (std::vector<std::uint8_t>{0, 0x40, 0x83}));
  EXPECT_EQ(ValuesOf(f.get()), (std::vector<double>{1, 1, 0.1f, 2, 4}));
  EXPECT_FALSE(f->HasUnfilledFigures());  // appending records no flags
  EXPECT_EQ(f->AppendPath(empty.get()), S_OK);
  EXPECT_EQ(ValuesOf(f.get()).size(), 5u);
  EXPECT_EQ(f->AppendPath(f.get()), S_OK);  // itself: the path doubles
  EXPECT_EQ(TypesOf(f.get()), (std::vector<std::uint8_t>{0, 0x40, 0x83, 0, 0x40, 0x83}));
  EXPECT_EQ(f->AppendPath(nullptr), E_POINTER);
}

// A change of precision keeps the path and the flags, both ways.
TEST(PointBuffer, SetPrecisionRoundTrip) {
  Buffer b(0);
  Add(b.get(), {{0x40, {0.5, 1}}, {0x82, {3, 4}}, {1, {}}});
  const auto types = TypesOf(b.get());
  const auto values = ValuesOf(b.get());
  EXPECT_EQ(b->SetPrecision(3), E_INVALIDARG);
  EXPECT_EQ(b->SetPrecision(1), S_OK);
  EXPECT_EQ(b->GetPrecision(), PointPrecisionDouble);
  EXPECT_EQ(TypesOf(b.get()), types);
  EXPECT_EQ(ValuesOf(b.get()), values);
  EXPECT_TRUE(b->HasUnstrokedSegments());
  EXPECT_TRUE(b->HasUnfilledFigures());
  EXPECT_EQ(b->SetPrecision(1), S_OK);
  EXPECT_EQ(b->SetPrecision(0), S_OK);
  EXPECT_EQ(b->GetPrecision(), PointPrecisionFloat);
  EXPECT_EQ(TypesOf(b.get()), types);
  EXPECT_EQ(ValuesOf(b.get()), values);
  EXPECT_TRUE(b->HasUnstrokedSegments());
  EXPECT_TRUE(b->HasUnfilledFigures());
}

TEST(PointBuffer, StrokedAndFilledParts) {
  struct Case {
    std::vector<Seg> path;
    bool stroked;
    std::vector<std::uint8_t> types;
    std::vector<double> values;
  };
  const Case cases[] = {
      {{{0, {0, 0}}, {2, {10, 0}}, {0x82, {10, 10}}, {2, {0, 10}}, {1, {}}}, true, {0, 2, 0, 2, 2},
       {0, 0, 10, 0, 10, 10, 0, 10, 0, 0}},
      {{{0, {0, 0}}, {2, {10, 0}}, {0x83, {20}}, {2, {20, 10}}}, true, {0, 2, 0, 2}, {0, 0, 10, 0, 20, 0, 20, 10}},
      {{{0, {0, 0}}, {0x85, {1, 1, 2, 2, 3, 0}}, {7, {4, 4, 5, 0}}}, true, {0, 7}, {3, 0, 4, 4, 5, 0}},
      {{{0, {0, 0}}, {0x82, {1, 1}}}, true, {}, {}},
      {{{0, {0, 0}}, {0x83, {5}}, {0x04, {5}}, {1, {}}, {0x40, {9, 9}}, {2, {10, 10}}}, false, {0, 3, 4, 1},
       {0, 0, 5, 5}},
  };
  for (const Case& c : cases) {
    for (int precision : {0, 1}) {
      Buffer b(precision);
      Add(b.get(), c.path);
      IPointBuffer* part = nullptr;
      ASSERT_EQ(c.stroked ? b->GetStrokedPart(&part) : b->GetFilledPart(&part), S_OK);
      ASSERT_NE(part, nullptr);
      Buffer owned(part);
      EXPECT_EQ(TypesOf(part), c.types);
      EXPECT_EQ(ValuesOf(part), c.values);
      EXPECT_FALSE(part->HasUnstrokedSegments());
      EXPECT_EQ(part->GetPrecision(), precision);
    }
  }
  Buffer noMove(1);
  Add(noMove.get(), {{2, {1, 1}}, {1, {}}, {2, {2, 2}}});
  IPointBuffer* part = nullptr;
  EXPECT_EQ(noMove->GetStrokedPart(&part), E_POINTER);
}

TEST(PointBuffer, TransformFlattens) {
  for (int precision : {0, 1}) {
    Buffer b(precision);
    Add(b.get(), {{0, {0, 0}}, {0x83, {10}}, {2, {15, 0}}, {0x82, {15, 0}}});
    const CTransformT<double> shift(1, 0, 0, 1, 5, 5);
    EXPECT_EQ(b->Transform(&shift), S_OK);
    EXPECT_EQ(TypesOf(b.get()), (std::vector<std::uint8_t>{0, 2, 2}));
    EXPECT_EQ(ValuesOf(b.get()), (std::vector<double>{5, 5, 15, 5, 20, 5}));
    EXPECT_TRUE(b->HasUnstrokedSegments());
    EXPECT_EQ(b->Transform(nullptr), E_POINTER);
  }
  // A cubic becomes lines, the last ending on the transformed end point, with
  // no repeated point.
  for (int precision : {0, 1}) {
    Buffer b(precision);
    Add(b.get(), {{0, {0, 0}}, {5, {0, 10, 10, 10, 10, 0}}, {8, {5, 5, 0, 0, 1, 20, 0}}, {1, {}}});
    const CTransformT<double> m(2, 0, 0, 3, 1, 1);
    ASSERT_EQ(b->Transform(&m), S_OK);
    const auto types = TypesOf(b.get());
    const auto v = ValuesOf(b.get());
    EXPECT_GT(types.size(), 10u);
    for (std::size_t i = 1; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], 2);
    EXPECT_EQ(types.back(), 1);
    for (std::size_t i = 2; i < v.size(); i += 2) EXPECT_FALSE(v[i] == v[i - 2] && v[i + 1] == v[i - 1]);
    EXPECT_NEAR(v[v.size() - 2], 41, 1e-5);  // the arc's end (20, 0), transformed
    EXPECT_NEAR(v[v.size() - 1], 1, 1e-5);
  }
  // Failures leave the path as it was.
  const std::vector<Seg> bad[] = {{{0, {0, 0}}, {8, {0, 5, 0, 0, 1, 10, 0}}}, {{0, {3, 3}}, {8, {5, 5, 0, 0, 1, 3, 3}}}};
  const HRESULT codes[] = {E_INVALIDARG, E_UNEXPECTED};
  for (int i = 0; i < 2; ++i) {
    Buffer b(1);
    Add(b.get(), bad[i]);
    const auto before = ValuesOf(b.get());
    const CTransformT<double> id;
    EXPECT_EQ(b->Transform(&id), codes[i]);
    EXPECT_EQ(ValuesOf(b.get()), before);
    EXPECT_EQ(TypesOf(b.get()).size(), 2u);
  }
}

namespace {

struct SArcCase {
  SPoint start;
  SPoint radii;
  double rotation;
  bool large, sweep;
  SPoint end;
};

const SArcCase kArcs[] = {
    {{0, 0}, {100, 100}, 0, false, true, {200, 0}},         // half circle
    {{10, 20}, {120, 40}, 30, true, false, {150, 60}},     // rotated ellipse, the long way
    {{0, 0}, {400, 400}, 0, false, true, {50, 0}},          // a short piece of a large circle
    {{-30, 5}, {60, 15}, -70, true, true, {-31, 4}},       // nearly whole, narrow
};

// The path move(start), arc, in a buffer of the precision.
void AddArc(IPointBuffer* b, const SArcCase& a) {
  Add(b, {{0, {a.start.x, a.start.y}},
          {8, {a.radii.x, a.radii.y, a.rotation, a.large ? 1.0 : 0.0, a.sweep ? 1.0 : 0.0, a.end.x, a.end.y}}});
}

double DistanceToChord(const SPoint& p, const SPoint& a, const SPoint& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  const double k = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - (a.x + k * dx), p.y - (a.y + k * dy));
}

// The largest distance, in device units, of the arc from the chords that
// Transform wrote for it (values v: the move and the lines). Each written
// vertex is taken back to its angle on the ellipse, and the ellipse between two
// vertices is sampled and carried to the device.
double LargestChordError(const std::vector<double>& v, const CElliptArcT<double>& arc, const CTransformT<double>& m) {
  const double det = m.m11 * m.m22 - m.m12 * m.m21;
  const double rad = arc.rotation * M_PI / 180, c = std::cos(rad), s = std::sin(rad);
  auto device = [&](double angle) {
    const double px = arc.rx * std::cos(angle), py = arc.ry * std::sin(angle);
    const double x = px * c - py * s + arc.center.x, y = px * s + py * c + arc.center.y;
    return SPoint(x * m.m11 + y * m.m21 + m.dx, x * m.m12 + y * m.m22 + m.dy);
  };
  auto angleOf = [&](double dx, double dy) {
    dx -= m.dx;
    dy -= m.dy;
    const double x = (dx * m.m22 - dy * m.m21) / det - arc.center.x;
    const double y = (dy * m.m11 - dx * m.m12) / det - arc.center.y;
    return std::atan2((-x * s + y * c) / arc.ry, (x * c + y * s) / arc.rx);
  };
  double largest = 0;
  for (std::size_t i = 0; i + 3 < v.size(); i += 2) {
    const SPoint a(v[i], v[i + 1]), b(v[i + 2], v[i + 3]);
    const double from = angleOf(a.x, a.y);
    const double turn = std::remainder(angleOf(b.x, b.y) - from, 2 * M_PI);
    for (int k = 1; k < 16; ++k) largest = std::max(largest, DistanceToChord(device(from + turn * k / 16), a, b));
  }
  return largest;
}

}  // namespace

// Arcs are flattened for the device, as Bézier curves are: under any scale
// the chords keep within half a device unit of the arc (up to the rounding
// of the points themselves, which a float buffer feels at large scales).
TEST(PointBuffer, TransformedArcChordsStayWithinHalfADeviceUnit) {
  for (double scale : {1.0, 100.0, 1e4}) {
    const CTransformT<double> matrices[] = {CTransformT<double>(scale, 0, 0, scale, 7, -3),
                                            CTransformT<double>(0.6 * scale, 0.8 * scale, -1.6 * scale, 1.2 * scale, 5, 5)};
    for (const CTransformT<double>& m : matrices) {
      for (const SArcCase& a : kArcs) {
        const CElliptArcT<double> arc(a.start, a.radii, a.rotation, a.large, a.sweep, a.end);
        for (int precision : {0, 1}) {
          SCOPED_TRACE(testing::Message() << "scale " << scale << " m11 " << m.m11 << " arc radii " << a.radii.x
                                          << " precision " << precision);
          Buffer b(precision);
          AddArc(b.get(), a);
          ASSERT_EQ(b->Transform(&m), S_OK);
          const std::vector<double> v = ValuesOf(b.get());
          double reach = 0;
          for (double x : v) reach = std::max(reach, std::fabs(x));
          const double rounding = precision == 0 ? FLT_EPSILON * (reach + 2 * scale * 500) : 1e-6;
          EXPECT_LE(LargestChordError(v, arc, m), 0.5 + rounding);
        }
      }
    }
  }
}

// At scale 1 an arc of ordinary size (radii up to 200 once they join its
// ends) already keeps within the tolerance with its own vertices, and
// Transform writes exactly those. Arcs whose radii had to grow far to join
// their ends get more vertices where they need them, even at scale 1.
TEST(PointBuffer, TransformKeepsAnOrdinaryArcsOwnVertices) {
  Random rnd(44);
  const CTransformT<double> matrices[] = {CTransformT<double>(), CTransformT<double>(1, 0, 0, 1, 12.5, -40)};
  int ordinary = 0, large = 0;
  for (int i = 0; i < 200; ++i) {
    const SArcCase a{{rnd.Uniform(-100, 100), rnd.Uniform(-100, 100)},
                     {rnd.Uniform(1, 120), rnd.Uniform(1, 120)},
                     rnd.Uniform(-180, 180),
                     rnd.Coin(),
                     rnd.Coin(),
                     {rnd.Uniform(-100, 100), rnd.Uniform(-100, 100)}};
    const CTransformT<double>& m = matrices[i % 2];
    CElliptArcT<double> arc(a.start, a.radii, a.rotation, a.large, a.sweep, a.end);
    Buffer b(1);
    AddArc(b.get(), a);
    ASSERT_EQ(b->Transform(&m), S_OK);
    const std::vector<double> v = ValuesOf(b.get());
    EXPECT_LE(LargestChordError(v, arc, m), 0.5 + 1e-9) << i;
    if (std::max(std::fabs(arc.rx), std::fabs(arc.ry)) > 200) {
      ++large;
      continue;
    }
    ++ordinary;
    // The vertices of the arc's own table, mapped, each written when new.
    std::vector<double> expected = {a.start.x + m.dx, a.start.y + m.dy};
    double t = 0;
    do {
      t = arc.GetNextVertexParam(t);
      const SPoint p = arc.GetPoint(t);
      const double x = p.x * m.m11 + p.y * m.m21 + m.dx, y = p.x * m.m12 + p.y * m.m22 + m.dy;
      if (x != expected[expected.size() - 2] || y != expected.back()) expected.insert(expected.end(), {x, y});
    } while (t != 1);
    EXPECT_EQ(v, expected) << i;
  }
  EXPECT_GT(ordinary, 100);
  EXPECT_GT(large, 5);
}

// However large the arc on the device, its vertices stay bounded (2^15 added
// to its own): past a device radius of about 1e8 the chords stray further
// instead.
TEST(PointBuffer, TransformOfAHugeArcIsBounded) {
  const double scales[] = {1e12, 1e300, INFINITY, NAN};
  for (double scale : scales) {
    for (int precision : {0, 1}) {
      Buffer b(precision);
      AddArc(b.get(), kArcs[0]);
      const CTransformT<double> m(scale, 0, 0, scale, 0, 0);
      ASSERT_EQ(b->Transform(&m), S_OK) << scale;
      EXPECT_LE(TypesOf(b.get()).size(), 32768u + 200u) << scale;
    }
  }
}

// Extents start empty at the far ends of the range, so geometry left of or
// above 0 keeps its own right and bottom.
TEST(PointBuffer, BoundsExamples) {
  for (int precision : {0, 1}) {
    Buffer b(precision);
    Add(b.get(), {{0, {-10, -10}}, {2, {-5, -5}}});
    const SRect r = BoundsOf(b.get(), CTransformT<double>());
    EXPECT_EQ(r.X, -10);
    EXPECT_EQ(r.Y, -10);
    EXPECT_EQ(r.Width, 5);
    EXPECT_EQ(r.Height, 5);
    Buffer c(precision);
    Add(c.get(), {{0, {0, 0}}, {2, {10, 5}}});
    const SRect s = BoundsOf(c.get(), CTransformT<double>(2, 0, 0, 2, 0, 0));
    EXPECT_EQ(s.Width, 20);
    EXPECT_EQ(s.Height, 10);
    Buffer m(precision);
    Add(m.get(), {{0, {3, 4}}});
    const SRect t = BoundsOf(m.get(), CTransformT<double>());
    EXPECT_EQ(t.X, 3);
    EXPECT_EQ(t.Y, 4);
    EXPECT_EQ(t.Width, 0);
    EXPECT_EQ(b->GetBounds(nullptr, nullptr), E_POINTER);
  }
}

// The bounds contain every vertex that the transform writes under the same matrix.
TEST(PointBuffer, RandomPathBoundsContainTransformedVertices) {
  Random rnd(5);
  for (int i = 0; i < 200; ++i) {
    const int precision = i % 2;
    Buffer b(precision);
    std::vector<Seg> path = {{0, {rnd.Uniform(-100, 100), rnd.Uniform(-100, 100)}}};
    for (int k = 0; k < 6; ++k) {
      switch (static_cast<int>(rnd.Uniform(0, 5))) {
        case 0: path.push_back({2, {rnd.Uniform(-100, 100), rnd.Uniform(-100, 100)}}); break;
        case 1: path.push_back({6, {rnd.Uniform(-100, 100), rnd.Uniform(-100, 100), rnd.Uniform(-100, 100), rnd.Uniform(-100, 100)}}); break;
        case 2: path.push_back({5, {rnd.Uniform(-100, 100), rnd.Uniform(-100, 100), rnd.Uniform(-100, 100), rnd.Uniform(-100, 100), rnd.Uniform(-100, 100), rnd.Uniform(-100, 100)}}); break;
        case 3: path.push_back({7, {rnd.Uniform(-100, 100), rnd.Uniform(-100, 100), rnd.Uniform(-100, 100), rnd.Uniform(-100, 100)}}); break;
        default: path.push_back({8, {rnd.Uniform(5, 80), rnd.Uniform(5, 80), rnd.Uniform(0, 90), rnd.Coin() ? 1.0 : 0.0, rnd.Coin() ? 1.0 : 0.0, rnd.Uniform(-100, 100), rnd.Uniform(-100, 100)}}); break;
      }
    }
    Add(b.get(), path);
    const CTransformT<double> m(rnd.Uniform(-2, 2), rnd.Uniform(-2, 2), rnd.Uniform(-2, 2), rnd.Uniform(-2, 2),
                                rnd.Uniform(-50, 50), rnd.Uniform(-50, 50));
    const SRect r = BoundsOf(b.get(), m);
    ASSERT_EQ(b->Transform(&m), S_OK);
    const auto v = ValuesOf(b.get());
    const double tol = (precision == 0 ? 1e-6 : 1e-12) * (std::fabs(r.X) + std::fabs(r.Y) + r.Width + r.Height + 1);
    for (std::size_t k = 0; k < v.size(); k += 2) {
      EXPECT_GE(v[k], r.X - tol) << i;
      EXPECT_LE(v[k], r.X + r.Width + tol) << i;
      EXPECT_GE(v[k + 1], r.Y - tol) << i;
      EXPECT_LE(v[k + 1], r.Y + r.Height + tol) << i;
    }
  }
}

TEST(PointBuffer, CombineChecksUntilAvailable) {
  Buffer f(0), d(1), f2(0);
  IPointBuffer* out = nullptr;
  EXPECT_EQ(f->CombineBoth(nullptr, &out), E_POINTER);
  EXPECT_EQ(f->CombineBoth(d.get(), nullptr), E_POINTER);
  EXPECT_EQ(f->CombineThisOnly(d.get(), &out), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(f->CombineNeither(f2.get(), &out), S_OK);  // two empty paths: an empty result
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->GetTypeCount(), 0u);
  EXPECT_EQ(out->GetPrecision(), PointPrecisionFloat);
  out->Release();
}

// A buffer made in one block holds what an ordinary buffer holds when filled
// with the same segments, first through its store and then through the
// interface past the block's room (the values and types move out of the
// block); appending itself, a change of precision and a transform, which
// replace the part or store placed in the block, keep it equal too. The
// releases at the end free the block once (the sanitizer build sees a wrong
// free of the lent room).
TEST(PointBuffer, OneBlockBufferMatchesOrdinaryPastItsRoom) {
  struct RoomCase {
    int precision;
    std::size_t values, types;
  };
  std::vector<Seg> segs;
  for (int figure = 0; figure < 12; ++figure) {
    const double f = figure * 1.25;
    segs.push_back({0, {f, -f}});
    segs.push_back({2, {f + 3, f}});
    segs.push_back({6, {f, 1, f + 2, 0.5}});
    segs.push_back({5, {1, f, 2, f, 3, -f}});
    segs.push_back({1, {}});
  }
  for (const RoomCase c : {RoomCase{0, 0, 0}, RoomCase{0, 2, 1}, RoomCase{1, 10, 3}, RoomCase{0, 400, 90}}) {
    SCOPED_TRACE(testing::Message() << "precision " << c.precision << ", room " << c.values << "/" << c.types);
    Buffer plain(c.precision);
    Add(plain.get(), segs);
    IPointBuffer* made = nullptr;
    const std::size_t direct = 3;  // segments written straight into the store
    if (c.precision == 0) {
      CPathBuilderT<float>* store = nullptr;
      made = PointBufferInOneBlock(c.values, c.types, &store);
      for (std::size_t i = 0; i < direct; ++i) {
        std::vector<float> v(segs[i].v.begin(), segs[i].v.end());
        store->AddSegment(v.data(), v.size(), segs[i].type);
      }
    } else {
      CPathBuilderT<double>* store = nullptr;
      made = PointBufferInOneBlock(c.values, c.types, &store);
      for (std::size_t i = 0; i < direct; ++i) store->AddSegment(segs[i].v.data(), segs[i].v.size(), segs[i].type);
    }
    Buffer block(made);
    EXPECT_EQ(block->GetPrecision(), c.precision == 0 ? PointPrecisionFloat : PointPrecisionDouble);
    Add(block.get(), std::vector<Seg>(segs.begin() + direct, segs.end()));
    EXPECT_EQ(ValuesOf(block.get()), ValuesOf(plain.get()));
    EXPECT_EQ(TypesOf(block.get()), TypesOf(plain.get()));

    for (IPointBuffer* b : {block.get(), plain.get()}) EXPECT_EQ(b->AppendPath(b), S_OK);
    EXPECT_EQ(ValuesOf(block.get()), ValuesOf(plain.get()));
    EXPECT_EQ(TypesOf(block.get()).size(), 2 * segs.size());
    const CTransformT<double> scale(2, 0, 0, 3, 1, -1);
    for (IPointBuffer* b : {block.get(), plain.get()}) {
      EXPECT_EQ(b->SetPrecision(1 - c.precision), S_OK);
      EXPECT_EQ(b->Transform(&scale), S_OK);
    }
    EXPECT_EQ(ValuesOf(block.get()), ValuesOf(plain.get()));
    EXPECT_EQ(TypesOf(block.get()), TypesOf(plain.get()));
  }
}

// Room whose bytes overflow is refused before anything is made; a null store
// pointer is E_POINTER; no room at all still makes a working buffer.
TEST(PointBuffer, OneBlockBufferRefusals) {
  auto caught = [](auto f) {
    try {
      f();
    } catch (const CException& e) {
      return e.hr;
    }
    return S_OK;
  };
  CPathBuilderT<double>* store = nullptr;
  const std::size_t huge = static_cast<std::size_t>(-1);
  EXPECT_EQ(caught([&] { PointBufferInOneBlock(huge / 8, 1, &store); }), E_OUTOFMEMORY);
  EXPECT_EQ(caught([&] { PointBufferInOneBlock(1, huge - 64, &store); }), E_OUTOFMEMORY);
  EXPECT_EQ(caught([&] { PointBufferInOneBlock(1, 1, static_cast<CPathBuilderT<double>**>(nullptr)); }), E_POINTER);
  EXPECT_EQ(store, nullptr);
  Buffer empty(PointBufferInOneBlock(0, 0, &store));
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->GetValueData(), nullptr);
  EXPECT_EQ(empty->GetTypeCount(), 0u);
  Add(empty.get(), {{0, {1, 2}}, {2, {3, 4}}});
  EXPECT_EQ(ValuesOf(empty.get()), (std::vector<double>{1, 2, 3, 4}));
}

// The pieces of a one-block buffer sit at their own alignment with no
// padding between them: values of either precision stay aligned for their
// type however many one-value segments come before, and neither the values
// nor the types overlap the buffer object, each other or the part and store
// between them (a value or type written into the wrong place changes what is
// read back, or the store's counts).
TEST(PointBuffer, OneBlockPiecesAreAlignedAndApart) {
  const std::uint8_t h = SegmentLineH, v = SegmentLineV;
  const std::vector<std::vector<std::uint8_t>> lists = {
      {}, {SegmentMove}, {SegmentMove, h}, {SegmentMove, h, v}, {SegmentMove, h, v, h, SegmentClose},
      {SegmentMove, h, v, h, v, h, v, SegmentClose, SegmentMove, SegmentCBez}};
  for (int precision = 0; precision < 2; ++precision) {
    for (const auto& types : lists) {
      std::size_t valueCount = 0;
      for (const std::uint8_t t : types) {
        valueCount += static_cast<std::size_t>(CPathBuilderT<float>::RequiredValueCount(t));
      }
      SCOPED_TRACE(testing::Message() << "precision " << precision << ", " << types.size() << " segments");
      std::vector<double> doubles;
      for (std::size_t i = 0; i < valueCount; ++i) doubles.push_back(0.5 + static_cast<double>(i) * 1.25);
      std::vector<float> floats(doubles.begin(), doubles.end());
      Buffer made(precision == 0 ? PointBufferOfSegments(floats.data(), floats.size(), types.data(), types.size())
                                 : PointBufferOfSegments(doubles.data(), doubles.size(), types.data(), types.size()));
      void* points = nullptr;
      std::size_t size = 0, count = 0;
      ASSERT_EQ(made->GetPoints(&points, &size, &count), S_OK);
      const std::uint8_t* typeData = nullptr;
      std::size_t typeCount = 0;
      ASSERT_EQ(made->GetTypes(&typeData, &typeCount), S_OK);
      ASSERT_EQ(count, valueCount);
      ASSERT_EQ(typeCount, types.size());
      const std::size_t valueSize = precision == 0 ? sizeof(float) : sizeof(double);
      const auto object = reinterpret_cast<std::uintptr_t>(made.get());
      const auto objectEnd = object + sizeof(CPointBuffer);
      if (valueCount != 0) {
        const auto at = reinterpret_cast<std::uintptr_t>(points);
        EXPECT_EQ(at % valueSize, 0u);
        EXPECT_GE(at, objectEnd);
        if (!types.empty()) {
          EXPECT_GE(reinterpret_cast<std::uintptr_t>(typeData), at + valueCount * valueSize);
        }
      }
      if (!types.empty()) {
        EXPECT_GE(reinterpret_cast<std::uintptr_t>(typeData), objectEnd);
      }
      EXPECT_EQ(ValuesOf(made.get()), doubles);
      EXPECT_EQ(TypesOf(made.get()), types);
      // Growing past the block's room moves values and types out and keeps them.
      Add(made.get(), {{SegmentMove, {7, 8}}, {SegmentLineH, {9}}});
      std::vector<double> grown = doubles;
      grown.insert(grown.end(), {7, 8, 9});
      EXPECT_EQ(ValuesOf(made.get()), grown);
      EXPECT_EQ(TypesOf(made.get()).size(), types.size() + 2);
    }
  }
}

// A buffer made from a finished segment list is the buffer its AddSegment
// calls make from empty: values, types, kinds and flags, and the figure start
// and close handling of its store afterwards (a close after a line back to
// the start drops the line, which needs the store's own figure state). Lists
// with flags, closes that each drop a line, no move at all, and nothing.
TEST(PointBuffer, BufferOfSegmentsIsTheBufferItsAddSegmentCallsMake) {
  const std::vector<std::vector<Seg>> lists = {
      {},
      {{0, {1, 2}}, {2, {5, 5}}, {2, {1, 2}}, {2, {1, 2}}, {1, {}}, {1, {}}},
      {{2, {3, 3}}, {2, {0, 0}}, {1, {}}},
      {{0x40, {1, 1}}, {0x82, {4, 4}}, {3, {7}}, {4, {8}}, {1, {}}, {0, {9, 9}}, {0x85, {1, 2, 3, 4, 5, 6}}},
      {{0, {0.1, 0.2}}, {6, {1, 1, 2, 2}}, {7, {3, 3, 4, 4}}, {8, {1, 2, 30, 1, 0, 5, 6}}, {1, {}}, {2, {1, 1}}},
  };
  for (int precision : {0, 1}) {
    for (const std::vector<Seg>& segs : lists) {
      SCOPED_TRACE(testing::Message() << "precision " << precision << ", " << segs.size() << " segments");
      Buffer plain(precision);
      Add(plain.get(), segs);
      std::vector<double> doubles;
      std::vector<std::uint8_t> types;
      for (const Seg& seg : segs) {
        doubles.insert(doubles.end(), seg.v.begin(), seg.v.end());
        types.push_back(static_cast<std::uint8_t>(seg.type));
      }
      const std::vector<float> floats(doubles.begin(), doubles.end());
      Buffer made(precision == 0 ? PointBufferOfSegments(floats.data(), floats.size(), types.data(), types.size())
                                 : PointBufferOfSegments(doubles.data(), doubles.size(), types.data(), types.size()));
      ASSERT_NE(made.get(), nullptr);
      for (int step = 0; step < 2; ++step) {
        EXPECT_EQ(made->GetPrecision(), plain->GetPrecision());
        EXPECT_EQ(ValuesOf(made.get()), ValuesOf(plain.get()));
        EXPECT_EQ(TypesOf(made.get()), TypesOf(plain.get()));
        EPathKindMask a = PathKindNone, b = PathKindNone;
        EXPECT_EQ(made->GetKindMask(&a), S_OK);
        EXPECT_EQ(plain->GetKindMask(&b), S_OK);
        EXPECT_EQ(a, b);
        EXPECT_EQ(made->HasUnstrokedSegments(), plain->HasUnstrokedSegments());
        EXPECT_EQ(made->HasUnfilledFigures(), plain->HasUnfilledFigures());
        // Then a line back to where the last figure began and a close.
        std::vector<double> start = {0, 0};
        for (const Seg& seg : segs) {
          if ((seg.type & 0x7F) == 0 || seg.type == 0x40) start = seg.v;
        }
        for (IPointBuffer* buffer : {made.get(), plain.get()}) Add(buffer, {{2, start}, {1, {}}});
      }
    }
  }
}

// Lists that do not add up, type bytes the store refuses, null arrays and
// sizes no memory holds are refused before anything is made.
TEST(PointBuffer, BufferOfSegmentsRefusals) {
  auto caught = [](auto f) {
    try {
      IPointBuffer* made = f();
      if (made != nullptr) made->Release();
    } catch (const CException& e) {
      return e.hr;
    }
    return S_OK;
  };
  const double values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::size_t huge = static_cast<std::size_t>(-1);
  const struct {
    std::vector<std::uint8_t> types;
    std::size_t valueCount;
    HRESULT hr;
  } rows[] = {
      {{0, 2}, 4, S_OK},       {{0, 2}, 3, E_INVALIDARG}, {{0, 2}, 5, E_INVALIDARG}, {{0, 2}, huge, E_INVALIDARG},
      {{0, 9}, 2, E_INVALIDARG}, {{0, 0x7F}, 2, E_INVALIDARG}, {{0, 0xC0}, 4, E_INVALIDARG}, {{1, 1}, 0, S_OK},
      {{0x41}, 2, E_INVALIDARG}, {{0x88}, 7, S_OK},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.types.size() << " types, " << row.valueCount << " values");
    EXPECT_EQ(caught([&] { return PointBufferOfSegments(values, row.valueCount, row.types.data(), row.types.size()); }),
              row.hr);
  }
  const std::uint8_t line[2] = {0, 2};
  EXPECT_EQ(caught([&] { return PointBufferOfSegments(static_cast<const float*>(nullptr), 4, line, 2); }), E_POINTER);
  EXPECT_EQ(caught([&] { return PointBufferOfSegments(values, 4, nullptr, 2); }), E_POINTER);
  EXPECT_EQ(caught([&] { return PointBufferOfSegments(values, 4, nullptr, huge); }), E_POINTER);
  Buffer empty(PointBufferOfSegments(static_cast<const double*>(nullptr), 0, nullptr, 0));
  EXPECT_EQ(empty->GetTypeCount(), 0u);
}

TEST(PointBuffer, SmallOneBlockBuffersTakeTheBlocksOfReleasedOnesAndKeepTheirContents) {
  // Rectangles and short lines (blocks of the small sizes) and a longer path
  // (a heap block), made, checked, dropped and made again: the second round's
  // small buffers sit where the first round's were, and every buffer holds
  // its own values and types.
  const std::uint8_t h = SegmentLineH, v = SegmentLineV;
  const std::vector<std::vector<std::uint8_t>> lists = {
      {SegmentMove, v, h, v, SegmentClose}, {SegmentMove, SegmentLine}, {}, {SegmentMove, h, v, h, v, h, v, h, v}};
  std::vector<IPointBuffer*> first;
  for (int round = 0; round < 2; ++round) {
    std::vector<IPointBuffer*> made;
    for (int i = 0; i < 40; ++i) {
      const auto& types = lists[static_cast<std::size_t>(i) % lists.size()];
      std::vector<float> values;
      for (const std::uint8_t t : types) {
        for (int k = 0; k < CPathBuilderT<float>::RequiredValueCount(t); ++k) values.push_back(static_cast<float>(i * 100 + values.size()));
      }
      made.push_back(PointBufferOfSegments(values.data(), values.size(), types.data(), types.size()));
      ASSERT_NE(made.back(), nullptr);
    }
    for (int i = 0; i < 40; ++i) {
      const auto& types = lists[static_cast<std::size_t>(i) % lists.size()];
      void* points = nullptr;
      std::size_t size = 0, count = 0;
      ASSERT_EQ(made[i]->GetPoints(&points, &size, &count), S_OK);
      const std::uint8_t* typeData = nullptr;
      std::size_t typeCount = 0;
      ASSERT_EQ(made[i]->GetTypes(&typeData, &typeCount), S_OK);
      ASSERT_EQ(typeCount, types.size());
      for (std::size_t k = 0; k < typeCount; ++k) EXPECT_EQ(typeData[k], types[k]);
      for (std::size_t k = 0; k < count; ++k) {
        EXPECT_EQ(static_cast<const float*>(points)[k], static_cast<float>(i * 100 + static_cast<int>(k)));
      }
    }
    std::vector<IPointBuffer*> small;
    for (int i = 0; i < 40; ++i) {
      if (i % 4 < 3) small.push_back(made[i]);
    }
    std::sort(small.begin(), small.end());
    if (round == 0) {
      first = small;
    } else {
      EXPECT_EQ(small, first);
    }
    for (IPointBuffer* buffer : made) buffer->Release();
  }
}

namespace {

// A closed polygon of corners corners whose coordinates tell it apart.
struct SPolygon {
  std::vector<std::uint8_t> types;
  std::vector<double> values;
  SPolygon(int corners, int copy, bool wide) {
    types.push_back(SegmentMove);
    for (int k = 1; k < corners; ++k) types.push_back(SegmentLine);
    types.push_back(SegmentClose);
    for (int k = 0; k < 2 * corners; ++k) values.push_back(corners * 1000 + copy * 100 + k + (wide ? 0.5 : 0));
  }
  IPointBuffer* Make(bool wide) const {
    if (wide) return PointBufferOfSegments(values.data(), values.size(), types.data(), types.size());
    const std::vector<float> narrow(values.begin(), values.end());
    return PointBufferOfSegments(narrow.data(), narrow.size(), types.data(), types.size());
  }
  // Whether buffer holds this polygon's types and values.
  void Check(IPointBuffer* buffer) const {
    void* points = nullptr;
    std::size_t size = 0, count = 0;
    ASSERT_EQ(buffer->GetPoints(&points, &size, &count), S_OK);
    ASSERT_EQ(count, values.size());
    const bool wide = buffer->GetPrecision() == PointPrecisionDouble;
    for (std::size_t k = 0; k < count; ++k) {
      const double value = wide ? static_cast<const double*>(points)[k] : static_cast<const float*>(points)[k];
      EXPECT_EQ(value, wide ? values[k] : static_cast<float>(values[k]));
    }
    const std::uint8_t* typeData = nullptr;
    std::size_t typeCount = 0;
    ASSERT_EQ(buffer->GetTypes(&typeData, &typeCount), S_OK);
    ASSERT_EQ(typeCount, types.size());
    EXPECT_TRUE(std::equal(typeData, typeData + typeCount, types.begin()));
  }
};

}  // namespace

TEST(PointBuffer, PolygonBuffersOfEverySizeKeepTheirContents) {
  // Closed polygons of 3 to 24 corners in float and double, several of each
  // at once, so that blocks of every size sit side by side: each holds its own
  // values and types.
  std::vector<SPolygon> polygons;
  std::vector<IPointBuffer*> made;
  for (int corners = 3; corners <= 24; ++corners) {
    for (int copy = 0; copy < 3; ++copy) {
      for (const bool wide : {false, true}) {
        polygons.emplace_back(corners, copy, wide);
        made.push_back(polygons.back().Make(wide));
        ASSERT_NE(made.back(), nullptr);
      }
    }
  }
  for (std::size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    polygons[i].Check(made[i]);
  }
  for (IPointBuffer* buffer : made) buffer->Release();
}

TEST(PointBuffer, PolygonBuffersOfUpToADozenCornersTakeTheBlocksOfReleasedOnes) {
  // Float polygons of 3 to 12 corners (blocks of the fixed sizes), made,
  // checked, dropped and made again: the second round's buffers sit where the
  // first round's were, and hold their own contents.
  std::vector<IPointBuffer*> first;
  for (int round = 0; round < 2; ++round) {
    std::vector<IPointBuffer*> made;
    for (int corners = 3; corners <= 12; ++corners) {
      for (int copy = 0; copy < 4; ++copy) {
        const SPolygon polygon(corners, copy + 10 * round, false);
        made.push_back(polygon.Make(false));
        ASSERT_NE(made.back(), nullptr);
        polygon.Check(made.back());
      }
    }
    std::vector<IPointBuffer*> sorted = made;
    std::sort(sorted.begin(), sorted.end());
    if (round == 0) {
      first = sorted;
    } else {
      EXPECT_EQ(sorted, first);
    }
    for (IPointBuffer* buffer : made) buffer->Release();
  }
}
