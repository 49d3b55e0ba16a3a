// The gradient from the gradient origin out to the ellipse around the centre.
#pragma once

#include "CDataBrushGradient.h"
#include "CLiveCountT.h"
#include "IDataBrushRadialGradient.h"
#include "SPoint.h"

namespace Korv {

// Adds the ellipse and the gradient origin to the shared gradient values. The origin is
// independent of the centre: moving one leaves the other where it was.
class CDataBrushRadialGradient final
    : public CDataBrushGradient<IDataBrushRadialGradient, IID_IDataBrushRadialGradient, EBrushType::RadialGradient> {
 public:
  explicit CDataBrushRadialGradient(IGraphicsTreeFactory* factory);

  HRESULT SetCenter(const SPoint* center) override;
  SPoint GetCenter() override;
  HRESULT SetGradientOrigin(const SPoint* origin) override;
  SPoint GetGradientOrigin() override;
  HRESULT SetRadiusX(double radius) override;
  HRESULT SetRadiusY(double radius) override;
  HRESULT SetRadii(const SPoint* radii) override;
  // Returns both radii as one point, X radius in x and Y radius in y, whichever setter stored
  // them.
  SPoint GetRadii() override;
  HRESULT CopyTo(IDataBrushRadialGradient* target) override;

 protected:
  CComPtr<IDataBrushRadialGradient> CreateClone() override;

 private:
  SPoint m_origin;
  SPoint m_center;
  // Both radii are zero until set, so a new brush describes an ellipse without extent.
  double m_radiusX = 0;
  double m_radiusY = 0;
  [[no_unique_address]] CLiveCountT<CDataBrushRadialGradient> m_live;
};

}  // namespace Korv
