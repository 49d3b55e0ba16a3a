// A renderer of image-paint spans: AGG's renderer_base over the tile pixels,
// alone or under AGG's clip-mask adaptor. The renderer clips every span to the
// target (0, 0, width - 1, height - 1) before the pixel format sees it.
#pragma once

#include <agg_alpha_mask_u8.h>
#include <agg_pixfmt_amask_adaptor.h>
#include <agg_renderer_base.h>

#include <type_traits>

#include "CTilePixelsT.h"
#include "ETileRendererKind.h"

namespace Korv {

template <unsigned ColorSize, ETileRendererKind Kind>
class CTileRendererT {
  static_assert(Kind == ETileRendererKind::Plain || Kind == ETileRendererKind::Mask,
                "the plug-in stacks come with the blender plug-in adaptor");

 public:
  using Pixels = CTilePixelsT<ColorSize>;
  using color_type = typename Pixels::color_type;
  using Mask = agg::amask_no_clip_gray8;
  using MaskedPixels = agg::pixfmt_amask_adaptor<Pixels, Mask>;
  using PixFmt = std::conditional_t<Kind == ETileRendererKind::Mask, MaskedPixels, Pixels>;
  using Base = agg::renderer_base<PixFmt>;

  // Plain: over the tile pixels.
  explicit CTileRendererT(Pixels& pixels)
    requires(Kind == ETileRendererKind::Plain)
      : m_base(pixels) {}
  // Mask: the clip mask's row y from column x scales every cover.
  CTileRendererT(Pixels& pixels, Mask& mask)
    requires(Kind == ETileRendererKind::Mask)
      : m_masked(pixels, mask), m_base(m_masked) {}

  CTileRendererT(const CTileRendererT&) = delete;
  CTileRendererT& operator=(const CTileRendererT&) = delete;

  // AGG's renderer operation: clips the span, then the pixel format blends it.
  void blend_color_hspan(int x, int y, int len, const color_type* colors, const agg::int8u* covers,
                         agg::int8u cover) {
    m_base.blend_color_hspan(x, y, len, colors, covers, cover);
  }

  Base& ren() { return m_base; }

 private:
  struct SNone {
    SNone() = default;
    SNone(Pixels&, Mask&) {}
  };
  std::conditional_t<Kind == ETileRendererKind::Mask, MaskedPixels, SNone> m_masked;
  Base m_base;
};

}  // namespace Korv
