#include "CGlyphOutlinesCache.h"

#include "CException.h"

namespace Korv {

CGlyphOutlinesCache::~CGlyphOutlinesCache() {
  // Each outline is a block of its own, mostly out of the cache by the time
  // the font goes: the blocks of the outlines a few entries on are asked for
  // while one is released, so the releases do not wait on them one by one.
  // Entries go last to first, as the tables' own destruction takes them.
  constexpr std::size_t kAhead = 4;
  for (Table* table : {&m_simulated, &m_plain}) {
    for (std::size_t p = table->size(); p-- > 0;) {
      std::unique_ptr<Page>& page = (*table)[p];
      if (page == nullptr) continue;
      for (std::size_t i = page->size(); i-- > 0;) {
        if (i >= kAhead && (*page)[i - kAhead].has_value()) {
          const auto* block = reinterpret_cast<const char*>((*page)[i - kAhead]->Outline());
          __builtin_prefetch(block);
          __builtin_prefetch(block + 64);
          __builtin_prefetch(block + 128);
        }
        (*page)[i].reset();
      }
      page.reset();
    }
  }
}

bool CGlyphOutlinesCache::Lookup(bool simulated, USHORT glyph, SGlyphRecordValues* values, IPointBuffer** outline,
                                 float* ascent, float* descent) const {
  const Page* page = (simulated ? m_simulated : m_plain)[glyph >> 8].get();
  if (page == nullptr || !(*page)[glyph & 0xFF].has_value()) return false;
  const CGlyphOutlineRec& record = *(*page)[glyph & 0xFF];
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
  Insert(simulated, glyph, values, CComPtr<IPointBuffer>(outline), ascent, descent);
}

void CGlyphOutlinesCache::Insert(bool simulated, USHORT glyph, const SGlyphRecordValues& values,
                                 CComPtr<IPointBuffer>&& outline, const float* ascent, const float* descent) {
  KORV_CHECK(outline != nullptr, E_FAIL);
  const float a = ascent != nullptr ? *ascent : 0.0f;
  const float d = descent != nullptr ? *descent : 0.0f;
  std::unique_ptr<Page>& page = (simulated ? m_simulated : m_plain)[glyph >> 8];
  if (page == nullptr) page = std::make_unique<Page>();
  std::optional<CGlyphOutlineRec>& entry = (*page)[glyph & 0xFF];
  if (entry.has_value()) {
    // The replaced outline is released as the entry's record is replaced.
    *entry = CGlyphOutlineRec(values, std::move(outline), a, d);
  } else {
    // Made in place: the entry takes the reference.
    entry.emplace(values, std::move(outline), a, d);
    ++(simulated ? m_simulatedCount : m_plainCount);
  }
}

}  // namespace Korv
