// The node that heads a graphics tree; a page's root carries the page size.
#pragma once

#include "GraphicsTreeIids.h"
#include "IGraphic.h"
#include "SSize.h"

namespace Korv {

struct IGraphicRoot : public IGraphic {
  // Stored unchanged; null is E_POINTER.
  virtual HRESULT SetPageSize(const SSize* size) = 0;
  virtual HRESULT GetPageSize(SSize* size) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IGraphicRoot, Korv::IID_IGraphicRoot);
