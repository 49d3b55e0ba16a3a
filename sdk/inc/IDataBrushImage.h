// The brush that paints a colour-managed image through its viewbox and viewport.
#pragma once

#include "GraphicsTreeIids.h"
#include "IColorMatchedBitmap.h"
#include "IDataBrush.h"
#include "IDataBrushScaleTile.h"
#include "IDataBrushTile.h"

namespace Korv {

struct IDataBrushImage : public IDataBrush, public IDataBrushScaleTile, public IDataBrushTile {
  virtual HRESULT SetImage(IColorMatchedBitmap* image) = 0;
  // Null (S_OK) while no image was set.
  virtual HRESULT GetImage(IColorMatchedBitmap** image) = 0;
  virtual HRESULT CopyTo(IDataBrushImage* target) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IDataBrushImage, Korv::IID_IDataBrushImage);
