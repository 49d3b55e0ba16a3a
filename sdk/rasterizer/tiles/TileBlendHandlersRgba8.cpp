// Blend handler members: Rgb24 Bgr24 Rgba32 Bgra32.
#include "CTileBlendHandlerT.h"
#include "NewTileBlendHandler.h"

namespace Korv {

// Maps the 8-bit colour layouts to handler instances. Channel order is part of the layout, so
// Rgb24 and Bgr24 get separate members and no order is passed at run time.
std::unique_ptr<CTileBlendHandler> NewTileBlendHandlerRgba8(ERasterPixelFormat format, bool premultiplied) {
  using F = ERasterPixelFormat;
  constexpr EAlphaMode S = EAlphaMode::Straight;
  constexpr EAlphaMode P = EAlphaMode::Premultiplied;
  switch (format) {
    case F::Rgb24:
      if (premultiplied) return std::make_unique<CTileBlendHandlerT<F::Rgb24, P>>();
      return std::make_unique<CTileBlendHandlerT<F::Rgb24, S>>();
    case F::Bgr24:
      if (premultiplied) return std::make_unique<CTileBlendHandlerT<F::Bgr24, P>>();
      return std::make_unique<CTileBlendHandlerT<F::Bgr24, S>>();
    // For example, Rgba32 with a premultiplied source gives the P member, and with a straight or
    // alpha-less source the S member.
    case F::Rgba32:
      if (premultiplied) return std::make_unique<CTileBlendHandlerT<F::Rgba32, P>>();
      return std::make_unique<CTileBlendHandlerT<F::Rgba32, S>>();
    case F::Bgra32:
      if (premultiplied) return std::make_unique<CTileBlendHandlerT<F::Bgra32, P>>();
      return std::make_unique<CTileBlendHandlerT<F::Bgra32, S>>();
    // Null, not a throw: the caller checks for it.
    default:
      return nullptr;
  }
}

}  // namespace Korv
