// Rectangles covered directly against the same rectangles swept through the
// cell store: the same scanlines (cells, spans and covers, in order) and the
// same bounds, over every offset to the pixel grid, small and large sizes,
// both orientations, every starting corner, with and without the closing
// edge, both rules, and clip boxes around, touching and cutting them.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "RasterTestSupport.h"
#include "TakeSweptRectangle.h"

namespace KorvTest {
namespace {

using Korv::CScanlineRasterizerAA;

// The same flattened from a kept rectangle's rows as a solid fill reads them
// (TakeSweptRectangle, then RowSpan for each row from MinY() to LastRow());
// *taken says whether a rectangle was taken. Either way the sweep is left
// ended, and what Sweep gives is given for a rasterizer holding none.
std::vector<std::int64_t> SweepTaken(CScanlineRasterizerAA& r, bool* taken) {
  *taken = false;
  if (!r.RewindScanlines()) return {-1};
  const Korv::CRectangleCoverage* rectangle = Korv::TakeSweptRectangle(&r);
  if (rectangle == nullptr) return FlattenedScanlines(r);
  *taken = true;
  std::vector<std::int64_t> out = {r.MinX(), r.MaxX()};
  std::vector<std::uint8_t> covers(static_cast<std::size_t>(rectangle->MaxX() - rectangle->MinX()) + 1);
  for (std::int32_t y = rectangle->MinY(); y <= rectangle->LastRow(); ++y) {
    std::int32_t x = 0;
    const unsigned count = rectangle->RowSpan(y, &x, covers.data());
    if (count == 0) continue;
    out.push_back(1000000 + y);
    out.push_back(x);
    out.push_back(count);
    for (unsigned i = 0; i < count; ++i) out.push_back(covers[i]);
  }
  agg::scanline32_u8 scanline;
  scanline.reset(r.MinX(), r.MaxX());
  EXPECT_FALSE(r.SweepScanline(&scanline)) << "the sweep is left ended";
  return out;
}

struct SRectCase {
  int x0, y0, x1, y1;  // subpixels
  int variant;  // bit 0: counter-clockwise; bits 1-2: starting corner; bit 3: closing edge; bit 4: close command
  unsigned rule;
  int box;  // 0 none, 1 around, 2 touching every side, 3..6 cutting one side, 7 far away
};

agg::path_storage RectPath(const SRectCase& c) {
  const double xs[4] = {c.x0 / 16.0, c.x1 / 16.0, c.x1 / 16.0, c.x0 / 16.0};
  const double ys[4] = {c.y0 / 16.0, c.y0 / 16.0, c.y1 / 16.0, c.y1 / 16.0};
  const bool ccw = (c.variant & 1) != 0;
  const int start = c.variant >> 1 & 3;
  agg::path_storage path;
  for (int k = 0; k < 4; ++k) {
    const int i = ccw ? (start + 4 - k) % 4 : (start + k) % 4;
    if (k == 0) {
      path.move_to(xs[i], ys[i]);
    } else {
      path.line_to(xs[i], ys[i]);
    }
  }
  if ((c.variant & 8) != 0) path.line_to(xs[start], ys[start]);
  if ((c.variant & 16) != 0) path.close_polygon();
  return path;
}

void SetBox(CScanlineRasterizerAA& r, const SRectCase& c) {
  double x1 = c.x0 / 16.0;
  double y1 = c.y0 / 16.0;
  double x2 = c.x1 / 16.0;
  double y2 = c.y1 / 16.0;
  const double s = 1 / 16.0;
  switch (c.box) {
    case 0:
      return;
    case 1:
      x1 -= 3 * s, y1 -= 5 * s, x2 += 7 * s, y2 += 2 * s;
      break;
    case 2:
      break;
    case 3:
      x1 += s;
      break;
    case 4:
      y1 += s;
      break;
    case 5:
      x2 -= s;
      break;
    case 6:
      y2 -= s;
      break;
    default:
      x1 = x2 + 1, x2 = x1 + 4;
      break;
  }
  const Korv::SRect box(x1, y1, x2 - x1, y2 - y1);
  ASSERT_EQ(r.SetClipBox(&box), S_OK);
}

// The two rasterizers, one covering rectangles directly, the other through
// the store, fed the same rectangle; returns whether they agree.
bool SameScanlines(CScanlineRasterizerAA& direct, CScanlineRasterizerAA& stored, const SRectCase& c) {
  for (CScanlineRasterizerAA* r : {&direct, &stored}) {
    r->Reset();
    SetBox(*r, c);
    r->SetFillingRule(c.rule);
    agg::path_storage path = RectPath(c);
    agg::conv_curve<agg::path_storage> curve(path);
    EXPECT_EQ(r->AddPath(&curve), S_OK);
  }
  // Covered directly exactly when it has an area and lies inside the box.
  const bool inside = c.box <= 2;
  if (direct.HoldsRectangle() != (c.x0 < c.x1 && c.y0 < c.y1 && inside) || stored.HoldsRectangle()) return false;
  if (direct.MinX() != stored.MinX() || direct.MaxX() != stored.MaxX()) return false;
  const std::vector<std::int64_t> a = FlattenedScanlines(direct);
  const std::vector<std::int64_t> b = FlattenedScanlines(stored);
  // The kept rectangle's rows read straight from it are those scanlines, one
  // span a row; the store's coverage is never taken so.
  bool taken = false;
  bool storedTaken = false;
  const std::vector<std::int64_t> t = SweepTaken(direct, &taken);
  if (SweepTaken(stored, &storedTaken) != b || storedTaken || taken != direct.HoldsRectangle()) return false;
  // A second sweep of the same coverage gives the same again.
  return a == b && t == a && FlattenedScanlines(direct) == a;
}

std::string Describe(const SRectCase& c) {
  return std::to_string(c.x0) + "," + std::to_string(c.y0) + " - " + std::to_string(c.x1) + "," +
         std::to_string(c.y1) + " variant " + std::to_string(c.variant) + " rule " + std::to_string(c.rule) +
         " box " + std::to_string(c.box);
}

class RectangleCoverage : public ::testing::Test {
 protected:
  RectangleCoverage();
  ~RectangleCoverage() override;

