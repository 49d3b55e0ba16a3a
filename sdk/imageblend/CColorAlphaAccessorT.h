// Accessor of an RGB or BGR image with an alpha channel (straight or premultiplied).
#pragma once

#include "CColorAccessorT.h"

namespace Korv {

template <class TElement>
class CColorAlphaAccessorT : public CColorAccessorT<TElement> {
 public:
  static constexpr bool HasAlpha = true;
  static constexpr bool IsColor = true;

  // Alpha is element AlphaIndex; the other elements, in ascending order, are the
  // first, second and third colour channel (red, green, blue for RGB; blue,
  // green, red for BGR). Refuses: alpha mode None/Unset or a model other than
  // RGB/BGR (E_INVALIDARG), a fourth colour channel
  // (STRSAFE_E_INSUFFICIENT_BUFFER), no channel at AlphaIndex or fewer than
  // three colour channels (E_INVALIDARG).
  CColorAlphaAccessorT(void* data, std::uint64_t dataSize, std::uint64_t stride, SBitmapSize size,
                       const SPixelFormat& format)
      : CColorAccessorT<TElement>(data, dataSize, stride, size, format) {
    KORV_CHECK(format.AlphaMode == EAlphaMode::Straight || format.AlphaMode == EAlphaMode::Premultiplied,
               E_INVALIDARG);
    KORV_CHECK(format.ColorModel == EColorModel::RGB || format.ColorModel == EColorModel::BGR, E_INVALIDARG);
    std::uint32_t colors[3] = {0, 0, 0};
    std::uint32_t colorCount = 0;
    bool alphaFound = false;
    for (std::uint64_t k = 0; k < format.ChannelCount; ++k) {
      if (k == format.AlphaIndex) {
        m_alphaIndex = static_cast<std::uint32_t>(k);
        alphaFound = true;
        continue;
      }
      KORV_CHECK(colorCount < 3, STRSAFE_E_INSUFFICIENT_BUFFER);
      colors[colorCount++] = static_cast<std::uint32_t>(k);
    }
    KORV_CHECK(alphaFound && colorCount == 3, E_INVALIDARG);
    if (format.ColorModel == EColorModel::RGB) {
      this->SetColorIndices(colors[0], colors[1], colors[2]);
    } else {
      this->SetColorIndices(colors[2], colors[1], colors[0]);
    }
  }
  virtual ~CColorAlphaAccessorT() = default;
  CColorAlphaAccessorT(const CColorAlphaAccessorT&) = default;
  CColorAlphaAccessorT& operator=(const CColorAlphaAccessorT&) = default;

  std::uint32_t AlphaIndex() const { return m_alphaIndex; }

 private:
  std::uint32_t m_alphaIndex = 0;
};

}  // namespace Korv
