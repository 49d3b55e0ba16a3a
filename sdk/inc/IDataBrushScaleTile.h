// The viewbox and viewport of an image or visual brush. A plain base of those
// brushes (no identifier, no reference count of its own).
#pragma once

#include "EBrushMappingMode.h"
#include "SRect.h"
#include "com/WinError.h"

namespace Korv {

// Refused values are E_INVALIDARG and keep the stored value.
struct IDataBrushScaleTile {
  // A width or height below 0 (or NaN) is refused.
  virtual HRESULT SetViewbox(const SRect* box) = 0;
  virtual SRect GetViewbox() = 0;
  virtual HRESULT SetViewport(const SRect* box) = 0;
  virtual SRect GetViewport() = 0;
  virtual HRESULT SetViewboxUnits(EBrushMappingMode units) = 0;
  virtual EBrushMappingMode GetViewboxUnits() = 0;
  virtual HRESULT SetViewportUnits(EBrushMappingMode units) = 0;
  virtual EBrushMappingMode GetViewportUnits() = 0;

 protected:
  ~IDataBrushScaleTile() = default;
};

}  // namespace Korv
