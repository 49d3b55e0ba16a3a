#include "CDataGradientStopIterator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "CException.h"

namespace Korv {

namespace {

// A strict weak order over every double: numbers ascending, NaN after them all
// (and NaNs equal among themselves).
bool OffsetBefore(double a, double b) {
  const bool aNaN = std::isnan(a);
  const bool bNaN = std::isnan(b);
  if (aNaN || bNaN) return !aNaN && bNaN;
  return a < b;
}

}  // namespace

CDataGradientStopIterator::CDataGradientStopIterator(const std::vector<CComPtr<IDataGradientStop>>& stops) {
  Load(stops);
}

void CDataGradientStopIterator::Load(const std::vector<CComPtr<IDataGradientStop>>& stops) {
  std::vector<std::pair<double, IDataGradientStop*>> keyed;
  keyed.reserve(stops.size());
  for (IDataGradientStop* stop : stops) {
    double offset = 0;
    KORV_CHECK_HR(stop->GetOffset(&offset));
    keyed.emplace_back(offset, stop);
  }
  // Stable, so equal offsets keep insertion order at any count.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return OffsetBefore(a.first, b.first); });
  m_stops.clear();
  m_stops.reserve(keyed.size());
  for (const auto& entry : keyed) m_stops.emplace_back(entry.second);
  m_position = 0;
}

HRESULT CDataGradientStopIterator::Next(ULONG count, IDataGradientStop** stops, ULONG* fetched) {
  if (fetched != nullptr) *fetched = 0;
  if (stops == nullptr) return E_POINTER;
  if (count > 1 && fetched == nullptr) return E_POINTER;
  ULONG handed = 0;
  while (handed < count && m_position < m_stops.size()) {
    IDataGradientStop* stop = m_stops[m_position++];
    stop->AddRef();
    stops[handed++] = stop;
  }
  if (fetched != nullptr) *fetched = handed;
  return handed == count ? S_OK : S_FALSE;
}

HRESULT CDataGradientStopIterator::Reset() {
  m_position = 0;
  return S_OK;
}

HRESULT CDataGradientStopIterator::Skip(ULONG count) {
  // The position saturates at the end, so a large count cannot wrap it round.
  m_position += std::min<std::size_t>(count, m_stops.size() - m_position);
  return m_position >= m_stops.size() ? S_FALSE : S_OK;
}

}  // namespace Korv
