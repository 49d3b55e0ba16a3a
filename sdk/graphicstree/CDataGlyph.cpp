/*
 * Stores glyph records and text separately until GetGlyphs first joins them, giving records
 * without an explicit index their character and adding records for text left over. The vector's
 * size is its reserved room; the real count comes from the highest written index. CreateIterator
 * reads through the same path, so making an iterator can also trigger the join.
 */
#include "CDataGlyph.h"

#include "CDataGlyphIterator.h"
#include "CException.h"
#include "CreateObject.h"

namespace Korv {

namespace {

// Must stay above 0, because Reserve grows by doubling and 0 would never grow.
constexpr std::size_t kFirstCapacity = 10;

// Counts from the markup may be 0 or negative; each step moves at least one.
std::int64_t Step(std::int32_t count) { return count < 1 ? 1 : static_cast<std::int64_t>(count); }

}  // namespace

CDataGlyph::CDataGlyph() : m_records(kFirstCapacity) {}

CDataGlyph::~CDataGlyph() { SysFreeString(m_text); }

// From 10 records, index 25 grows the room to 20 and then 40. Growing can move the records, which
// invalidates pointers handed out earlier.
void CDataGlyph::Reserve(std::uint64_t index) {
  if (index < m_records.size()) return;
  std::uint64_t capacity = m_records.size();
  while (capacity <= index) {
    if (capacity > m_records.max_size() / 2) KORV_THROW(E_OUTOFMEMORY);
    capacity *= 2;
  }
  m_records.resize(static_cast<std::size_t>(capacity));
}

HRESULT CDataGlyph::BuildClusterMap() {
  const std::int64_t len = m_text != nullptr ? SysStringLen(m_text) : 0;
  // A leading {} is stepped over when more text follows; {} alone is mapped as two ordinary
  // characters.
  const std::int64_t start = (len >= 3 && m_text[0] == u'{' && m_text[1] == u'}') ? 2 : 0;
  std::int64_t n = static_cast<std::int64_t>(Count());
  // With text alone, one default record is made per character: "{}ab" gives 2 records.
  if (n == 0) {
    if (len == 0) return E_FAIL;
    Reserve(static_cast<std::uint64_t>(len - start - 1));
    m_highest = len - start - 1;
    n = len - start;
  }
  // Every index written lies below the records plus the text: a walk that
  // would write beyond is refused before anything grows.
  const std::int64_t limit = n + len;
  std::int64_t c = 0;
  std::int64_t p = start;
  // Here c walks the records by glyph count and p the text by code unit count. For "abcd" and two
  // records covering 2 and 1 code units with one glyph each, they receive 'a' and 'c', and the
  // loop ends with c = 2 and p = 3. The 'd' left over becomes a third record below.
  while (c < n) {
    SGlyphIndex& record = m_records[static_cast<std::size_t>(c)];
    if (!record.hasIndex && p < len) record.unicodeChar = m_text[p];
    p += Step(record.codeUnitCount);
    c += Step(record.glyphCount);
  }
  // One record claiming 100 glyphs with the text "ab" has a limit of 3, but its leftover character
  // would land at index 100, so the map is refused. The flag makes later calls of GetGlyphs fail
  // too.
  if (p < len && c + (len - p) > limit) {
    m_mapRefused = true;
    return E_FAIL;
  }
  while (p < len) {
    Reserve(static_cast<std::uint64_t>(c));
    m_records[static_cast<std::size_t>(c)] = SGlyphIndex();
    m_records[static_cast<std::size_t>(c)].unicodeChar = m_text[p];
    if (c > m_highest) m_highest = c;
    ++p;
    ++c;
  }
  return S_OK;
}

HRESULT CDataGlyph::GetGlyphs(SGlyphIndex** records, std::uint64_t* count) {
  if (records == nullptr || count == nullptr) return E_POINTER;
  KORV_TRY {
    if (m_mapRefused) return E_FAIL;
    if (!m_mapBuilt) {
      // Set before the walk, so the map is not built a second time over records already extended
      // by the text.
      m_mapBuilt = true;
      const HRESULT hr = BuildClusterMap();
      if (FAILED(hr)) return hr;
    }
    if (Count() == 0) return E_FAIL;
    *records = m_records.data();
    *count = Count();
  }
  KORV_CATCH_RETURN
}

// Overwrites from the first record on. The count never shrinks: 2 records set over 5 leave the
// last 3 in place.
HRESULT CDataGlyph::SetGlyphs(const SGlyphIndex* records, std::uint64_t count) {
  if (records == nullptr) return E_POINTER;
  if (count == 0) return E_INVALIDARG;
  KORV_TRY {
    Reserve(count - 1);
    for (std::uint64_t i = 0; i < count; ++i) m_records[static_cast<std::size_t>(i)] = records[i];
    if (static_cast<std::int64_t>(count - 1) > m_highest) m_highest = static_cast<std::int64_t>(count - 1);
  }
  KORV_CATCH_RETURN
}

HRESULT CDataGlyph::GetUnicodeString(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  if (m_text == nullptr) return S_OK;
  *text = SysAllocStringLen(m_text, SysStringLen(m_text));
  return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CDataGlyph::SetUnicodeString(BSTR text) {
  if (text == nullptr || SysStringLen(text) == 0) return E_INVALIDARG;
  UINT length = 0;
  const UINT limit = SysStringLen(text);
  while (length < limit && text[length] != 0) ++length;
  // The text is cut at its first zero character, and the old text is freed only once the copy
  // exists, so running out of memory keeps it.
  BSTR copy = SysAllocStringLen(text, length);
  if (copy == nullptr) return E_OUTOFMEMORY;
  SysFreeString(m_text);
  m_text = copy;
  return S_OK;
}

HRESULT CDataGlyph::CreateIterator(IDataGlyphIterator** iterator) {
  return CreateObject<CDataGlyphIterator, IDataGlyphIterator>(iterator, this);
}

std::uint32_t CDataGlyph::GetReservedCount() { return 0; }

}  // namespace Korv
