// A radial-gradient paint: centre, gradient origin and radii, with the
// gradient base.
#pragma once

#include "CRasterPaintGradient.h"
#include "CRasterPaintT.h"
#include "IRasterPaintRadial.h"

namespace Korv {

class CRasterPaintRadial final
    : public CRasterPaintT<IRasterPaintRadial, IID_IRasterPaintRadial, ERasterPaintKind::RadialGradient>,
      public CRasterPaintGradient {
 public:
  CRasterPaintRadial() = default;

  HRESULT SetEllipse(const SPoint* center, const SPoint* gradientOrigin, double radiusX, double radiusY) override;
  HRESULT GetEllipse(SPoint* center, SPoint* gradientOrigin, double* radiusX, double* radiusY) override;

 private:
  SPoint m_center;
  SPoint m_origin;
  double m_radiusX = 0;
  double m_radiusY = 0;
};

}  // namespace Korv
