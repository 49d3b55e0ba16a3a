// The glyph accessor: outline conversion, the outline cache, emboldening and
// fetches through the glyph layer, in float and double.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CException.h"
#include "CGdiplusStartup.h"
#include "CGlyphAccessor.h"
#include "CGlyphOutlinesCache.h"
#include "CPointBuffer.h"
#include "FontTestStreams.h"
#include "FreeTypeOutlineArea.h"
#include "TestFontBuilder.h"
#include "glyphs/Glyphs.h"

namespace {

using Korv::CGlyphAccessor;
using Korv::SGlyphRecordValues;
using KorvTest::Bytes;

CComPtr<Korv::IPointBuffer> NewBuffer(int precision) {
  CComPtr<Korv::IPointBuffer> b;
  EXPECT_EQ(Korv::CreatePointBuffer(precision, &b), S_OK);
  return b;
}

// The path of a buffer as type bytes and values in double.
struct SPath {
  std::vector<std::uint8_t> types;
  std::vector<double> values;
};

SPath Read(Korv::IPointBuffer* b) {
  SPath path;
  const std::uint8_t* types = nullptr;
  std::size_t typeCount = 0;
  if (b->GetTypeCount() == 0) return path;
  EXPECT_EQ(b->GetTypes(&types, &typeCount), S_OK);
  path.types.assign(types, types + typeCount);
  void* points = nullptr;
  std::size_t bytes = 0, count = 0;
  EXPECT_EQ(b->GetPoints(&points, &bytes, &count), S_OK);
  for (std::size_t i = 0; i < count; ++i) {
    path.values.push_back(b->GetPrecision() == Korv::PointPrecisionFloat ? static_cast<float*>(points)[i]
                                                                        : static_cast<double*>(points)[i]);
  }
  return path;
}

void ExpectValues(const SPath& path, const std::vector<double>& expected, double tolerance, const char* what) {
  ASSERT_EQ(path.values.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(path.values[i], expected[i], tolerance) << what << " " << i;
}

// The exact signed area of a path: lines, quadratics and cubics each add
// their share; every figure is closed by the line back to its start.
double PathArea(const SPath& path) {
  double area = 0, sx = 0, sy = 0, cx = 0, cy = 0;
  bool open = false;
  std::size_t v = 0;
  const auto cross = [](double ax, double ay, double bx, double by) { return ax * by - ay * bx; };
  const auto close = [&] {
    if (open) area += cross(cx, cy, sx, sy) / 2;
    cx = sx, cy = sy;
    open = false;
  };
  for (std::uint8_t type : path.types) {
    const double* p = path.values.data() + v;
    switch (type) {
      case 0:
        close();
        sx = cx = p[0], sy = cy = p[1];
        open = true;
        v += 2;
        break;
      case 1:
        close();
        break;
      case 2:
        area += cross(cx, cy, p[0], p[1]) / 2;
        cx = p[0], cy = p[1];
        v += 2;
        break;
      case 6:
        area += (cross(cx, cy, p[0], p[1]) + cross(p[0], p[1], p[2], p[3])) / 3 + cross(cx, cy, p[2], p[3]) / 6;
        cx = p[2], cy = p[3];
        v += 4;
        break;
      case 5:
        area += (6 * cross(cx, cy, p[0], p[1]) + 3 * cross(cx, cy, p[2], p[3]) + cross(cx, cy, p[4], p[5]) +
                 3 * cross(p[0], p[1], p[2], p[3]) + 3 * cross(p[0], p[1], p[4], p[5]) +
                 6 * cross(p[2], p[3], p[4], p[5])) / 20;
        cx = p[4], cy = p[5];
        v += 6;
        break;
      default:
        ADD_FAILURE() << "segment type " << int(type);
        return area;
    }
  }
  close();
  return area;
}

// Native outline bytes written by the test.
struct CNative {
  Bytes bytes;
  std::size_t polygon = 0;
  void Polygon(double sx, double sy, std::uint32_t cb = 0, std::uint32_t type = 24) {
    polygon = bytes.size();
    U32(cb);
    U32(type);
    Fixed(sx);
    Fixed(sy);
  }
  void Record(std::uint16_t type, const std::vector<double>& xy, int cpfx = -1) {
    U16(type);
    U16(static_cast<std::uint16_t>(cpfx >= 0 ? cpfx : static_cast<int>(xy.size() / 2)));
    for (double v : xy) Fixed(v);
  }
  // Sets the polygon's size to what has been written since it began.
  void End() {
    const auto cb = static_cast<std::uint32_t>(bytes.size() - polygon);
    std::memcpy(&bytes[polygon], &cb, 4);
  }
  void U16(std::uint16_t v) { Raw(&v, 2); }
  void U32(std::uint32_t v) { Raw(&v, 4); }
  void Fixed(double v) { U32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536)))); }
  void Raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
};

HRESULT Convert(int precision, Korv::IPointBuffer* target, const Bytes& b) {
  return precision == 0 ? CGlyphAccessor::ConvertNativeOutline<float>(target, b.data(), static_cast<DWORD>(b.size()))
                        : CGlyphAccessor::ConvertNativeOutline<double>(target, b.data(), static_cast<DWORD>(b.size()));
}

class GlyphAccessorConvert : public ::testing::TestWithParam<int> {};

TEST_P(GlyphAccessorConvert, QuadraticRunBecomesCurvesThroughMidpoints) {
  CNative n;
  n.Polygon(0, 0);
  n.Record(TT_PRIM_QSPLINE, {10, 0, 20, 10, 20.5, 30});
  n.End();
  auto b = NewBuffer(GetParam());
  ASSERT_EQ(Convert(GetParam(), b, n.bytes), S_OK);
  const SPath path = Read(b);
  // The closing line ends on the start and is dropped by the close.
  EXPECT_EQ(path.types, (std::vector<std::uint8_t>{0, 6, 6, 1}));
  ExpectValues(path, {0, 0, 10, 0, 15, 5, 20, 10, 20.5, 30}, 0, "qspline");
}

TEST_P(GlyphAccessorConvert, LinesCubicsAndShortPolygons) {
  CNative n;
  n.Polygon(1, 2);
  n.Record(TT_PRIM_LINE, {5, 2, 5, 6});
  n.Record(TT_PRIM_CSPLINE, {4, 7, 2, 7, 1.5, 6, 1, 5, 1, 4, 1, 3});
  n.End();
  n.Polygon(-3, -4, 27);  // too short for any record: move, line back, close
  n.Raw("\0\0\0\0\0\0\0\0\0\0\0", 11);
  auto b = NewBuffer(GetParam());
  ASSERT_EQ(Convert(GetParam(), b, n.bytes), S_OK);
  const SPath path = Read(b);
  // The first figure's closing line ends on its start and is dropped; the
  // second figure's line back is its only segment and stays.
  EXPECT_EQ(path.types, (std::vector<std::uint8_t>{0, 2, 2, 5, 5, 1, 0, 2, 1}));
  ExpectValues(path, {1, 2, 5, 2, 5, 6, 4, 7, 2, 7, 1.5, 6, 1, 5, 1, 4, 1, 3, -3, -4, -3, -4}, 0, "mixed");
}

