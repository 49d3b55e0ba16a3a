// One stop of a gradient: an offset and a fill (the IFillAccess base).
#pragma once

#include "GraphicsTreeIids.h"
#include "IColorMatchedColor.h"
#include "IFillAccess.h"
#include "atl/IidOf.h"
#include "com/Unknown.h"

namespace Korv {

struct IDataGradientStop : public IUnknown, public IFillAccess {
  // Any value is stored.
  virtual HRESULT SetOffset(double offset) = 0;
  virtual HRESULT GetOffset(double* offset) = 0;
  // The colour of the stop's solid fill; E_INVALIDARG for any other fill.
  virtual HRESULT GetColor(IColorMatchedColor** color) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IDataGradientStop, Korv::IID_IDataGradientStop);
