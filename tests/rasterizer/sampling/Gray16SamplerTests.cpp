// The gray 16-bit strategies: the typed strategy suite over Gray16, every
// class against its gray 8-bit twin built from the same state, the worked
// numbers of the sampling rules in 16-bit output, and the tile modes'
// properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <tuple>
#include <vector>

#include "CTileAxesT.h"
#include "CTileAxisT.h"
#include "Gray16SamplerStrategies.h"
#include "Gray8SamplerStrategies.h"
#include "SamplerStrategySuite.h"

namespace KorvTest {
namespace {

using Korv::Gray16;
using Korv::Gray8;

INSTANTIATE_TYPED_TEST_SUITE_P(Gray16Sampler, SamplerStrategies, Korv::Gray16);

using Probe16 = COutputProbeT<Gray16>;

// ---- Every class against its gray 8-bit twin ----

// Both outputs' strategies of one class over one state visit the same pixels
// with the same weights; 8-bit sources give the 8-bit values times 257, and
// 16-bit sources 16-bit values whose high byte is the 8-bit value.
// CheckAgainstGray8's body, for the source given by its format picker, its
// makers for both outputs and its element width.
template <ETileMode Tile, ESampleMethod Res>
void CheckAgainstGray8Of(std::uint32_t seed, int sourceIndex, std::string (*format)(std::mt19937&),
                         MakeAnyFn<Tile, Res> makeNarrow, MakeAnyFn<Tile, Res> makeWide, bool wideSource) {
  SCOPED_TRACE(::testing::Message() << "tile mode " << static_cast<int>(Tile) << ", source " << sourceIndex
                                    << (Res == ESampleMethod::Area ? ", area" : ", filter") << ", seed " << seed);
  std::mt19937 rng(seed);
  for (int setupIndex = 0; setupIndex < 12; ++setupIndex) {
    const std::uint32_t w = 1 + rng() % 16, h = 1 + rng() % 16;
    SSamplerSource src(format(rng), w, h, rng() % 4, rng() % 2 == 0);
    FillSeeded(src, rng);
    const SSetup s = RandomSetup<Tile, Res>(rng, src, true);
    const SAnyStrategy<Tile, Res> narrow = makeNarrow(src, s);
    const SAnyStrategy<Tile, Res> wide = makeWide(src, s);
    for (int i = 0; i < 10; ++i) {
      const SPosition p = RandomPosition(rng);
      ASSERT_EQ((VisitsOfState<Tile, Res>(*wide.State, src, p)), (VisitsOfState<Tile, Res>(*narrow.State, src, p)))
          << "origin (" << p.OriginX << ", " << p.OriginY << ")";
      std::uint8_t out8[2] = {0xEE, 0xEE}, out16[4] = {0xEE, 0xEE, 0xEE, 0xEE};
      narrow.Strategy->Sample(512, Weights(), p.X, p.OriginX, p.Y, p.OriginY, p.RxInv, p.RyInv, out8);
      wide.Strategy->Sample(512, Weights(), p.X, p.OriginX, p.Y, p.OriginY, p.RxInv, p.RyInv, out16);
      const std::vector<unsigned> v8 = COutputProbeT<Gray8>::Values(out8);
      const std::vector<unsigned> v16 = Probe16::Values(out16);
      for (int k = 0; k < 2; ++k) {
        if (wideSource) {
          ASSERT_EQ(v16[k] >> 8, v8[k]) << "channel " << k << " at origin (" << p.OriginX << ", " << p.OriginY << ")";
        } else {
          ASSERT_EQ(v16[k], v8[k] * 257) << "channel " << k << " at origin (" << p.OriginX << ", " << p.OriginY << ")";
        }
      }
    }
  }
}

template <ETileMode Tile, int SourceIndex, ESampleMethod Res>
void CheckAgainstGray8(std::uint32_t seed) {
  using Src = std::tuple_element_t<SourceIndex, Gray16::Sources>;
  static_assert(std::is_same_v<Src, std::tuple_element_t<SourceIndex, Gray8::Sources>>);
  CheckAgainstGray8Of<Tile, Res>(seed, SourceIndex, &FormatFor<Src>, &MakeAny<Gray8, Tile, Src, Res>,
                                 &MakeAny<Gray16, Tile, Src, Res>, sizeof(typename Src::Element) == 2);
}

template <ETileMode Tile, ESampleMethod Res, std::size_t... I>
void CheckSourcesAgainstGray8(std::index_sequence<I...>) {
  (CheckAgainstGray8<Tile, static_cast<int>(I), Res>(7000u + 1000u * static_cast<unsigned>(Tile) + 100u * I +
                                                      (Res == ESampleMethod::Filter ? 7u : 0u)),
   ...);
}

template <ETileMode Tile>
void CheckTileModeAgainstGray8() {
  CheckSourcesAgainstGray8<Tile, ESampleMethod::Area>(std::make_index_sequence<6>());
  CheckSourcesAgainstGray8<Tile, ESampleMethod::Filter>(std::make_index_sequence<6>());
}

TEST(Gray16Sampler, EveryClassMatchesItsGray8Twin) {
  CheckTileModeAgainstGray8<ETileMode::None>();
  CheckTileModeAgainstGray8<ETileMode::Tile>();
  CheckTileModeAgainstGray8<ETileMode::FlipX>();
  CheckTileModeAgainstGray8<ETileMode::FlipY>();
  CheckTileModeAgainstGray8<ETileMode::FlipXY>();
}

// A strategy over tile pixels without a source raster fails in its state's
// constructor with E_POINTER at line 28 of CPixelAccessorT.
TEST(Gray16Sampler, MissingSourceIsAPointerError) {
  const Korv::CTilePixelsT<4>* none = nullptr;
  Korv::CTilePixelsT<4> empty;
  for (const Korv::CTilePixelsT<4>* source : {none, static_cast<const Korv::CTilePixelsT<4>*>(&empty)}) {
    const auto make = [&](auto* tag) {
      using T = std::remove_pointer_t<decltype(tag)>;
      Korv::CSamplerStrategy* s = new T(0, SPixelBounds{0, 1, 0, 1}, SRect(0, 0, 2.5, 2), 0, 0, SPoint(1, 1), 2, 2, source);
      delete s;
    };
    for (int kind = 0; kind < 2; ++kind) {
      try {
        if (kind == 0)
          make(static_cast<Strategy<Gray16, ETileMode::FlipY, Korv::GrayA16, ESampleMethod::Area>*>(nullptr));
        else
          make(static_cast<Strategy<Gray16, ETileMode::None, Korv::ColorA8, ESampleMethod::Filter>*>(nullptr));
        ADD_FAILURE() << "no exception";
      } catch (const Korv::CException& e) {
        EXPECT_EQ(e.hr, E_POINTER);
        EXPECT_EQ(e.line, 28);
        EXPECT_EQ(std::u16string(e.file), u"CPixelAccessorT");
      }
    }
  }
}

// ---- Area sampling into 16 bits ----

template <class Src, ETileMode Tile = ETileMode::None>
std::vector<unsigned> Sample16(const SSamplerSource& src, const SSetup& s, double x, double startX, double y,
                               double startY) {
  auto strategy = Make<Gray16, Tile, Src, ESampleMethod::Area>(src, s);
  std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  strategy.Sample(512, Weights(), x, startX, y, startY, 256, 256, out);
  return Probe16::Values(out);
}

TEST(Gray16Sampler, AreaWorkedValues) {
  const SRect far(-1000, -1000, 5000, 5000);
  // A uniform 8-bit source of v: (v x 257, 65535), on both walks.
  for (unsigned v : {0u, 1u, 128u, 254u, 255u}) {
    SSamplerSource src("gray8", 12, 12);
    src.Image.Fill({static_cast<double>(v)});
    EXPECT_EQ(Sample16<Korv::Opaque8>(src, AreaSetup(src, far, 1, 1), 5, 4.5, 5, 4.5), Probe16::Sample(v * 257, 65535));
    EXPECT_EQ(Sample16<Korv::Opaque8>(src, AreaSetup(src, far, 3, 3), 5, 3.5, 5, 3.5), Probe16::Sample(v * 257, 65535));
  }
  // Two half cells of 10 and 21: (0.5 + 15.5) / 1 = 16; of 10 and 20, 15.
  struct SPair {
    double right;
    unsigned gray;
  };
  for (const SPair& c : {SPair{21, 16}, SPair{20, 15}}) {
    SSamplerSource src("gray8", 8, 8);
    src.Image.SetPixel(2, 3, {10});
    src.Image.SetPixel(3, 3, {c.right});
    EXPECT_EQ(Sample16<Korv::Opaque8>(src, AreaSetup(src, far, 1, 1), 3.0, 2.5, 3.5, 3.0),
              Probe16::Sample(c.gray * 257, 65535));
  }
  // A transparent neighbour: gray (0.25 + 100) / 0.5 = 200.5 gives 200, alpha
  // (0.5 + 127.5) / 1 = 128.
  SSamplerSource rgba("rgba8", 8, 8);
  rgba.Image.SetPixel(2, 3, {0, 0, 0, 0});
  rgba.Image.SetPixel(3, 3, {200, 9, 9, 255});
  EXPECT_EQ(Sample16<Korv::ColorA8>(rgba, AreaSetup(rgba, far, 1, 1), 3.0, 2.5, 3.5, 3.0),
            Probe16::Sample(200 * 257, 128 * 257));
  // 16-bit members write the value itself, all of the range.
  SSamplerSource wide("graya16", 8, 8);
  wide.Image.Fill({12345, 65535});
  EXPECT_EQ(Sample16<Korv::GrayA16>(wide, AreaSetup(wide, far, 1, 1), 3.0, 2.5, 3.5, 3.0), Probe16::Sample(12345, 65535));
  wide.Image.Fill({40000, 0});
  EXPECT_EQ(Sample16<Korv::GrayA16>(wide, AreaSetup(wide, far, 1, 1), 3.0, 2.5, 3.5, 3.0), Probe16::Sample(0, 0));
}

// Rows 10 and 11 of 100 and 200, the tile's bottom edge 10.3 and a 7 x 1 area
// from (5, 10.1): the first strip ends at 10.3 on the inner walk and on the
// edge walk (a box that ends at column 11 refuses the inner walk); the strip
// after it, cut at the same edge, has height 0 and ends the walk.
TEST(Gray16Sampler, FirstStripEndsAtTheTileBottomOnBothWalks) {
  SSamplerSource src("gray8", 20, 20);
  for (std::uint32_t x = 0; x < 20; ++x) {
    src.Image.Set(x, 10, 0, 100);
    src.Image.Set(x, 11, 0, 200);
  }
  SSetup inner = AreaSetup(src, SRect(0, 0, 19.5, 10.3), 7, 1);
  SSetup edge = inner;
  edge.Bounds.MaxX = 11;
  for (const SSetup& s : {inner, edge}) {
    EXPECT_EQ(Sample16<Korv::Opaque8>(src, s, 8.5, 5.0, 10.6, 10.1), Probe16::Sample(100 * 257, 65535));
    ExpectCells(Walk<Gray16, ETileMode::None, ESampleMethod::Area>(src, s, {8.5, 5.0, 10.6, 10.1}),
                Grid({{10, 0.2}, {10, 0}}, {{5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}}));
  }
}

// A start right of the tile's right edge (tile mode None, the test rectangle
// still meeting the box): a cell of negative width on column floor(startX)
// and one of width 0, so the sample is that column's alone.
TEST(Gray16Sampler, NegativeWidthEdgeWalkReadsItsFirstColumnAlone) {
  SSamplerSource src("gray8", 20, 20);
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 20; ++x) src.Image.Set(x, y, 0, 7 * x + y);
  const SSetup s = AreaSetup(src, SRect(0, 0, 5.5, 10), 1, 1);
  ExpectCells(Walk<Gray16, ETileMode::None, ESampleMethod::Area>(src, s, {8.75, 8.25, 3.5, 3.0}),
              {{8, 3, -2.75}, {5, 3, 0}});
  EXPECT_EQ(Sample16<Korv::Opaque8>(src, s, 8.75, 8.25, 3.5, 3.0), Probe16::Sample((7 * 8 + 3) * 257, 65535));
}

// ---- Filter sampling into 16 bits ----

TEST(Gray16Sampler, FilterWorkedValues) {
  const std::int16_t* w = Weights();
  const auto weight = [&](int ix, int iy) { return static_cast<double>((w[ix] * w[iy] + 8192) >> 14); };
  // The worked example: fx 64, fy 0, so XHrStart 191 and the first YHr 255.
  SSamplerSource src("gray8", 40, 40);
  src.Image.Fill({0});
  src.Image.SetPixel(10, 20, {100});
  src.Image.SetPixel(11, 20, {200});
  SSetup s = WholeSetup(src, SRect(0, 0, 40, 40));
  s.NoMinifyX = s.NoMinifyY = 1;
  const SPosition worked{10.75, 10.25, 20.5, 20.0};
  ExpectCells(Walk<Gray16, ETileMode::None, ESampleMethod::Filter>(src, s, worked),
              {{10, 20, weight(191, 255)}, {11, 20, weight(447, 255)}, {10, 21, weight(191, 511)},
               {11, 21, weight(447, 511)}});
  auto strategy = Make<Gray16, ETileMode::None, Korv::Opaque8, ESampleMethod::Filter>(src, s);
  std::uint8_t out[4];
  strategy.Sample(512, w, worked.X, worked.OriginX, worked.Y, worked.OriginY, 256, 256, out);
  EXPECT_EQ(Probe16::Values(out), Probe16::Sample(125 * 257, 65535));

  // -2.5 floors to column -3 with fx 128: in an 8-wide tile, column 5 with
  // XHrStart 127 (truncation would give column 6).
  SSamplerSource eight("gray8", 8, 8);
  SSetup t = WholeSetup(eight, SRect(0, 0, 8, 8));
  const auto negative = Walk<Gray16, ETileMode::Tile, ESampleMethod::Filter>(eight, t, {-2, -2.5, 3.5, 3.0});
  ASSERT_EQ(negative.size(), 4u);
  EXPECT_EQ(negative[0].Column, 5);
  EXPECT_EQ(negative[0].Weight, weight(127, 255));
  // A fraction of 255.5 / 256 carries into the next column with fx 0.
  const auto carried = Walk<Gray16, ETileMode::None, ESampleMethod::Filter>(src, s, {11, 10 + 255.5 / 256, 20.5, 20.0});
  ASSERT_EQ(carried.size(), 4u);
  EXPECT_EQ(carried[0].Column, 11);
  EXPECT_EQ(carried[0].Weight, weight(255, 255));
  // One value v gives v x 257 (8-bit) or v (16-bit).
  SSamplerSource g8("gray8", 6, 6), g16("gray16", 6, 6);
  g8.Image.Fill({201});
  g16.Image.Fill({51234});
  EXPECT_EQ((SampleUniformCentre<Gray16, Korv::Opaque8>(g8, 1.3)), Probe16::Sample(201 * 257, 65535));
  EXPECT_EQ((SampleUniformCentre<Gray16, Korv::Opaque16>(g16, 2.7)), Probe16::Sample(51234, 65535));
}

// ---- The tile modes' worked numbers ----

TEST(Gray16Sampler, AxisMapsOfTheTileModes) {
  using Wrap = Korv::CTileAxisT<Korv::EAxisRule::Wrap>;
  using Mirror = Korv::CTileAxisT<Korv::EAxisRule::Mirror>;
  struct SCase {
    bool mirror;
    double origin, size, v, mapped;
  };
  const SCase cases[] = {
      // Tile: X 2.25, width 10.5.
      {false, 2.25, 10.5, 33.75, 2.25}, {false, 2.25, 10.5, 1.75, 12.25}, {false, 2.25, 10.5, -8.75, 12.25},
      // FlipX: X 0, width 10.
      {true, 0, 10, 13.3, 5.7}, {true, 0, 10, 19.5, 0}, {true, 0, 10, -10.5, 9.5},
      // FlipY: Y 0, height 10.
      {true, 0, 10, 10.5, 8.5}, {true, 0, 10, -1.5, 0.5}, {true, 0, 10, 20.5, 0.5},
      // FlipXY: X 0, width 10.
      {true, 0, 10, 10.3, 8.7}, {true, 0, 10, 19.99, 0}, {true, 0, 10, -3.25, 2.25},
  };
  for (const SCase& c : cases) {
    double mapped = -99;
    bool odd = false;
    const bool ok = c.mirror ? Mirror::Map(c.v, c.origin, c.size, mapped, odd) : Wrap::Map(c.v, c.origin, c.size, mapped, odd);
    ASSERT_TRUE(ok) << c.v;
    EXPECT_NEAR(mapped, c.mapped, 1e-12) << c.v << (c.mirror ? " mirrored" : " wrapped");
  }
  struct SWholeCase {
    std::int64_t origin, size, first;
    std::vector<std::int64_t> read;
  };
  const SWholeCase mirrors[] = {
      {2, 3, -2, {4, 4, 3, 2, 2, 3, 4, 4, 3, 2, 2, 3}},
      {0, 4, -5, {3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0, 0}},
      {0, 10, 8, {8, 9, 9, 8}},
  };
  for (const SWholeCase& c : mirrors)
    for (std::size_t i = 0; i < c.read.size(); ++i) {
      bool odd = false;
      EXPECT_EQ(Mirror::Map(c.first + static_cast<std::int64_t>(i), c.origin, c.size, odd), c.read[i])
          << "column " << c.first + static_cast<std::int64_t>(i) << " of the tile " << c.origin << ", " << c.size;
    }
}

TEST(Gray16Sampler, TileWorkedWalks) {
  // Tile 0 .. 99.5 over 100 columns, a 2 x 3 area from 98.8: columns 98 to
  // 100 leave the box, so the edge walk cuts at 99.5 and wraps to 0.
  SSamplerSource wide("gray8", 100, 10);
  ExpectCells(Walk<Gray16, ETileMode::Tile, ESampleMethod::Area>(wide, AreaSetup(wide, SRect(0, 0, 99.5, 10), 2, 3),
                                                                {99.8, 98.8, 3.5, 2.0}),
              Grid({{2, 1}, {3, 1}, {4, 1}}, {{98, 0.2}, {99, 0.5}, {0, 1}, {1, 0.3}}));
  // A window from TileX - 1 and TileY - 1 starts on the tile's last column
  // and row.
  SSamplerSource src("gray8", 16, 16);
  SSetup s = WholeSetup(src, SRect(2, 3, 6, 5));
  const auto visits = Walk<Gray16, ETileMode::Tile, ESampleMethod::Filter>(src, s, {1.5, 1.0, 2.5, 2.0});
  ASSERT_EQ(visits.size(), 4u);
  EXPECT_EQ(visits[0].Column, 7);
  EXPECT_EQ(visits[0].Row, 7);
  EXPECT_EQ(visits[1].Column, 8);  // read by stepping, past the tile
  EXPECT_EQ(visits[2].Row, 3);
}

TEST(Gray16Sampler, FlipXWorkedWalks) {
  SSamplerSource src("gray8", 20, 20);
  const SRect tile(0, 0, 10, 10);
  // 10.3 on the edge walk is the mirror of [10.3, 11.3).
  ExpectCells(Walk<Gray16, ETileMode::FlipX, ESampleMethod::Area>(src, AreaSetup(src, tile, 1, 1), {0, 10.3, 0, 2}),
              {{8, 2, 0.3}, {9, 2, 0.7}});
  // 13.3 in the odd tile column with a 2.5 x 2.5 area: the inner walk reads
  // [3.2, 5.7) (its test covers columns 1 to 5); a box from column 2 refuses
  // it, and the edge walk reads from 5.7 through the tile edge.
  SSetup inner = AreaSetup(src, tile, 1, 1);
  SSetup edge = inner;
  edge.Bounds.MinX = 2;
  const auto walk = [&](const SSetup& s) {
    auto strategy = Make<Gray16, ETileMode::FlipX, Korv::Opaque8, ESampleMethod::Area>(src, s);
    strategy.State.AreaWidth = 2.5;
    strategy.State.AreaHeight = 2.5;
    return OurVisits<Gray16, ETileMode::FlipX, Korv::Opaque8, ESampleMethod::Area>(strategy, src, {0, 13.3, 0, 2});
  };
  ExpectCells(walk(inner), Grid({{2, 1}, {3, 1}, {4, 0.5}}, {{3, 0.8}, {4, 1}, {5, 0.7}}));
  ExpectCells(walk(edge), Grid({{2, 1}, {3, 1}, {4, 0.5}}, {{5, 0.3}, {6, 1}, {7, 1}, {8, 0.2}}));

  // Filter, tile equal to a 10-column image: first column 10 reads 9, 8 by
  // stepping leftwards; first column -1 fails the direct test at column 0 and
  // reads 0, 0, 1, 2 pixel by pixel.
  SSamplerSource ten("gray8", 10, 10);
  SSetup f = WholeSetup(ten, SRect(0, 0, 10, 10));
  auto strategy = Make<Gray16, ETileMode::FlipX, Korv::Opaque8, ESampleMethod::Filter>(ten, f);
  const auto right = OurVisits<Gray16, ETileMode::FlipX, Korv::Opaque8, ESampleMethod::Filter>(strategy, ten,
                                                                                              {10.5, 10.0, 4.5, 4.0});
  ASSERT_EQ(right.size(), 4u);
  EXPECT_EQ(right[0].Column, 9);
  EXPECT_EQ(right[1].Column, 8);
  EXPECT_EQ(strategy.State.StartColumn, 9);
  EXPECT_LT(strategy.State.SpanX, 0);
  EXPECT_LT(strategy.State.PixelStep, 0);
  f.ExtentX = 4;
  auto four = Make<Gray16, ETileMode::FlipX, Korv::Opaque8, ESampleMethod::Filter>(ten, f);
  const auto left = OurVisits<Gray16, ETileMode::FlipX, Korv::Opaque8, ESampleMethod::Filter>(
      four, ten, {0.5, -1.0, 4.5, 4.0, 128, 256});
  ASSERT_EQ(left.size(), 8u);
  EXPECT_EQ(left[0].Column, 0);
  EXPECT_EQ(left[1].Column, 0);
  EXPECT_EQ(left[2].Column, 1);
  EXPECT_EQ(left[3].Column, 2);
  EXPECT_EQ(four.State.StartColumn, 0);
  EXPECT_EQ(four.State.PixelPtr, nullptr);
}

TEST(Gray16Sampler, FlipYWorkedWalks) {
  // The inner walk's first strip runs to the next whole row, across the
  // tile's bottom edge 9.5; the rows that follow are mirrored one by one.
  SSamplerSource big("gray8", 101, 101);
  ExpectCells(Walk<Gray16, ETileMode::FlipY, ESampleMethod::Area>(big, AreaSetup(big, SRect(0, 0, 10, 9.5), 2, 3),
                                                                 {4, 3, 10.7, 9.2}),
              Grid({{9, 0.8}, {8, 1}, {9, 0.5}, {8, 0.5}, {9, 0.2}}, {{3, 1}, {4, 1}}));
  // 12.5 in the odd tile row: the inner walk reads rows 3 to 6 upwards of the
  // mirrored start; in an image 5 wide (the test fails at column 5) the edge
  // walk reads rows 6 to 9.
  SSamplerSource narrow("gray8", 5, 101);
  const SRect tile(0, 0, 10, 10);
  ExpectCells(Walk<Gray16, ETileMode::FlipY, ESampleMethod::Area>(big, AreaSetup(big, tile, 2, 3), {4, 3, 14, 12.5}),
              Grid({{3, 0.5}, {4, 1}, {5, 1}, {6, 0.5}}, {{3, 1}, {4, 1}}));
  ExpectCells(
      Walk<Gray16, ETileMode::FlipY, ESampleMethod::Area>(narrow, AreaSetup(narrow, tile, 2, 3), {4, 3, 14, 12.5}),
      Grid({{6, 0.5}, {7, 1}, {8, 1}, {9, 0.5}}, {{3, 1}, {4, 1}}));
  // A filter window whose first row lies in an odd tile row leaves its span
  // negative and reads upwards from the mirrored row.
  SSetup f = WholeSetup(big, SRect(0, 0, 10, 10));
  auto strategy = Make<Gray16, ETileMode::FlipY, Korv::Opaque8, ESampleMethod::Filter>(big, f);
  const auto visits = OurVisits<Gray16, ETileMode::FlipY, Korv::Opaque8, ESampleMethod::Filter>(
      strategy, big, {3.5, 3.0, 12.5, 12.0});
  EXPECT_LT(strategy.State.SpanY, 0);
  ASSERT_EQ(visits.size(), 4u);
  EXPECT_EQ(visits[0].Row, 7);
  EXPECT_EQ(visits[2].Row, 6);
}

TEST(Gray16Sampler, FlipXYWorkedWalks) {
  // 150.5 in the odd tile column of a 100-wide tile: the inner walk reads
  // [45.5, 48.5); a box from column 46 refuses it and the edge walk reads
  // [48.5, 51.5).
  SSamplerSource src("gray8", 100, 100);
  SSetup inner = AreaSetup(src, SRect(0, 0, 100, 100), 3, 3);
  SSetup edge = inner;
  edge.Bounds.MinX = 46;
  const std::vector<std::pair<int, double>> rows = {{20, 0.5}, {21, 1}, {22, 1}, {23, 0.5}};
  ExpectCells(Walk<Gray16, ETileMode::FlipXY, ESampleMethod::Area>(src, inner, {152, 150.5, 22, 20.5}),
              Grid(rows, {{45, 0.5}, {46, 1}, {47, 1}, {48, 0.5}}));
  ExpectCells(Walk<Gray16, ETileMode::FlipXY, ESampleMethod::Area>(src, edge, {152, 150.5, 22, 20.5}),
              Grid(rows, {{48, 0.5}, {49, 1}, {50, 1}, {51, 0.5}}));
  // Filter over a tile equal to a 10-column image: first column 9 with span
  // 2 fails the direct and the row tests and reads 9, 9, 8.
  SSamplerSource ten("gray8", 10, 10);
  SSetup f = WholeSetup(ten, SRect(0, 0, 10, 10));
  const auto visits = Walk<Gray16, ETileMode::FlipXY, ESampleMethod::Filter>(ten, f, {10, 9 + 255.0 / 256, 4.5, 4.0,
                                                                                     171, 256});
  ASSERT_EQ(visits.size(), 6u);
  EXPECT_EQ(visits[0].Column, 9);
  EXPECT_EQ(visits[1].Column, 9);
  EXPECT_EQ(visits[2].Column, 8);
}

// ---- Properties of the tile modes ----

// The GrayA16 strategy of one tile mode and method, held through its base.
std::unique_ptr<Korv::CSamplerStrategy> NewGrayA16(ETileMode tile, ESampleMethod res, const SSamplerSource& src,
                                                   const SSetup& s) {
  if (res == ESampleMethod::Area) return MakeHeld<Gray16, Korv::GrayA16, ESampleMethod::Area>(tile, src, s);
  return MakeHeld<Gray16, Korv::GrayA16, ESampleMethod::Filter>(tile, src, s);
}

// The properties below hold for every tiled mode and both methods: the check
// is compiled once, the strategy of each mode and method made through its
// base.
void CheckTileModeProperties(ETileMode tile, ESampleMethod res) {
  SCOPED_TRACE(::testing::Message() << "tile mode " << static_cast<int>(tile)
                                    << (res == ESampleMethod::Area ? ", area" : ", filter"));
  const bool mirrorX = tile == ETileMode::FlipX || tile == ETileMode::FlipXY;
  const bool mirrorY = tile == ETileMode::FlipY || tile == ETileMode::FlipXY;
  SSamplerSource src("graya16", 14, 12, 6, true);
  std::mt19937 rng(40 + static_cast<unsigned>(tile));
  for (std::uint32_t y = 0; y < 12; ++y)
    for (std::uint32_t x = 0; x < 14; ++x) src.Image.SetPixel(x, y, {double(rng() % 65536), double(rng() % 65536)});
  SSetup s;
  s.Bounds = Whole(src);
  s.Tile = res == ESampleMethod::Filter ? SRect(2, 1, 9, 8) : SRect(2.5, 1.25, 8.5, 7.75);
  s.ExtentX = 3;
  s.ExtentY = 3;
  const double px = (mirrorX ? 2 : 1) * s.Tile.Width, py = (mirrorY ? 2 : 1) * s.Tile.Height;
  const std::unique_ptr<Korv::CSamplerStrategy> strategy = NewGrayA16(tile, res, src, s);
  const auto sample = [&](Korv::CSamplerStrategy& st, double x, double ox, double y, double oy) {
    std::uint8_t out[4];
    st.Sample(512, Weights(), x, ox, y, oy, 256, 171, out);
    return Probe16::Values(out);
  };
  for (int i = 0; i < 60; ++i) {
    const double ox = Grid8(rng, -30, 30), oy = Grid8(rng, -30, 30);
    const std::vector<unsigned> a = sample(*strategy, ox + 1, ox, oy + 1, oy);
    // The pixel centre has no influence.
    EXPECT_EQ(sample(*strategy, ox - 777.25, ox, oy + 1e6, oy), a) << ox << ", " << oy;
    // Moves by the period (two tiles on a mirrored axis) change nothing.
    const int kx = static_cast<int>(rng() % 7) - 3, ky = static_cast<int>(rng() % 7) - 3;
    EXPECT_EQ(sample(*strategy, 0, ox + kx * px, 0, oy + ky * py), a)
        << ox << ", " << oy << " moved " << kx << ", " << ky;
  }
  // Samples in tile columns 0, 1 and 2 leave nothing behind for the next: a
  // strategy that sampled the others first answers as a new one.
  for (int i = 0; i < 20; ++i) {
    const double fx = Grid8(rng, 0, 8), oy = Grid8(rng, -10, 20);
    std::vector<unsigned> used[3], fresh[3];
    for (int k = 0; k < 3; ++k) used[k] = sample(*strategy, 0, s.Tile.X + fx + k * s.Tile.Width, 0, oy);
    for (int k = 0; k < 3; ++k) {
      const std::unique_ptr<Korv::CSamplerStrategy> again = NewGrayA16(tile, res, src, s);
      fresh[k] = sample(*again, 0, s.Tile.X + fx + k * s.Tile.Width, 0, oy);
      EXPECT_EQ(used[k], fresh[k]) << "tile column " << k << " at " << fx << ", " << oy;
    }
  }
}

TEST(Gray16Sampler, TileModeProperties) {
  CheckTileModeProperties(ETileMode::Tile, ESampleMethod::Area);
  CheckTileModeProperties(ETileMode::Tile, ESampleMethod::Filter);
  CheckTileModeProperties(ETileMode::FlipX, ESampleMethod::Area);
  CheckTileModeProperties(ETileMode::FlipX, ESampleMethod::Filter);
  CheckTileModeProperties(ETileMode::FlipY, ESampleMethod::Area);
  CheckTileModeProperties(ETileMode::FlipY, ESampleMethod::Filter);
  CheckTileModeProperties(ETileMode::FlipXY, ESampleMethod::Area);
  CheckTileModeProperties(ETileMode::FlipXY, ESampleMethod::Filter);
}

// Within one tile the two read modes agree: a wider span than the taps need
// (4 for 2 taps) with a box that ends one column after the taps refuses the
// direct mode, and the window is read pixel by pixel with the same result.
template <ETileMode Tile>
void CheckReadModesAgree() {
  SCOPED_TRACE(static_cast<int>(Tile));
  SSamplerSource src("rgba16", 30, 30, 2, true);
  std::mt19937 rng(70 + static_cast<unsigned>(Tile));
  for (std::uint32_t y = 0; y < 30; ++y)
    for (std::uint32_t x = 0; x < 30; ++x)
      src.Image.SetPixel(x, y, {double(rng() % 65536), 0, 0, double(rng() % 2 ? 65535 : rng() % 65536)});
  SSetup direct = WholeSetup(src, SRect(10, 10, 10, 10));
  for (int i = 0; i < 40; ++i) {
    // A 2 x 2 window inside one copy of the tile, in tile columns and rows
    // -1 .. 1.
    const int cx = static_cast<int>(rng() % 9), cy = static_cast<int>(rng() % 9);
    const int kx = static_cast<int>(rng() % 3) - 1, ky = static_cast<int>(rng() % 3) - 1;
    const double ox = 10 + cx + kx * 10 + (rng() % 200) / 256.0, oy = 10 + cy + ky * 10 + (rng() % 200) / 256.0;
    bool oddX = false, oddY = false;
    const std::int64_t c0 = Korv::CTileAxesT<Tile>::X::Map(std::int64_t(std::floor(ox)), 10, 10, oddX);
    const std::int64_t r0 = Korv::CTileAxesT<Tile>::Y::Map(std::int64_t(std::floor(oy)), 10, 10, oddY);
    const std::int64_t c1 = c0 + (oddX ? -1 : 1), r1 = r0 + (oddY ? -1 : 1);
    // The box holds the window's pixels but not the end of a span of 4.
    SSetup perPixel = direct;
    perPixel.ExtentX = 4;
    perPixel.ExtentY = 4;
    perPixel.Bounds = {static_cast<std::int32_t>(std::min(c0, c1)), static_cast<std::int32_t>(std::max(c0, c1)),
                       static_cast<std::int32_t>(std::min(r0, r1)), static_cast<std::int32_t>(std::max(r0, r1))};
    auto a = Make<Gray16, Tile, Korv::ColorA16, ESampleMethod::Filter>(src, direct);
    auto b = Make<Gray16, Tile, Korv::ColorA16, ESampleMethod::Filter>(src, perPixel);
    const SPosition p{0, ox, 0, oy};
    const auto va = OurVisits<Gray16, Tile, Korv::ColorA16, ESampleMethod::Filter>(a, src, p);
    const auto vb = OurVisits<Gray16, Tile, Korv::ColorA16, ESampleMethod::Filter>(b, src, p);
    EXPECT_NE(a.State.PixelPtr, nullptr);
    EXPECT_EQ(b.State.PixelPtr, nullptr) << "the per-pixel mode was not taken at " << ox << ", " << oy;
    EXPECT_EQ(va, vb) << ox << ", " << oy;
    std::uint8_t oa[4], ob[4];
    a.Sample(512, Weights(), 0, ox, 0, oy, 256, 256, oa);
    b.Sample(512, Weights(), 0, ox, 0, oy, 256, 256, ob);
    EXPECT_EQ(Probe16::Values(oa), Probe16::Values(ob)) << ox << ", " << oy;
  }
}

TEST(Gray16Sampler, ReadModesAgreeWithinOneTile) {
  CheckReadModesAgree<ETileMode::Tile>();
  CheckReadModesAgree<ETileMode::FlipX>();
  CheckReadModesAgree<ETileMode::FlipY>();
  CheckReadModesAgree<ETileMode::FlipXY>();
}

}  // namespace
}  // namespace KorvTest
