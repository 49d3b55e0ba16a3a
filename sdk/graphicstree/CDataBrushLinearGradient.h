// The gradient along the line from the start point to the end point.
#pragma once

#include "CDataBrushGradient.h"
#include "CLiveCountT.h"
#include "IDataBrushLinearGradient.h"
#include "SPoint.h"

namespace Korv {

// Adds a start and an end point to the shared gradient values. Points are held by value, so later
// changes to one brush do not reach its copies, while the stop collection stays common to them.
class CDataBrushLinearGradient final
    : public CDataBrushGradient<IDataBrushLinearGradient, IID_IDataBrushLinearGradient, EBrushType::LinearGradient> {
 public:
  explicit CDataBrushLinearGradient(IGraphicsTreeFactory* factory);

  HRESULT SetStartPoint(const SPoint* point) override;
  SPoint GetStartPoint() override;
  HRESULT SetEndPoint(const SPoint* point) override;
  SPoint GetEndPoint() override;
  // Also overwrites the target's transform and opacity, unlike CreateClone.
  HRESULT CopyTo(IDataBrushLinearGradient* target) override;

 protected:
  CComPtr<IDataBrushLinearGradient> CreateClone() override;

 private:
  SPoint m_start;
  SPoint m_end;
  [[no_unique_address]] CLiveCountT<CDataBrushLinearGradient> m_live;
};

}  // namespace Korv
