// The area sums of 8-bit pixels with alpha through each way the walk's
// visible cells can be summed (the AVX2 lanes, the SSE2 lanes and whichever
// VisitVisible picks) against the walk stepped cell by cell into the plain
// sums: every sum bit for bit. The footprints follow spans turned, sheared
// and flipped over sources with transparent pixels, in every tile mode, from
// cells far inside to footprints straddling the tile's and the box's edges,
// and from tiny tiles and footprints to ones hundreds of pixels across, with
// one cut cell or several on each side of the run and rows whole or cut.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "CAreaSampleWalkT.h"
#include "CColorSumsT.h"
#include "CSampleSourceT.h"
#include "SampleAvx2.h"
#include "SamplerFixture.h"

namespace KorvTest {
namespace {

using Korv::CAreaSampleStateT;
using Korv::CAreaSampleWalkT;
using Korv::ETileMode;
using Korv::SPixelBounds;
using Korv::SPoint;
using Korv::SRect;
using Sums = Korv::CColorSumsT<Korv::ColorA8, double>;

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// One span of samples over a source: its size, the tile, the footprint's
// extents (as the strategies are given them), the first centre and the step
// from sample to sample.
struct SSpanCase {
  const char* Name;
  std::uint32_t Width, Height;
  SRect Tile;
  std::int32_t ExtentX, ExtentY;
  double X, Y, DX, DY;
  int Samples;
};

// Pixels of any colour: transparent (alpha 0) in bands six columns wide
// every sixteen and in a third of the others, where the rest have any
// alpha, a fifth of them opaque; and in some rows none transparent.
void FillPixels(SSamplerSource& src, std::uint32_t w, std::uint32_t h, std::mt19937& rng) {
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* row = src.Image.Bytes() + static_cast<std::size_t>(y) * src.Image.Stride();
    const bool opaqueRow = y % 7 == 3;
    for (std::uint32_t x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) row[4 * x + c] = static_cast<std::uint8_t>(rng() % 256);
      const bool clear = !opaqueRow && (x % 16 < 6 || rng() % 3 == 0);
      row[4 * x + 3] = clear ? 0 : static_cast<std::uint8_t>(rng() % 5 == 0 ? 255 : 1 + rng() % 255);
    }
  }
}

// Each way of summing one sample's visible cells; false when the walk does
// not list them (the stepping walk then runs, which needs no check here).
// What the summed samples of a span's cases held: cells with one cut cell on
// each side of the run (which the AVX2 lanes take with those two in
// registers), and among their rows whole ones (height 1, whose run takes the
// bytes as its products) and cut ones.
struct SShapes {
  int Edged = 0;
  int Other = 0;
  int WholeRows = 0;
  int CutRows = 0;
};

template <ETileMode Tile>
bool SumVisible(const CAreaSampleStateT<Tile>& s, double x, double y, Sums& quad, Sums& lanes, Sums& picked,
                SShapes& shapes) {
  using Walk = CAreaSampleWalkT<Tile>;
  if (!s.CanSample || !Walk::Lists(s)) return false;
  const auto sx = Walk::StartX(s, x, x - 0.5);
  const auto sy = Walk::StartY(s, y, y - 0.5);
  if (!sx.Ok || !sy.Ok) return false;
  const bool fast = Walk::JoinsFast(s, sx, sy);
  typename Walk::Scratch scratch;
  typename Walk::SVisible visible;
  bool listed = false;
  if (fast) {
    Walk::template CutRows<true>(s, sy.FastStart, scratch.Rows);
    listed = Walk::template VisibleColumns<true, true>(s, sx.FastStart, scratch.Columns, visible);
  } else {
    Walk::template CutRows<false>(s, sy.Start, scratch.Rows);
    listed = Walk::template VisibleColumns<false, true>(s, sx.Start, scratch.Columns, visible);
  }
  if (scratch.Rows.Count < 0 || !listed) return false;
  const auto rows = Walk::VisibleRowsOf(scratch.Rows);
  const auto cells = Walk::VisibleCellsOf(scratch.Columns, visible);
  if (cells.Head == 1 && cells.Tail == 1) {
    ++shapes.Edged;
    for (int i = 0; i < rows.Count; ++i) ++(rows.Size[i] == 1.0 ? shapes.WholeRows : shapes.CutRows);
  } else {
    ++shapes.Other;
  }
#if KORV_SAMPLE_AVX2
  if (Korv::SampleAvx2()) Walk::VisitVisibleQuad(s, rows, cells, quad);
#endif
  Walk::VisitVisibleLanes(s, rows, cells, lanes);
  Walk::VisitVisible(s, rows, cells, picked);
  return true;
}