TEST_P(GlyphAccessorConvert, MalformedRecordsFail) {
  struct SCase {
    const char* what;
    Bytes bytes;
    HRESULT hr;
  };
  std::vector<SCase> cases;
  auto polygon = [](std::uint32_t cb, std::uint32_t type = 24) {
    CNative n;
    n.Polygon(0, 0, cb, type);
    return n;
  };
  {
    CNative n = polygon(0);
    cases.push_back({"cb of 0 (would never advance)", n.bytes, E_FAIL});
  }
  {
    CNative n = polygon(8);
    cases.push_back({"cb below the header", n.bytes, E_FAIL});
  }
  {
    CNative n = polygon(64);
    cases.push_back({"cb past the data", n.bytes, E_FAIL});
  }
  {
    CNative n = polygon(0, 23);
    n.End();
    cases.push_back({"wrong polygon type", n.bytes, E_FAIL});
  }
  {
    CNative n = polygon(0);
    n.Record(TT_PRIM_LINE, {1, 1, 2, 2}, 9);
    n.End();
    cases.push_back({"record points past the polygon", n.bytes, E_FAIL});
  }
  {
    CNative n = polygon(0);
    n.Record(4, {1, 1});
    n.End();
    cases.push_back({"unknown record type", n.bytes, E_FAIL});
  }
  {
    CNative n = polygon(0);
    n.Record(TT_PRIM_CSPLINE, {1, 1, 2, 2});
    n.End();
    cases.push_back({"cubic record of two points", n.bytes, E_FAIL});
  }
  {
    CNative n = polygon(0);
    n.Record(TT_PRIM_LINE, {1, 1});
    n.End();
    n.Polygon(0, 0, 4);
    cases.push_back({"second polygon with a cb of 4", n.bytes, E_FAIL});
  }
  cases.push_back({"empty data", Bytes{}, E_FAIL});
  for (const SCase& c : cases) {
    auto b = NewBuffer(GetParam());
    const HRESULT hr = c.bytes.empty()
                           ? (GetParam() == 0 ? CGlyphAccessor::ConvertNativeOutline<float>(b, "", 0)
                                              : CGlyphAccessor::ConvertNativeOutline<double>(b, "", 0))
                           : Convert(GetParam(), b, c.bytes);
    EXPECT_EQ(hr, c.hr) << c.what;
  }
  auto b = NewBuffer(GetParam());
  EXPECT_EQ(CGlyphAccessor::ConvertNativeOutline<float>(b, nullptr, 16), E_POINTER);
}

TEST_P(GlyphAccessorConvert, PathStringCubicsBecomeQuadratics) {
  // y is flipped about the ascent (100) and x moved by dx (-5).
  const Gdiplus::PointF points[] = {{5, 100}, {5, 40}, {25, 20}, {65, 20}, {65, 100}, {70, 90}, {80, 80}, {85, 70}};
  const BYTE types[] = {0, 3, 3, 3, 1, 3, 3, 3 | 0x80};
  auto b = NewBuffer(GetParam());
  const HRESULT hr = GetParam() == 0
                         ? CGlyphAccessor::ConvertGdiplusPath<float>(b, points, types, 8, -5.0f, 100.0f)
                         : CGlyphAccessor::ConvertGdiplusPath<double>(b, points, types, 8, -5.0f, 100.0f);
  ASSERT_EQ(hr, S_OK);
  const SPath path = Read(b);
  EXPECT_EQ(path.types, (std::vector<std::uint8_t>{0, 6, 2, 6}));
  // First cubic: tangents x = 0 and y = 80 meet at (0, 80). Second: collinear
  // controls, so the control is the midpoint of P0 and P2.
  ExpectValues(path, {0, 0, 0, 80, 60, 80, 60, 0, 67.5, 10, 80, 30}, 1e-4, "gdiplus");
  const BYTE bad[] = {0, 2};
  auto f = NewBuffer(0);
  EXPECT_EQ(CGlyphAccessor::ConvertGdiplusPath<float>(f, points, bad, 2, 0, 0), E_FAIL);
  EXPECT_EQ(CGlyphAccessor::ConvertGdiplusPath<float>(f, nullptr, types, 2, 0, 0), E_FAIL);
}

INSTANTIATE_TEST_SUITE_P(BothPrecisions, GlyphAccessorConvert, ::testing::Values(0, 1));

ULONG RefCount(IUnknown* u) {
  u->AddRef();
  return u->Release();
}

TEST(GlyphCache, PlainAndBoldAreApartAndOverwritesReleaseTheOldOutline) {
  Korv::CGlyphOutlinesCache cache;
  auto first = NewBuffer(0);
  auto second = NewBuffer(0);
  const ULONG base = RefCount(first);
  SGlyphRecordValues values;
  values.cellIncX = 700;
  const float ascent = 1800, descent = -400;
  cache.Insert(false, 7, values, first, &ascent, &descent);
  EXPECT_EQ(RefCount(first), base + 1);
  EXPECT_FALSE(cache.Lookup(true, 7, nullptr, nullptr, nullptr, nullptr));
  cache.Insert(true, 8, values, second, &ascent, &descent);
  EXPECT_FALSE(cache.Lookup(false, 8, nullptr, nullptr, nullptr, nullptr));

  cache.Insert(false, 7, values, second, &ascent, &descent);
  EXPECT_EQ(RefCount(first), base);
  EXPECT_EQ(cache.Size(false), 1u);

  CComPtr<Korv::IPointBuffer> a, b;
  SGlyphRecordValues got;
  float gotAscent = 0, gotDescent = 0;
  ASSERT_TRUE(cache.Lookup(false, 7, &got, &a, &gotAscent, &gotDescent));
  ASSERT_TRUE(cache.Lookup(false, 7, nullptr, &b, nullptr, nullptr));
  EXPECT_EQ(a.p, second.p);
  EXPECT_EQ(b.p, second.p);
  EXPECT_EQ(got, values);
  EXPECT_EQ(gotAscent, 1800);
  EXPECT_EQ(gotDescent, -400);
  const ULONG held = RefCount(second);
  a.Release();
  b.Release();
  EXPECT_EQ(RefCount(second), held - 2);

  try {
    cache.Insert(false, 9, values, nullptr, &ascent, &descent);
    ADD_FAILURE() << "no failure";
  } catch (const Korv::CException& e) {
    EXPECT_EQ(e.hr, E_FAIL);
  }
}

