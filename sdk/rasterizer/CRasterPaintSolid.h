// A paint of one colour: the shared head and nothing else.
#pragma once

#include "CRasterPaintT.h"
#include "IRasterPaintSolid.h"

namespace Korv {

class CRasterPaintSolid final
    : public CRasterPaintT<IRasterPaintSolid, IID_IRasterPaintSolid, ERasterPaintKind::Solid> {
 public:
  CRasterPaintSolid() = default;
};

}  // namespace Korv
