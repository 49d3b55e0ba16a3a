// The pixel rule of the flattening tests: two drawings of one page agree when
// every pixel whose 5 x 5 neighbourhood in the first is uniform is within 3
// per channel in the second, and at most 1 % of all pixels differ by more
// than 3. Pixels the caller skips take no part.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace Korv::Testing {

// before and after give a pixel's 3 bytes; "" when the rule holds, else the
// first breach.
inline std::string PixelRule(std::uint32_t width, std::uint32_t height,
                             const std::function<const std::uint8_t*(std::uint32_t, std::uint32_t)>& before,
                             const std::function<const std::uint8_t*(std::uint32_t, std::uint32_t)>& after,
                             const std::function<bool(std::uint32_t, std::uint32_t)>& skip = {}) {
  std::size_t far = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      if (skip && skip(x, y)) continue;
      const std::uint8_t* b = before(x, y);
      const std::uint8_t* a = after(x, y);
      int worst = 0;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(b[c]) - int(a[c])));
      if (worst <= 3) continue;
      ++far;
      bool uniform = true;
      for (int dy = -2; dy <= 2 && uniform; ++dy) {
        for (int dx = -2; dx <= 2 && uniform; ++dx) {
          const std::int64_t nx = std::int64_t(x) + dx, ny = std::int64_t(y) + dy;
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          uniform = std::memcmp(before(std::uint32_t(nx), std::uint32_t(ny)), b, 3) == 0;
        }
      }
      if (uniform) {
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " before " + std::to_string(b[0]) + "," +
               std::to_string(b[1]) + "," + std::to_string(b[2]) + " after " + std::to_string(a[0]) + "," +
               std::to_string(a[1]) + "," + std::to_string(a[2]);
      }
    }
  }
  if (far * 100 > std::size_t(width) * height) return std::to_string(far) + " pixels differ";
  return "";
}

}  // namespace Korv::Testing
