// Segments mapped for drawing, as a vertex list and as a vertex store: every
// drawing vertex clamped to the limit, a NaN to minus the limit, values at and
// around the limits, infinities and signed zeros kept bit for bit, with and
// without transforms.

#include <gtest/gtest.h>

#include <agg_path_storage.h>
#include <agg_trans_affine.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "AppendMappedSegments.h"
#include "ESegmentType.h"

namespace KorvTest {
namespace {

constexpr double kLimit = 1000000.0;

// The clamp every drawing vertex is to go through, spelled out.
double Clamped(double v) {
  if (v > kLimit) return kLimit;
  if (!(v >= -kLimit)) return -kLimit;
  return v;
}

// What a point maps to: through first, then second (either may be null).
void Expected(float px, float py, const agg::trans_affine* first, const agg::trans_affine* second, double* x,
              double* y) {
  *x = px;
  *y = py;
  if (first != nullptr) first->transform(x, y);
  if (second != nullptr) second->transform(x, y);
  *x = Clamped(*x);
  *y = Clamped(*y);
}

bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

TEST(MappedSegments, ClampsEveryVertexBitForBit) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Coordinates for x and y, paired in turn, each the move of a figure with
  // one line to the next pair.
  const float values[] = {0.0f,      -0.0f,     1000000.0f, -1000000.0f, 1000000.125f, -1000000.125f, 999999.9f,
                          -999999.9f, 2e9f,     -2e9f,      inf,         -inf,         nan,           -nan,
                          12.5f,     -0.0f,     100000.5f,  -100000.5f};
  constexpr int kValues = sizeof values / sizeof values[0];
  const agg::trans_affine scale(10.0, 0.0, 0.0, 10.0, 0.0, 0.0);
  const agg::trans_affine shift(1.0, 0.0, 0.0, 1.0, -0.0, 5.0);
  const agg::trans_affine* transforms[][2] = {{nullptr, nullptr}, {&scale, nullptr}, {nullptr, &shift},
                                              {&scale, &shift}};
  int checked = 0;
  for (const auto& pair : transforms) {
    for (int i = 0; i + 3 < kValues; i += 2) {
      const float points[4] = {values[i], values[i + 1], values[i + 2], values[i + 3]};
      const BYTE types[3] = {Korv::SegmentMove, Korv::SegmentLine, Korv::SegmentClose};
      Korv::CRectangleCoverage::SVertex listed[Korv::CRectangleCoverage::kMaxVertices];
      const int n = Korv::MapLineSegments(listed, Korv::CRectangleCoverage::kMaxVertices, points, 4, types, 3,
                                          pair[0], pair[1], kLimit, false);
      ASSERT_EQ(n, 3) << i;
      agg::path_storage stored;
      bool curves = true;
      ASSERT_TRUE(
          Korv::AppendMappedSegments(stored, points, 4, types, 3, pair[0], pair[1], kLimit, false, &curves));
      EXPECT_FALSE(curves);
      ASSERT_EQ(stored.total_vertices(), 3u);
      for (int k = 0; k < 2; ++k) {
        double x = 0;
        double y = 0;
        Expected(points[2 * k], points[2 * k + 1], pair[0], pair[1], &x, &y);
        EXPECT_TRUE(SameBits(listed[k].x, x) && SameBits(listed[k].y, y))
            << "list, values " << i << " vertex " << k << ": " << listed[k].x << "," << listed[k].y;
        double sx = 0;
        double sy = 0;
        stored.vertex(k, &sx, &sy);
        EXPECT_TRUE(SameBits(sx, x) && SameBits(sy, y))
            << "store, values " << i << " vertex " << k << ": " << sx << "," << sy;
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 4 * 2 * ((kValues - 2) / 2));
}

}  // namespace
}  // namespace KorvTest
