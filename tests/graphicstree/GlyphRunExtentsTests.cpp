// Glyph bounds measured once per buffer and linear part and moved to each
// placement: whenever they are answered, bit for bit what the buffer's own
// measure gives under the whole transform; otherwise left to that measure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "CGlyphRunExtents.h"
#include "CPointBuffer.h"
#include "TestHelpers.h"
#include "atl/CComPtr.h"

using namespace Korv;
using PathTest::Seg;

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameRect(const SRect& a, const SRect& b) {
  return SameBits(a.X, b.X) && SameBits(a.Y, b.Y) && SameBits(a.Width, b.Width) && SameBits(a.Height, b.Height);
}

std::string Describe(const SRect& r) {
  char text[160];
  std::snprintf(text, sizeof text, "(%a, %a, %a, %a)", r.X, r.Y, r.Width, r.Height);
  return text;
}

CComPtr<IPointBuffer> FloatBuffer(const std::vector<Seg>& segments) {
  CComPtr<IPointBuffer> buffer;
  EXPECT_EQ(CreatePointBuffer(0, &buffer), S_OK);
  for (const Seg& s : segments) {
    const std::vector<float> values(s.v.begin(), s.v.end());
    EXPECT_EQ(buffer->AddSegment(values.empty() ? nullptr : values.data(), values.size() * sizeof(float), values.size(),
                                 s.type),
              S_OK);
  }
  return buffer;
}

struct Outline {
  const char* name;
  std::vector<Seg> segments;
};

// Outlines as a face builds them (quadratics with their control points
// between their ends), and some that must be left to the measure.
std::vector<Outline> Outlines() {
  return {
      {"ring of quadratics",
       {{SegmentMove, {10, 0}},
        {SegmentQBez, {15, 0, 15, 5}},
        {SegmentQBez, {15, 10, 10, 10}},
        {SegmentQBez, {5, 10, 5, 5}},
        {SegmentQBez, {5, 0, 10, 0}},
        {SegmentClose, {}}}},
      {"lines, H and V, two figures",
       {{SegmentMove, {1, 2}},
        {SegmentLineH, {7.3}},
        {SegmentLineV, {-4.1}},
        {SegmentLine, {0.7, 0.3}},
        {SegmentClose, {}},
        {SegmentMove, {20.5, 1}},
        {SegmentLine, {22, 3}},
        {SegmentClose, {}}}},
      {"segments after a close start at the figure's start",
       {{SegmentMove, {3, 3}}, {SegmentLine, {4, 5}}, {SegmentClose, {}}, {SegmentLine, {-6, 1}}}},
      {"awkward fractions",
       {{SegmentMove, {0.1, 0.7}},
        {SegmentQBez, {0.30000001, 0.7, 1.1, 1.9}},
        {SegmentLine, {2.3333333, -0.1}},
        {SegmentQBez, {2.3333333, -3.7, 0.1, -3.7}},
        {SegmentClose, {}}}},
      {"a curve with its control on an end", {{SegmentMove, {0, 0}}, {SegmentQBez, {0, 0, 9, 4}}}},
      {"tiny",
       {{SegmentMove, {1e-30, 2e-30}}, {SegmentLine, {3e-30, -1e-30}}, {SegmentQBez, {2e-30, -1e-30, 1e-30, 0}}}},
      {"huge", {{SegmentMove, {1e37, -2e37}}, {SegmentLine, {3e37, 1e37}}}},
      {"signed zeros", {{SegmentMove, {-0.0, 0.0}}, {SegmentLine, {0.0, -0.0}}, {SegmentLine, {-0.0, 5}}}},
      {"the move alone", {{SegmentMove, {4.5, -2.25}}}},
      // A right side of -2.5 + (3.7 - -2.5) in float is not 3.7: such a
      // range is left to the measure.
      {"across zero", {{SegmentMove, {-2.5, -1}}, {SegmentLine, {3.7, 2}}}},
      // Left to the measure whatever the placement.
      {"turning quadratic", {{SegmentMove, {0, 0}}, {SegmentQBez, {5, 8, 10, 0}}}},
      {"cubic", {{SegmentMove, {0, 0}}, {SegmentCBez, {1, 5, 4, 5, 5, 0}}}},
      {"line before a move", {{SegmentLine, {4, 4}}, {SegmentMove, {1, 1}}}},
      {"arc", {{SegmentMove, {0, 0}}, {SegmentElliptArc, {2, 2, 0, 0, 1, 4, 0}}}},
      {"not finite", {{SegmentMove, {1, 1}}, {SegmentLine, {std::numeric_limits<double>::infinity(), 2}}}},
      // The measure passes over a NaN end in one place and not in another.
      {"NaN end", {{SegmentMove, {1, 1}}, {SegmentLine, {std::nan(""), std::nan("")}}, {SegmentLine, {3, 3}}}},
  };
}

