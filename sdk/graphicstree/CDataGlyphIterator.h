// A walk over the glyph records of a glyph run, as loaded when it was made.
// The position saturates at the end, so no skip can wrap it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CLiveCountT.h"
#include "CUnknownImplT.h"
#include "IDataGlyph.h"
#include "IDataGlyphIterator.h"
#include "atl/CComPtr.h"

namespace Korv {

class CDataGlyphIterator final : public CUnknownImplT<IDataGlyphIterator, IID_IDataGlyphIterator> {
 public:
  // Throws E_POINTER for null glyph data, and the failure of the first load.
  explicit CDataGlyphIterator(IDataGlyph* glyphs);

  HRESULT Next(ULONG count, SGlyphIndex** records, ULONG* fetched) override;
  HRESULT Reset() override;
  HRESULT Skip(ULONG count) override;

  // Fetches the records afresh and starts again at the first.
  HRESULT Load();

 private:
  CComPtr<IDataGlyph> m_glyphs;
  SGlyphIndex* m_records = nullptr;
  std::uint64_t m_count = 0;
  std::uint64_t m_position = 0;
  [[no_unique_address]] CLiveCountT<CDataGlyphIterator> m_live;
};

}  // namespace Korv
