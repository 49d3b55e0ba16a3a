// The gradient from an origin out to an ellipse around a centre.
#pragma once

#include "GraphicsTreeIids.h"
#include "IDataBrush.h"
#include "IDataBrushGradient.h"
#include "SPoint.h"

namespace Korv {

struct IDataBrushRadialGradient : public IDataBrush, public IDataBrushGradient {
  virtual HRESULT SetCenter(const SPoint* center) = 0;
  virtual SPoint GetCenter() = 0;
  virtual HRESULT SetGradientOrigin(const SPoint* origin) = 0;
  virtual SPoint GetGradientOrigin() = 0;
  virtual HRESULT SetRadiusX(double radius) = 0;
  virtual HRESULT SetRadiusY(double radius) = 0;
  // x is the radius along x, y along y.
  virtual HRESULT SetRadii(const SPoint* radii) = 0;
  virtual SPoint GetRadii() = 0;
  virtual HRESULT CopyTo(IDataBrushRadialGradient* target) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IDataBrushRadialGradient, Korv::IID_IDataBrushRadialGradient);
