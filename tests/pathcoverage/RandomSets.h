// Seeded random path sets for the coverage oracle and determinism tests.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "CoverageTestSupport.h"

namespace CoverageTest {

struct RandomPath {
  std::vector<Figure> figures;  // in path coordinates
  // Covers reads 0 as even-odd and any other value as nonzero winding.
  int fillRule = 1;
  int precision = 1;
  // Order as DeviceFigures applies it: x' = x*m[0] + y*m[2] + m[4] and y' = x*m[1] + y*m[3] +
  // m[5].
  double transform[6] = {1, 0, 0, 1, 0, 0};
};

struct RandomSet {
  bool grid = false;        // integer coordinates
  bool identity = true;     // every transform is the identity
  std::vector<RandomPath> paths;
};

// 2 to 5 paths of 1 to 3 figures with 3 to 10 vertices: even seeds on a
// coarse integer grid (shared vertices, collinear overlaps), odd seeds at real
// coordinates with rotate-and-scale transforms.
inline RandomSet MakeRandomSet(unsigned seed) {
  // All draws come from this one engine, so adding, removing or reordering a draw changes
  // everything generated after it for the same seed.
  std::mt19937 rng(seed * 7919u + 17u);
  auto uniform = [&rng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  auto pick = [&rng](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  RandomSet set;
  set.grid = seed % 2 == 0;
  // Seed 4 gives a grid set with identity transforms, seed 2 a grid set with real transforms, seed
  // 3 neither. Identity thus implies grid, but not the reverse.
  set.identity = set.grid && seed % 8 != 2;
  const int pathCount = pick(2, 5);
  for (int k = 0; k < pathCount; ++k) {
    RandomPath path;
    path.fillRule = pick(0, 1);
    path.precision = pick(0, 1);
    const int figureCount = pick(1, 3);
    for (int f = 0; f < figureCount; ++f) {
      Figure figure;
      const int n = pick(3, 10);
      for (int i = 0; i < n; ++i) {
        if (set.grid) {
          // Only 13 values per axis, so repeated points are common and a figure may even be
          // degenerate.
          figure.push_back({static_cast<double>(pick(-6, 6)), static_cast<double>(pick(-6, 6))});
        } else {
          double x = uniform(-150, 150), y = uniform(-150, 150);
          // Rounding now means that storing the path as float later loses nothing, so the double
          // computations below see the very coordinates the path holds.
          if (path.precision == 0) {
            x = static_cast<float>(x);
            y = static_cast<float>(y);
          }
          figure.push_back({x, y});
        }
      }
      path.figures.push_back(figure);
    }
    if (!set.identity) {
      const double angle = uniform(0, 6.283185307179586);
      const double scale = uniform(0.5, 1.3);
      const double c = std::cos(angle) * scale, s = std::sin(angle) * scale;
      // Rotation times scale has determinant scale squared, at least 0.25, so it never collapses
      // or mirrors a figure. Coordinates stay below about 296, far inside the grid's limit of
      // 32768.
      const double t[6] = {c, s, -s, c, uniform(-20, 20), uniform(-20, 20)};
      for (int i = 0; i < 6; ++i) path.transform[i] = t[i];
    }
    set.paths.push_back(path);
  }
  return set;
}

// Path coordinates: the transform is not applied here, so it has to be passed along separately.
inline std::vector<Seg> SegmentsOf(const RandomPath& path) {
  std::vector<Seg> out;
  for (const Figure& f : path.figures) {
    const std::vector<Seg> p = Polygon(f);
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// The path's figures in device coordinates, as the test computes them.
inline std::vector<Figure> DeviceFigures(const RandomPath& path) {
  std::vector<Figure> out;
  const double* m = path.transform;
  for (const Figure& f : path.figures) {
    Figure g;
    for (const Pt& p : f) g.push_back({p.first * m[0] + p.second * m[2] + m[4], p.first * m[1] + p.second * m[3] + m[5]});
    out.push_back(g);
  }
  return out;
}

// Winding number and crossing count of a horizontal ray to the right.
inline void WindingAt(const std::vector<Figure>& figures, double x, double y, int* winding, int* crossings) {
  *winding = 0;
  *crossings = 0;
  for (const Figure& f : figures) {
    for (std::size_t i = 0; i < f.size(); ++i) {
      const Pt& a = f[i];
      const Pt& b = f[(i + 1) % f.size()];
      // A vertex exactly at y counts as below the ray, so a chain passing through it is counted
      // once: for y = 1, the edge from 0 to 1 is skipped and the one from 1 to 2 counts.
      // Horizontal edges are skipped too, which keeps the divisor below from being zero.
      if ((a.second <= y) == (b.second <= y)) continue;
      const double xi = a.first + (y - a.second) * (b.first - a.first) / (b.second - a.second);
      if (xi <= x) continue;
      *winding += b.second > a.second ? 1 : -1;
      *crossings += 1;
    }
  }
}

// Inside two overlapping squares of the same direction there are 2 crossings and a winding of 2 or
// -2: uncovered by even-odd, covered by nonzero.
inline bool Covers(const std::vector<Figure>& figures, int fillRule, double x, double y) {
  int winding = 0, crossings = 0;
  WindingAt(figures, x, y, &winding, &crossings);
  return fillRule == 0 ? (crossings % 2) != 0 : winding != 0;
}

// The projection is clamped to the segment, and a segment of no length counts as its point a. From
// (7, 4) to the segment (0, 0)-(4, 0), t = 1.75 becomes 1 and the distance is 5.
inline double SegmentDistance(const Pt& a, const Pt& b, double x, double y) {
  const double dx = b.first - a.first, dy = b.second - a.second;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((x - a.first) * dx + (y - a.second) * dy) / l2 : 0;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  const double px = a.first + t * dx - x, py = a.second + t * dy - y;
  return std::sqrt(px * px + py * py);
}

// The modulo adds the closing edge, so a figure of two vertices counts its segment twice.
inline double Perimeter(const std::vector<Figure>& figures) {
  double sum = 0;
  for (const Figure& f : figures) {
    for (std::size_t i = 0; i < f.size(); ++i) {
      const Pt& a = f[i];
      const Pt& b = f[(i + 1) % f.size()];
      sum += std::hypot(b.first - a.first, b.second - a.second);
    }
  }
  return sum;
}

}  // namespace CoverageTest