// An entry given a reference takes it: the giver's pointer is left null and
// no count changes; an overwrite releases the replaced outline once; a null
// outline is refused.
TEST(GlyphCache, EntriesTakeTheReferenceTheyAreGiven) {
  Korv::CGlyphOutlinesCache cache;
  auto first = NewBuffer(0);
  auto second = NewBuffer(1);
  const ULONG base = RefCount(first);
  SGlyphRecordValues values;
  values.blackBoxX = 12;
  const float ascent = 900, descent = -100;
  CComPtr<Korv::IPointBuffer> given = first;
  cache.Insert(false, 300, values, std::move(given), &ascent, &descent);
  EXPECT_EQ(given.p, nullptr);
  EXPECT_EQ(RefCount(first), base + 1);
  given = second;
  cache.Insert(false, 300, values, std::move(given), nullptr, nullptr);
  EXPECT_EQ(given.p, nullptr);
  EXPECT_EQ(RefCount(first), base);
  EXPECT_EQ(cache.Size(false), 1u);
  CComPtr<Korv::IPointBuffer> found;
  float gotAscent = 1, gotDescent = 1;
  ASSERT_TRUE(cache.Lookup(false, 300, nullptr, &found, &gotAscent, &gotDescent));
  EXPECT_EQ(found.p, second.p);
  EXPECT_EQ(gotAscent, 0);
  EXPECT_EQ(gotDescent, 0);
  CComPtr<Korv::IPointBuffer> none;
  EXPECT_THROW(cache.Insert(true, 301, values, std::move(none), &ascent, &descent), Korv::CException);
  EXPECT_EQ(cache.Size(true), 0u);
}

// A cache going away releases every entry it holds once: plain and bold,
// at both ends of a page and next to each other, alone in a page and in
// the last page, each outline held by one entry or by several.
TEST(GlyphCache, DestructionReleasesEveryEntryOnce) {
  const USHORT glyphs[] = {0, 1, 2, 3, 4, 5, 9, 255, 256, 300, 511, 4000, 65280, 65535};
  auto shared = NewBuffer(0);
  const ULONG sharedBase = RefCount(shared);
  std::vector<CComPtr<Korv::IPointBuffer>> own;
  std::vector<ULONG> ownBase;
  {
    Korv::CGlyphOutlinesCache cache;
    const SGlyphRecordValues values;
    for (const bool bold : {false, true}) {
      for (const USHORT g : glyphs) {
        if (bold && g % 2 == 0) {
          cache.Insert(bold, g, values, shared.p, nullptr, nullptr);
          continue;
        }
        own.push_back(NewBuffer(0));
        ownBase.push_back(RefCount(own.back()));
        cache.Insert(bold, g, values, own.back().p, nullptr, nullptr);
        EXPECT_EQ(RefCount(own.back()), ownBase.back() + 1) << g;
      }
    }
    EXPECT_EQ(cache.Size(false) + cache.Size(true), 2 * std::size(glyphs));
  }
  EXPECT_EQ(RefCount(shared), sharedBase);
  for (std::size_t i = 0; i < own.size(); ++i) EXPECT_EQ(RefCount(own[i]), ownBase[i]) << i;
}

// Emboldening cases, by segments in the buffer's precision.
template <typename T>
SPath EmboldenPath(const std::vector<std::pair<int, std::vector<double>>>& segments, double d, bool side,
                   HRESULT expected = S_OK) {
  auto source = NewBuffer(sizeof(T) == 4 ? 0 : 1);
  for (const auto& [type, values] : segments) {
    std::vector<T> v(values.begin(), values.end());
    EXPECT_EQ(source->AddSegment(v.empty() ? nullptr : v.data(), v.size() * sizeof(T), v.size(), type), S_OK);
  }
  auto target = NewBuffer(sizeof(T) == 4 ? 0 : 1);
  EXPECT_EQ(CGlyphAccessor::Embolden<T>(target, source, static_cast<T>(d), side), expected);
  return Read(target);
}

template <typename T>
class Embolden : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Embolden, Precisions);

const std::vector<std::pair<int, std::vector<double>>> kSquare = {
    {0, {0, 0}}, {2, {1, 0}}, {2, {1, 1}}, {2, {0, 1}}, {1, {}}};

TYPED_TEST(Embolden, SquareTowardEachSide) {
  SPath out = EmboldenPath<TypeParam>(kSquare, 0.1, false);
  EXPECT_EQ(out.types, (std::vector<std::uint8_t>{0, 2, 2, 2, 2, 2, 2, 2, 1}));
  ExpectValues(out, {0, -0.1, 1.1, -0.1, 1.1, 0, 1.1, 1.1, 1, 1.1, -0.1, 1.1, -0.1, 1, -0.1, -0.1}, 1e-6, "side 0");
  out = EmboldenPath<TypeParam>(kSquare, 0.1, true);
  ExpectValues(out, {0, 0.1, 1, 0.1, 0.9, 0, 0.9, 1, 1, 0.9, 0, 0.9, 0.1, 1, 0.1, 0}, 1e-6, "side 1");
}

TYPED_TEST(Embolden, DegenerateSegments) {
  // A zero-length line writes nothing and the join of its neighbours holds; a
  // quadratic whose control is its start (or end) is offset as the line it is.
  const std::vector<std::pair<int, std::vector<double>>> withDegenerate = {
      {0, {0, 0}}, {2, {1, 0}}, {2, {1, 0}}, {6, {1, 0, 1, 1}}, {6, {0, 1, 0, 1}}, {1, {}}};
  const SPath out = EmboldenPath<TypeParam>(withDegenerate, 0.1, false);
  const SPath square = EmboldenPath<TypeParam>(kSquare, 0.1, false);
  EXPECT_EQ(out.types, square.types);
  ExpectValues(out, square.values, 1e-6, "degenerate");
  // A quadratic with every point equal writes nothing.
  EXPECT_TRUE(EmboldenPath<TypeParam>({{0, {2, 2}}, {6, {2, 2, 2, 2}}}, 0.1, false).types.empty());
}

TYPED_TEST(Embolden, CubicsAreOffsetOnTheirControlPolygon) {
  // The unit square drawn with straight cubics: the same offset as the lines.
  const std::vector<std::pair<int, std::vector<double>>> cubicSquare = {
      {0, {0, 0}},
      {5, {1.0 / 3, 0, 2.0 / 3, 0, 1, 0}},
      {5, {1, 1.0 / 3, 1, 2.0 / 3, 1, 1}},
      {5, {2.0 / 3, 1, 1.0 / 3, 1, 0, 1}},
      {5, {0, 2.0 / 3, 0, 1.0 / 3, 0, 0}},
      {1, {}}};
  const SPath out = EmboldenPath<TypeParam>(cubicSquare, 0.1, false);
  auto b = NewBuffer(sizeof(TypeParam) == 4 ? 0 : 1);
  double xMin = 1e9, xMax = -1e9, yMin = 1e9, yMax = -1e9;
  for (std::size_t i = 0; i + 1 < out.values.size(); i += 2) {
    xMin = std::min(xMin, out.values[i]), xMax = std::max(xMax, out.values[i]);
    yMin = std::min(yMin, out.values[i + 1]), yMax = std::max(yMax, out.values[i + 1]);
  }
  EXPECT_NEAR(xMin, -0.1, 1e-5);
  EXPECT_NEAR(xMax, 1.1, 1e-5);
  EXPECT_NEAR(yMin, -0.1, 1e-5);
  EXPECT_NEAR(yMax, 1.1, 1e-5);
  EXPECT_EQ(std::count(out.types.begin(), out.types.end(), 5), 4);

  // A cubic with a zero first and last leg takes the middle leg's direction.
  const SPath flat = EmboldenPath<TypeParam>({{0, {0, 0}}, {5, {0, 0, 2, 0, 2, 0}}}, 0.5, false);
  ExpectValues(flat, {0, -0.5, 0, -0.5, 2, -0.5, 2, -0.5}, 1e-6, "zero legs");
  // All legs zero: nothing written.
  EXPECT_TRUE(EmboldenPath<TypeParam>({{0, {3, 3}}, {5, {3, 3, 3, 3, 3, 3}}}, 0.5, false).types.empty());
}

