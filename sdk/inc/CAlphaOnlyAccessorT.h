// Accessor of a one-channel alpha-only image (a mask): alpha is element 0.
#pragma once

#include "CColorAccessorT.h"

namespace Korv {

template <class TElement>
class CAlphaOnlyAccessorT : public CColorAccessorT<TElement> {
 public:
  // Refuses (all E_INVALIDARG): alpha other than Straight, a model other than
  // AlphaOnly, a channel count other than 1.
  CAlphaOnlyAccessorT(void* data, std::uint64_t dataSize, std::uint64_t stride, SBitmapSize size,
                      const SPixelFormat& format)
      : CColorAccessorT<TElement>(data, dataSize, stride, size, format) {
    KORV_CHECK(format.AlphaMode == EAlphaMode::Straight, E_INVALIDARG);
    KORV_CHECK(format.ColorModel == EColorModel::AlphaOnly, E_INVALIDARG);
    KORV_CHECK(format.ChannelCount == 1, E_INVALIDARG);
  }

  std::uint32_t AlphaIndex() const { return 0; }
};

}  // namespace Korv
