// The common interface of every raster paint: which of the four it is.
#pragma once

#include "ERasterPaintKind.h"
#include "com/Unknown.h"

namespace Korv {

// {2EB0B175-913C-481E-AD12-7632EF61BB08}
inline constexpr IID IID_IRasterPaint = {0x2EB0B175, 0x913C, 0x481E, {0xAD, 0x12, 0x76, 0x32, 0xEF, 0x61, 0xBB, 0x08}};

struct IRasterPaint : public IUnknown {
  virtual HRESULT GetKind(ERasterPaintKind* kind) = 0;
};

}  // namespace Korv
