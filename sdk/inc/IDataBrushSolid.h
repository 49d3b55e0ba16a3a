// The brush that paints one colour.
#pragma once

#include "GraphicsTreeIids.h"
#include "IColorMatchedColor.h"
#include "IDataBrush.h"

namespace Korv {

struct IDataBrushSolid : public IDataBrush {
  virtual HRESULT SetColor(IColorMatchedColor* color) = 0;
  // Null (S_OK) while no colour was set.
  virtual HRESULT GetColor(IColorMatchedColor** color) = 0;
  virtual HRESULT CopyTo(IDataBrushSolid* target) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IDataBrushSolid, Korv::IID_IDataBrushSolid);
