#include "CGlyphOutlinesCache.h"

#include "CException.h"

namespace Korv {

bool CGlyphOutlinesCache::Lookup(bool simulated, USHORT glyph, SGlyphRecordValues* values, IPointBuffer** outline,
                                 float* ascent, float* descent) const {
  const auto& map = simulated ? m_simulated : m_plain;
  const auto it = map.find(glyph);
  if (it == map.end()) return false;
  const CGlyphOutlineRec& record = it->second;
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
  auto& map = simulated ? m_simulated : m_plain;
  const auto it = map.find(glyph);
  if (it != map.end()) {
    it->second = record;
  } else {
    map.emplace(glyph, record);
  }
}

}  // namespace Korv
