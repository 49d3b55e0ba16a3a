// A walk over the glyph records of a glyph run.
#pragma once

#include "GraphicsTreeIids.h"
#include "atl/IidOf.h"
#include "com/Unknown.h"

namespace Korv {

struct SGlyphIndex;

struct IDataGlyphIterator : public IUnknown {
  // Writes up to count record addresses; S_FALSE when the records ran out first.
  virtual HRESULT Next(ULONG count, SGlyphIndex** records, ULONG* fetched) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Skip(ULONG count) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IDataGlyphIterator, Korv::IID_IDataGlyphIterator);
