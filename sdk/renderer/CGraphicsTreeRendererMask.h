// The mask a renderer context draws through: an 8-bit alpha image (the clip
// or opacity-mask context's target), the rectangle of it that holds the mask
// and whether it applies.
#pragma once

#include <cstdint>

#include "IRasterImage.h"
#include "atl/CComPtr.h"

namespace Korv {

struct SMaskRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class CGraphicsTreeRendererMask {
 public:
  // Holds image (null drops it); with an image, stores rect.
  void SetMask(IRasterImage* image, const SMaskRect& rect) {
    m_image = image;
    if (image != nullptr) m_rect = rect;
  }
  // 0 none, 1 apply.
  void SetMode(std::uint32_t mode) { m_mode = mode; }
  std::uint32_t GetMode() const { return m_mode; }
  IRasterImage* GetImage() const { return m_image; }
  // The mask rectangle, or zeros when no image is held.
  SMaskRect GetRect() const { return m_image != nullptr ? m_rect : SMaskRect{}; }
  void Reset() {
    m_image.Release();
    m_rect = SMaskRect{};
    m_mode = 0;
  }

 private:
  CComPtr<IRasterImage> m_image;
  SMaskRect m_rect;
  std::uint32_t m_mode = 0;
};

}  // namespace Korv