TYPED_TEST(Embolden, SegmentKindsOutsideGlyphOutlinesFail) {
  EmboldenPath<TypeParam>({{0, {0, 0}}, {3, {1}}}, 0.1, false, E_NOTIMPL);
  EmboldenPath<TypeParam>({{0, {0, 0}}, {4, {1}}}, 0.1, false, E_NOTIMPL);
  EmboldenPath<TypeParam>({{0, {0, 0}}, {8, {1, 1, 0, 0, 0, 2, 2}}}, 0.1, false, E_NOTIMPL);
  // A target of the other precision would take values of the wrong size.
  auto source = NewBuffer(sizeof(TypeParam) == 4 ? 0 : 1);
  auto other = NewBuffer(sizeof(TypeParam) == 4 ? 1 : 0);
  EXPECT_EQ(CGlyphAccessor::Embolden<TypeParam>(other, source, TypeParam(0.1), false), E_INVALIDARG);
  EXPECT_EQ(CGlyphAccessor::Embolden<TypeParam>(other, nullptr, TypeParam(0.1), false), E_POINTER);
}

TYPED_TEST(Embolden, SharpTurnsGetOneCornerPoint) {
  const double d = 0.5;
  const auto xMax = [](const SPath& path) {
    double m = -1e9;
    for (std::size_t i = 0; i < path.values.size(); i += 2) m = std::max(m, path.values[i]);
    return m;
  };
  const auto has = [](const SPath& path, double x, double y) {
    for (std::size_t i = 0; i < path.values.size(); i += 2) {
      if (std::fabs(path.values[i] - x) < 1e-5 && std::fabs(path.values[i + 1] - y) < 1e-5) return true;
    }
    return false;
  };
  // An axis-parallel leg into the turn: its offset end is moved on by d.
  SPath out = EmboldenPath<TypeParam>({{0, {0, 0}}, {2, {10, 0}}, {2, {0, 1}}, {1, {}}}, d, false);
  EXPECT_NEAR(xMax(out), 10 + d, 1e-5);
  EXPECT_TRUE(has(out, 10 + d, -d));
  // A symmetric spike: the midpoint of the two offset ends pushed out by d
  // along the bisector.
  out = EmboldenPath<TypeParam>({{0, {0, 0}}, {2, {10, 1}}, {2, {0, 2}}, {1, {}}}, d, false);
  const double tip = 10 + d / std::sqrt(101.0) + d;
  EXPECT_NEAR(xMax(out), tip, 1e-5);
  EXPECT_TRUE(has(out, tip, 1));
  EXPECT_EQ(std::count(out.types.begin(), out.types.end(), 0), 1);
  EXPECT_EQ(out.types.back(), 1);
}

// Glyph 0 empty; 1 a clockwise square (outward is side 1); 2 its reverse;
// 3 a composite of two squares.
std::vector<KorvTest::STestGlyph> AccessorGlyphs() {
  std::vector<KorvTest::STestGlyph> g(4);
  g[1].contours = {{{0, 0, true}, {0, 1000, true}, {1000, 1000, true}, {1000, 0, true}}};
  g[2].contours = {{{0, 0, true}, {1000, 0, true}, {1000, 1000, true}, {0, 1000, true}}};
  g[3].components = {{1, 0, 0}, {1, 1200, 0}};
  return g;
}

struct SAccessorFont {
  CComPtr<ILockStream> stream;
  std::u16string name;
  CGlyphAccessor accessor;
  SAccessorFont(const Bytes& bytes, std::u16string faceName, USHORT em = 2048)
      : stream(KorvTest::MakeLockStream(bytes)), name(std::move(faceName)) {
    accessor.Bind(stream, 0, em, name);
  }
};

HRESULT Fetch(CGlyphAccessor& a, USHORT glyph, bool bold, Korv::IPointBuffer** plainOut = nullptr,
              Korv::IPointBuffer** boldOut = nullptr) {
  const int precision = a.Precision();
  auto plain = NewBuffer(precision), first = NewBuffer(precision), second = NewBuffer(precision);
  try {
    a.FetchOutline(glyph, 0, bold, nullptr, plain, first, second);
  } catch (const Korv::CException& e) {
    return e.hr;
  }
  if (plainOut != nullptr) {
    *plainOut = plain;
    plain->AddRef();
  }
  if (boldOut != nullptr) a.Cache().Lookup(true, glyph, nullptr, boldOut, nullptr, nullptr);
  return S_OK;
}

TEST(GlyphAccessorFetch, OutlinesAreFetchedOnceAndBoldGrowsTheGlyph) {
  SAccessorFont f(KorvTest::BuildFont(KorvTest::TrueTypeTables(AccessorGlyphs(), u"Accessor Face", 0)),
                  u"Accessor Face");
  const std::uint64_t loads = KorvGlyphs::GlyphLoadCount();
  CComPtr<Korv::IPointBuffer> plain;
  ASSERT_EQ(Fetch(f.accessor, 1, false, &plain), S_OK);
  EXPECT_EQ(KorvGlyphs::GlyphLoadCount(), loads + 1);
  const Korv::CTransformT<double> identity;
  Korv::SRect box;
  ASSERT_EQ(plain->GetBounds(&identity, &box), S_OK);
  EXPECT_EQ(box.X, 0);
  EXPECT_EQ(box.Width, 1000);

  // Bold over the cached plain outline loads nothing.
  for (USHORT glyph : {1, 2}) {
    CComPtr<Korv::IPointBuffer> boldOutline;
    ASSERT_EQ(Fetch(f.accessor, glyph, glyph == 1, nullptr, nullptr), S_OK);
    const std::uint64_t before = KorvGlyphs::GlyphLoadCount();
    ASSERT_EQ(Fetch(f.accessor, glyph, true, nullptr, &boldOutline), S_OK);
    EXPECT_EQ(KorvGlyphs::GlyphLoadCount(), before) << glyph;
    ASSERT_NE(boldOutline.p, nullptr);
    ASSERT_EQ(boldOutline->GetBounds(&identity, &box), S_OK);
    // d = 1% of 2048: both orientations end up grown by d on every side.
    EXPECT_NEAR(box.X, -20.48, 1e-3) << glyph;
    EXPECT_NEAR(box.Width, 1040.96, 1e-3) << glyph;
    EXPECT_NEAR(box.Height, 1040.96, 1e-3) << glyph;
  }
  SGlyphRecordValues values;
  float ascent = 0, descent = 0;
  ASSERT_EQ(Fetch(f.accessor, 3, false), S_OK);
  ASSERT_TRUE(f.accessor.Cache().Lookup(false, 3, &values, nullptr, &ascent, &descent));
  EXPECT_EQ(values.blackBoxX, 2200u);
  EXPECT_EQ(values.blackBoxY, 1000u);
  EXPECT_EQ(values.originY, 1000);
  EXPECT_EQ(values.cellIncX, 1000);
  EXPECT_EQ(values.dataLength, 0u);
  EXPECT_EQ(ascent, 1800);  // no OS/2: the hhea values
  EXPECT_EQ(descent, -400);
}

