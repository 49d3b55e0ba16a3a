// The exact 16 x 16 sampler the rasterizer is checked against: vertices rounded
// to 1/16 pixel, each pixel's integer subpixel positions tested for winding.
// It counts as the sweep does: a sample on a left edge is inside, on a right
// edge outside; a sample row on a horizontal top edge inside a pixel is
// outside, on a bottom edge inside; and a horizontal edge lying on a pixel
// boundary leaves the sample row on it outside. The last rule holds per
// contour: on a pixel boundary a contour counts only where it covers the
// sample row from both sides.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RasterSubpixel.h"
#include "TestPolygon.h"

namespace KorvTest {

struct SEdge16 {
  std::int64_t x0, y0, x1, y1;
};
using Contour16 = std::vector<SEdge16>;

inline std::vector<Contour16> Contours16(const std::vector<Polygon>& polygons) {
  std::vector<Contour16> contours;
  for (const Polygon& p : polygons) {
    Contour16 edges;
    for (std::size_t i = 0; i < p.size(); ++i) {
      const SPointD& a = p[i];
      const SPointD& b = p[(i + 1) % p.size()];
      edges.push_back({Korv::ToSubpixel(a.x), Korv::ToSubpixel(a.y), Korv::ToSubpixel(b.x), Korv::ToSubpixel(b.y)});
    }
    contours.push_back(edges);
  }
  return contours;
}

// Winding of the contour just above the sample (sx, sy) (edges with
// top < sy <= bottom), or just below it (top <= sy < bottom); an edge counts
// when it crosses at or left of sx, +1 downwards, -1 upwards.
inline int Winding(const Contour16& edges, std::int64_t sx, std::int64_t sy, bool below) {
  int winding = 0;
  for (const SEdge16& e : edges) {
    if (e.y0 == e.y1) continue;
    const bool down = e.y1 > e.y0;
    const std::int64_t top = down ? e.y0 : e.y1;
    const std::int64_t bottom = down ? e.y1 : e.y0;
    if (below ? !(top <= sy && sy < bottom) : !(top < sy && sy <= bottom)) continue;
    // crossing x = x0 + (sy - y0) (x1 - x0) / (y1 - y0) <= sx
    const std::int64_t dy = e.y1 - e.y0;
    const std::int64_t lhs = e.x0 * dy + (sy - e.y0) * (e.x1 - e.x0);
    const bool left = dy > 0 ? lhs <= sx * dy : lhs >= sx * dy;
    if (left) winding += down ? 1 : -1;
  }
  return winding;
}

// What one contour adds to the winding of sample (sx, sy).
inline int Contribution(const Contour16& edges, std::int64_t sx, std::int64_t sy) {
  const int above = Winding(edges, sx, sy, false);
  if ((sy & 15) != 0) return above;
  const int below = Winding(edges, sx, sy, true);
  if (above == 0 || below == 0 || (above > 0) != (below > 0)) return 0;
  return std::abs(above) < std::abs(below) ? above : below;
}

// Coverage of pixel (px, py): inside samples of 256, at most 255.
inline int OracleCoverage(const std::vector<Contour16>& contours, int px, int py, unsigned rule) {
  int count = 0;
  for (int j = 0; j < 16; ++j) {
    for (int i = 0; i < 16; ++i) {
      int w = 0;
      for (const Contour16& c : contours) w += Contribution(c, px * 16 + i, py * 16 + j);
      count += rule == 0 ? (w != 0) : (w & 1);
    }
  }
  return count > 255 ? 255 : count;
}

// Whether the segment meets the closed square [x, x+16] x [y, y+16] (subpixels).
inline bool SegmentMeetsBox(const SEdge16& e, double x, double y) {
  double t0 = 0;
  double t1 = 1;
  const double dx = static_cast<double>(e.x1 - e.x0);
  const double dy = static_cast<double>(e.y1 - e.y0);
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {e.x0 - x, x + 16 - e.x0, e.y0 - y, y + 16 - e.y0};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
    } else {
      const double t = q[k] / p[k];
      if (p[k] < 0) {
        if (t > t1) return false;
        if (t > t0) t0 = t;
      } else {
        if (t < t0) return false;
        if (t < t1) t1 = t;
      }
    }
  }
  return true;
}

// What a pixel may differ from the oracle: perEdge per edge meeting it, 16 per
// vertex in it.
inline int Tolerance(const std::vector<Contour16>& contours, int px, int py, int perEdge) {
  int tolerance = 0;
  const double x = px * 16.0;
  const double y = py * 16.0;
  for (const Contour16& c : contours) {
    for (const SEdge16& e : c) {
      if (SegmentMeetsBox(e, x, y)) tolerance += perEdge;
      if (e.x0 >= x && e.x0 <= x + 16 && e.y0 >= y && e.y0 <= y + 16) tolerance += 16;
    }
  }
  return tolerance;
}

}  // namespace KorvTest
