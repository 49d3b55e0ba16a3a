/*
 * Stores centre, gradient origin and two radii, and carries them with the shared gradient values
 * to copies and clones. The setters do not relate the values to each other, so they may be called
 * in any order.
 */
#include "CDataBrushRadialGradient.h"

namespace Korv {

CDataBrushRadialGradient::CDataBrushRadialGradient(IGraphicsTreeFactory* factory) : CDataBrushGradient(factory) {}

HRESULT CDataBrushRadialGradient::SetCenter(const SPoint* center) {
  if (center == nullptr) return E_POINTER;
  m_center = *center;
  return S_OK;
}

SPoint CDataBrushRadialGradient::GetCenter() { return m_center; }

HRESULT CDataBrushRadialGradient::SetGradientOrigin(const SPoint* origin) {
  if (origin == nullptr) return E_POINTER;
  m_origin = *origin;
  return S_OK;
}

SPoint CDataBrushRadialGradient::GetGradientOrigin() { return m_origin; }

// Takes any double, so readers of the brush must expect zero, negative or NaN radii.
HRESULT CDataBrushRadialGradient::SetRadiusX(double radius) {
  m_radiusX = radius;
  return S_OK;
}

HRESULT CDataBrushRadialGradient::SetRadiusY(double radius) {
  m_radiusY = radius;
  return S_OK;
}

// The point serves as a pair of lengths: (30, 20) sets radius X to 30 and radius Y to 20.
HRESULT CDataBrushRadialGradient::SetRadii(const SPoint* radii) {
  if (radii == nullptr) return E_POINTER;
  m_radiusX = radii->x;
  m_radiusY = radii->y;
  return S_OK;
}

SPoint CDataBrushRadialGradient::GetRadii() { return SPoint(m_radiusX, m_radiusY); }

// A failure part way leaves the values already set on the target.
HRESULT CDataBrushRadialGradient::CopyTo(IDataBrushRadialGradient* target) {
  if (target == nullptr) return E_POINTER;
  KORV_TRY {
    KORV_CHECK_HR(CopyBaseTo(target));
    CopyGradientTo(target);
    KORV_CHECK_HR(target->SetCenter(&m_center));
    KORV_CHECK_HR(target->SetRadiusY(m_radiusY));
    KORV_CHECK_HR(target->SetRadiusX(m_radiusX));
    KORV_CHECK_HR(target->SetGradientOrigin(&m_origin));
  }
  KORV_CATCH_RETURN
}

CComPtr<IDataBrushRadialGradient> CDataBrushRadialGradient::CreateClone() {
  CComPtr<IDataBrushRadialGradient> clone;
  KORV_CHECK_HR(Factory()->CreateRadialGradientBrush(&clone));
  KORV_CHECK_HR(clone->SetGradientOrigin(&m_origin));
  KORV_CHECK_HR(clone->SetCenter(&m_center));
  const SPoint radii(m_radiusX, m_radiusY);
  KORV_CHECK_HR(clone->SetRadii(&radii));
  // Comes last, and throws if a brush of this kind without stops is cloned, since the null
  // collection is refused; the unfinished clone is then released by its CComPtr.
  CopyGradientTo(clone);
  return clone;
}

}  // namespace Korv
