// The outlines a font object has produced, by glyph index: plain outlines and
// bold-simulated ones in two tables. Entries are added or overwritten, never
// removed; the outlines are shared by reference and treated as read-only.
//
// Each table is indexed by the glyph itself (glyph indices are 16-bit and
// dense in a font), growing to the highest glyph inserted, so a lookup is
// one array access: a page asks for every glyph of every run.
#pragma once

#include <optional>
#include <vector>

#include "CGlyphOutlineRec.h"

namespace Korv {

class CGlyphOutlinesCache {
 public:
  // On a hit copies the values, hands out the outline with a reference for the
  // caller, writes ascent and descent and returns true; a miss writes nothing.
  bool Lookup(bool simulated, USHORT glyph, SGlyphRecordValues* values, IPointBuffer** outline, float* ascent,
              float* descent) const;
  // Creates or overwrites the glyph's entry; the replaced outline is released.
  // Throws E_FAIL for a null outline.
  void Insert(bool simulated, USHORT glyph, const SGlyphRecordValues& values, IPointBuffer* outline,
              const float* ascent, const float* descent);

  std::size_t Size(bool simulated) const { return simulated ? m_simulatedCount : m_plainCount; }

 private:
  using Table = std::vector<std::optional<CGlyphOutlineRec>>;

  Table m_plain;
  Table m_simulated;
  std::size_t m_plainCount = 0;
  std::size_t m_simulatedCount = 0;
};

}  // namespace Korv