  void SetUp() override {
    m_stored.SetDirectRectangles(false);
    m_storedUnclipped.SetDirectRectangles(false);
  }

  // Compares on the pair without a clip box or on the other.
  bool Same(const SRectCase& c) {
    return c.box == 0 ? SameScanlines(m_directUnclipped, m_storedUnclipped, c) : SameScanlines(m_direct, m_stored, c);
  }

  // Runs every offset of the left (top) edge with every size in `sizes`
  // along one axis, the other axis taking each of `others` (offset, size);
  // the variant, rule and box cycle through all their values.
  void Axis(bool alongX, const std::vector<int>& sizes, const std::vector<std::pair<int, int>>& others) {
    int failures = 0;
    unsigned n = 0;
    for (int offset = 0; offset < 16; ++offset) {
      for (int size : sizes) {
        for (const auto& [otherOffset, otherSize] : others) {
          ++n;
          SRectCase c{};
          const int a0 = 16 * 3 + offset;
          const int b0 = 16 * 5 + otherOffset;
          if (alongX) {
            c = {a0, b0, a0 + size, b0 + otherSize, 0, 0, 0};
          } else {
            c = {b0, a0, b0 + otherSize, a0 + size, 0, 0, 0};
          }
          c.variant = static_cast<int>(n % 32);
          c.rule = n / 32 % 2;
          c.box = static_cast<int>(n / 64 % 8);
          if (!Same(c) && ++failures <= 5) ADD_FAILURE() << Describe(c);
        }
      }
    }
    EXPECT_EQ(failures, 0);
  }

