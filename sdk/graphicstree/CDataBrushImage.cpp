/*
 * Adds a shared image to the stored tile values and answers translucency from the opacity first,
 * then from the image. Copying and cloning pass on the same image object, never its pixels.
 */
#include "CDataBrushImage.h"

namespace Korv {

CDataBrushImage::CDataBrushImage(IGraphicsTreeFactory* factory) : CDataBrushScaleTile(factory) {}

BOOL CDataBrushImage::IsTranslucent() {
  if (IsBelowFullOpacity()) return TRUE;
  // Without an image there is nothing to blend.
  if (!m_image) return FALSE;
  KORV_TRY { return m_image->IsTranslucent() ? TRUE : FALSE; }
  KORV_CATCH_RETURN_VALUE(FALSE)
}

HRESULT CDataBrushImage::SetImage(IColorMatchedBitmap* image) {
  if (image == nullptr) return E_POINTER;
  if (image != m_image) m_image = image;
  return S_OK;
}

// An unset image is answered with null and S_OK; otherwise the caller receives a reference it must
// release.
HRESULT CDataBrushImage::GetImage(IColorMatchedBitmap** image) {
  if (image == nullptr) return E_POINTER;
  *image = m_image;
  if (*image != nullptr) (*image)->AddRef();
  return S_OK;
}

HRESULT CDataBrushImage::CopyTo(IDataBrushImage* target) {
  if (target == nullptr) return E_POINTER;
  KORV_TRY {
    CopyTileTo(target);
    // Without an image the target refuses the null image: E_POINTER.
    KORV_CHECK_HR(target->SetImage(m_image));
  }
  KORV_CATCH_RETURN
}

CComPtr<IDataBrushImage> CDataBrushImage::CreateClone() {
  CComPtr<IDataBrushImage> clone;
  KORV_CHECK_HR(Factory()->CreateImageBrush(&clone));
  KORV_CHECK_HR(clone->SetImage(m_image));
  // The raw pointer is passed because the template cannot deduce its target type from a CComPtr.
  // Tile mode is not part of CopyScaleTo and follows separately.
  CopyScaleTo(clone.p);
  KORV_CHECK_HR(clone->SetTileMode(GetTileMode()));
  return clone;
}

}  // namespace Korv
