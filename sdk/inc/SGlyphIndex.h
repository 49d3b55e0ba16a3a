// One glyph of a glyph run's Indices: the cluster's code-unit and glyph counts,
// the glyph index, the character it stands for, advance and offsets (in
// hundredths of the em size, as written), two flags and the glyph's outline,
// which the font face attaches later. Copies share the outline by reference.
#pragma once

#include <cstdint>

#include "IDataPath.h"
#include "atl/CComPtr.h"

namespace Korv {

struct SGlyphIndex {
  std::int32_t codeUnitCount = 1;
  std::int32_t glyphCount = 1;
  std::int32_t glyphIndex = 0;
  std::uint16_t unicodeChar = 0;
  float advance = 0.0f;
  float uOffset = 0.0f;
  float vOffset = 0.0f;
  // Bit 0: the mapping gave a glyph index; bit 1: it gave an advance.
  std::uint8_t hasIndex : 1 = 0;
  std::uint8_t hasAdvance : 1 = 0;
  CComPtr<IDataPath> outline;
};

}  // namespace Korv