struct Linear {
  const char* name;
  double m11, m12, m21, m22;
};

std::vector<Linear> Linears() {
  const double c = std::cos(0.5), s = std::sin(0.5);
  return {
      {"identity", 1, 0, 0, 1},
      {"em scale", 0.0068359375 * 1.3333333333333333, 0, 0, 0.0068359375 * 1.3333333333333333},
      {"em scale, y flipped", 0.011719, 0, 0, -0.011719},
      {"negative zeros", 0.75, -0.0, -0.0, 0.75},
      {"rotation", c, s, -s, c},
      {"shear", 1.1, 0, 0.2, 0.9},
      {"mirror", -1.7, 0, 0, 1.7},
      {"tiny", 1e-20, 0, 0, 1e-20},
      {"huge", 1e30, 0, 0, 3e30},
  };
}

std::vector<std::pair<double, double>> Offsets() {
  const double inf = std::numeric_limits<double>::infinity();
  return {{0, 0},           {-0.0, -0.0},     {500.3, 300.7},
          {1e-7, 3},        {-800.123, -0.5}, {96.1, 1000.37},
          {1e6 + 0.1, 7e5}, {-3.0e5, -4.2e5}, {16.0000019, 8.0000001},
          {3e38, 1},        {1e-40, 5},       {std::nan(""), 400},
          {inf, 400},       {0.1, 0.2},       {7.5, 13.25}};
}

// Bounds answered by the extents match the measure's bits, one object kept
// over every case (so its kept extents are looked up across buffers and
// linear parts) and a new one per case.
TEST(GlyphRunExtents, AnsweredBoundsAreTheMeasuresBitForBit) {
  const std::vector<Outline> outlines = Outlines();
  std::vector<CComPtr<IPointBuffer>> buffers;
  for (const Outline& o : outlines) buffers.push_back(FloatBuffer(o.segments));
  CGlyphRunExtents kept;
  int answered = 0, left = 0;
  for (const Linear& l : Linears()) {
    for (const auto& [dx, dy] : Offsets()) {
      for (std::size_t i = 0; i < outlines.size(); ++i) {
        const CTransformT<double> m(l.m11, l.m12, l.m21, l.m22, dx, dy);
        SRect expected;
        ASSERT_EQ(buffers[i]->GetBounds(&m, &expected), S_OK);
        CGlyphRunExtents fresh;
        SRect got(-1, -1, -1, -1), again(-1, -1, -1, -1);
        const bool byKept = kept.Bounds(buffers[i], m, &got);
        const bool byFresh = fresh.Bounds(buffers[i], m, &again);
        ASSERT_EQ(byKept, byFresh) << outlines[i].name << " / " << l.name << " at " << dx << ", " << dy;
        if (!byKept) {
          ++left;
          continue;
        }
        ++answered;
        ASSERT_TRUE(SameRect(got, expected) && SameRect(again, expected))
            << outlines[i].name << " / " << l.name << " at " << dx << ", " << dy << ": " << Describe(got) << " against "
            << Describe(expected);
      }
    }
  }
  EXPECT_GT(answered, 300);
  EXPECT_GT(left, 300);
}

