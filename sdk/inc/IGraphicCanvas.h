// A group of nodes under a common transform, opacity, opacity mask and clip.
#pragma once

#include "GraphicsTreeIids.h"
#include "IGraphic.h"

namespace Korv {

struct IGraphicCanvas : public IGraphic {
  // The canvas's own edge mode (aliased edges asked for by its markup),
  // separate from the node's aliasing flag.
  virtual BOOL IsEdgeModeAliased() = 0;
  // Keeps the lowest bit.
  virtual HRESULT SetEdgeModeAliased(BOOL aliased) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IGraphicCanvas, Korv::IID_IGraphicCanvas);