template <ETileMode Tile>
void CheckSpan(const SSpanCase& c, unsigned seed, SShapes& shapes) {
  std::mt19937 rng(seed);
  SSamplerSource src("bgra8", c.Width, c.Height);
  FillPixels(src, c.Width, c.Height, rng);
  const SPixelBounds bounds{0, static_cast<std::int32_t>(c.Width) - 1, 0, static_cast<std::int32_t>(c.Height) - 1};
  const CAreaSampleStateT<Tile> state(0, bounds, c.Tile, 0, 0, SPoint(1, 1), c.ExtentX, c.ExtentY,
                                      src.PixelsFor<4>());
  const bool avx2 = Korv::SampleAvx2();
  double x = c.X, y = c.Y;
  int summed = 0;
  for (int i = 0; i < c.Samples; ++i, x += c.DX, y += c.DY) {
    Sums quad, lanes, picked, stepped;
    if (!SumVisible(state, x, y, quad, lanes, picked, shapes)) continue;
    ++summed;
    CAreaSampleWalkT<Tile>::RunStepping(state, x, y, x - 0.5, y - 0.5, stepped);
    const auto same = [&](const Sums& got, const char* way) {
      const auto where = [&] {
        return testing::Message() << c.Name << " (tile mode " << static_cast<int>(Tile) << "), sample " << i << ", "
                                  << way;
      };
      for (int k = 0; k < 3; ++k) ASSERT_EQ(Bits(got.Color[k]), Bits(stepped.Color[k])) << where() << ", colour " << k;
      ASSERT_EQ(Bits(got.ColorWeight), Bits(stepped.ColorWeight)) << where();
      ASSERT_EQ(Bits(got.Alpha), Bits(stepped.Alpha)) << where();
      ASSERT_EQ(Bits(got.Total), Bits(stepped.Total)) << where();
    };
    if (avx2) same(quad, "AVX2 lanes");
    same(lanes, "SSE2 lanes");
    same(picked, "VisitVisible");
  }
  // Every case lists most of its samples; one that lists none checks nothing.
  EXPECT_GT(summed, 0) << c.Name;
}

template <ETileMode Tile>
void CheckSpans(unsigned seed) {
  constexpr double kCos = 0.8660254037844386, kSin = 0.5;  // a turn of 30 degrees
  const SSpanCase cases[] = {
      // Spans turned (each step moves both x and y), sheared and flipped
      // (stepping backwards), their footprints inside the source.
      {"turned 30 degrees", 64, 48, SRect(0, 0, 64, 48), 9, 11, 12.3, 10.7, 1.7 * kCos, 1.7 * kSin, 20},
      {"turned, stepping back", 64, 48, SRect(0, 0, 64, 48), 7, 13, 50.2, 40.1, -1.3 * kSin, -1.3 * kCos, 24},
      {"sheared", 80, 60, SRect(0, 0, 80, 60), 14, 6, 8.25, 20.6, 2.5, 0.37, 25},
      {"flipped across", 40, 40, SRect(0, 0, 40, 40), 5, 5, 38.9, 3.3, -1.01, 1.49, 30},
      {"turned, 13 across, steps of 12", 200, 160, SRect(0, 0, 200, 160), 14, 14, 20.37, 15.81, 12 * kCos,
       12 * kSin, 12},
      // Footprints straddling the box's and the tile's edges, and spans
      // running out of the tile into its neighbours.
      {"across the left and top edges", 30, 20, SRect(0, 0, 30, 20), 12, 9, -4.4, -3.1, 0.9, 0.45, 30},
      {"across the right and bottom edges", 30, 20, SRect(0, 0, 30, 20), 10, 10, 24.6, 14.2, 0.77, 0.61, 30},
      {"out through the neighbours", 25, 18, SRect(0, 0, 25, 18), 8, 7, 1.5, 2.5, 3.3, 2.1, 40},
      {"tile inside the source", 40, 30, SRect(5.5, 4.25, 20.5, 17.75), 6, 9, 3.1, 2.2, 1.9, 1.3, 40},
      {"tile past the source", 20, 20, SRect(-2.5, -1.5, 26, 25), 7, 7, -3.0, 21.0, 1.1, -1.2, 36},
      // Tiny tiles and footprints, and footprints hundreds of pixels across.
      {"tile under a pixel", 8, 8, SRect(2.2, 3.1, 0.4, 0.6), 3, 4, 2.0, 3.0, 0.07, 0.11, 30},
      {"two-pixel footprint", 16, 16, SRect(0, 0, 16, 16), 3, 2, 3.3, 4.9, 0.61, 0.83, 30},
      {"whole-pixel steps", 32, 32, SRect(0, 0, 32, 32), 6, 6, 4.5, 4.5, 1, 1, 20},
      {"hundreds across", 420, 410, SRect(0, 0, 420, 410), 400, 380, 10.5, 12.25, 0.35, 0.21, 3},
      // Far positions, still below the walk's limit.
      {"far out", 12, 12, SRect(0, 0, 12, 12), 5, 6, 1.0e9 + 0.3, -7.0e8 + 0.6, 1.3, 0.9, 12},
  };
  SShapes shapes;
  for (const SSpanCase& c : cases) {
    if (Tile == ETileMode::None && std::string(c.Name) == "far out") continue;  // nothing to visit there
    CheckSpan<Tile>(c, seed++, shapes);
  }
  // The cases reach the edged cells' own loop, with whole and cut rows.
  EXPECT_GT(shapes.Edged, 0);
  EXPECT_GT(shapes.Other, 0);
  EXPECT_GT(shapes.WholeRows, 0);
  EXPECT_GT(shapes.CutRows, 0);
}

TEST(SamplingAreaWalkQuad, NoneSumsMatchTheSteppedWalk) { CheckSpans<ETileMode::None>(31); }
TEST(SamplingAreaWalkQuad, TileSumsMatchTheSteppedWalk) { CheckSpans<ETileMode::Tile>(32); }
TEST(SamplingAreaWalkQuad, FlipXSumsMatchTheSteppedWalk) { CheckSpans<ETileMode::FlipX>(33); }
TEST(SamplingAreaWalkQuad, FlipYSumsMatchTheSteppedWalk) { CheckSpans<ETileMode::FlipY>(34); }
TEST(SamplingAreaWalkQuad, FlipXYSumsMatchTheSteppedWalk) { CheckSpans<ETileMode::FlipXY>(35); }

}  // namespace
}  // namespace KorvTest
