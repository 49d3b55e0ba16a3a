// An image paint: holds the image, the tile mode and the source and tile
// rectangles. Drawing it is the image-paint blender's work.
#pragma once

#include "CRasterPaintT.h"
#include "IRasterPaintImage.h"

namespace Korv {

class CRasterPaintImage final
    : public CRasterPaintT<IRasterPaintImage, IID_IRasterPaintImage, ERasterPaintKind::Image> {
 public:
  CRasterPaintImage() = default;
  ~CRasterPaintImage() override;

  HRESULT SetImage(IRasterImage* image) override;
  HRESULT SetTileMode(ETileMode mode) override;
  HRESULT SetSourceRect(const SRasterRect* rect) override;
  HRESULT SetTileRect(const SRect* rect) override;
  HRESULT GetImage(IRasterImage** image) override;
  HRESULT GetTileMode(ETileMode* mode) override;
  HRESULT GetSourceRect(SRasterRect* rect) override;
  HRESULT GetTileRect(SRect* rect) override;

 private:
  ETileMode m_tileMode = ETileMode::None;
  IRasterImage* m_image = nullptr;
  SRasterRect m_sourceRect;
  SRect m_tileRect;
};

}  // namespace Korv
