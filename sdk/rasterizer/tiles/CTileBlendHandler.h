// A blend handler of image paints: blends one span of sampled colours into one
// row of the target in single-precision arithmetic. Handlers hold no state; the
// tile pixel format owns the one chosen for a render.
#pragma once

#include <cstdint>

namespace Korv {

class CTileBlendHandler {
 public:
  virtual ~CTileBlendHandler() = default;

  // Blends len sampled colours (records of the render colour type, stepped by
  // their size) into the target pixels starting at `target`. `covers` holds one
  // 8-bit cover per pixel, or is null and `cover` applies to every pixel. The
  // span arrives clipped to the target.
  virtual void BlendColorSpan(std::uint32_t len, const void* colors, const std::uint8_t* covers, std::uint8_t cover,
                              float opacity, std::uint8_t* target) const = 0;

  // The weight (0..1) with which `color` at `cover` (0..255) and `opacity`
  // would be blended: the colour's alpha counts for straight sources and for
  // the alpha-only target, not for premultiplied ones.
  virtual float PixelWeight(const void* color, float opacity, std::uint32_t cover) const = 0;
};

}  // namespace Korv
