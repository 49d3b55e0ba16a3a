// The stops of one gradient in the order they were added (duplicates kept).
#pragma once

#include <vector>

#include "CLiveCountT.h"
#include "CUnknownImplT.h"
#include "IDataGradientStops.h"
#include "atl/CComPtr.h"

namespace Korv {

class CDataGradientStops final : public CUnknownImplT<IDataGradientStops, IID_IDataGradientStops> {
 public:
  CDataGradientStops() = default;

  HRESULT AddStop(IDataGradientStop* stop) override;
  HRESULT GetIterator(IDataGradientStopIterator** iterator) override;
  HRESULT GetCount(std::int32_t* count) override;

 private:
  std::vector<CComPtr<IDataGradientStop>> m_stops;
  [[no_unique_address]] CLiveCountT<CDataGradientStops> m_live;
};

}  // namespace Korv
