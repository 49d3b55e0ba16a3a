// What every brush has: a kind, an opacity within [0, 1], an optional transform
// (the ITransformWrapper base), copies and a translucency test.
#pragma once

#include "EBrushType.h"
#include "GraphicsTreeIids.h"
#include "ITransformWrapper.h"
#include "atl/IidOf.h"
#include "com/Unknown.h"

namespace Korv {

struct IDataBrush : public IUnknown, public ITransformWrapper {
  virtual EBrushType GetType() = 0;
  // Outside [0, 1] (or NaN) is E_INVALIDARG and keeps the opacity.
  virtual HRESULT SetOpacity(double opacity) = 0;
  virtual double GetOpacity() = 0;
  // Gives target this brush's transform and opacity.
  virtual HRESULT CopyBaseTo(IDataBrush* target) = 0;
  virtual BOOL IsTranslucent() = 0;
  // A new brush of the same kind sharing this one's referenced objects.
  virtual HRESULT Clone(IDataBrush** copy) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IDataBrush, Korv::IID_IDataBrush);
