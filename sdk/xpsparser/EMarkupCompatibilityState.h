// What the page handler does with elements, by markup compatibility.
#pragma once

#include <cstdint>

namespace Korv {

enum class EMarkupCompatibilityState : std::int32_t {
  // Known elements are built; an unknown element is ignored, its content read.
  Normal = 0,
  // Known elements are built; an unknown element is skipped with its content.
  SkipUnknown = 1,
  // Nothing is built until the element that began the skipping ends.
  Skipping = 3,
  // Inside the Choice or Fallback taken; as Normal.
  Selected = 4,
};

}  // namespace Korv
