// The quarter turns a page can be shown in.
#pragma once

#include <cstdint>

namespace Korv {

enum class EPresetRotation : std::int32_t {
  Rotate0 = 0,
  Rotate90 = 1,
  Rotate180 = 2,
  Rotate270 = 3,
};

}  // namespace Korv
