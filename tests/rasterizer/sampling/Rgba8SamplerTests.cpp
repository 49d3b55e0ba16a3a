// The RGBA 8-bit strategies: the typed RGBA strategy suite over Rgba8, and
// the worked numbers of the sampling rules for 8-bit output: layouts and the
// finish, the area walks of every tile mode, and the filter neighbourhoods.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "RgbaSamplerSuite.h"
#include "Rgba8SamplerStrategies.h"

namespace KorvTest {
namespace {

INSTANTIATE_TYPED_TEST_SUITE_P(Rgba8Sampler, RgbaSamplerStrategies, Korv::Rgba8);

using Korv::Rgba8;
using Probe = COutputProbeT<Rgba8>;
namespace L = Korv::SampleLayout;
using V = std::vector<unsigned>;

template <ETileMode Tile, class Src, ESampleMethod Res>
V SampleAt(const SSamplerSource& src, const SSetup& s, const SPosition& p, std::uint8_t edgeExtend = 0) {
  Korv::CSamplerStrategyT<Rgba8, Tile, Src, Res> strategy(edgeExtend, s.Bounds, s.Tile, s.NoMinifyX, s.NoMinifyY,
                                                          s.Scale, s.ExtentX, s.ExtentY, src.PixelsFor<4>());
  return SampleValues<Rgba8>(strategy, p);
}

// A unit area footprint from (left, top).
SPosition Unit(double left, double top) { return {left + 0.5, left, top + 0.5, top}; }

// ---- Layouts and the finish ----

TEST(Rgba8Sampler, LayoutRows) {
  struct SCase {
    const char* format;
    std::vector<double> pixel;
    std::function<V(const SSamplerSource&)> sample;
    V want;
  };
  const auto filter = [](auto src) { return [](const SSamplerSource& s) { return SampleUniformCentre<Rgba8, decltype(src)>(s); }; };
  const SCase cases[] = {
      {"bgr8", {10, 20, 30}, filter(L::Bgr8()), {30, 20, 10, 255}},
      {"rgb8", {10, 20, 30}, filter(L::Rgb8()), {10, 20, 30, 255}},
      // Four channels and alpha mode None: read as Rgb8, the fourth byte stepped over.
      {"rgba8", {10, 20, 30, 0}, filter(L::Rgb8()), {10, 20, 30, 255}},
      {"gray8", {200}, filter(L::Gray8()), {200, 200, 200, 255}},
      {"graya8", {200, 0}, filter(L::GrayA8()), {0, 0, 0, 0}},
      {"alpha8", {0}, filter(L::Gray8()), {0, 0, 0, 255}},
      {"alpha8", {255}, filter(L::Gray8()), {255, 255, 255, 255}},
      {"rgb16", {65535, 511, 255}, filter(L::Rgb16()), {255, 1, 0, 255}},
      {"bgra16", {32767, 33023, 4660, 65535}, filter(L::Bgra16()), {0x12, 0x80, 0x7F, 255}},
      {"gray16", {0x12FF}, filter(L::Gray16()), {0x12, 0x12, 0x12, 255}},
      {"graya16", {500, 65535}, filter(L::GrayA16()), {1, 1, 1, 255}},
      {"rgba8", {9, 8, 7, 1}, filter(L::Rgba8()), {9, 8, 7, 1}},
      {"bgra8", {9, 8, 7, 6}, filter(L::Bgra8()), {7, 8, 9, 6}},
  };
  for (const SCase& c : cases) {
    SSamplerSource src(c.format, 4, 4, 3, true);
    for (std::uint32_t y = 0; y < 4; ++y)
      for (std::uint32_t x = 0; x < 4; ++x)
        for (std::uint32_t k = 0; k < c.pixel.size(); ++k) src.Image.Set(x, y, k, c.pixel[k]);
    EXPECT_EQ(c.sample(src), c.want) << c.format;
  }
}

// Half on an opaque red pixel, half on a transparent blue one: the colour of
// the red alone, alpha 127.5 rounded up; in every tile mode, by area.
TEST(Rgba8Sampler, TransparentPixelsLeaveTheColour) {
  SSamplerSource src("rgba8", 2, 1);
  src.Image.SetPixel(0, 0, {255, 0, 0, 255});
  src.Image.SetPixel(1, 0, {0, 0, 255, 0});
  SSetup s = AreaSetup(src, SRect(0, 0, 2.5, 1.5), 1, 1);
  const SPosition p = Unit(0.5, 0);
  const V want = {255, 0, 0, 128};
  EXPECT_EQ((SampleAt<ETileMode::None, L::Rgba8, ESampleMethod::Area>(src, s, p)), want);
  EXPECT_EQ((SampleAt<ETileMode::Tile, L::Rgba8, ESampleMethod::Area>(src, s, p)), want);
  EXPECT_EQ((SampleAt<ETileMode::FlipX, L::Rgba8, ESampleMethod::Area>(src, s, p)), want);
  EXPECT_EQ((SampleAt<ETileMode::FlipY, L::Rgba8, ESampleMethod::Area>(src, s, p)), want);
  EXPECT_EQ((SampleAt<ETileMode::FlipXY, L::Rgba8, ESampleMethod::Area>(src, s, p)), want);
  // Every counted pixel transparent: 0, 0, 0, 0.
  src.Image.SetPixel(0, 0, {255, 0, 0, 0});
  EXPECT_EQ((SampleAt<ETileMode::Tile, L::Rgba8, ESampleMethod::Area>(src, s, p)), V(4, 0));
  // A lone 16-bit 0x12FF gives 0x12; two 8-bit values 10 and 11 at halves give 11.
  SSamplerSource wide("rgb16", 3, 3);
  wide.Image.Fill({0x12FF, 511, 65535});
  EXPECT_EQ((SampleAt<ETileMode::None, L::Rgb16, ESampleMethod::Area>(wide, AreaSetup(wide, SRect(0, 0, 2.5, 3), 1, 1),
                                                                       Unit(1, 1))),
            (V{0x12, 1, 255, 255}));
  SSamplerSource pair("rgb8", 3, 1);
  pair.Image.SetPixel(0, 0, {10, 10, 10});
  pair.Image.SetPixel(1, 0, {11, 11, 11});
  const SSetup ps = AreaSetup(pair, SRect(0, 0, 2.5, 1.5), 1, 1);
  EXPECT_EQ((SampleAt<ETileMode::None, L::Rgb8, ESampleMethod::Area>(pair, ps, Unit(0.5, 0)))[0], 11u);
  EXPECT_EQ((SampleAt<ETileMode::FlipY, L::Rgb8, ESampleMethod::Area>(pair, ps, Unit(0.5, 0)))[0], 11u);
  EXPECT_EQ((SampleAt<ETileMode::FlipY, L::Rgb8, ESampleMethod::Area>(pair, ps, Unit(0.25, 0)))[0], 10u);
}

// ---- Area walks: the cells of each tile mode ----

struct SAreaCase {
  const char* what;
  ETileMode mode;
  std::uint32_t width, height;
  SRect tile;
  int wf, hf;  // footprint in pixels (extents less one)
  SPosition at;
  std::vector<SCell> cells;
};

std::vector<SRefVisit> AreaWalk(const SSamplerSource& src, ETileMode mode, const SSetup& s, const SPosition& p) {
  switch (mode) {
    case ETileMode::None: return Walk<Rgba8, ETileMode::None, ESampleMethod::Area>(src, s, p);
    case ETileMode::Tile: return Walk<Rgba8, ETileMode::Tile, ESampleMethod::Area>(src, s, p);
    case ETileMode::FlipX: return Walk<Rgba8, ETileMode::FlipX, ESampleMethod::Area>(src, s, p);
    case ETileMode::FlipY: return Walk<Rgba8, ETileMode::FlipY, ESampleMethod::Area>(src, s, p);
    default: return Walk<Rgba8, ETileMode::FlipXY, ESampleMethod::Area>(src, s, p);
  }
}

TEST(Rgba8Sampler, AreaCellsOfTheTileModes) {
  using M = ETileMode;
  const SRect t30(0, 0, 10.5, 20.5), t10(0, 0, 10.5, 10.5);
  const SAreaCase cases[] = {
      // None: a tile right edge inside a pixel cuts the cell, then a cell of width 0 ends the row.
      {"None right edge at i + 0.25", M::None, 20, 20, SRect(0, 0, 7.25, 20), 1, 1, Unit(7, 3), {{7, 3, 0.25}, {7, 3, 0}}},
      {"None 2 x 2 clamps at R", M::None, 20, 20, SRect(0, 0, 7.25, 20), 2, 2, Unit(6, 3),
       {{6, 3, 1}, {7, 3, 0.25}, {7, 3, 0}, {6, 4, 1}, {7, 4, 0.25}, {7, 4, 0}}},
      {"None 3 x 2 fast reads the whole column", M::None, 20, 20, SRect(0, 0, 7.25, 20), 3, 2, Unit(5, 3),
       Grid({{3, 1}, {4, 1}}, {{5, 1}, {6, 1}, {7, 1}})},
      // Tile.
      {"Tile 3 x 2 fast past R", M::Tile, 30, 30, t30, 3, 2, Unit(9, 4), Grid({{4, 1}, {5, 1}}, {{9, 1}, {10, 1}, {11, 1}})},
      {"Tile 2 x 2 clamps and wraps", M::Tile, 30, 30, t30, 2, 2, Unit(9, 4),
       Grid({{4, 1}, {5, 1}}, {{9, 1}, {10, 0.5}, {0, 0.5}})},
      {"Tile -2.75 wraps to 2.25", M::Tile, 30, 30, SRect(0, 0, 2.5, 20.5), 1, 1, Unit(-2.75, 3),
       {{2, 3, 0.25}, {0, 3, 0.75}}},
      {"Tile -5 wraps to 0", M::Tile, 30, 30, SRect(0, 0, 2.5, 20.5), 1, 1, Unit(-5, 3), {{0, 3, 1}}},
      // FlipX.
      {"FlipX 12.25 mirrors to 7.75", M::FlipX, 30, 30, t30, 1, 1, Unit(12.25, 3), {{7, 3, 0.25}, {8, 3, 0.75}}},
      {"FlipX 9.75 re-reads past R", M::FlipX, 30, 30, t30, 1, 1, Unit(9.75, 3), {{9, 3, 0.25}, {10, 3, 0.5}, {9, 3, 0.25}}},
      {"FlipX tile narrower than a pixel", M::FlipX, 30, 30, SRect(0, 0, 0.5, 20.5), 1, 1, Unit(0.25, 3),
       {{0, 3, 0.25}, {0, 3, 0.5}, {0, 3, 0.25}}},
      {"FlipX -9.75 in tile -1", M::FlipX, 30, 30, SRect(0, 0.5, 10, 20.5), 1, 1, Unit(-9.75, 3), {{8, 3, 0.25}, {9, 3, 0.75}}},
      {"FlipX -10.25 in tile -2", M::FlipX, 30, 30, SRect(0, 0.5, 10, 20.5), 1, 1, Unit(-10.25, 3), {{9, 3, 0.25}, {9, 3, 0.75}}},
      {"FlipX -0.25 raised to 0", M::FlipX, 30, 30, SRect(0, 0.5, 10, 20.5), 1, 1, Unit(-0.25, 3), {{0, 3, 1}}},
      {"FlipX tile 0.25 wide", M::FlipX, 30, 30, SRect(2, 0, 0.25, 20.5), 1, 1, {7.6, 7.1, 3.5, 3}, {{2, 3, 0.15}, {2, 3, 0.1}}},
      {"FlipX fast from the mirrored 13", M::FlipX, 40, 40, SRect(5.5, 0, 10, 20.5), 3, 2, Unit(17, 4),
       Grid({{4, 1}, {5, 1}}, {{10, 1}, {11, 1}, {12, 1}})},
      {"FlipX 2 x 2 clamps from 13", M::FlipX, 40, 40, SRect(5.5, 0, 10, 20.5), 2, 2, Unit(17, 4),
       Grid({{4, 1}, {5, 1}}, {{13, 1}, {14, 1}})},
      {"FlipX fast in tile 0 past R", M::FlipX, 40, 40, SRect(5.5, 0, 10, 20.5), 3, 2, Unit(13, 4),
       Grid({{4, 1}, {5, 1}}, {{13, 1}, {14, 1}, {15, 1}})},
      {"FlipX fast rows wrap", M::FlipX, 30, 30, SRect(0, 0, 20.5, 9.75), 3, 2, Unit(2, 9.5),
       Grid({{9, 0.5}, {0, 0.75}, {1, 0.75}}, {{2, 1}, {3, 1}, {4, 1}})},
      {"FlipX clamping rows wrap", M::FlipX, 30, 30, SRect(0, 0, 20.5, 9.75), 1, 2, Unit(2, 9.5),
       {{2, 9, 0.25}, {2, 0, 1}, {2, 1, 0.75}}},
      {"FlipX fast row -1 outside", M::FlipX, 30, 30, SRect(0, -0.5, 20.5, 9.5), 3, 3, Unit(2, 8.5),
       Grid({{8, 0.5}, {0, 0.5}, {0, 1}, {1, 1}}, {{2, 1}, {3, 1}, {4, 1}})},
      // FlipY, tile (0, 0, 10.5, 10.5).
      {"FlipY four pixels", M::FlipY, 20, 20, t10, 1, 1, Unit(2.25, 3.5),
       {{2, 3, 0.375}, {3, 3, 0.125}, {2, 4, 0.375}, {3, 4, 0.125}}},
      {"FlipY 12 mirrors to row 8", M::FlipY, 20, 20, t10, 1, 1, Unit(2, 12), {{2, 8, 1}}},
      {"FlipY 10.5 gives rows 9 and 10", M::FlipY, 20, 20, t10, 1, 1, Unit(2, 10.5), {{2, 9, 0.5}, {2, 10, 0.5}}},
      {"FlipY -2 mirrors to row 1", M::FlipY, 20, 20, t10, 1, 1, Unit(2, -2), {{2, 1, 1}}},
      {"FlipY -11 by floor: rows 10 then 9", M::FlipY, 20, 20, t10, 1, 1, Unit(2, -11), {{2, 10, 0.5}, {2, 9, 0.5}}},
      {"FlipY fast in the mirrored tile", M::FlipY, 20, 20, t10, 3, 3, Unit(2, 12), Grid({{5, 1}, {6, 1}, {7, 1}}, {{2, 1}, {3, 1}, {4, 1}})},
      {"FlipY general on a narrow source", M::FlipY, 5, 20, t10, 3, 3, Unit(2, 12),
       Grid({{8, 1}, {9, 1}, {10, 0.5}, {9, 0.5}}, {{2, 1}, {3, 1}, {4, 1}})},
      {"FlipY wrapped x is periodic", M::FlipY, 20, 20, t10, 1, 1, Unit(-11.25, 3), {{9, 3, 0.25}, {10, 3, 0.5}, {0, 3, 0.25}}},
      // FlipXY: the 9 x 9 fixture's tile.
      {"FlipXY four quarters", M::FlipXY, 9, 9, SRect(0, 0, 8, 8.5), 1, 1, Unit(2.5, 3.5),
       {{2, 3, 0.25}, {3, 3, 0.25}, {2, 4, 0.25}, {3, 4, 0.25}}},
      {"FlipXY -8.5 by floor: column 7 twice", M::FlipXY, 9, 9, SRect(0, 0, 8, 8.5), 1, 1, Unit(-8.5, 2), {{7, 2, 0.5}, {7, 2, 0.5}}},
      {"FlipXY fast, x mirrored", M::FlipXY, 9, 9, SRect(0, 0, 8, 8.5), 3, 3, Unit(9.5, 1.5),
       Grid({{1, 0.5}, {2, 1}, {3, 1}, {4, 0.5}}, {{2, 0.5}, {3, 1}, {4, 1}, {5, 0.5}})},
  };
  for (const SAreaCase& c : cases) {
    SCOPED_TRACE(c.what);
    SSamplerSource src("bgr8", c.width, c.height);
    ExpectCells(AreaWalk(src, c.mode, AreaSetup(src, c.tile, c.wf, c.hf), c.at), c.cells);
  }
}

// The 9 x 9 fixture: pixel (c, r) has red 10 c, green 10 r, blue 0, read as
// Bgr8 in tile mode FlipXY over the tile (0, 0, 8, 8.5).
TEST(Rgba8Sampler, FlipXYFixture) {
  SSamplerSource src("bgr8", 9, 9);
  for (std::uint32_t y = 0; y < 9; ++y)
    for (std::uint32_t x = 0; x < 9; ++x) src.Image.SetPixel(x, y, {0, 10.0 * y, 10.0 * x});
  struct SCase {
    int wf, hf;
    double left, top;
    V want;
  };
  const SCase cases[] = {
      {1, 1, 2.5, 3.5, {25, 35, 0, 255}}, {1, 1, 10.5, 2, {45, 20, 0, 255}}, {1, 1, 7.5, 2, {70, 20, 0, 255}},
      {1, 1, 2, 8.25, {20, 75, 0, 255}},  {1, 1, -0.5, 2, {0, 20, 0, 255}},  {1, 1, -8.5, 2, {70, 20, 0, 255}},
      {1, 1, 2, -0.5, {20, 0, 0, 255}},   {2, 2, 1, 1, {15, 15, 0, 255}},    {3, 3, 9.5, 1.5, {35, 25, 0, 255}},
      {3, 3, 1.5, 9.5, {25, 45, 0, 255}}, {0, 1, 2, 2, {0, 0, 0, 0}},        {1, 0, 2, 2, {0, 0, 0, 0}},
  };
  for (const SCase& c : cases) {
    const SSetup s = AreaSetup(src, SRect(0, 0, 8, 8.5), c.wf, c.hf);
    EXPECT_EQ((SampleAt<ETileMode::FlipXY, L::Bgr8, ESampleMethod::Area>(src, s, Unit(c.left, c.top))), c.want)
        << c.wf << " x " << c.hf << " at " << c.left << ", " << c.top;
  }
  // Half the footprint outside a 4 x 4 gray source: the inside alone, or with
  // edges extended the edge colour at half alpha.
  SSamplerSource gray("gray8", 4, 4);
  gray.Image.Fill({100});
  const SSetup g = AreaSetup(gray, SRect(0, 0, 8, 8.5), 1, 1);
  EXPECT_EQ((SampleAt<ETileMode::FlipXY, L::Gray8, ESampleMethod::Area>(gray, g, Unit(3.5, 1))), (V{100, 100, 100, 255}));
  EXPECT_EQ((SampleAt<ETileMode::FlipXY, L::Gray8, ESampleMethod::Area>(gray, g, Unit(3.5, 1), 1)),
            (V{100, 100, 100, 128}));
  // FlipX's Bgr8 pair under the mirrored 7.75: 53, 43, 33.
  SSamplerSource pair("bgr8", 30, 30);
  pair.Image.SetPixel(7, 3, {10, 20, 30});
  pair.Image.SetPixel(8, 3, {40, 50, 60});
  EXPECT_EQ((SampleAt<ETileMode::FlipX, L::Bgr8, ESampleMethod::Area>(pair, AreaSetup(pair, SRect(0, 0, 10.5, 20.5), 1, 1),
                                                                       Unit(12.25, 3))),
            (V{53, 43, 33, 255}));
  // FlipY: a footprint mirrored back to row -1 averages row 0 alone.
  SSamplerSource rows("rgb8", 20, 20);
  for (std::uint32_t x = 0; x < 20; ++x) rows.Image.SetPixel(x, 0, {40, 80, 120});
  EXPECT_EQ((SampleAt<ETileMode::FlipY, L::Rgb8, ESampleMethod::Area>(rows, AreaSetup(rows, SRect(0, -10, 10.5, 10.5), 3, 3),
                                                                       Unit(2, 0.2))),
            (V{40, 80, 120, 255}));
}

// With edges extended (the loops never ask it), an outside cell lends the
// colour of the nearest readable pixel and its weight, but no alpha: a window
// wholly outside an opaque source keeps the edge colour at alpha 0, and every
// class agrees with the reference's finish.
template <ETileMode Tile, class Src, ESampleMethod Res, int Layout>
void CheckEdgeExtension(const char* format) {
  SCOPED_TRACE(format);
  SSamplerSource src(format, 5, 4, 1, true);
  std::mt19937 rng(Layout * 7 + static_cast<int>(Tile));
  FillSeeded(src, rng);
  SSetup s;
  s.Bounds = Whole(src);
  s.Tile = Res == ESampleMethod::Area ? SRect(-2.5, -1.5, 9.5, 7.5) : SRect(-2, -1, 9, 7);
  s.ExtentX = 3;
  s.ExtentY = 3;
  Korv::CSamplerStrategyT<Rgba8, Tile, Src, Res> strategy(1, s.Bounds, s.Tile, 0, 0, s.Scale, s.ExtentX, s.ExtentY,
                                                          src.PixelsFor<4>());
  const CRefSampler ref(RefOf(src, Tile, Res == ESampleMethod::Filter, s));
  for (int i = 0; i < 40; ++i) {
    const SPosition p{0, Grid8(rng, -6, 10), 0, Grid8(rng, -5, 9)};
    const SPosition q{p.OriginX + 1, p.OriginX, p.OriginY + 1, p.OriginY};
    std::uint8_t want[4];
    RefFinishRgba<std::uint8_t>(ref, ref.Visits(q.X, q.OriginX, q.Y, q.OriginY, 512, Weights(), 256, 256),
                                kRgbaLayouts[Layout], Probe::Reciprocal(Tile, Res), true, want);
    EXPECT_EQ(SampleValues<Rgba8>(strategy, q), Probe::Values(want)) << q.OriginX << ", " << q.OriginY;
  }
}

TEST(Rgba8Sampler, ExtendedEdgesLendColourButNoAlpha) {
  SSamplerSource gray("gray8", 4, 4);
  gray.Image.Fill({100});
  SSetup s = WholeSetup(gray, SRect(-4, 0, 12, 4));
  Korv::CSamplerStrategyT<Rgba8, ETileMode::FlipY, L::Gray8, ESampleMethod::Filter> outside(
      1, s.Bounds, s.Tile, 0, 0, s.Scale, 2, 2, gray.PixelsFor<4>());
  EXPECT_EQ(SampleValues<Rgba8>(outside, {-2, -2.5, 1.5, 1}), (V{100, 100, 100, 0}));
  CheckEdgeExtension<ETileMode::None, L::Bgra8, ESampleMethod::Area, 1>("bgra8");
  CheckEdgeExtension<ETileMode::Tile, L::Rgb16, ESampleMethod::Filter, 6>("rgb16");
  CheckEdgeExtension<ETileMode::FlipX, L::GrayA8, ESampleMethod::Area, 9>("graya8");
  CheckEdgeExtension<ETileMode::FlipY, L::Gray8, ESampleMethod::Filter, 8>("gray8");
  CheckEdgeExtension<ETileMode::FlipXY, L::Rgba16, ESampleMethod::Area, 7>("rgba16");
}

// ---- Filter neighbourhoods ----

std::vector<std::int64_t> Columns(const std::vector<SRefVisit>& visits, std::size_t count) {
  std::vector<std::int64_t> c;
  for (std::size_t i = 0; i < count && i < visits.size(); ++i) c.push_back(visits[i].Column);
  return c;
}

TEST(Rgba8Sampler, FilterNeighbourhoods) {
  using F = ESampleMethod;
  // Phase 0 at scale 1: 16256, 64, 64 and 0 of 16384 next to sharp edges.
  SSamplerSource edge("rgb8", 4, 4);
  edge.Image.Fill({0, 0, 0});
  edge.Image.SetPixel(2, 1, {255, 255, 255});
  SSetup s = WholeSetup(edge, SRect(0, 0, 4, 4));
  EXPECT_EQ((SampleAt<ETileMode::None, L::Rgb8, F::Filter>(edge, s, {1.5, 1, 1.5, 1})), (V{1, 1, 1, 255}));
  edge.Image.Fill({255, 255, 255});
  edge.Image.SetPixel(2, 1, {0, 0, 0});
  EXPECT_EQ((SampleAt<ETileMode::None, L::Rgb8, F::Filter>(edge, s, {1.5, 1, 1.5, 1})), (V{254, 254, 254, 255}));
  // A lone inside tap of weight (64 x 64 + 8192) >> 14 = 0: nothing.
  EXPECT_EQ((SampleAt<ETileMode::None, L::Rgb8, F::Filter>(edge, s, {-0.5, -1, -0.5, -1})), V(4, 0));
  // 4660 gives 18; 128 x 256 + 255 gives 128.
  SSamplerSource wide("rgba16", 4, 4);
  wide.Image.Fill({4660, 128 * 256 + 255, 65535, 65535});
  EXPECT_EQ((SampleAt<ETileMode::Tile, L::Rgba16, F::Filter>(wide, s, {1.5, 1, 1.5, 1})), (V{18, 128, 255, 255}));

  // Magnified four times over a 10-column source: 10.1 is visible, 10.2 not;
  // -0.1 is visible, -0.2 not.
  SSamplerSource ten("rgb8", 10, 4);
  for (std::uint32_t y = 0; y < 4; ++y) {
    ten.Image.SetPixel(0, y, {20, 30, 40});
    ten.Image.SetPixel(9, y, {90, 80, 70});
  }
  SSetup m = WholeSetup(ten, SRect(0, 0, 10, 4));
  m.NoMinifyX = 1;
  m.Scale = SPoint(0.25, 1);
  const auto at = [&](double x) {
    return SampleAt<ETileMode::None, L::Rgb8, F::Filter>(ten, m, {x, x - 0.5, 2, 1.5});
  };
  EXPECT_EQ(at(10.1), (V{90, 80, 70, 255}));
  EXPECT_EQ(at(10.2), V(4, 0));
  EXPECT_EQ(at(-0.1), (V{20, 30, 40, 255}));
  EXPECT_EQ(at(-0.2), V(4, 0));

  // Tile: the top-left 10 x 10 of a 20 x 20 image is read past its edge by
  // the fast path (columns 9, 10); a tile equal to a 10 x 10 image wraps (9, 0).
  SSamplerSource twenty("rgb8", 20, 20), tenByTen("rgb8", 10, 10);
  SSetup t20, t10;
  t20.Bounds = Whole(twenty);
  t20.Tile = SRect(0, 0, 10, 10);
  t10.Bounds = Whole(tenByTen);
  t10.Tile = SRect(0, 0, 10, 10);
  EXPECT_EQ(Columns(Walk<Rgba8, ETileMode::Tile, F::Filter>(twenty, t20, {10, 9.5, 1, 0.5}), 2),
            (std::vector<std::int64_t>{9, 10}));
  EXPECT_EQ(Columns(Walk<Rgba8, ETileMode::Tile, F::Filter>(tenByTen, t10, {10, 9.5, 1, 0.5}), 2),
            (std::vector<std::int64_t>{9, 0}));

  // FlipX over a tile covering a 6-column source: -1, -2 read 0, 1; 6, 7 read
  // 5, 4, a run right to left.
  SSamplerSource six("rgb8", 6, 6);
  SSetup f6 = WholeSetup(six, SRect(0, 0, 6, 6));
  EXPECT_EQ(Columns(Walk<Rgba8, ETileMode::FlipX, F::Filter>(six, f6, {-1.5, -2, 2, 2}), 2),
            (std::vector<std::int64_t>{1, 0}));
  EXPECT_EQ(Columns(Walk<Rgba8, ETileMode::FlipX, F::Filter>(six, f6, {6.5, 6, 2, 2}), 2),
            (std::vector<std::int64_t>{5, 4}));
  // Rows never mirror in FlipX: row 6 reads row 0, row -1 row 5.
  const auto down = Walk<Rgba8, ETileMode::FlipX, F::Filter>(six, f6, {2.5, 2, 5.5, 5});
  ASSERT_EQ(down.size(), 4u);
  EXPECT_EQ(down[0].Row, 5);
  EXPECT_EQ(down[2].Row, 0);
}

TEST(Rgba8Sampler, FilterFoldsOfTheMirroredModes) {
  using F = ESampleMethod;
  // FlipY, tile at row 10 of height 4: rows 13, 14 read 13 twice; rows 9, 10
  // read 10 twice. Columns 13, 14 of a tile at column 10, 4 wide, read 13 and
  // 10 pixel by pixel (on a source 15 wide the run test fails).
  SSamplerSource src("rgb8", 15, 20);
  SSetup s = WholeSetup(src, SRect(10, 10, 4, 4));
  const auto rows = Walk<Rgba8, ETileMode::FlipY, F::Filter>(src, s, {2.5, 2, 13.5, 13});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].Row, 13);
  EXPECT_EQ(rows[2].Row, 13);
  const auto rows2 = Walk<Rgba8, ETileMode::FlipY, F::Filter>(src, s, {2.5, 2, 9.5, 9});
  EXPECT_EQ(rows2[0].Row, 10);
  EXPECT_EQ(rows2[2].Row, 10);
  EXPECT_EQ(Columns(Walk<Rgba8, ETileMode::FlipY, F::Filter>(src, s, {13.5, 13, 11.5, 11}), 2),
            (std::vector<std::int64_t>{13, 10}));
  // FlipXY, the same tile: 13, 14 read 13, 13 pixel by pixel; a window from 15
  // (copy 1, mirrored) reads 12, 11.
  EXPECT_EQ(Columns(Walk<Rgba8, ETileMode::FlipXY, F::Filter>(src, s, {13.5, 13, 11.5, 11}), 2),
            (std::vector<std::int64_t>{13, 13}));
  EXPECT_EQ(Columns(Walk<Rgba8, ETileMode::FlipXY, F::Filter>(src, s, {15.5, 15, 11.5, 11}), 2),
            (std::vector<std::int64_t>{12, 11}));
  // On a wider source the unmirrored copy's row is read from memory: 13, 14;
  // the mirrored copy's leftwards: 12, 11.
  SSamplerSource wide("rgb8", 20, 20);
  SSetup w = s;
  w.Bounds = Whole(wide);
  EXPECT_EQ(Columns(Walk<Rgba8, ETileMode::FlipXY, F::Filter>(wide, w, {13.5, 13, 11.5, 11}), 2),
            (std::vector<std::int64_t>{13, 14}));
  EXPECT_EQ(Columns(Walk<Rgba8, ETileMode::FlipXY, F::Filter>(wide, w, {15.5, 15, 11.5, 11}), 2),
            (std::vector<std::int64_t>{12, 11}));
  // A copy odd on both axes turns a 2 x 2 tile by half a turn: pixel (1, 1)
  // weighs 16256 of 16384 at plane (2, 2).
  SSamplerSource two("rgb8", 2, 2);
  two.Image.Fill({0, 0, 0});
  two.Image.SetPixel(1, 1, {200, 100, 50});
  SSetup t2 = WholeSetup(two, SRect(0, 0, 2, 2));
  EXPECT_EQ((SampleAt<ETileMode::FlipXY, L::Rgb8, F::Filter>(two, t2, {2.5, 2, 2.5, 2})), (V{198, 99, 50, 255}));

