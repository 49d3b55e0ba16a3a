// A geometry of the graphics tree: a shared point buffer, an optional transform
// into its owner's space and a fill rule.
#pragma once

#include "CTransformT.h"
#include "GraphicsTreeIids.h"
#include "IPointBuffer.h"
#include "ITransformWrapper.h"
#include "atl/IidOf.h"
#include "com/Unknown.h"

namespace Korv {

struct IDataPath : public IUnknown, public ITransformWrapper {
  virtual HRESULT SetGeometry(IPointBuffer* geometry) = 0;
  // Extends the held buffer in place (same precision only).
  virtual HRESULT AppendGeometry(IPointBuffer* other) = 0;
  // E_PENDING without geometry.
  virtual HRESULT GetGeometry(IPointBuffer** geometry) = 0;
  // A new buffer holding the geometry transformed by transform alone.
  virtual HRESULT GetTransformedGeometry(const CTransformT<double>* transform, IPointBuffer** geometry) = 0;
  // An EFillRule value (0 or 1).
  virtual HRESULT SetFillRule(UINT rule) = 0;
  // 2 while no rule was set.
  virtual UINT GetFillRule() = 0;
  virtual BOOL HasUnstrokedSegments() = 0;
  virtual BOOL HasUnfilledFigures() = 0;
  // A new data path over the same geometry object.
  virtual HRESULT Clone(IDataPath** copy) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IDataPath, Korv::IID_IDataPath);
