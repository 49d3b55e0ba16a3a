// Blend handler members: Alpha8 Gray8 GrayAlpha8 Gray16 GrayAlpha16.
#include "CTileBlendHandlerT.h"
#include "NewTileBlendHandler.h"

namespace Korv {

// Turns the run-time format and flag into a compile-time choice: each pair names its own template
// instance behind the common base pointer. The flag describes the source image, not the target
// layout.
std::unique_ptr<CTileBlendHandler> NewTileBlendHandlerGray(ERasterPixelFormat format, bool premultiplied) {
  using F = ERasterPixelFormat;
  constexpr EAlphaMode S = EAlphaMode::Straight;
  constexpr EAlphaMode P = EAlphaMode::Premultiplied;
  switch (format) {
    // The flag is ignored here, so five layouts need nine instances rather than ten.
    case F::Alpha8:
      // One member serves both source kinds.
      return std::make_unique<CTileBlendHandlerT<F::Alpha8, S>>();
    case F::Gray8:
      if (premultiplied) return std::make_unique<CTileBlendHandlerT<F::Gray8, P>>();
      return std::make_unique<CTileBlendHandlerT<F::Gray8, S>>();
    case F::GrayAlpha8:
      if (premultiplied) return std::make_unique<CTileBlendHandlerT<F::GrayAlpha8, P>>();
      return std::make_unique<CTileBlendHandlerT<F::GrayAlpha8, S>>();
    case F::Gray16:
      if (premultiplied) return std::make_unique<CTileBlendHandlerT<F::Gray16, P>>();
      return std::make_unique<CTileBlendHandlerT<F::Gray16, S>>();
    case F::GrayAlpha16:
      if (premultiplied) return std::make_unique<CTileBlendHandlerT<F::GrayAlpha16, P>>();
      return std::make_unique<CTileBlendHandlerT<F::GrayAlpha16, S>>();
    // Colour layouts end here; SelectTileBlendHandler turns the null into E_UNEXPECTED.
    default:
      return nullptr;
  }
}

}  // namespace Korv
