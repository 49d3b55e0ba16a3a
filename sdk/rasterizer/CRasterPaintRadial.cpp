/*
 * Copies the ellipse of a radial gradient in and out, writing nothing if a pointer is null.
 */
#include "CRasterPaintRadial.h"

namespace Korv {

HRESULT CRasterPaintRadial::SetEllipse(const SPoint* center, const SPoint* gradientOrigin, double radiusX,
                                       double radiusY) {
  if (center == nullptr || gradientOrigin == nullptr) return E_POINTER;
  m_center = *center;
  m_origin = *gradientOrigin;
  // Radii are stored without a range check, so code that draws has to handle 0, which is also
  // their value before the first call.
  m_radiusX = radiusX;
  m_radiusY = radiusY;
  return S_OK;
}

HRESULT CRasterPaintRadial::GetEllipse(SPoint* center, SPoint* gradientOrigin, double* radiusX, double* radiusY) {
  if (center == nullptr || gradientOrigin == nullptr || radiusX == nullptr || radiusY == nullptr) return E_POINTER;
  *center = m_center;
  *gradientOrigin = m_origin;
  *radiusX = m_radiusX;
  *radiusY = m_radiusY;
  return S_OK;
}

}  // namespace Korv
