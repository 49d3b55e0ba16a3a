// The shape at the ends of a stroke and of its dashes.
#pragma once

#include <cstdint>

namespace Korv {

enum class ELineCap : std::int32_t {
  Flat = 0,
  Round = 1,
  Square = 2,
  Triangle = 3,
};

}  // namespace Korv
