// One gradient stop: an offset (any value) and a fill.
#pragma once

#include "CFillAccess.h"
#include "CLiveCountT.h"
#include "CUnknownImplT.h"
#include "IDataGradientStop.h"
#include "IGraphicsTreeFactory.h"
#include "atl/CComPtr.h"

namespace Korv {

class CDataGradientStop final : public CUnknownImplT<IDataGradientStop, IID_IDataGradientStop> {
 public:
  // The factory turns a colour fill into a solid brush; null throws E_POINTER.
  explicit CDataGradientStop(IGraphicsTreeFactory* factory);

  HRESULT SetOffset(double offset) override;
  HRESULT GetOffset(double* offset) override;
  HRESULT GetColor(IColorMatchedColor** color) override;

  // IFillAccess
  BOOL HasFill() override;
  HRESULT SetColor(IColorMatchedColor* color) override;
  HRESULT SetFill(IDataBrush* brush) override;
  HRESULT GetFill(IDataBrush** brush) override;
  HRESULT GetFillColor(IColorMatchedColor** color) override;

  // The fill as it is held, for readers that show it (the tree dump).
  const CFillAccess& Fill() const { return m_fill; }

 private:
  double m_offset = 0.0;
  CComPtr<IGraphicsTreeFactory> m_factory;
  CFillAccess m_fill;
  [[no_unique_address]] CLiveCountT<CDataGradientStop> m_live;
};

}  // namespace Korv
