// Shared helpers of the rasterizer tests: polygons as AGG paths, sweeping a
// rasterizer into runs or a coverage grid.
#pragma once

#include <agg_conv_curve.h>
#include <agg_path_storage.h>
#include <agg_scanline_u.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

#include "CScanlineRasterizer.h"
#include "TestPolygon.h"

namespace KorvTest {

// A run of equal cover in one pixel row.
struct SRun {
  int x;
  int length;
  unsigned cover;
  bool operator==(const SRun& o) const { return x == o.x && length == o.length && cover == o.cover; }
};
inline std::ostream& operator<<(std::ostream& os, const SRun& r) {
  return os << "(" << r.x << ", " << r.length << ", " << r.cover << ")";
}
using Runs = std::map<int, std::vector<SRun>>;

// Appends the scanline's pixels to runs, merging neighbours of equal cover.
template <class TScanline>
void CollectRuns(const TScanline& scanline, Runs& runs) {
  std::vector<SRun>& row = runs[scanline.y()];
  auto span = scanline.begin();
  for (unsigned n = scanline.num_spans(); n > 0; --n, ++span) {
    const int len = span->len < 0 ? -span->len : span->len;
    for (int i = 0; i < len; ++i) {
      const unsigned cover = span->len < 0 ? span->covers[0] : span->covers[i];
      const int x = span->x + i;
      if (!row.empty() && row.back().x + row.back().length == x && row.back().cover == cover) {
        ++row.back().length;
      } else {
        row.push_back({x, 1, cover});
      }
    }
  }
}

// Sets the rule on a rasterizer that holds its paths and sweeps every row.
inline Runs SweptRuns(Korv::IScanlineRasterizer& rasterizer, unsigned rule) {
  EXPECT_EQ(rasterizer.SetFillingRule(rule), S_OK);
  Runs runs;
  if (!rasterizer.RewindScanlines()) return runs;
  agg::scanline32_u8 scanline;
  scanline.reset(rasterizer.MinX(), rasterizer.MaxX());
  while (rasterizer.SweepScanline(&scanline)) CollectRuns(scanline, runs);
  return runs;
}

// Fills the rasterizer with the path under the rule and sweeps every row.
inline Runs SweepRuns(Korv::CScanlineRasterizerAA& rasterizer, agg::path_storage& path, unsigned rule) {
  agg::conv_curve<agg::path_storage> curve(path);
  EXPECT_EQ(rasterizer.AddPath(&curve), S_OK);
  return SweptRuns(rasterizer, rule);
}

// The polygons filled by a fresh rasterizer clipped to (0, 0, width, height).
inline Runs FillRuns(const std::vector<Polygon>& polygons, unsigned rule, double width = 64, double height = 64) {
  Korv::CScanlineRasterizerAA rasterizer;
  const Korv::SRect box(0, 0, width, height);
  rasterizer.SetClipBox(&box);
  agg::path_storage path = MakePath(polygons);
  return SweepRuns(rasterizer, path, rule);
}

// Coverage per pixel of a width x height grid, from runs.
inline std::vector<int> Grid(const Runs& runs, int width, int height) {
  std::vector<int> grid(static_cast<std::size_t>(width) * height, 0);
  for (const auto& [y, row] : runs) {
    for (const SRun& run : row) {
      for (int i = 0; i < run.length; ++i) {
        const int x = run.x + i;
        if (x >= 0 && x < width && y >= 0 && y < height) grid[static_cast<std::size_t>(y) * width + x] = run.cover;
      }
    }
  }
  return grid;
}

// Every scanline of a rasterizer flattened: y, then per span x, length and
// covers; the bounds first (-1 alone when there is nothing to sweep).
inline std::vector<std::int64_t> FlattenedScanlines(Korv::CScanlineRasterizerAA& r) {
  std::vector<std::int64_t> out;
  if (!r.RewindScanlines()) {
    out.push_back(-1);
    return out;
  }
  out.push_back(r.MinX());
  out.push_back(r.MaxX());
  agg::scanline32_u8 scanline;
  scanline.reset(r.MinX(), r.MaxX());
  while (r.SweepScanline(&scanline)) {
    out.push_back(1000000 + scanline.y());
    auto span = scanline.begin();
    for (unsigned n = scanline.num_spans(); n > 0; --n, ++span) {
      out.push_back(span->x);
      out.push_back(span->len);
      for (int i = 0; i < span->len; ++i) out.push_back(span->covers[i]);
    }
  }
  return out;
}

}  // namespace KorvTest
