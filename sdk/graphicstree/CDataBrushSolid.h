// The brush that paints one colour. The colour object is shared, never copied.
#pragma once

#include "CDataBrush.h"
#include "CLiveCountT.h"
#include "IDataBrushSolid.h"

namespace Korv {

class CDataBrushSolid final : public CDataBrush<IDataBrushSolid, IID_IDataBrushSolid, EBrushType::Solid> {
 public:
  explicit CDataBrushSolid(IGraphicsTreeFactory* factory);

  BOOL IsTranslucent() override;
  HRESULT SetColor(IColorMatchedColor* color) override;
  HRESULT GetColor(IColorMatchedColor** color) override;
  HRESULT CopyTo(IDataBrushSolid* target) override;

 protected:
  CComPtr<IDataBrushSolid> CreateClone() override;

 private:
  CComPtr<IColorMatchedColor> m_color;
  [[no_unique_address]] CLiveCountT<CDataBrushSolid> m_live;
};

}  // namespace Korv
