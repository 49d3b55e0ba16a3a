// How a filled path decides what is inside.
#pragma once

#include <cstdint>

namespace Korv {

enum class EFillRule : std::int32_t {
  EvenOdd = 0,
  NonZero = 1,
};

}  // namespace Korv