TEST(GlyphAccessorFetch, BoldThatDoesNotGrowBothWaysIsMadeTowardTheOtherSide) {
  // A clockwise rectangle 2731 x 5120: outward growth by 2 d = 40.96 is 1.5%
  // of its width but 0.8% of its height, so the second offset is kept.
  std::vector<KorvTest::STestGlyph> g(2);
  g[1].contours = {{{0, 0, true}, {0, 5120, true}, {2731, 5120, true}, {2731, 0, true}}};
  SAccessorFont f(KorvTest::BuildFont(KorvTest::TrueTypeTables(g, u"Tall Face")), u"Tall Face");
  for (bool cachedFirst : {false, true}) {
    if (cachedFirst) {
      ASSERT_EQ(Fetch(f.accessor, 1, false), S_OK);
    }
    auto plain = NewBuffer(0), first = NewBuffer(0), second = NewBuffer(0);
    ASSERT_NO_THROW(f.accessor.FetchOutline(1, 0, true, nullptr, plain, first, second));
    CComPtr<Korv::IPointBuffer> kept;
    ASSERT_TRUE(f.accessor.Cache().Lookup(true, 1, nullptr, &kept, nullptr, nullptr));
    EXPECT_EQ(kept.p, second.p);
    const Korv::CTransformT<double> identity;
    Korv::SRect firstBox, keptBox;
    ASSERT_EQ(first->GetBounds(&identity, &firstBox), S_OK);
    ASSERT_EQ(kept->GetBounds(&identity, &keptBox), S_OK);
    EXPECT_NEAR(firstBox.Width, 2731 + 40.96, 1e-3);
    EXPECT_NEAR(firstBox.Height, 5120 + 40.96, 1e-3);
    // Inward, the offset edges overlap at the corners and keep their ends
    // on the rectangle's edges: the box does not change.
    EXPECT_NEAR(keptBox.Width, 2731, 1e-3);
    EXPECT_NEAR(keptBox.Height, 5120, 1e-3);
    EXPECT_LT(std::fabs(PathArea(Read(kept))), 2731.0 * 5120);
  }
  // Buffers of the other precision are refused before anything is fetched.
  auto plain = NewBuffer(1), first = NewBuffer(0), second = NewBuffer(0);
  try {
    f.accessor.FetchOutline(0, 0, false, nullptr, plain, first, second);
    ADD_FAILURE() << "no failure";
  } catch (const Korv::CException& e) {
    EXPECT_EQ(e.hr, E_INVALIDARG);
  }
  EXPECT_FALSE(f.accessor.Cache().Lookup(false, 0, nullptr, nullptr, nullptr, nullptr));
}

