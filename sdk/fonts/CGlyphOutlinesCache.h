// The outlines a font object has produced, by glyph index: plain outlines and
// bold-simulated ones in two tables. Entries are added or overwritten, never
// removed; the outlines are shared by reference and treated as read-only.
//
// Each table is indexed by the glyph itself in two steps, a page of 256
// entries per high byte made when its first glyph arrives, so a lookup is two
// array accesses (a page asks for every glyph of every run) and a stray high
// glyph index costs one page, not a table up to it.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "CGlyphOutlineRec.h"

namespace Korv {

class CGlyphOutlinesCache {
 public:
  CGlyphOutlinesCache() = default;
  CGlyphOutlinesCache(const CGlyphOutlinesCache&) = delete;
  CGlyphOutlinesCache& operator=(const CGlyphOutlinesCache&) = delete;
  // Releases the outlines in glyph order (see the definition).
  ~CGlyphOutlinesCache();

  // On a hit copies the values, hands out the outline with a reference for the
  // caller, writes ascent and descent and returns true; a miss writes nothing.
  bool Lookup(bool simulated, USHORT glyph, SGlyphRecordValues* values, IPointBuffer** outline, float* ascent,
              float* descent) const;
  // Creates or overwrites the glyph's entry; the replaced outline is released.
  // Throws E_FAIL for a null outline.
  void Insert(bool simulated, USHORT glyph, const SGlyphRecordValues& values, IPointBuffer* outline,
              const float* ascent, const float* descent);
  // The same, the entry taking the reference outline holds: outline is null
  // once the entry is made, and keeps its reference when Insert throws.
  void Insert(bool simulated, USHORT glyph, const SGlyphRecordValues& values, CComPtr<IPointBuffer>&& outline,
              const float* ascent, const float* descent);

  std::size_t Size(bool simulated) const { return simulated ? m_simulatedCount : m_plainCount; }

 private:
  using Page = std::array<std::optional<CGlyphOutlineRec>, 256>;
  using Table = std::array<std::unique_ptr<Page>, 256>;

  Table m_plain;
  Table m_simulated;
  std::size_t m_plainCount = 0;
  std::size_t m_simulatedCount = 0;
};

}  // namespace Korv
