// How a path's winding decides what it covers.
#pragma once

#include <cstdint>

namespace Korv {

enum EFillRule : std::int32_t {
  FillRuleEvenOdd = 0,
  FillRuleNonZero = 1,
};

}  // namespace Korv
