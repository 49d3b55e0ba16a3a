/*
 * Keeps the ordered list of gradient stops, plus the spread and interpolation modes, for the
 * gradient paints that derive from this base. AddStop copies a colour into a stop of its own and
 * then applies the offset rules, which may reject, replace or silently drop a stop. GetStopCount
 * and GetStop read back what remains, so the count can be lower than the number of successful
 * AddStop calls.
 */
#include "CRasterPaintGradient.h"

#include <cstring>

#include "CException.h"

namespace Korv {

HRESULT CRasterPaintGradient::AddStop(double offset, const void* color, std::uint64_t size,
                                      const SPixelFormat* format) {
  if (format == nullptr) return E_POINTER;
  if (color == nullptr) return E_POINTER;
  // An empty colour cannot be copied; it is reported as a failed allocation.
  if (size == 0) return E_OUTOFMEMORY;
  // The stop is built in full before the list is touched, so a failed allocation here leaves the
  // existing stops as they were. On an early return the unique_ptr frees it.
  KORV_TRY {
    auto stop = std::make_unique<SStop>();
    stop->offset = offset;
    std::memcpy(stop->color.Reserve(size), color, size);
    stop->size = size;
    stop->format = *format;

    // Offsets must not decrease. A comparison with a NaN counts as equal.
    bool equalSeen = false;
    for (std::size_t i = 0; i < m_stops.size(); ++i) {
      const double f = m_stops[i]->offset;
      if (f > offset) return E_INVALIDARG;
      if (!(f < offset)) {
        // A third stop at one offset replaces the second.
        if (!equalSeen) {
          // The first match stays and the scan goes on, skipping the range rules below: with 1.2
          // stored, another 1.2 is still appended.
          equalSeen = true;
          continue;
        }
        // With A and B both at 0.5, adding C at 0.5 erases B and leaves A, C. The erase also frees
        // a slot, so the push_back after the loop needs no new block.
        m_stops.erase(m_stops.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
      // Below 0 only the stop nearest 0 is kept; past the first offset above 1
      // later stops are ignored.
      if (f < 0 && offset < 0) {
        // With -0.5 stored, adding -0.2 removes -0.5 before the new stop is appended.
        m_stops.erase(m_stops.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
      // With 1.2 stored, adding 1.5 changes nothing, yet the caller sees success.
      if (f > 1 && offset > 1) return S_OK;
    }
    m_stops.push_back(std::move(stop));
  }
  KORV_CATCH_RETURN
}

HRESULT CRasterPaintGradient::SetSpreadMethod(EGradientSpreadMethod method) {
  if (method != EGradientSpreadMethod::Pad && method != EGradientSpreadMethod::Reflect &&
      method != EGradientSpreadMethod::Repeat) {
    return E_INVALIDARG;
  }
  m_spreadMethod = method;
  return S_OK;
}

HRESULT CRasterPaintGradient::SetColorInterpolationMode(EColorInterpolationMode mode) {
  if (mode != EColorInterpolationMode::SRgbLinearInterpolation &&
      mode != EColorInterpolationMode::ScRgbLinearInterpolation) {
    return E_INVALIDARG;
  }
  m_interpolationMode = mode;
  return S_OK;
}

HRESULT CRasterPaintGradient::GetStopCount(std::uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<std::uint32_t>(m_stops.size());
  return S_OK;
}

HRESULT CRasterPaintGradient::GetStop(std::uint32_t index, double* offset, const void** color, std::uint64_t* size,
                                      SPixelFormat* format) {
  if (offset == nullptr || color == nullptr || size == nullptr || format == nullptr) return E_POINTER;
  // Valid indexes run from 0 to the stop count less one, so an empty list rejects them all.
  if (index >= m_stops.size()) return E_INVALIDARG;
  const SStop& stop = *m_stops[index];
  *offset = stop.offset;
  *color = stop.color.GetData();
  *size = stop.size;
  *format = stop.format;
  return S_OK;
}

HRESULT CRasterPaintGradient::GetSpreadMethod(EGradientSpreadMethod* method) {
  if (method == nullptr) return E_POINTER;
  *method = m_spreadMethod;
  return S_OK;
}

HRESULT CRasterPaintGradient::GetColorInterpolationMode(EColorInterpolationMode* mode) {
  if (mode == nullptr) return E_POINTER;
  *mode = m_interpolationMode;
  return S_OK;
}

}  // namespace Korv
