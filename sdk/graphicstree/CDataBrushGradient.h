// What both gradient kinds share: interpolation mode, spread method, mapping
// mode and the stop collection (shared, never copied by copies and clones),
// with the translucency walk over the stops.
#pragma once

#include <cstdint>

#include "CDataBrush.h"
#include "IDataBrushGradient.h"
#include "IDataGradientStops.h"

namespace Korv {

template <class TInterface, const IID& TKindIid, EBrushType TKind>
class CDataBrushGradient : public CDataBrush<TInterface, TKindIid, TKind> {
 public:
  HRESULT SetColorInterpolationMode(EColorInterpolationMode mode) override {
    if (static_cast<std::uint32_t>(mode) > 1u) return E_INVALIDARG;
    m_interpolation = mode;
    return S_OK;
  }
  EColorInterpolationMode GetColorInterpolationMode() override { return m_interpolation; }

  HRESULT SetSpreadMethod(EGradientSpreadMethod method) override {
    if (static_cast<std::uint32_t>(method) > 2u) return E_INVALIDARG;
    m_spread = method;
    return S_OK;
  }
  EGradientSpreadMethod GetSpreadMethod() override { return m_spread; }

  HRESULT SetMappingMode(EBrushMappingMode mode) override {
    if (mode != EBrushMappingMode::Absolute) return E_INVALIDARG;
    m_mapping = mode;
    return S_OK;
  }
  EBrushMappingMode GetMappingMode() override { return m_mapping; }

  HRESULT SetGradientStops(IDataGradientStops* stops) override {
    if (stops == nullptr) return E_POINTER;
    if (stops != m_stops) m_stops = stops;
    return S_OK;
  }

  HRESULT GetGradientStopIterator(IDataGradientStopIterator** iterator) override {
    if (iterator == nullptr) return E_POINTER;
    if (!m_stops) return E_PENDING;
    return m_stops->GetIterator(iterator);
  }

  // The collection itself, for readers that show it as it was built (the tree
  // dump); null while unset.
  IDataGradientStops* HeldStops() const { return m_stops; }

  // Below full opacity; otherwise the first stop (in offset order) whose colour
  // is translucent. Gradients without stops, and every failure on the way (a
  // stop whose fill is no solid colour), answer FALSE.
  BOOL IsTranslucent() override {
    if (this->IsBelowFullOpacity()) return TRUE;
    if (!m_stops) return FALSE;
    KORV_TRY {
      CComPtr<IDataGradientStopIterator> iterator;
      if (FAILED(m_stops->GetIterator(&iterator))) return FALSE;
      for (;;) {
        CComPtr<IDataGradientStop> stop;
        ULONG fetched = 0;
        if (iterator->Next(1, &stop, &fetched) != S_OK || fetched == 0) return FALSE;
        CComPtr<IColorMatchedColor> color;
        if (FAILED(stop->GetColor(&color)) || !color) return FALSE;
        if (color->IsTranslucent()) return TRUE;
      }
    }
    KORV_CATCH_RETURN_VALUE(FALSE)
  }

 protected:
  explicit CDataBrushGradient(IGraphicsTreeFactory* factory) : CDataBrush<TInterface, TKindIid, TKind>(factory) {}

  // Interpolation, spread, mapping and stops onto target, in that order.
  void CopyGradientTo(IDataBrushGradient* target) {
    KORV_CHECK_POINTER(target);
    KORV_CHECK_HR(target->SetColorInterpolationMode(m_interpolation));
    KORV_CHECK_HR(target->SetSpreadMethod(m_spread));
    KORV_CHECK_HR(target->SetMappingMode(m_mapping));
    KORV_CHECK_HR(target->SetGradientStops(m_stops));
  }

 private:
  EColorInterpolationMode m_interpolation = EColorInterpolationMode::SRgbLinearInterpolation;
  EGradientSpreadMethod m_spread = EGradientSpreadMethod::Pad;
  EBrushMappingMode m_mapping = EBrushMappingMode::Absolute;
  CComPtr<IDataGradientStops> m_stops;
};

}  // namespace Korv
