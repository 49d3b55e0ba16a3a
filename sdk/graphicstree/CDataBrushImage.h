// The brush that paints a colour-managed image. The image object is shared by
// copies and clones.
#pragma once

#include "CDataBrushScaleTile.h"
#include "CLiveCountT.h"
#include "IDataBrushImage.h"

namespace Korv {

class CDataBrushImage final : public CDataBrushScaleTile<IDataBrushImage, IID_IDataBrushImage, EBrushType::Image> {
 public:
  explicit CDataBrushImage(IGraphicsTreeFactory* factory);

  BOOL IsTranslucent() override;
  HRESULT SetImage(IColorMatchedBitmap* image) override;
  HRESULT GetImage(IColorMatchedBitmap** image) override;
  HRESULT CopyTo(IDataBrushImage* target) override;

 protected:
  CComPtr<IDataBrushImage> CreateClone() override;

 private:
  CComPtr<IColorMatchedBitmap> m_image;
  [[no_unique_address]] CLiveCountT<CDataBrushImage> m_live;
};

}  // namespace Korv
