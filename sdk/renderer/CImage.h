// A bitmap's pixels as a raster image for the length of one drawing operation:
// the bitmap stays locked from construction to destruction. Locks nest, so the
// bitmap may be locked by others at the same time.
#pragma once

#include <cstdint>

#include "IBitmap.h"
#include "IRasterImage.h"
#include "IRasterizer.h"
#include "SBitmapSize.h"
#include "SPixelFormat.h"
#include "atl/CComPtr.h"

namespace Korv {

class CImage {
 public:
  // Locks bitmap and points a new raster image of its format at the pixels,
  // with the stride the bitmap reports. Null arguments are E_POINTER.
  CImage(IRasterizer* rasterizer, IBitmap* bitmap);
  ~CImage();
  CImage(const CImage&) = delete;
  CImage& operator=(const CImage&) = delete;

  IRasterImage* GetRasterImage() const { return m_image; }
  const SBitmapSize& GetSize() const { return m_size; }
  const SPixelFormat& GetPixelFormat() const { return m_format; }

 private:
  CComPtr<IBitmap> m_bitmap;
  CComPtr<IRasterImage> m_image;
  void* m_pixels = nullptr;
  std::uint64_t m_bytes = 0;
  std::uint64_t m_stride = 0;
  SBitmapSize m_size{};
  SPixelFormat m_format{0, 0, EChannelType::Unset, EAlphaMode::None, 0, EColorModel::Unset, 0};
  bool m_locked = false;
};

}  // namespace Korv
