// The glyph records and the text of one glyph run.
#pragma once

#include <cstdint>

#include "GraphicsTreeIids.h"
#include "IDataGlyphIterator.h"
#include "atl/IidOf.h"
#include "com/OleAuto.h"
#include "com/Unknown.h"

namespace Korv {

struct SGlyphIndex;

struct IDataGlyph : public IUnknown {
  // The run's own records, with the cluster map built on the first call.
  virtual HRESULT GetGlyphs(SGlyphIndex** records, std::uint64_t* count) = 0;
  virtual HRESULT SetGlyphs(const SGlyphIndex* records, std::uint64_t count) = 0;
  virtual HRESULT GetUnicodeString(BSTR* text) = 0;
  virtual HRESULT SetUnicodeString(BSTR text) = 0;
  virtual HRESULT CreateIterator(IDataGlyphIterator** iterator) = 0;
  virtual std::uint32_t GetReservedCount() = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IDataGlyph, Korv::IID_IDataGlyph);
