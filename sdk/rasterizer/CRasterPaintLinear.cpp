/*
 * Copies the gradient's two end points in and out, checking both pointers first so that a failed
 * call writes neither point.
 */
#include "CRasterPaintLinear.h"

namespace Korv {

HRESULT CRasterPaintLinear::SetPoints(const SPoint* start, const SPoint* end) {
  if (start == nullptr || end == nullptr) return E_POINTER;
  m_start = *start;
  m_end = *end;
  return S_OK;
}

HRESULT CRasterPaintLinear::GetPoints(SPoint* start, SPoint* end) {
  if (start == nullptr || end == nullptr) return E_POINTER;
  *start = m_start;
  *end = m_end;
  return S_OK;
}

}  // namespace Korv
