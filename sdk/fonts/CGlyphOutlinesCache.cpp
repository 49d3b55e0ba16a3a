#include "CGlyphOutlinesCache.h"

#include "CException.h"

namespace Korv {

bool CGlyphOutlinesCache::Lookup(bool simulated, USHORT glyph, SGlyphRecordValues* values, IPointBuffer** outline,
                                 float* ascent, float* descent) const {
  const Table& table = simulated ? m_simulated : m_plain;
  if (glyph >= table.size() || !table[glyph].has_value()) return false;
  const CGlyphOutlineRec& record = *table[glyph];
  if (values != nullptr) *values = record.Values();
  if (outline != nullptr) {
    *outline = record.Outline();
    (*outline)->AddRef();
  }
  if (ascent != nullptr) *ascent = record.Ascent();
  if (descent != nullptr) *descent = record.Descent();
  return true;
}

void CGlyphOutlinesCache::Insert(bool simulated, USHORT glyph, const SGlyphRecordValues& values,
                                 IPointBuffer* outline, const float* ascent, const float* descent) {
  KORV_CHECK(outline != nullptr, E_FAIL);
  const CGlyphOutlineRec record(values, outline, ascent != nullptr ? *ascent : 0.0f,
                                descent != nullptr ? *descent : 0.0f);
  Table& table = simulated ? m_simulated : m_plain;
  if (glyph >= table.size()) table.resize(std::size_t{glyph} + 1);
  if (table[glyph].has_value()) {
    *table[glyph] = record;
  } else {
    table[glyph].emplace(record);
    ++(simulated ? m_simulatedCount : m_plainCount);
  }
}

}  // namespace Korv
