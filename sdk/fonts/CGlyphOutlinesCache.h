// The outlines a font object has produced, by glyph index: plain outlines and
// bold-simulated ones in two maps. Entries are added or overwritten, never
// removed; the outlines are shared by reference and treated as read-only.
#pragma once

#include <map>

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

  std::size_t Size(bool simulated) const { return (simulated ? m_simulated : m_plain).size(); }

 private:
  std::map<USHORT, CGlyphOutlineRec> m_plain;
  std::map<USHORT, CGlyphOutlineRec> m_simulated;
};

}  // namespace Korv
