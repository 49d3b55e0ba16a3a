// The shape where two stroked segments meet.
#pragma once

#include <cstdint>

namespace Korv {

enum class ELineJoin : std::int32_t {
  Miter = 0,
  Bevel = 1,
  Round = 2,
};

}  // namespace Korv