TEST(GlyphAccessorFetch, LongNamesAreCutAndFailuresLeaveNoMemoryFont) {
  const std::size_t before = KorvGlyphs::InstalledMemoryFontCount();
  const std::u16string name31 = u"A Face Name Of Thirty-One Chars";
  const std::u16string name40 = u"A Face Name Of Thirty-One Chars And More";
  ASSERT_EQ(name31.size(), 31u);
  {
    SAccessorFont f(KorvTest::BuildFont(KorvTest::TrueTypeTables(AccessorGlyphs(), name31)), name31);
    EXPECT_EQ(Fetch(f.accessor, 1, false), S_OK);
    EXPECT_EQ(KorvGlyphs::InstalledMemoryFontCount(), before + 1);
  }
  EXPECT_EQ(KorvGlyphs::InstalledMemoryFontCount(), before);
  {
    // Over 31 characters: the first 31 are asked for and the font is made.
    SAccessorFont f(KorvTest::BuildFont(KorvTest::TrueTypeTables(AccessorGlyphs(), name40)), name40);
    EXPECT_TRUE(f.accessor.CreateGdiFont());
    EXPECT_EQ(Fetch(f.accessor, 1, false), S_OK);
  }
  {
    SAccessorFont f(KorvTest::BuildFont(KorvTest::TrueTypeTables(AccessorGlyphs(), u"Real Name")), u"Other Name");
    EXPECT_EQ(Fetch(f.accessor, 1, false), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    EXPECT_EQ(KorvGlyphs::InstalledMemoryFontCount(), before);
  }
  {
    SAccessorFont f(Bytes(64, 0x33), u"Junk");
    EXPECT_EQ(Fetch(f.accessor, 1, false), E_FAIL);
    EXPECT_EQ(KorvGlyphs::InstalledMemoryFontCount(), before);
  }
  {
    // The path-string fallback cannot start GDI+.
    SAccessorFont f(KorvTest::BuildFont(KorvTest::TrueTypeTables(AccessorGlyphs(), u"Hook Face")), u"Hook Face");
    KorvGlyphs::SetOutlineTextMetricsAnswerZero(true);
    KorvGlyphs::SetGdiplusStartupFails(true);
    EXPECT_EQ(Fetch(f.accessor, 1, false), E_NOINTERFACE);
    KorvGlyphs::SetGdiplusStartupFails(false);
    KorvGlyphs::SetOutlineTextMetricsAnswerZero(false);
    EXPECT_EQ(Korv::CGdiplusStartup::Count(), 0);
    EXPECT_FALSE(f.accessor.Cache().Lookup(false, 1, nullptr, nullptr, nullptr, nullptr));
  }
  EXPECT_EQ(KorvGlyphs::InstalledMemoryFontCount(), before);
  CGlyphAccessor unbound;
  const std::u16string none;
  EXPECT_THROW(unbound.Bind(nullptr, 0, 2048, none), Korv::CException);
  auto stream = KorvTest::MakeLockStream(Bytes(8, 0));
  EXPECT_THROW(unbound.Bind(stream, 0, 0, none), Korv::CException);
}

Bytes ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// FreeType's own face over font bytes, for reference answers; both it and its
// library are done with when it goes.
struct SReferenceFace {
  explicit SReferenceFace(const Bytes& bytes) {
    if (FT_Init_FreeType(&library) != 0) return;
    if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0) face = nullptr;
  }
  ~SReferenceFace() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
  SReferenceFace(const SReferenceFace&) = delete;
  SReferenceFace& operator=(const SReferenceFace&) = delete;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

// Every glyph of an installed font in both precisions: the outline's bounds
// equal FreeType's exact box; for inked glyphs the bold outline lies between
// the plain box grown by 0.9 d and by 2.5 d.
constexpr FT_Fixed kBoxScale = 4096;

void CheckInstalledFont(const char* path, const std::u16string& family) {
  const Bytes bytes = ReadFile(path);
  if (bytes.empty()) GTEST_SKIP() << "font not installed: " << path;
  const SReferenceFace reference(bytes);
  ASSERT_NE(reference.face, nullptr);
  FT_Face face = reference.face;
  const double d = face->units_per_EM * 0.01;
  const Korv::CTransformT<double> identity;
  for (int precision = 0; precision < 2; ++precision) {
    SAccessorFont f(bytes, family, face->units_per_EM);
    f.accessor.SetPrecision(precision);
    for (FT_Long g = 0; g < face->num_glyphs; ++g) {
      const bool bold = true;
      auto plain = NewBuffer(precision), first = NewBuffer(precision), second = NewBuffer(precision);
      ASSERT_NO_THROW(f.accessor.FetchOutline(static_cast<USHORT>(g), 0, false, nullptr, plain, first, second));
      ASSERT_EQ(FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE), 0);
      const double area = KorvTest::FreeTypeOutlineArea(face->glyph->outline);
      // Contours of one point (anchors some fonts hold) have no ink to grow:
      // a side of the box that one of them sets is not held to the bold rule.
      std::vector<FT_Vector> anchors;
      {
        const FT_Outline& o = face->glyph->outline;
        for (int c = 0, first = 0; c < o.n_contours; first = o.contours[c++] + 1) {
          if (o.contours[c] == first) anchors.push_back(o.points[first]);
        }
      }
      EXPECT_NEAR(PathArea(Read(plain)), area, 1e-6 * std::max(1.0, std::fabs(area))) << g;
      // FreeType's box is whole units of its input: the outline is scaled by
      // 4096 first so the reference is exact to 1/4096 unit.
      FT_Matrix scale{kBoxScale << 16, 0, 0, kBoxScale << 16};
      FT_Outline_Transform(&face->glyph->outline, &scale);
      FT_BBox fine{};
      FT_Outline_Get_BBox(&face->glyph->outline, &fine);
      const struct {
        double xMin, yMin, xMax, yMax;
      } bbox{double(fine.xMin) / kBoxScale, double(fine.yMin) / kBoxScale, double(fine.xMax) / kBoxScale,
             double(fine.yMax) / kBoxScale};
      Korv::SRect box;
      ASSERT_EQ(plain->GetBounds(&identity, &box), S_OK);
      if (face->glyph->outline.n_points == 0) {
        EXPECT_EQ(box.Width, 0) << g;
        continue;
      }
      EXPECT_NEAR(box.X, bbox.xMin, 1e-3) << g;
      EXPECT_NEAR(box.Y, bbox.yMin, 1e-3) << g;
      EXPECT_NEAR(box.X + box.Width, bbox.xMax, 1e-3) << g;
      EXPECT_NEAR(box.Y + box.Height, bbox.yMax, 1e-3) << g;
      if (!bold || box.Width >= 2 * face->units_per_EM || box.Height >= 2 * face->units_per_EM) continue;
      CComPtr<Korv::IPointBuffer> boldOutline;
      auto p2 = NewBuffer(precision), b1 = NewBuffer(precision), b2 = NewBuffer(precision);
      ASSERT_NO_THROW(f.accessor.FetchOutline(static_cast<USHORT>(g), 0, true, nullptr, p2, b1, b2));
      ASSERT_TRUE(f.accessor.Cache().Lookup(true, static_cast<USHORT>(g), nullptr, &boldOutline, nullptr, nullptr));
      Korv::SRect bb;
      ASSERT_EQ(boldOutline->GetBounds(&identity, &bb), S_OK);
      // A few DejaVu Sans glyphs reach an extreme on a tight quadratic (3130,
      // 3946: horizontally) or at an acute vertex (3835, 3883, 4135, 4136:
      // vertically), where the offset control or the corner point falls
      // short of d.
      const bool tightCurve =
          family == u"DejaVu Sans" && (g == 3130 || g == 3946 || g == 3835 || g == 3883 || g == 4135 || g == 4136);
      const double least = (tightCurve ? 0.5 : 0.9) * d;
      const auto setByAnchor = [&](bool vertical, double at) {
        return std::any_of(anchors.begin(), anchors.end(),
                           [&](const FT_Vector& a) { return double(vertical ? a.y : a.x) == at; });
      };
      if (!setByAnchor(false, box.X)) {
        EXPECT_LE(bb.X, box.X - least) << g;
      }
      EXPECT_GE(bb.X, box.X - 2.5 * d) << g;
      if (!setByAnchor(false, box.X + box.Width)) {
        EXPECT_GE(bb.X + bb.Width, box.X + box.Width + least) << g;
      }
      EXPECT_LE(bb.X + bb.Width, box.X + box.Width + 2.5 * d) << g;
      if (!setByAnchor(true, box.Y)) {
        EXPECT_LE(bb.Y, box.Y - least) << g;
      }
      EXPECT_GE(bb.Y, box.Y - 2.5 * d) << g;
      if (!setByAnchor(true, box.Y + box.Height)) {
        EXPECT_GE(bb.Y + bb.Height, box.Y + box.Height + least) << g;
      }
      EXPECT_LE(bb.Y + bb.Height, box.Y + box.Height + 2.5 * d) << g;
    }
  }
}

TEST(GlyphAccessorInstalledFonts, DejaVuSansEveryGlyph) { CheckInstalledFont(KORV_DEJAVU_SANS_FILE, u"DejaVu Sans"); }

TEST(GlyphAccessorInstalledFonts, NimbusSansEveryGlyph) { CheckInstalledFont(KORV_NIMBUS_SANS_FILE, u"Nimbus Sans"); }

