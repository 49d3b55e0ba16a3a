// A bitmap's size in pixels, passed by value.
#pragma once

#include <cstdint>

namespace Korv {

struct SBitmapSize {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
};

}  // namespace Korv
