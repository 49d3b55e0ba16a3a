// The brush that paints a sub-tree of nodes, held by a navigator of its own.
#pragma once

#include "GraphicsTreeIids.h"
#include "IDataBrush.h"
#include "IDataBrushScaleTile.h"
#include "IDataBrushTile.h"
#include "IGraphicsTreeNavigator.h"

namespace Korv {

struct IDataBrushVisual : public IDataBrush, public IDataBrushScaleTile, public IDataBrushTile {
  virtual HRESULT SetVisual(IGraphicsTreeNavigator* visual) = 0;
  // Null (S_OK) while no sub-tree was set.
  virtual HRESULT GetVisual(IGraphicsTreeNavigator** visual) = 0;
  virtual HRESULT CopyTo(IDataBrushVisual* target) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IDataBrushVisual, Korv::IID_IDataBrushVisual);
