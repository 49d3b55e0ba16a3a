// The strict orderings by which the clip and colour caches find equal
// objects: two objects are equal when neither is less than the other. Each
// calls the objects' own operations and throws Korv::CException with the
// code of the first that fails (E_POINTER for a null object).
#pragma once

#include <cstddef>
#include <cstdint>

#include "IColorMatchedColor.h"
#include "IDataPath.h"
#include "IPointBuffer.h"

namespace Korv {

// Segment types (count, then bytes as unsigned), then coordinates (value
// count, byte size so a float buffer comes before a double one, then bytes).
bool PointBufferLess(IPointBuffer* a, IPointBuffer* b);
// Fill rule, transform (m11, m12, m21, m22, dx, dy; a NaN passes on), the
// unfilled-figure flag, then the geometry by PointBufferLess.
bool ClipPathLess(IDataPath* a, IDataPath* b);
// Channel bytes (size, then bytes as unsigned), the six named fields of the
// pixel format (never its reserved word), then the source profiles, which
// match only by identity: a shorter list is less, different objects are
// ordered by address.
bool SolidColorLess(IColorMatchedColor* a, IColorMatchedColor* b);
// The same ordering as -1, 0 (equal) or 1.
int SolidColorOrder(IColorMatchedColor* a, IColorMatchedColor* b);

// The first steps of SolidColorLess held by value for the colour cache: the
// channel bytes' size and up to their first 16 bytes. Compare answers what
// SolidColorLess would where the sizes or those bytes differ, 0 otherwise;
// Hash mixes exactly what Compare reads; Equal is SolidColorOrder's 0.
struct SSolidColorSummary {
  static constexpr bool kHashed = true;
  static constexpr std::size_t kBytes = 16;
  std::size_t size = 0;
  std::uint8_t bytes[kBytes] = {};

  static SSolidColorSummary Of(IColorMatchedColor* color);
  static int Compare(const SSolidColorSummary& a, const SSolidColorSummary& b);
  static std::size_t Hash(const SSolidColorSummary& summary);
  static bool Equal(IColorMatchedColor* a, IColorMatchedColor* b);
};

}  // namespace Korv
