// A linear-gradient paint: start and end point, with the gradient base.
#pragma once

#include "CRasterPaintGradient.h"
#include "CRasterPaintT.h"
#include "IRasterPaintLinear.h"

namespace Korv {

class CRasterPaintLinear final
    : public CRasterPaintT<IRasterPaintLinear, IID_IRasterPaintLinear, ERasterPaintKind::LinearGradient>,
      public CRasterPaintGradient {
 public:
  CRasterPaintLinear() = default;

  HRESULT SetPoints(const SPoint* start, const SPoint* end) override;
  HRESULT GetPoints(SPoint* start, SPoint* end) override;

 private:
  SPoint m_start;
  SPoint m_end;
};

}  // namespace Korv
