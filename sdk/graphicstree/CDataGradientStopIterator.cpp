#include "CDataGradientStopIterator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "CException.h"
#include "SnapshotCursor.h"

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
  return NextFromSnapshot(m_stops, m_position, count, stops, fetched);
}

HRESULT CDataGradientStopIterator::Reset() {
  m_position = 0;
  return S_OK;
}

HRESULT CDataGradientStopIterator::Skip(ULONG count) { return SkipInSnapshot(m_stops.size(), m_position, count); }

}  // namespace Korv