// Which placements are answered: glyphs away from the axes are; ranges that
// reach or cross zero, or span more than a factor 2, offsets that are not
// finite, and paths the extents cannot move are not.
TEST(GlyphRunExtents, AnswersOnlyWhereMovingIsExact) {
  struct Case {
    const char* name;
    std::vector<Seg> segments;
    CTransformT<double> m;
    bool answered;
  };
  const std::vector<Seg> ring = Outlines()[0].segments;  // x in [5, 15], y in [0, 10]
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      {"page position", ring, CTransformT<double>(0.5, 0, 0, 0.5, 200.25, 300.75), true},
      {"mirrored at a page position", ring, CTransformT<double>(-0.5, 0, 0, -2, 200.25, 300.75), true},
      {"zero scales", ring, CTransformT<double>(0, 0, 0, -0.0, 200.25, 300.75), true},
      {"rotated", Outlines()[1].segments, CTransformT<double>(0.8, 0.6, -0.6, 0.8, 200, 300), false},
      {"sheared", ring, CTransformT<double>(1, 0, 1e-30, 1, 200, 300), false},
      {"a shear below float's range", ring, CTransformT<double>(1, 1e-50, 0, 1, 200, 300), true},
      {"below zero on both axes", ring, CTransformT<double>(1, 0, 0, 1, -100, -50), true},
      {"exactly a factor 2", ring, CTransformT<double>(1, 0, 0, 1, 5, 10), true},
      {"just over a factor 2", ring, CTransformT<double>(1, 0, 0, 1, 4.9, 100), false},
      {"left edge at zero", ring, CTransformT<double>(1, 0, 0, 1, -5, 100), false},
      {"y reaching zero", ring, CTransformT<double>(1, 0, 0, 1, 100, -10), false},
      {"y across zero", ring, CTransformT<double>(1, 0, 0, 1, 100, -5), false},
      {"near overflow", ring, CTransformT<double>(1, 0, 0, 1, 0x1p126, 100), false},
      {"NaN offset", ring, CTransformT<double>(1, 0, 0, 1, nan, 100), false},
      {"turning quadratic far out", Outlines()[10].segments, CTransformT<double>(1, 0, 0, 1, 500, 500), false},
      {"cubic far out", Outlines()[11].segments, CTransformT<double>(1, 0, 0, 1, 500, 500), false},
  };
  for (const Case& c : cases) {
    CComPtr<IPointBuffer> buffer = FloatBuffer(c.segments);
    CGlyphRunExtents extents;
    SRect got, expected;
    ASSERT_EQ(buffer->GetBounds(&c.m, &expected), S_OK);
    ASSERT_EQ(extents.Bounds(buffer, c.m, &got), c.answered) << c.name;
    if (c.answered) {
      EXPECT_TRUE(SameRect(got, expected)) << c.name << ": " << Describe(got) << " against " << Describe(expected);
    }
  }
  // Double buffers are always left to the measure.
  CComPtr<IPointBuffer> wide;
  ASSERT_EQ(CreatePointBuffer(1, &wide), S_OK);
  const double move[2] = {10, 10}, line[2] = {12, 11};
  ASSERT_EQ(wide->AddSegment(move, sizeof move, 2, SegmentMove), S_OK);
  ASSERT_EQ(wide->AddSegment(line, sizeof line, 2, SegmentLine), S_OK);
  CGlyphRunExtents extents;
  SRect got;
  const CTransformT<double> m(1, 0, 0, 1, 300, 300);
  EXPECT_FALSE(extents.Bounds(wide, m, &got));
  EXPECT_FALSE(extents.Bounds(nullptr, m, &got));
}

// One kept extent per buffer and linear part: the same buffer under another
// linear part, or another buffer, is measured afresh, also when they take
// turns.
TEST(GlyphRunExtents, KeptExtentsBelongToTheirBufferAndLinearPart) {
  CComPtr<IPointBuffer> small = FloatBuffer({{SegmentMove, {1, 1}}, {SegmentLine, {2, 2}}});
  CComPtr<IPointBuffer> large = FloatBuffer({{SegmentMove, {10, 10}}, {SegmentLine, {20, 30}}});
  const CTransformT<double> place[] = {
      CTransformT<double>(1, 0, 0, 1, 500, 500), CTransformT<double>(2, 0, 0, 2, 500, 500),
      CTransformT<double>(2, 0, 0, 2, 600.5, 700.25), CTransformT<double>(1, 0, 0, -1, 500, 500)};
  CGlyphRunExtents extents;
  for (int round = 0; round < 3; ++round) {
    for (IPointBuffer* buffer : {small.p, large.p}) {
      for (const auto& m : place) {
        SRect got, expected;
        ASSERT_EQ(buffer->GetBounds(&m, &expected), S_OK);
        ASSERT_TRUE(extents.Bounds(buffer, m, &got));
        ASSERT_TRUE(SameRect(got, expected)) << Describe(got) << " against " << Describe(expected);
      }
    }
  }
}

