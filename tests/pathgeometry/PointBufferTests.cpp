#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CPointBuffer.h"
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
