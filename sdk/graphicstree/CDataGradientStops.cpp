/*
 * Stops are appended in call order, and each iterator request copies the collection into a new
 * sorted snapshot, so a stop added afterwards is counted here but missing from iterators handed
 * out earlier.
 */
#include "CDataGradientStops.h"


#include "CDataGradientStopIterator.h"
#include "CException.h"
#include "CreateObject.h"

namespace Korv {

HRESULT CDataGradientStops::AddStop(IDataGradientStop* stop) {
  if (stop == nullptr) return E_POINTER;
  KORV_TRY { m_stops.emplace_back(stop); }
  KORV_CATCH_RETURN
}

HRESULT CDataGradientStops::GetIterator(IDataGradientStopIterator** iterator) {
  if (iterator == nullptr) return E_POINTER;
  return CreateObject<CDataGradientStopIterator, IDataGradientStopIterator>(iterator, m_stops);
}

HRESULT CDataGradientStops::GetCount(std::int32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<std::int32_t>(m_stops.size());
  return S_OK;
}

}  // namespace Korv
