// A sorted snapshot of a gradient's stops, made once when the iterator is made:
// ascending offset, equal offsets in insertion order, NaN offsets last. The
// stop objects are shared, so a later offset change shows in the values handed
// out but not in the order.
#pragma once

#include <cstddef>
#include <vector>

#include "CLiveCountT.h"
#include "CUnknownImplT.h"
#include "IDataGradientStopIterator.h"
#include "atl/CComPtr.h"

namespace Korv {

class CDataGradientStopIterator final
    : public CUnknownImplT<IDataGradientStopIterator, IID_IDataGradientStopIterator> {
 public:
  // Copies and sorts stops; a failing GetOffset throws its code.
  explicit CDataGradientStopIterator(const std::vector<CComPtr<IDataGradientStop>>& stops);

  HRESULT Next(ULONG count, IDataGradientStop** stops, ULONG* fetched) override;
  HRESULT Reset() override;
  HRESULT Skip(ULONG count) override;

 private:
  void Load(const std::vector<CComPtr<IDataGradientStop>>& stops);

  std::vector<CComPtr<IDataGradientStop>> m_stops;
  std::size_t m_position = 0;
  [[no_unique_address]] CLiveCountT<CDataGradientStopIterator> m_live;
};

}  // namespace Korv