// An outline the accessor makes for itself (taken from the layer as segments
// when it gives them) is the one written into a buffer of the caller's from
// the records: the same types, values, kinds and record values, in both
// precisions, for every glyph and a few past the count.
void CheckOwnStoresAgainstGivenBuffers(const Bytes& bytes, const std::u16string& family, USHORT em, UINT glyphs) {
  for (int precision = 0; precision < 2; ++precision) {
    SAccessorFont own(bytes, family, em), given(bytes, family, em);
    own.accessor.SetPrecision(precision);
    given.accessor.SetPrecision(precision);
    for (UINT g = 0; g < glyphs + 2; ++g) {
      const auto glyph = static_cast<USHORT>(g);
      ASSERT_NO_THROW(own.accessor.FetchOutline(glyph, 0, false, nullptr)) << g;
      CComPtr<Korv::IPointBuffer> plain;
      ASSERT_EQ(Fetch(given.accessor, glyph, false, &plain), S_OK) << g;
      SGlyphRecordValues ownValues, givenValues;
      CComPtr<Korv::IPointBuffer> ownOutline;
      ASSERT_TRUE(own.accessor.Cache().Lookup(false, glyph, &ownValues, &ownOutline, nullptr, nullptr)) << g;
      ASSERT_TRUE(given.accessor.Cache().Lookup(false, glyph, &givenValues, nullptr, nullptr, nullptr)) << g;
      EXPECT_EQ(ownValues, givenValues) << g;
      EXPECT_EQ(ownOutline->GetPrecision(), plain->GetPrecision()) << g;
      const SPath a = Read(ownOutline), b = Read(plain);
      EXPECT_EQ(a.types, b.types) << g;
      EXPECT_EQ(a.values, b.values) << g;
      Korv::EPathKindMask ownKinds{}, givenKinds{};
      ASSERT_EQ(ownOutline->GetKindMask(&ownKinds), S_OK);
      ASSERT_EQ(plain->GetKindMask(&givenKinds), S_OK);
      EXPECT_EQ(ownKinds, givenKinds) << g;
    }
  }
}

TEST(GlyphAccessorInstalledFonts, OwnStoresHoldTheOutlinesOfGivenBuffers) {
  CheckOwnStoresAgainstGivenBuffers(KorvTest::BuildFont(KorvTest::TrueTypeTables(AccessorGlyphs(), u"Own Stores")),
                                    u"Own Stores", 2048, static_cast<UINT>(AccessorGlyphs().size()));
  for (const auto& [path, family] : {std::pair{KORV_DEJAVU_SANS_FILE, u"DejaVu Sans"},
                                      std::pair{KORV_NIMBUS_SANS_FILE, u"Nimbus Sans"}}) {
    const Bytes bytes = ReadFile(path);
    if (bytes.empty()) GTEST_SKIP() << "font not installed: " << path;
    USHORT em = 0;
    UINT glyphs = 0;
    {
      const SReferenceFace reference(bytes);
      ASSERT_NE(reference.face, nullptr);
      em = static_cast<USHORT>(reference.face->units_per_EM);
      glyphs = static_cast<UINT>(reference.face->num_glyphs);
    }
    CheckOwnStoresAgainstGivenBuffers(bytes, family, em, glyphs);
  }
}

// Faces the layer gives no outline metrics for are laid out as path strings
// through GDI+ (the layer's test hook stands in for a bitmap-only face).
class CPathStringFallback {
 public:
  CPathStringFallback() { KorvGlyphs::SetOutlineTextMetricsAnswerZero(true); }
  ~CPathStringFallback() { KorvGlyphs::SetOutlineTextMetricsAnswerZero(false); }
  CPathStringFallback(const CPathStringFallback&) = delete;
  CPathStringFallback& operator=(const CPathStringFallback&) = delete;
};

// Glyph 0, which every character maps to in a face without a character map:
// a square from (300, 0) to (400, 100) and a rectangle from (450, -50) to
// (500, 150); the cell is 1900 up and 500 down.
Bytes FallbackFont(bool inked = true) {
  std::vector<KorvTest::STestGlyph> g(2);
  if (inked) {
    g[0].contours = {{{300, 0, true}, {300, 100, true}, {400, 100, true}, {400, 0, true}},
                     {{450, -50, true}, {450, 150, true}, {500, 150, false}, {500, -50, true}}};
  }
  auto tables = KorvTest::TrueTypeTables(g, u"Fallback Face");
  KorvTest::PutBE16(tables[0].data, 74, 1900);
  KorvTest::PutBE16(tables[0].data, 76, 500);
  return KorvTest::BuildFont(tables);
}

TEST_P(GlyphAccessorConvert, FallbackLaysTheCharacterOutWithItsInkAtZero) {
  CPathStringFallback fallback;
  const std::size_t objects = KorvGlyphs::GdiplusObjectCount();
  SAccessorFont f(FallbackFont(), u"Fallback Face");
  f.accessor.SetPrecision(GetParam());
  SGlyphRecordValues fontBox;
  fontBox.blackBoxX = 200;
  fontBox.originX = 300;
  fontBox.dataOffset = 1234;
  fontBox.dataLength = 56;
  auto plain = NewBuffer(GetParam()), first = NewBuffer(GetParam()), second = NewBuffer(GetParam());
  ASSERT_NO_THROW(f.accessor.FetchOutline(7, u'A', false, &fontBox, plain, first, second));
  EXPECT_EQ(KorvGlyphs::GdiplusObjectCount(), objects);  // every GDI+ object deleted again
  EXPECT_TRUE(KorvGlyphs::GdiplusRunning());
  const SPath path = Read(plain);
  // No figure is closed: the close flags of the path are ignored. The
  // quadratic comes back from its exact cubic.
  EXPECT_EQ(path.types, (std::vector<std::uint8_t>{0, 2, 2, 2, 0, 2, 6}));
  ExpectValues(path, {0, 0, 0, 100, 100, 100, 100, 0, 150, -50, 150, 150, 200, 150, 200, -50}, 1e-3, "fallback");
  SGlyphRecordValues record;
  float ascent = 0, descent = 0;
  ASSERT_TRUE(f.accessor.Cache().Lookup(false, 7, &record, nullptr, &ascent, &descent));
  EXPECT_EQ(record, fontBox);
  EXPECT_EQ(ascent, 1900);
  EXPECT_EQ(descent, 500);  // the cell descent, positive

  // A bold request over it loads nothing and emboldens the cached outline;
  // no font box gives a zero record.
  CComPtr<Korv::IPointBuffer> boldOutline;
  const std::uint64_t loads = KorvGlyphs::GlyphLoadCount();
  ASSERT_EQ(Fetch(f.accessor, 7, true, nullptr, &boldOutline), S_OK);
  EXPECT_EQ(KorvGlyphs::GlyphLoadCount(), loads);
  ASSERT_NE(boldOutline.p, nullptr);
  ASSERT_EQ(Fetch(f.accessor, 8, false), S_OK);
  ASSERT_TRUE(f.accessor.Cache().Lookup(false, 8, &record, nullptr, nullptr, nullptr));
  EXPECT_EQ(record, SGlyphRecordValues{});

  // A glyph without ink: an empty outline, still cached.
  SAccessorFont blank(FallbackFont(false), u"Fallback Face");
  CComPtr<Korv::IPointBuffer> empty;
  ASSERT_EQ(Fetch(blank.accessor, 0, false, &empty), S_OK);
  EXPECT_EQ(empty->GetTypeCount(), 0u);
  EXPECT_TRUE(blank.accessor.Cache().Lookup(false, 0, nullptr, nullptr, nullptr, nullptr));
}