  CScanlineRasterizerAA m_direct;
  CScanlineRasterizerAA m_stored;
  // Never given a clip box.
  CScanlineRasterizerAA m_directUnclipped;
  CScanlineRasterizerAA m_storedUnclipped;
};

// The four rasterizers are made and released here, once for all the tests of
// the fixture, rather than inline in each test's factory and destructor.
RectangleCoverage::RectangleCoverage() = default;
RectangleCoverage::~RectangleCoverage() = default;

std::vector<int> SmallSizes() {
  std::vector<int> sizes;
  for (int s = 0; s <= 50; ++s) sizes.push_back(s);
  for (int s : {16 * 7 + 3, 16 * 40, 16 * 300 + 9}) sizes.push_back(s);
  return sizes;
}

TEST_F(RectangleCoverage, EveryColumnOffsetAndWidth) {
  Axis(true, SmallSizes(), {{0, 16}, {3, 1}, {9, 12}, {15, 18}, {4, 16 * 3 + 7}});
}

TEST_F(RectangleCoverage, EveryRowOffsetAndHeight) {
  Axis(false, SmallSizes(), {{0, 16}, {3, 1}, {9, 12}, {15, 18}, {4, 16 * 3 + 7}});
}

TEST_F(RectangleCoverage, EveryVariantOnEveryOffset) {
  // Both offsets at once with every variant, on sizes around one and two
  // pixels; the rule and the box vary with the offsets.
  int failures = 0;
  for (int xo = 0; xo < 16; ++xo) {
    for (int yo = 0; yo < 16; ++yo) {
      for (const auto& [w, h] : {std::pair{17, 15}, std::pair{1, 33}, std::pair{32, 2}}) {
        for (int variant = 0; variant < 32; ++variant) {
          const int box = (3 * xo + yo + variant) % 8;
          const auto rule = static_cast<unsigned>((xo + yo / 2 + variant / 4) & 1);
          const SRectCase c{32 + xo, 48 + yo, 32 + xo + w, 48 + yo + h, variant, rule, box};
          if (!Same(c) && ++failures <= 5) ADD_FAILURE() << Describe(c);
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// A rectangle is taken whole only just after RewindScanlines: not once its
// sweep has begun, nor from anything but the SDK's anti-aliased rasterizer.
TEST_F(RectangleCoverage, RectangleIsTakenOnlyBeforeItsSweep) {
  EXPECT_EQ(Korv::TakeSweptRectangle(nullptr), nullptr);
  const SRectCase c{16 * 2 + 5, 16 * 3 + 9, 16 * 9 + 1, 16 * 6 + 12, 0, 0, 0};
  agg::path_storage path = RectPath(c);
  agg::conv_curve<agg::path_storage> curve(path);
  ASSERT_EQ(m_directUnclipped.AddPath(&curve), S_OK);
  ASSERT_TRUE(m_directUnclipped.HoldsRectangle());
  EXPECT_EQ(Korv::TakeSweptRectangle(&m_directUnclipped), nullptr) << "before RewindScanlines";
  const std::vector<std::int64_t> whole = FlattenedScanlines(m_directUnclipped);
  ASSERT_TRUE(m_directUnclipped.RewindScanlines());
  agg::scanline32_u8 scanline;
  scanline.reset(m_directUnclipped.MinX(), m_directUnclipped.MaxX());
  ASSERT_TRUE(m_directUnclipped.SweepScanline(&scanline));
  const int firstRow = scanline.y();
  EXPECT_EQ(Korv::TakeSweptRectangle(&m_directUnclipped), nullptr) << "once its sweep began";
  // The sweep goes on from where it was.
  ASSERT_TRUE(m_directUnclipped.SweepScanline(&scanline));
  EXPECT_EQ(scanline.y(), firstRow + 1);
  EXPECT_EQ(FlattenedScanlines(m_directUnclipped), whole);
  Korv::CScanlineRasterizerAliased aliased;
  curve.rewind(0);
  ASSERT_EQ(aliased.AddPath(&curve), S_OK);
  ASSERT_TRUE(aliased.RewindScanlines());
  EXPECT_EQ(Korv::TakeSweptRectangle(&aliased), nullptr) << "another kind";
}

TEST_F(RectangleCoverage, PathsAfterARectangleAddToIt) {
  // A second path (here overlapping rectangles and a triangle) adds to the
  // first's coverage as the store would have it.
  for (int second = 0; second < 2; ++second) {
    for (CScanlineRasterizerAA* r : {&m_directUnclipped, &m_storedUnclipped}) {
      r->Reset();
      agg::path_storage a = RectPath({35, 50, 90, 99, 0, 0, 0});
      agg::conv_curve<agg::path_storage> ca(a);
      ASSERT_EQ(r->AddPath(&ca), S_OK);
      agg::path_storage b = second == 0 ? RectPath({60, 70, 120, 80, 3, 0, 0}) : agg::path_storage();
      if (second == 1) {
        b.move_to(2, 2);
        b.line_to(9, 3);
        b.line_to(4, 8);
      }
      agg::conv_curve<agg::path_storage> cb(b);
      ASSERT_EQ(r->AddPath(&cb), S_OK);
    }
    EXPECT_EQ(FlattenedScanlines(m_directUnclipped), FlattenedScanlines(m_storedUnclipped));
  }
}

TEST_F(RectangleCoverage, OtherShapesGoThroughTheStore) {
  // Not rectangles, or not only: two figures, a slanted edge, a zero area,
  // a figure closed early, a line too many, coordinates far out.
  const std::vector<std::vector<std::pair<double, double>>> shapes = {
      {{1, 1}, {5, 1}, {5, 4}, {1, 4}, {1, 1}, {1, 1}},
      {{1, 1}, {5, 1}, {5, 4}, {1.5, 4}},
      {{1, 1}, {5, 1}, {5, 1}, {1, 1}},
      {{1, 1}, {5, 1}, {5, 4}},
      {{1, 1}, {5, 1}, {5, 4}, {1, 4}, {1, 2}},
      {{1, 1}, {20000, 1}, {20000, 4}, {1, 4}},
      {{1, 1}, {5, 1}, {5, 2000}, {1, 2000}},
  };
  for (const auto& shape : shapes) {
    for (CScanlineRasterizerAA* r : {&m_directUnclipped, &m_storedUnclipped}) {
      r->Reset();
      agg::path_storage path;
      for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i == 0) {
          path.move_to(shape[i].first, shape[i].second);
        } else {
          path.line_to(shape[i].first, shape[i].second);
        }
      }
      agg::conv_curve<agg::path_storage> curve(path);
      ASSERT_EQ(r->AddPath(&curve), S_OK);
    }
    EXPECT_EQ(FlattenedScanlines(m_directUnclipped), FlattenedScanlines(m_storedUnclipped));
  }
  // Two figures of which the second is a rectangle.
  for (CScanlineRasterizerAA* r : {&m_directUnclipped, &m_storedUnclipped}) {
    r->Reset();
    agg::path_storage path;
    path.move_to(1, 1);
    path.line_to(3, 1);
    path.line_to(3, 3);
    path.close_polygon();
    path.move_to(4, 4);
    path.line_to(6, 4);
    path.line_to(6, 6);
    path.line_to(4, 6);
    path.close_polygon();
    agg::conv_curve<agg::path_storage> curve(path);
    ASSERT_EQ(r->AddPath(&curve), S_OK);
  }
  EXPECT_EQ(FlattenedScanlines(m_directUnclipped), FlattenedScanlines(m_storedUnclipped));
}

// A path's vertices as a list, as its vertex store hands them out.
std::vector<Korv::CRectangleCoverage::SVertex> VerticesOf(const agg::path_storage& path) {
  std::vector<Korv::CRectangleCoverage::SVertex> list;
  for (unsigned i = 0; i < path.total_vertices(); ++i) {
    Korv::CRectangleCoverage::SVertex v{};
    v.command = path.vertex(i, &v.x, &v.y);
    list.push_back(v);
  }
  return list;
}

TEST_F(RectangleCoverage, VertexListsAreTakenAsPathsHoldingThem) {
  // Rectangles of every variant and box, then other shapes, from a few
  // vertices to more than the rectangle test reads; each added alone and
  // then after a kept rectangle, which it is added to.
  std::vector<agg::path_storage> paths;
  std::vector<int> boxes;
  for (int variant = 0; variant < 32; ++variant) {
    for (int box = 0; box < 8; ++box) {
      paths.push_back(RectPath({16 * 2 + 5, 16 * 3 + 9, 16 * 9 + 1, 16 * 4 + 12, variant, 0, box}));
      boxes.push_back(box);
    }
  }
  const std::vector<std::vector<double>> shapes = {
      {1, 1, 6, 1.5, 3, 7},                                 // a triangle
      {1, 1, 8, 1, 8, 6, 1, 6, 1, 1, 8, 1},                 // past its start
      {1, 1, 3, 1, 3, 3, 5, 3, 5, 5, 7, 5, 7, 7},           // eight vertices
      {1, 1, 3, 1, 3, 3, 5, 3, 5, 5, 7, 5, 7, 7, 1, 7, 1, 4},  // more
  };
  for (const std::vector<double>& xy : shapes) {
    agg::path_storage path;
    path.move_to(xy[0], xy[1]);
    for (std::size_t i = 2; i < xy.size(); i += 2) path.line_to(xy[i], xy[i + 1]);
    path.close_polygon();
    paths.push_back(path);
    boxes.push_back(0);
  }
  const SRectCase kept{16 * 10 + 3, 16 * 1 + 7, 16 * 12 + 2, 16 * 2 + 1, 0, 0, 0};
  int failures = 0;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    for (int after = 0; after < 2; ++after) {
      CScanlineRasterizerAA listed;
      CScanlineRasterizerAA pathed;
      const std::vector<Korv::CRectangleCoverage::SVertex> list = VerticesOf(paths[k]);
      for (CScanlineRasterizerAA* r : {&listed, &pathed}) {
        if (boxes[k] != 0) {
          SRectCase c{16 * 2 + 5, 16 * 3 + 9, 16 * 9 + 1, 16 * 4 + 12, 0, 0, boxes[k]};
          SetBox(*r, c);
        }
        if (after == 1) {
          agg::path_storage first = RectPath(kept);
          ASSERT_EQ(r->AddLinePath(first), S_OK);
        }
        if (r == &listed) {
          ASSERT_EQ(r->AddLineVertices(list.data(), static_cast<int>(list.size())), S_OK);
        } else {
          ASSERT_EQ(r->AddLinePath(paths[k]), S_OK);
        }
      }
      const bool same = listed.HoldsRectangle() == pathed.HoldsRectangle() && listed.MinX() == pathed.MinX() &&
                        listed.MaxX() == pathed.MaxX() && FlattenedScanlines(listed) == FlattenedScanlines(pathed);
      if (!same && ++failures <= 5) ADD_FAILURE() << "path " << k << (after == 1 ? " after a rectangle" : "");
    }
  }
  EXPECT_EQ(failures, 0);
  // Some were taken as rectangles, some not.
  CScanlineRasterizerAA alone;
  const std::vector<Korv::CRectangleCoverage::SVertex> rectangle = VerticesOf(paths[0]);
  ASSERT_EQ(alone.AddLineVertices(rectangle.data(), static_cast<int>(rectangle.size())), S_OK);
  EXPECT_TRUE(alone.HoldsRectangle());
  alone.Reset();
  const std::vector<Korv::CRectangleCoverage::SVertex> triangle = VerticesOf(paths[paths.size() - 4]);
  ASSERT_EQ(alone.AddLineVertices(triangle.data(), static_cast<int>(triangle.size())), S_OK);
  EXPECT_FALSE(alone.HoldsRectangle());
}

TEST_F(RectangleCoverage, CornersAreComparedAsTheirSubpixels) {
  // Vertex lists whose corners are equal as subpixels but not all as
  // doubles, or equal as doubles only in part, or not numbers: each covered
  // as the store covers it, and taken directly exactly when a rectangle. A
  // clip box well around them keeps what a NaN gives within the page.
  using SVertex = Korv::CRectangleCoverage::SVertex;
  constexpr unsigned kMove = agg::path_cmd_move_to;
  constexpr unsigned kLine = agg::path_cmd_line_to;
  constexpr unsigned kClose = static_cast<unsigned>(agg::path_cmd_end_poly) | agg::path_flags_close;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double tiny = 1.0 / 64;  // a quarter of a subpixel
  struct SCase {
    std::vector<SVertex> vertices;
    bool rectangle;
  };
  const std::vector<SCase> cases = {
      // Equal as doubles, vertical and horizontal first, with and without
      // the close command.
      {{{2.25, 3.5, kMove}, {2.25, 5, kLine}, {7, 5, kLine}, {7, 3.5, kLine}, {0, 0, kClose}}, true},
      {{{2.25, 3.5, kMove}, {7, 3.5, kLine}, {7, 5, kLine}, {2.25, 5, kLine}}, true},
      // Each corner off by less than half a subpixel on either axis.
      {{{2.25, 3.5, kMove}, {2.25 + tiny, 5, kLine}, {7, 5, kLine}, {7, 3.5, kLine}, {0, 0, kClose}}, true},
      {{{2.25, 3.5, kMove}, {2.25, 5, kLine}, {7, 5 - tiny, kLine}, {7, 3.5, kLine}, {0, 0, kClose}}, true},
      {{{2.25, 3.5, kMove}, {7, 3.5 + tiny, kLine}, {7 - tiny, 5, kLine}, {2.25, 5 + tiny, kLine}}, true},
      {{{2.25, 3.5, kMove}, {7, 3.5, kLine}, {7, 5, kLine}, {2.25 - tiny, 5, kLine}, {0, 0, kClose}}, true},
      // Off by more: a slanted edge, the first or the last.
      {{{2.25, 3.5, kMove}, {2.25 + 4 * tiny, 5, kLine}, {7, 5, kLine}, {7, 3.5, kLine}, {0, 0, kClose}}, false},
      {{{2.25, 3.5, kMove}, {2.25, 5, kLine}, {7, 5, kLine}, {7, 3.5 + 4 * tiny, kLine}, {0, 0, kClose}}, false},
      {{{2.25, 3.5, kMove}, {7, 3.5, kLine}, {7, 5, kLine}, {2.25 + 4 * tiny, 5, kLine}}, false},
      // Signed zeros are the same subpixel.
      {{{-0.0, 0.0, kMove}, {0.0, 2, kLine}, {3, 2, kLine}, {3, -0.0, kLine}, {0, 0, kClose}}, true},
      // A coordinate that is no number, on a corner and on an edge's end.
      {{{nan, 3.5, kMove}, {nan, 5, kLine}, {7, 5, kLine}, {7, 3.5, kLine}, {0, 0, kClose}}, false},
      {{{2.25, 3.5, kMove}, {2.25, nan, kLine}, {7, nan, kLine}, {7, 3.5, kLine}, {0, 0, kClose}}, false},
      // The closing line, equal and nearly equal to the start.
      {{{2.25, 3.5, kMove}, {2.25, 5, kLine}, {7, 5, kLine}, {7, 3.5, kLine}, {2.25, 3.5, kLine}}, true},
      {{{2.25, 3.5, kMove}, {2.25, 5, kLine}, {7, 5, kLine}, {7, 3.5, kLine}, {2.25 + tiny, 3.5, kLine}}, true},
      // A second figure after the rectangle's lines, and one line short.
      {{{2.25, 3.5, kMove}, {2.25, 5, kLine}, {7, 5, kLine}, {7, 3.5, kLine}, {8, 8, kMove}}, false},
      {{{2.25, 3.5, kMove}, {2.25, 5, kLine}, {7, 5, kLine}, {0, 0, kClose}}, false},
      // A close before the last line.
      {{{2.25, 3.5, kMove}, {2.25, 5, kLine}, {7, 5, kLine}, {0, 0, kClose}, {7, 3.5, kLine}}, false},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const SCase& c = cases[k];
    const int count = static_cast<int>(c.vertices.size());
    const Korv::SRect box(-20, -20, 60, 60);
    for (CScanlineRasterizerAA* r : {&m_direct, &m_stored}) {
      ASSERT_EQ(r->SetClipBox(&box), S_OK);
      ASSERT_EQ(r->AddLineVertices(c.vertices.data(), count), S_OK) << "case " << k;
    }
    EXPECT_EQ(m_direct.HoldsRectangle(), c.rectangle) << "case " << k;
    EXPECT_EQ(m_direct.MinX(), m_stored.MinX()) << "case " << k;
    EXPECT_EQ(m_direct.MaxX(), m_stored.MaxX()) << "case " << k;
    EXPECT_EQ(FlattenedScanlines(m_direct), FlattenedScanlines(m_stored)) << "case " << k;
  }
}

TEST_F(RectangleCoverage, ListsOfTheMostVerticesOrMoreAreNeverTaken) {
  // A rectangle's lines followed by commands that add no segment, the list
  // from four vertices to past the most the rectangle test reads: taken
  // directly exactly while shorter than that, and covered as the store
  // covers it at every length. Then outlines too long to be rectangles
  // (a glyph's, say), added alone and after a kept rectangle.
  using SVertex = Korv::CRectangleCoverage::SVertex;
  constexpr unsigned kMove = agg::path_cmd_move_to;
  constexpr unsigned kLine = agg::path_cmd_line_to;
  constexpr unsigned kClose = static_cast<unsigned>(agg::path_cmd_end_poly) | agg::path_flags_close;
  constexpr unsigned kEnd = agg::path_cmd_end_poly;
  constexpr int kMost = Korv::CRectangleCoverage::kMaxVertices;
  const std::vector<SVertex> lines = {{2.25, 3.5, kMove}, {2.25, 5, kLine}, {7, 5, kLine}, {7, 3.5, kLine}};
  const Korv::SRect box(-20, -20, 60, 60);
  for (unsigned padding : {kClose, kEnd}) {
    for (int count = 4; count <= kMost + 3; ++count) {
      std::vector<SVertex> list = lines;
      while (static_cast<int>(list.size()) < count) list.push_back({0, 0, padding});
      for (CScanlineRasterizerAA* r : {&m_direct, &m_stored}) {
        ASSERT_EQ(r->SetClipBox(&box), S_OK);
        ASSERT_EQ(r->AddLineVertices(list.data(), count), S_OK) << count;
      }
      EXPECT_EQ(m_direct.HoldsRectangle(), count < kMost) << "padding " << padding << ", " << count << " vertices";
      EXPECT_EQ(m_direct.MinX(), m_stored.MinX()) << count;
      EXPECT_EQ(m_direct.MaxX(), m_stored.MaxX()) << count;
      EXPECT_EQ(FlattenedScanlines(m_direct), FlattenedScanlines(m_stored)) << "padding " << padding << ", " << count << " vertices";
    }
  }
  // Zig-zag outlines of kMost - 1 to kMost + 8 vertices, closed or not.
  for (int count = kMost - 1; count <= kMost + 8; ++count) {
    for (int closed = 0; closed < 2; ++closed) {
      for (int after = 0; after < 2; ++after) {
        std::vector<SVertex> list = {{1.5, 1.25, kMove}};
        for (int i = 1; static_cast<int>(list.size()) < count - closed; ++i) {
          list.push_back({1.5 + 0.75 * i, (i & 1) != 0 ? 6.5 : 1.25 + 0.1 * i, kLine});
        }
        if (closed == 1) list.push_back({0, 0, kClose});
        for (CScanlineRasterizerAA* r : {&m_direct, &m_stored}) {
          ASSERT_EQ(r->SetClipBox(&box), S_OK);
          if (after == 1) {
            const std::vector<SVertex> kept = {
                {20.5, 2.25, kMove}, {20.5, 9, kLine}, {31, 9, kLine}, {31, 2.25, kLine}};
            ASSERT_EQ(r->AddLineVertices(kept.data(), static_cast<int>(kept.size())), S_OK);
          }
          ASSERT_EQ(r->AddLineVertices(list.data(), static_cast<int>(list.size())), S_OK);
        }
        EXPECT_FALSE(m_direct.HoldsRectangle()) << count;
        EXPECT_EQ(m_direct.MinX(), m_stored.MinX()) << count;
        EXPECT_EQ(m_direct.MaxX(), m_stored.MaxX()) << count;
        EXPECT_EQ(FlattenedScanlines(m_direct), FlattenedScanlines(m_stored))
            << count << (closed == 1 ? " closed" : "") << (after == 1 ? " after a rectangle" : "");
      }
    }
  }
}

TEST_F(RectangleCoverage, BottomEdgesOnAndOffPixelBoundaries) {
  // The rows swept end with the last row holding samples, whatever the
  // bottom edge's place in its pixel; the sweep then stops, and a second
  // sweep gives the same rows again.
  for (int top = 16 * 2; top < 16 * 3; ++top) {
    for (int bottom : {16 * 4 - 1, 16 * 4, 16 * 4 + 1, 16 * 5}) {
      const SRectCase c{16 * 2 + 3, top, 16 * 6 + 5, bottom, 16, 0, 0};
      EXPECT_TRUE(Same(c)) << Describe(c);
      std::vector<std::int64_t> rows;
      for (std::int64_t v : FlattenedScanlines(m_directUnclipped)) {
        if (v >= 1000000) rows.push_back(v - 1000000);
      }
      ASSERT_FALSE(rows.empty()) << Describe(c);
      EXPECT_EQ(rows.back(), (bottom & 15) != 0 ? bottom >> 4 : (bottom >> 4) - 1) << Describe(c);
    }
  }
}

}  // namespace
}  // namespace KorvTest
