/*
 * Stores what an image paint needs, holding one counted reference on the image and plain copies of
 * the tile mode and the two rectangles.
 */
#include "CRasterPaintImage.h"

namespace Korv {

CRasterPaintImage::~CRasterPaintImage() {
  if (m_image != nullptr) m_image->Release();
}

HRESULT CRasterPaintImage::SetImage(IRasterImage* image) {
  if (image == nullptr) return E_POINTER;
  if (image == m_image) return S_OK;
  // The new image is referenced before the old one is released, so it stays alive even if the old
  // image held the last other reference to it.
  image->AddRef();
  if (m_image != nullptr) m_image->Release();
  m_image = image;
  return S_OK;
}

HRESULT CRasterPaintImage::SetTileMode(ETileMode mode) {
  // Accepts the numeric values 0 to 4; a rejected value leaves the earlier mode in place.
  if (static_cast<std::int32_t>(mode) < 0 || static_cast<std::int32_t>(mode) > 4) return E_INVALIDARG;
  m_tileMode = mode;
  return S_OK;
}

HRESULT CRasterPaintImage::SetSourceRect(const SRasterRect* rect) {
  if (rect == nullptr) return E_POINTER;
  m_sourceRect = *rect;
  return S_OK;
}

HRESULT CRasterPaintImage::SetTileRect(const SRect* rect) {
  if (rect == nullptr) return E_POINTER;
  m_tileRect = *rect;
  return S_OK;
}

HRESULT CRasterPaintImage::GetImage(IRasterImage** image) {
  if (image == nullptr) return E_POINTER;
  // The caller receives its own reference and must release it; with no image set it gets null and
  // still S_OK.
  if (m_image != nullptr) m_image->AddRef();
  *image = m_image;
  return S_OK;
}

HRESULT CRasterPaintImage::GetTileMode(ETileMode* mode) {
  if (mode == nullptr) return E_POINTER;
  *mode = m_tileMode;
  return S_OK;
}

HRESULT CRasterPaintImage::GetSourceRect(SRasterRect* rect) {
  if (rect == nullptr) return E_POINTER;
  *rect = m_sourceRect;
  return S_OK;
}

HRESULT CRasterPaintImage::GetTileRect(SRect* rect) {
  if (rect == nullptr) return E_POINTER;
  *rect = m_tileRect;
  return S_OK;
}

}  // namespace Korv
