// A snapshot of one node's children, of one kind or of all kinds.
#pragma once

#include "GraphicsTreeIids.h"
#include "atl/IidOf.h"
#include "com/Unknown.h"

namespace Korv {

struct IGraphic;

struct IGraphicIterator : public IUnknown {
  // Takes a new snapshot and rewinds.
  virtual HRESULT Reset() = 0;
  // S_FALSE when the position has reached the end afterwards.
  virtual HRESULT Skip(ULONG count) = 0;
  // Hands out up to count children, each with a reference; S_FALSE when fewer.
  // fetched may be null only when count is 1.
  virtual HRESULT Next(ULONG count, IGraphic** children, ULONG* fetched) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IGraphicIterator, Korv::IID_IGraphicIterator);
