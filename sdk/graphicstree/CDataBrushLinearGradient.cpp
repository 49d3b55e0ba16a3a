/*
 * Stores the two end points of the gradient line and carries them, with the shared gradient
 * values, to copies and clones.
 */
#include "CDataBrushLinearGradient.h"

namespace Korv {

CDataBrushLinearGradient::CDataBrushLinearGradient(IGraphicsTreeFactory* factory) : CDataBrushGradient(factory) {}

HRESULT CDataBrushLinearGradient::SetStartPoint(const SPoint* point) {
  if (point == nullptr) return E_POINTER;
  m_start = *point;
  return S_OK;
}

SPoint CDataBrushLinearGradient::GetStartPoint() { return m_start; }

HRESULT CDataBrushLinearGradient::SetEndPoint(const SPoint* point) {
  if (point == nullptr) return E_POINTER;
  m_end = *point;
  return S_OK;
}

SPoint CDataBrushLinearGradient::GetEndPoint() { return m_end; }

// The order matters on failure: what was set before it stays on the target. Without stops, a
// target of this kind refuses the null collection, so the points are not reached.
HRESULT CDataBrushLinearGradient::CopyTo(IDataBrushLinearGradient* target) {
  if (target == nullptr) return E_POINTER;
  KORV_TRY {
    KORV_CHECK_HR(CopyBaseTo(target));
    CopyGradientTo(target);
    KORV_CHECK_HR(target->SetStartPoint(&m_start));
    KORV_CHECK_HR(target->SetEndPoint(&m_end));
  }
  KORV_CATCH_RETURN
}

// Transform and opacity are left out because Clone sets them on the result afterwards.
CComPtr<IDataBrushLinearGradient> CDataBrushLinearGradient::CreateClone() {
  CComPtr<IDataBrushLinearGradient> clone;
  KORV_CHECK_HR(Factory()->CreateLinearGradientBrush(&clone));
  KORV_CHECK_HR(clone->SetStartPoint(&m_start));
  KORV_CHECK_HR(clone->SetEndPoint(&m_end));
  CopyGradientTo(clone);
  return clone;
}

}  // namespace Korv
