// The bold and italic simulation of a glyph run.
#pragma once

#include <cstdint>

namespace Korv {

enum class EStyleSimulations : std::int32_t {
  None = 0,
  ItalicSimulation = 1,
  BoldSimulation = 2,
  BoldItalicSimulation = 3,
};

}  // namespace Korv
