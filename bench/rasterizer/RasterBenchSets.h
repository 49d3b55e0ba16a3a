// The polygon sets of the rasterizer benchmarks, one path each:
//   A, the page set: 5000 self-intersecting random 20-gons in 32 x 32 boxes;
//   B: 50 random 20-gons with vertices anywhere in the 2000 x 2000 target.
#pragma once

#include <agg_path_storage.h>

#include <map>
#include <random>
#include <vector>

#include "TestPolygon.h"

namespace KorvBench {

inline constexpr int kSetTargetSize = 2000;

inline std::vector<KorvTest::Polygon> MakeSetPolygons(char set) {
  std::mt19937_64 random(set == 'A' ? 20261216 : 1216);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<KorvTest::Polygon> polygons(set == 'A' ? 5000 : 50);
  for (KorvTest::Polygon& polygon : polygons) {
    const double ox = set == 'A' ? unit(random) * (kSetTargetSize - 32) : 0;
    const double oy = set == 'A' ? unit(random) * (kSetTargetSize - 32) : 0;
    const double extent = set == 'A' ? 32 : kSetTargetSize;
    for (int v = 0; v < 20; ++v) {
      const double x = ox + unit(random) * extent;
      const double y = oy + unit(random) * extent;
      polygon.push_back({x, y});
    }
  }
  return polygons;
}

inline const agg::path_storage& SetPath(char set) {
  static std::map<char, agg::path_storage> sets;
  auto it = sets.find(set);
  if (it == sets.end()) it = sets.emplace(set, KorvTest::MakePath(MakeSetPolygons(set))).first;
  return it->second;
}

}  // namespace KorvBench
