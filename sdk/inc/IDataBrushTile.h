// The tile mode of an image or visual brush. A plain base of those brushes.
#pragma once

#include "ETileMode.h"
#include "com/WinError.h"

namespace Korv {

struct IDataBrushTile {
  // Above FlipXY is E_INVALIDARG and keeps the mode.
  virtual HRESULT SetTileMode(ETileMode mode) = 0;
  virtual ETileMode GetTileMode() = 0;

 protected:
  ~IDataBrushTile() = default;
};

}  // namespace Korv
