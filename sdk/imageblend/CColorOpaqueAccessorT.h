// Accessor of an RGB or BGR image without alpha; alpha reads as 1.
#pragma once

#include "CColorAccessorT.h"

namespace Korv {

template <class TElement>
class CColorOpaqueAccessorT : public CColorAccessorT<TElement> {
 public:
  static constexpr bool HasAlpha = false;
  static constexpr bool IsColor = true;

  // Elements 0, 1, 2 are the colour channels (red first for RGB, blue first for
  // BGR). Refuses: an alpha mode other than None or a model other than RGB/BGR
  // (E_INVALIDARG), a fourth channel (STRSAFE_E_INSUFFICIENT_BUFFER), fewer than
  // three channels (E_INVALIDARG).
  CColorOpaqueAccessorT(void* data, std::uint64_t dataSize, std::uint64_t stride, SBitmapSize size,
                        const SPixelFormat& format)
      : CColorAccessorT<TElement>(data, dataSize, stride, size, format) {
    KORV_CHECK(format.AlphaMode == EAlphaMode::None, E_INVALIDARG);
    KORV_CHECK(format.ColorModel == EColorModel::RGB || format.ColorModel == EColorModel::BGR, E_INVALIDARG);
    KORV_CHECK(format.ChannelCount <= 3, STRSAFE_E_INSUFFICIENT_BUFFER);
    KORV_CHECK(format.ChannelCount == 3, E_INVALIDARG);
    if (format.ColorModel == EColorModel::RGB) {
      this->SetColorIndices(0, 1, 2);
    } else {
      this->SetColorIndices(2, 1, 0);
    }
  }

  float ConstantAlpha() const { return m_constantAlpha; }

 private:
  float m_constantAlpha = 1.0f;
};

}  // namespace Korv