// Kept extents follow the bytes, not the address: a buffer changed in place
// or extended, and buffers freed with others made in their place, are
// measured afresh, also by the thread's own extents.
TEST(GlyphRunExtents, KeptExtentsFollowTheBuffersContents) {
  const CTransformT<double> m(2, 0, 0, 2, 500.5, 600.25);
  const auto check = [&](CGlyphRunExtents& extents, IPointBuffer* buffer, const char* what) {
    SRect got, expected;
    ASSERT_EQ(buffer->GetBounds(&m, &expected), S_OK);
    ASSERT_TRUE(extents.Bounds(buffer, m, &got)) << what;
    EXPECT_TRUE(SameRect(got, expected)) << what << ": " << Describe(got) << " against " << Describe(expected);
  };
  for (CGlyphRunExtents* extents : {new CGlyphRunExtents(), &CGlyphRunExtents::OfThisThread()}) {
    CComPtr<IPointBuffer> buffer = FloatBuffer({{SegmentMove, {1, 1}}, {SegmentLine, {2, 3}}});
    check(*extents, buffer, "first");
    void* points = nullptr;
    std::size_t size = 0, count = 0;
    ASSERT_EQ(buffer->GetPoints(&points, &size, &count), S_OK);
    static_cast<float*>(points)[2] = 7;
    check(*extents, buffer, "changed in place");
    const float more[2] = {-4, 9};
    ASSERT_EQ(buffer->AddSegment(more, sizeof more, 2, SegmentLine), S_OK);
    check(*extents, buffer, "extended");
    for (int i = 0; i < 50; ++i) {
      CComPtr<IPointBuffer> other = FloatBuffer({{SegmentMove, {1, 1}}, {SegmentLine, {2.0 + i, 3.0 + 2 * i}}});
      check(*extents, other, "made after another was freed");
    }
    if (extents != &CGlyphRunExtents::OfThisThread()) delete extents;
  }
}

// More buffers than the copies have room for: each pass over them fills the
// room more than once, and every answer stays the measure's.
TEST(GlyphRunExtents, BuffersBeyondTheRoomForCopies) {
  std::vector<CComPtr<IPointBuffer>> buffers;
  for (int n = 0; n < 150; ++n) {
    std::vector<Seg> segments = {{SegmentMove, {10.0 + n, 10}}};
    for (int k = 0; k < 120; ++k) segments.push_back({SegmentLine, {10.5 + n + (k % 7) * 0.3, 10.25 + k * 0.01}});
    buffers.push_back(FloatBuffer(segments));
  }
  CGlyphRunExtents extents;
  const CTransformT<double> m(1.5, 0, 0, -1.5, 300.1, 700.2);
  for (int pass = 0; pass < 3; ++pass) {
    for (std::size_t i = 0; i < buffers.size(); ++i) {
      SRect got, expected;
      ASSERT_EQ(buffers[i]->GetBounds(&m, &expected), S_OK);
      ASSERT_TRUE(extents.Bounds(buffers[i], m, &got)) << i;
      ASSERT_TRUE(SameRect(got, expected)) << "pass " << pass << " buffer " << i;
    }
  }
}

