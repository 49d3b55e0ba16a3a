// Blend handler members: Rgb48 Bgr48 Rgba64 Bgra64.
#include "CTileBlendHandlerT.h"
#include "NewTileBlendHandler.h"

namespace Korv {

// Maps the 16-bit colour layouts to handler instances, two for each layout, so eight in all. A new
// layout needs a case here, or selection ends in E_UNEXPECTED.
std::unique_ptr<CTileBlendHandler> NewTileBlendHandlerRgba16(ERasterPixelFormat format, bool premultiplied) {
  using F = ERasterPixelFormat;
  constexpr EAlphaMode S = EAlphaMode::Straight;
  constexpr EAlphaMode P = EAlphaMode::Premultiplied;
  switch (format) {
    case F::Rgb48:
      // A target without alpha still needs both members, because the flag tells how the source's
      // colours are stored, not the target's.
      if (premultiplied) return std::make_unique<CTileBlendHandlerT<F::Rgb48, P>>();
      return std::make_unique<CTileBlendHandlerT<F::Rgb48, S>>();
    case F::Bgr48:
      if (premultiplied) return std::make_unique<CTileBlendHandlerT<F::Bgr48, P>>();
      return std::make_unique<CTileBlendHandlerT<F::Bgr48, S>>();
    case F::Rgba64:
      if (premultiplied) return std::make_unique<CTileBlendHandlerT<F::Rgba64, P>>();
      return std::make_unique<CTileBlendHandlerT<F::Rgba64, S>>();
    case F::Bgra64:
      if (premultiplied) return std::make_unique<CTileBlendHandlerT<F::Bgra64, P>>();
      return std::make_unique<CTileBlendHandlerT<F::Bgra64, S>>();
    // Includes the 8-bit colour layouts, such as Rgba32.
    default:
      return nullptr;
  }
}

}  // namespace Korv
