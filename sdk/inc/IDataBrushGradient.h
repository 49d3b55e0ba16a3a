// What both gradient brushes share: interpolation mode, spread method, mapping
// mode and stops. A plain base of the gradient brushes (no identifier, no
// reference count of its own).
#pragma once

#include "EBrushMappingMode.h"
#include "EColorInterpolationMode.h"
#include "EGradientSpreadMethod.h"
#include "IDataGradientStopIterator.h"
#include "IDataGradientStops.h"
#include "com/WinError.h"

namespace Korv {

// Values out of range are E_INVALIDARG and keep the stored value.
struct IDataBrushGradient {
  virtual HRESULT SetColorInterpolationMode(EColorInterpolationMode mode) = 0;
  virtual EColorInterpolationMode GetColorInterpolationMode() = 0;
  virtual HRESULT SetSpreadMethod(EGradientSpreadMethod method) = 0;
  virtual EGradientSpreadMethod GetSpreadMethod() = 0;
  virtual HRESULT SetMappingMode(EBrushMappingMode mode) = 0;
  virtual EBrushMappingMode GetMappingMode() = 0;
  virtual HRESULT SetGradientStops(IDataGradientStops* stops) = 0;
  // E_PENDING while no stops were set.
  virtual HRESULT GetGradientStopIterator(IDataGradientStopIterator** iterator) = 0;

 protected:
  ~IDataBrushGradient() = default;
};

}  // namespace Korv
