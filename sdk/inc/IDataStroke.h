// The stroke of a path: dashes, caps, join, miter limit, thickness and the
// stroke's fill.
#pragma once

#include <cstdint>

#include "CTransformT.h"
#include "GraphicsTreeIids.h"
#include "IFillAccess.h"
#include "IPointBuffer.h"
#include "SRect.h"
#include "atl/IidOf.h"
#include "com/Unknown.h"

namespace Korv {

// Caps are ELineCap values (0..3), the join an ELineJoin value (0..2).
struct IDataStroke : public IUnknown, public IFillAccess {
  // A null array or a count of 0 empties the dash array.
  virtual HRESULT SetDashArray(const double* values, std::uint64_t count) = 0;
  // Points into the stroke's own array; null and 0 when it is empty.
  virtual HRESULT GetDashArray(const double** values, std::uint64_t* count) = 0;
  virtual HRESULT SetDashCap(UINT cap) = 0;
  virtual UINT GetDashCap() = 0;
  virtual HRESULT SetDashOffset(double offset) = 0;
  virtual double GetDashOffset() = 0;
  virtual HRESULT SetEndLineCap(UINT cap) = 0;
  virtual UINT GetEndLineCap() = 0;
  virtual HRESULT SetStartLineCap(UINT cap) = 0;
  virtual UINT GetStartLineCap() = 0;
  virtual HRESULT SetLineJoin(UINT join) = 0;
  virtual UINT GetLineJoin() = 0;
  // Below 1 is E_INVALIDARG.
  virtual HRESULT SetMiterLimit(double limit) = 0;
  virtual double GetMiterLimit() = 0;
  // Below 0 is E_INVALIDARG.
  virtual HRESULT SetThickness(double thickness) = 0;
  virtual double GetThickness() = 0;
  // How far the stroke may reach beyond the geometry along x and y.
  virtual HRESULT GetMaxExtent(const CTransformT<double>* transform, double extent[2]) = 0;
  // The bounds of geometry stroked with this stroke, under transform.
  virtual HRESULT GetStrokeBounds(const CTransformT<double>* transform, IPointBuffer* geometry, SRect* bounds) = 0;
  virtual HRESULT CopyTo(IDataStroke* target) = 0;
  virtual BOOL IsTranslucent() = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IDataStroke, Korv::IID_IDataStroke);
