// The kind of a graphics-tree node. As a child filter, All stands for every kind.
#pragma once

#include <cstdint>

namespace Korv {

enum class EGraphicType : std::int32_t {
  Root = 0,
  Canvas = 1,
  Path = 2,
  Glyphs = 3,
  All = 4,
};

}  // namespace Korv
