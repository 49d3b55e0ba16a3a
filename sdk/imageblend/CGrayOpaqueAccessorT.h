// Accessor of a gray image without alpha: gray is element 0, alpha reads as 1.
#pragma once

#include "CColorAccessorT.h"

namespace Korv {

template <class TElement>
class CGrayOpaqueAccessorT : public CColorAccessorT<TElement> {
 public:
  static constexpr bool HasAlpha = false;
  static constexpr bool IsColor = false;

  // Refuses (all E_INVALIDARG): an alpha mode other than None, a model other
  // than Gray, no channel at all.
  CGrayOpaqueAccessorT(void* data, std::uint64_t dataSize, std::uint64_t stride, SBitmapSize size,
                       const SPixelFormat& format)
      : CColorAccessorT<TElement>(data, dataSize, stride, size, format) {
    KORV_CHECK(format.AlphaMode == EAlphaMode::None, E_INVALIDARG);
    KORV_CHECK(format.ColorModel == EColorModel::Gray, E_INVALIDARG);
    KORV_CHECK(format.ChannelCount >= 1, E_INVALIDARG);
  }

  std::uint32_t GrayIndex() const { return 0; }
  float ConstantAlpha() const { return m_constantAlpha; }

 private:
  float m_constantAlpha = 1.0f;
};

}  // namespace Korv
