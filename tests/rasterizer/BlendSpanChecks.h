// What the span blend tests share: where two rows of pixels first differ, a
// seeded source of bytes that favours 0 and 255, and random polygons for
// whole scanlines.
#pragma once

#include <agg_path_storage.h>
#include <agg_rasterizer_scanline_aa.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Korv::BlendSpanChecks {

// The first pixel of PixelSize bytes where the two rows differ, or -1.
template <int PixelSize>
int FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return static_cast<int>(i / PixelSize);
  }
  return -1;
}

struct SRandom {
  std::uint64_t state;
  std::uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
  // A byte, often 0 or 255, where the blenders' short cuts lie.
  std::uint8_t Byte() {
    const std::uint32_t r = Next();
    return (r & 7) == 0 ? 0 : (r & 7) == 1 ? 255 : static_cast<std::uint8_t>(r >> 8);
  }
};

// A closed polygon of 3 to 8 random points, added to the rasterizer: x from
// left in tenths of a pixel up to width (exclusive), y the same from top. By
// default most reach past a target of 61 x 23 pixels.
inline void AddRandomPolygon(agg::rasterizer_scanline_aa<>& rasterizer, SRandom& random, double left = -20.0,
                             std::uint32_t width = 100, double top = -8.0, std::uint32_t height = 40) {
  agg::path_storage path;
  const int points = 3 + static_cast<int>(random.Next() % 6);
  for (int i = 0; i < points; ++i) {
    const double x = static_cast<double>(random.Next() % (width * 10)) / 10.0 + left;
    const double y = static_cast<double>(random.Next() % (height * 10)) / 10.0 + top;
    if (i == 0) {
      path.move_to(x, y);
    } else {
      path.line_to(x, y);
    }
  }
  path.close_polygon();
  rasterizer.add_path(path);
}

}  // namespace Korv::BlendSpanChecks