  // FlipY, tile from row -10, 12 high, y steps of 128: plane rows 1..4 map to
  // 1, 1, 0 and -1 (outside, nothing).
  SSamplerSource tall("rgb8", 4, 12);
  SSetup y12 = WholeSetup(tall, SRect(0, -10, 4, 12));
  y12.ExtentY = 4;
  const auto folded = Walk<Rgba8, ETileMode::FlipY, F::Filter>(tall, y12, {1.5, 1, 2, 1, 256, 128});
  ASSERT_EQ(folded.size(), 8u);
  const std::int64_t wantRows[] = {1, 1, 0, 0};
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(folded[2 * j].Row, wantRows[j]) << j;
    EXPECT_EQ(folded[2 * j].Inside, j < 3) << j;
  }
  // 43 columns at phase 255 with steps of 12 from W - 42: the last lies past
  // the right edge and is read from column 0 by the tile rule.
  SSamplerSource strip("rgb8", 50, 4);
  SSetup x41 = WholeSetup(strip, SRect(0, 0, 50, 4));
  x41.ExtentX = 41;
  const auto window = Walk<Rgba8, ETileMode::FlipY, F::Filter>(strip, x41, {20, 8 + 255 / 256.0, 1.5, 1, 12, 256});
  ASSERT_EQ(window.size(), 86u);
  EXPECT_EQ(window[41].Column, 49);
  EXPECT_EQ(window[42].Column, 0);
  EXPECT_TRUE(window[42].Inside);
}

}  // namespace
}  // namespace KorvTest
