// The stops of one gradient in the order they were added (duplicates kept).
#pragma once

#include <cstddef>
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

  // The stops in insertion order, for readers that show the collection as it
  // was built (the tree dump); the interface hands them out sorted only.
  std::size_t StopCount() const { return m_stops.size(); }
  IDataGradientStop* StopAt(std::size_t index) const { return m_stops.at(index); }

 private:
  std::vector<CComPtr<IDataGradientStop>> m_stops;
  [[no_unique_address]] CLiveCountT<CDataGradientStops> m_live;
};

}  // namespace Korv
