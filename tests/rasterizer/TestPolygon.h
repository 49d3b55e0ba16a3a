// Polygons for the rasterizer tests and benchmark, as AGG paths.
#pragma once

#include <agg_path_storage.h>

#include <vector>

namespace KorvTest {

struct SPointD {
  double x;
  double y;
};
using Polygon = std::vector<SPointD>;

// One closed contour per polygon.
inline agg::path_storage MakePath(const std::vector<Polygon>& polygons) {
  agg::path_storage path;
  for (const Polygon& polygon : polygons) {
    if (polygon.empty()) continue;
    path.move_to(polygon[0].x, polygon[0].y);
    for (std::size_t i = 1; i < polygon.size(); ++i) path.line_to(polygon[i].x, polygon[i].y);
    path.close_polygon();
  }
  return path;
}

}  // namespace KorvTest