// Glyph-like outlines (ends round a loop, controls between their ends, so
// monotone curves) under random linear parts and offsets over a wide range
// of sizes, and a share of curves that turn.
TEST(GlyphRunExtents, RandomOutlinesAgreeWithTheMeasure) {
  PathTest::Random random(0x5EED19);
  // Kept by address: every buffer stays alive while the extents are used.
  std::vector<CComPtr<IPointBuffer>> buffers;
  CGlyphRunExtents kept;
  int answered = 0, left = 0;
  for (int n = 0; n < 400; ++n) {
    std::vector<Seg> segments;
    const int ends = 3 + static_cast<int>(random.Uniform(0, 12));
    const double size = std::pow(10.0, random.Uniform(-3, 4));
    const double cx = random.Uniform(-1, 1) * size, cy = random.Uniform(-1, 1) * size;
    double px = cx + size, py = cy;
    segments.push_back({SegmentMove, {px, py}});
    for (int k = 1; k <= ends; ++k) {
      const double angle = 6.283185307179586 * k / ends;
      const double r = size * random.Uniform(0.3, 1.0);
      const double ex = cx + r * std::cos(angle), ey = cy + r * std::sin(angle);
      if (random.Uniform(0, 1) < 0.3) {
        segments.push_back({SegmentLine, {ex, ey}});
      } else {
        const bool turn = random.Uniform(0, 1) < 0.05;
        const double tx = random.Uniform(0, 1), ty = random.Uniform(0, 1);
        const double qx = turn ? ex + (ex - px) * 0.5 : px + (ex - px) * tx;
        const double qy = turn ? ey + size : py + (ey - py) * ty;
        segments.push_back({SegmentQBez, {qx, qy, ex, ey}});
      }
      px = ex;
      py = ey;
    }
    segments.push_back({SegmentClose, {}});
    buffers.push_back(FloatBuffer(segments));
    IPointBuffer* buffer = buffers.back();
    const double scale = std::pow(10.0, random.Uniform(-3, 2));
    const double angle = random.Coin() ? 0 : random.Uniform(-3.2, 3.2);
    const double shear = random.Coin() ? 0 : random.Uniform(-0.5, 0.5);
    const CTransformT<double> linear(scale * std::cos(angle), scale * std::sin(angle),
                                     scale * (shear - std::sin(angle)),
                                     random.Coin() ? scale * std::cos(angle) : -scale * std::cos(angle), 0, 0);
    for (int p = 0; p < 20; ++p) {
      const double reach = std::pow(10.0, random.Uniform(-2, 6));
      CTransformT<double> m = linear;
      m.dx = random.Uniform(-1, 1) * reach;
      m.dy = random.Uniform(-1, 1) * reach;
      SRect got, expected;
      ASSERT_EQ(buffer->GetBounds(&m, &expected), S_OK);
      if (!kept.Bounds(buffer, m, &got)) {
        ++left;
        continue;
      }
      ++answered;
      ASSERT_TRUE(SameRect(got, expected)) << "outline " << n << " placement " << p << ": " << Describe(got)
                                           << " against " << Describe(expected) << " m " << m.m11 << " " << m.m12 << " "
                                           << m.m21 << " " << m.m22 << " " << m.dx << " " << m.dy << " size " << size;
    }
  }
  EXPECT_GT(answered, 500);
  EXPECT_GT(left, 1000);
}

// The pieces on their own: the end points' extent, and the bounds it gives
// under scales and offsets, refused where moving it is not exact.
TEST(GlyphRunExtents, MeasureAndPlace) {
  CPathBuilderT<float> store;
  PathTest::Fill(store, {{SegmentMove, {2, 3}},
                         {SegmentQBez, {4, 3, 4, 6}},
                         {SegmentLineH, {-1}},
                         {SegmentClose, {}},
                         {SegmentQBez, {2, 2.5, 1, 2}}});
  const CPathT<float> path(store);
  CGlyphRunExtents::Extent extent;
  ASSERT_TRUE(CGlyphRunExtents::Measure(path, &extent));
  EXPECT_EQ(extent.Left, -1.0f);
  EXPECT_EQ(extent.Right, 4.0f);
  EXPECT_EQ(extent.Top, 2.0f);
  EXPECT_EQ(extent.Bottom, 6.0f);
  struct Case {
    CTransformT<float> m;
    bool answered;
    SRect bounds;
  };
  const Case cases[] = {
      {CTransformT<float>(2, 0, 0, -1, 20.5f, 20.25f), true, SRect(18.5, 14.25, 10, 4)},
      {CTransformT<float>(-2, 0, 0, 1, -20.5f, -20.25f), true, SRect(-28.5, -18.25, 10, 4)},
      {CTransformT<float>(2, -0.0f, 0, -1, 20.5f, 20.25f), true, SRect(18.5, 14.25, 10, 4)},
      {CTransformT<float>(2, 0, 0, 1, 5, 20), false, SRect()},      // x in [3, 13]
      {CTransformT<float>(2, 0, 0, -1, 20, 6), false, SRect()},     // y reaches zero
      {CTransformT<float>(2, 0.5f, 0, 1, 20, 20), false, SRect()},  // turned
  };
  for (const Case& c : cases) {
    SRect bounds(-1, -1, -1, -1);
    ASSERT_EQ(CGlyphRunExtents::Place(extent, c.m, &bounds), c.answered);
    if (c.answered) {
      EXPECT_TRUE(SameRect(bounds, c.bounds)) << Describe(bounds);
    }
  }
  EXPECT_FALSE(CGlyphRunExtents::Measure(CPathT<float>(nullptr, 0, nullptr, 0), &extent)) << "empty";
}

}  // namespace
