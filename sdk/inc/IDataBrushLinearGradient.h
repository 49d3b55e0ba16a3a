// The gradient along the line from a start point to an end point.
#pragma once

#include "GraphicsTreeIids.h"
#include "IDataBrush.h"
#include "IDataBrushGradient.h"
#include "SPoint.h"

namespace Korv {

struct IDataBrushLinearGradient : public IDataBrush, public IDataBrushGradient {
  virtual HRESULT SetStartPoint(const SPoint* point) = 0;
  virtual SPoint GetStartPoint() = 0;
  virtual HRESULT SetEndPoint(const SPoint* point) = 0;
  virtual SPoint GetEndPoint() = 0;
  virtual HRESULT CopyTo(IDataBrushLinearGradient* target) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IDataBrushLinearGradient, Korv::IID_IDataBrushLinearGradient);
