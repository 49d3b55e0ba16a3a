// The glyph data of one glyph run: its Indices records and its text, combined
// into the cluster map on the first read. The records handed out are the run's
// own, so the font face can attach each glyph's outline in place.
#pragma once

#include <cstdint>
#include <vector>

#include "CLiveCountT.h"
#include "CUnknownImplT.h"
#include "IDataGlyph.h"
#include "SGlyphIndex.h"

namespace Korv {

class CDataGlyph final : public CUnknownImplT<IDataGlyph, IID_IDataGlyph> {
 public:
  CDataGlyph();
  ~CDataGlyph() override;

  HRESULT GetGlyphs(SGlyphIndex** records, std::uint64_t* count) override;
  HRESULT SetGlyphs(const SGlyphIndex* records, std::uint64_t count) override;
  HRESULT GetUnicodeString(BSTR* text) override;
  HRESULT SetUnicodeString(BSTR text) override;
  HRESULT CreateIterator(IDataGlyphIterator** iterator) override;
  // Nothing sets or reads this count; it answers 0.
  std::uint32_t GetReservedCount() override;

  // The records and text as stored, without building the cluster map (for
  // readers that must not change the run, such as the tree dump).
  const SGlyphIndex* HeldRecords(std::uint64_t* count) const {
    *count = Count();
    return m_records.data();
  }
  BSTR HeldText() const { return m_text; }

 private:
  // Makes room for the record at index (capacity doubling), default records.
  void Reserve(std::uint64_t index);
  // The record count: highest written index + 1.
  std::uint64_t Count() const { return static_cast<std::uint64_t>(m_highest + 1); }
  HRESULT BuildClusterMap();

  BSTR m_text = nullptr;
  std::vector<SGlyphIndex> m_records;
  std::int64_t m_highest = -1;
  bool m_mapBuilt = false;
  // Set when the cluster walk ran past every record it could write.
  bool m_mapRefused = false;
  [[no_unique_address]] CLiveCountT<CDataGlyph> m_live;
};

}  // namespace Korv
