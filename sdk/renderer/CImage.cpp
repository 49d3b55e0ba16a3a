/*
 * Locks a bitmap, reads its layout and hands the locked memory to a new raster image, undoing the
 * lock if a later step throws.
 */
#include "CImage.h"

#include "CException.h"

namespace Korv {

CImage::CImage(IRasterizer* rasterizer, IBitmap* bitmap) : m_bitmap(bitmap) {
  KORV_CHECK_POINTER(rasterizer);
  KORV_CHECK_POINTER(bitmap);
  KORV_CHECK_HR(bitmap->Lock(&m_pixels, &m_bytes));
  // Set only once Lock has succeeded, so the destructor unlocks just what was locked.
  m_locked = true;
  try {
    KORV_CHECK_HR(bitmap->GetStride(&m_stride));
    KORV_CHECK_HR(bitmap->GetSize(&m_size));
    KORV_CHECK_HR(bitmap->GetPixelFormat(&m_format));
    KORV_CHECK_HR(rasterizer->CreateRasterImage(&m_format, &m_image));
    KORV_CHECK_HR(m_image->SetBuffer(m_pixels, m_bytes, &m_size, m_stride, &m_format));
  } catch (...) {
    // The destructor does not run for a half-built object.
    m_bitmap->Unlock();
    m_locked = false;
    throw;
  }
}

CImage::~CImage() {
  if (m_locked) m_bitmap->Unlock();
}

}  // namespace Korv
