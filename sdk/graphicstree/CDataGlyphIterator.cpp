/*
 * Walks a record array borrowed from the glyph data, which it keeps alive by reference. Load takes
 * the array and count, Next hands out pointers into that array rather than copies, and the
 * position never passes the count.
 */
#include "CDataGlyphIterator.h"

#include "CException.h"
#include "SGlyphIndex.h"

namespace Korv {

CDataGlyphIterator::CDataGlyphIterator(IDataGlyph* glyphs) : m_glyphs(glyphs) {
  KORV_CHECK_POINTER(glyphs);
  KORV_CHECK_HR(Load());
}

HRESULT CDataGlyphIterator::Load() {
  SGlyphIndex* records = nullptr;
  std::uint64_t count = 0;
  const HRESULT hr = m_glyphs->GetGlyphs(&records, &count);
  if (FAILED(hr)) return hr;
  m_records = records;
  m_count = count;
  m_position = 0;
  return S_OK;
}

HRESULT CDataGlyphIterator::Next(ULONG count, SGlyphIndex** records, ULONG* fetched) {
  if (records == nullptr) return E_POINTER;
  if (count > 1 && fetched == nullptr) return E_POINTER;
  if (fetched != nullptr) *fetched = 0;
  if (count == 1) {
    // One record at a time, as every walk of a run asks: what the loop below
    // does for one.
    if (m_position >= m_count) return S_FALSE;
    *records = &m_records[m_position++];
    if (fetched != nullptr) *fetched = 1;
    return S_OK;
  }
  // With 3 records left, a request for 5 hands out 3 and returns S_FALSE; a request for 0 returns
  // S_OK.
  ULONG handed = 0;
  while (m_position < m_count) {
    if (handed == count) return S_OK;
    records[handed++] = &m_records[m_position++];
    if (fetched != nullptr) *fetched = handed;
  }
  return handed == count ? S_OK : S_FALSE;
}

// Only rewinds over the array already held; Load is the call that fetches it again.
HRESULT CDataGlyphIterator::Reset() {
  m_position = 0;
  return S_OK;
}

HRESULT CDataGlyphIterator::Skip(ULONG count) {
  // Comparing with what is left avoids a sum that could pass the end. Reaching the end exactly
  // also returns S_FALSE.
  const std::uint64_t left = m_count - m_position;
  m_position += count < left ? count : left;
  return m_position >= m_count ? S_FALSE : S_OK;
}

}  // namespace Korv