TEST(GlyphAccessorFetch, GdiplusRunsFromTheFirstFallbackUntilTheLastAccessorEnds) {
  CPathStringFallback fallback;
  const Bytes font = FallbackFont();
  EXPECT_FALSE(KorvGlyphs::GdiplusRunning());
  const std::uint64_t startups = KorvGlyphs::GdiplusStartupCount();
  auto a = std::make_unique<SAccessorFont>(font, u"Fallback Face");
  auto b = std::make_unique<SAccessorFont>(font, u"Fallback Face");
  {
    // Native outlines never start GDI+.
    KorvGlyphs::SetOutlineTextMetricsAnswerZero(false);
    SAccessorFont native(font, u"Fallback Face");
    ASSERT_EQ(Fetch(native.accessor, 0, false), S_OK);
    EXPECT_FALSE(KorvGlyphs::GdiplusRunning());
    KorvGlyphs::SetOutlineTextMetricsAnswerZero(true);
  }
  ASSERT_EQ(Fetch(a->accessor, 0, false), S_OK);
  ASSERT_EQ(Fetch(a->accessor, 1, false), S_OK);
  ASSERT_EQ(Fetch(b->accessor, 0, false), S_OK);
  EXPECT_EQ(Korv::CGdiplusStartup::Count(), 2);
  EXPECT_EQ(KorvGlyphs::GdiplusStartupCount(), startups + 1);
  a.reset();
  EXPECT_TRUE(KorvGlyphs::GdiplusRunning());
  b.reset();
  EXPECT_FALSE(KorvGlyphs::GdiplusRunning());
  EXPECT_EQ(Korv::CGdiplusStartup::Count(), 0);
  // A later fallback starts it again.
  SAccessorFont c(font, u"Fallback Face");
  ASSERT_EQ(Fetch(c.accessor, 0, false), S_OK);
  EXPECT_TRUE(KorvGlyphs::GdiplusRunning());
  EXPECT_EQ(KorvGlyphs::GdiplusStartupCount(), startups + 2);
}

// The outline metrics, once the layer gives them, are kept: a layer that
// stops answering them later leaves the accessor on native outlines. An
// accessor the layer never gave them to takes the path string.
TEST(GlyphAccessorFetch, OutlineMetricsGivenOnceAreKept) {
  const Bytes font = FallbackFont();
  SAccessorFont given(font, u"Fallback Face");
  ASSERT_EQ(Fetch(given.accessor, 1, false), S_OK);
  CPathStringFallback fallback;
  SAccessorFont never(font, u"Fallback Face");
  CComPtr<Korv::IPointBuffer> kept, laidOut;
  ASSERT_EQ(Fetch(given.accessor, 0, false, &kept), S_OK);
  EXPECT_FALSE(KorvGlyphs::GdiplusRunning());
  ASSERT_EQ(Fetch(never.accessor, 0, false, &laidOut), S_OK);
  EXPECT_TRUE(KorvGlyphs::GdiplusRunning());
  // The native outline closes its figures; the path string's does not.
  const auto closes = [](Korv::IPointBuffer* outline) {
    const std::uint8_t* types = nullptr;
    std::size_t count = 0;
    EXPECT_EQ(outline->GetTypes(&types, &count), S_OK);
    return std::count(types, types + count, static_cast<std::uint8_t>(Korv::SegmentClose));
  };
  EXPECT_EQ(closes(kept), 2);
  EXPECT_EQ(closes(laidOut), 0);
}

// Characters of an installed font through the fallback, both precisions: the
// outline's box is FreeType's exact box moved so its left edge is at 0
// (within 2e-3 units for quadratic fonts; 2% of the em for cubic ones).
void CheckFallbackFont(const char* path, const std::u16string& family) {
  const Bytes bytes = ReadFile(path);
  if (bytes.empty()) GTEST_SKIP() << "font not installed: " << path;
  CPathStringFallback fallback;
  const SReferenceFace reference(bytes);
  ASSERT_NE(reference.face, nullptr);
  FT_Face face = reference.face;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  ASSERT_NE(os2, nullptr);
  const Korv::CTransformT<double> identity;
  for (int precision = 0; precision < 2; ++precision) {
    SAccessorFont f(bytes, family, face->units_per_EM);
    f.accessor.SetPrecision(precision);
    std::size_t inked = 0;
    // Each fallback fetch installs the whole font again: a sample of the
    // Latin characters keeps the test short.
    for (char16_t c = 0x21; c < 0x250; c += 13) {
      const FT_UInt glyph = FT_Get_Char_Index(face, c);
      if (glyph == 0) continue;
      auto plain = NewBuffer(precision), first = NewBuffer(precision), second = NewBuffer(precision);
      ASSERT_NO_THROW(f.accessor.FetchOutline(static_cast<USHORT>(glyph), c, false, nullptr, plain, first, second));
      ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE), 0);
      if (face->glyph->outline.n_points == 0) continue;
      FT_Matrix fine{kBoxScale << 16, 0, 0, kBoxScale << 16};
      FT_Outline_Transform(&face->glyph->outline, &fine);
      FT_BBox box{};
      FT_Outline_Get_BBox(&face->glyph->outline, &box);
      Korv::SRect got;
      ASSERT_EQ(plain->GetBounds(&identity, &got), S_OK);
      // Cubic fonts come back through one quadratic per cubic, which moves
      // the curves' extremes; their box is checked loosely.
      const double tolerance = family == u"Nimbus Sans" ? 0.02 * face->units_per_EM : 2e-3;
      EXPECT_NEAR(got.X, 0, tolerance) << int(c);
      EXPECT_NEAR(got.Width, double(box.xMax - box.xMin) / kBoxScale, tolerance) << int(c);
      EXPECT_NEAR(got.Y, double(box.yMin) / kBoxScale, tolerance) << int(c);
      EXPECT_NEAR(got.Height, double(box.yMax - box.yMin) / kBoxScale, tolerance) << int(c);
      ++inked;
    }
    EXPECT_GT(inked, 20u);
    float ascent = 0, descent = 0;
    ASSERT_TRUE(f.accessor.Cache().Lookup(false, static_cast<USHORT>(FT_Get_Char_Index(face, u'H')), nullptr,
                                          nullptr, &ascent, &descent));
    EXPECT_EQ(ascent, os2->usWinAscent);
    EXPECT_EQ(descent, os2->usWinDescent);
  }
}

TEST(GlyphAccessorInstalledFonts, DejaVuSansThroughThePathStringFallback) {
  CheckFallbackFont(KORV_DEJAVU_SANS_FILE, u"DejaVu Sans");
}

TEST(GlyphAccessorInstalledFonts, NimbusSansThroughThePathStringFallback) {
  CheckFallbackFont(KORV_NIMBUS_SANS_FILE, u"Nimbus Sans");
}

}  // namespace
