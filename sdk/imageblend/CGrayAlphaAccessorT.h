// Accessor of a gray image with alpha: gray is element 0, alpha element 1.
#pragma once

#include "CColorAccessorT.h"

namespace Korv {

template <class TElement>
class CGrayAlphaAccessorT : public CColorAccessorT<TElement> {
 public:
  static constexpr bool HasAlpha = true;
  static constexpr bool IsColor = false;

  // AlphaIndex is not consulted: alpha always sits at element 1. Refuses (all
  // E_INVALIDARG): alpha mode None/Unset, a model other than Gray, fewer than
  // two channels.
  CGrayAlphaAccessorT(void* data, std::uint64_t dataSize, std::uint64_t stride, SBitmapSize size,
                      const SPixelFormat& format)
      : CColorAccessorT<TElement>(data, dataSize, stride, size, format) {
    KORV_CHECK(format.AlphaMode == EAlphaMode::Straight || format.AlphaMode == EAlphaMode::Premultiplied,
               E_INVALIDARG);
    KORV_CHECK(format.ColorModel == EColorModel::Gray, E_INVALIDARG);
    KORV_CHECK(format.ChannelCount >= 2, E_INVALIDARG);
  }

  std::uint32_t GrayIndex() const { return 0; }
  std::uint32_t AlphaIndex() const { return 1; }
};

}  // namespace Korv
