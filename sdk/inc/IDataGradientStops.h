// The stops of a gradient in the order they were added.
#pragma once

#include <cstdint>

#include "GraphicsTreeIids.h"
#include "IDataGradientStop.h"
#include "IDataGradientStopIterator.h"
#include "atl/IidOf.h"
#include "com/Unknown.h"

namespace Korv {

struct IDataGradientStops : public IUnknown {
  virtual HRESULT AddStop(IDataGradientStop* stop) = 0;
  // A new iterator over a sorted copy of the stops held now.
  virtual HRESULT GetIterator(IDataGradientStopIterator** iterator) = 0;
  virtual HRESULT GetCount(std::int32_t* count) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IDataGradientStops, Korv::IID_IDataGradientStops);
