// A walk over a snapshot of a gradient's stops in ascending offset order.
#pragma once

#include "GraphicsTreeIids.h"
#include "IDataGradientStop.h"
#include "atl/IidOf.h"
#include "com/Unknown.h"

namespace Korv {

struct IDataGradientStopIterator : public IUnknown {
  // Hands out up to count stops, each with a reference; S_FALSE when fewer.
  virtual HRESULT Next(ULONG count, IDataGradientStop** stops, ULONG* fetched) = 0;
  virtual HRESULT Reset() = 0;
  // S_FALSE when the position has reached the end afterwards.
  virtual HRESULT Skip(ULONG count) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IDataGradientStopIterator, Korv::IID_IDataGradientStopIterator);
