// The node that heads a tree; a page's root carries the page size.
#pragma once

#include "CGraphicT.h"
#include "CLiveCountT.h"
#include "IGraphicRoot.h"
#include "SSize.h"

namespace Korv {

// Measures and tests its children through the navigator passed to each call, and holds no child
// pointers itself.
class CGraphicRoot final : public CGraphicT<IGraphicRoot> {
 public:
  explicit CGraphicRoot(IGraphicsTreeFactory* factory);

  HRESULT QueryInterface(REFIID riid, void** object) override;

  HRESULT GetBounds(IGraphicsTreeNavigator* navigator, const CTransformT<double>* transform, BOOL applyClip,
                    SRect* bounds, BOOL* hasBounds) override;
  EGraphicType GetType() override;
  BOOL IsTranslucent() override;
  HRESULT HasTranslucency(IGraphicsTreeNavigator* navigator, BOOL* translucent) override;

  HRESULT SetPageSize(const SSize* size) override;
  HRESULT GetPageSize(SSize* size) override;

 private:
  // Held by value, so SetPageSize and GetPageSize copy it and the caller's structure need not
  // outlive the call.
  SSize m_pageSize;
  [[no_unique_address]] CLiveCountT<CGraphicRoot> m_live;
};

}  // namespace Korv
