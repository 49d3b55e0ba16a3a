// The brush that paints a sub-tree held by a navigator of its own. Copies and
// clones share the navigator, so they paint the same sub-tree.
#pragma once

#include "CDataBrushScaleTile.h"
#include "CLiveCountT.h"
#include "IDataBrushVisual.h"

namespace Korv {

class CDataBrushVisual final
    : public CDataBrushScaleTile<IDataBrushVisual, IID_IDataBrushVisual, EBrushType::Visual> {
 public:
  explicit CDataBrushVisual(IGraphicsTreeFactory* factory);

  BOOL IsTranslucent() override;
  HRESULT SetVisual(IGraphicsTreeNavigator* visual) override;
  HRESULT GetVisual(IGraphicsTreeNavigator** visual) override;
  HRESULT CopyTo(IDataBrushVisual* target) override;

 protected:
  CComPtr<IDataBrushVisual> CreateClone() override;

 private:
  CComPtr<IGraphicsTreeNavigator> m_visual;
  [[no_unique_address]] CLiveCountT<CDataBrushVisual> m_live;
};

}  // namespace Korv
