// A renderer of image-paint spans: AGG's renderer_base over one of four stacks
// on the tile pixels: the tile pixels (Plain), AGG's clip-mask adaptor over
// them (Mask), the blender plug-in adaptor over them (Plugin), or the clip-mask
// adaptor over the plug-in adaptor (MaskPlugin), so a plug-in sees covers
// already combined with the mask. The renderer clips every span to the target
// (0, 0, width - 1, height - 1) before the stack sees it.
#pragma once

#include <agg_alpha_mask_u8.h>
#include <agg_pixfmt_amask_adaptor.h>
#include <agg_renderer_base.h>

#include <type_traits>

#include "CTilePixelsT.h"
#include "agg_pixfmt_blender_plugin_adaptor.h"
#include "ETileRendererKind.h"

namespace Korv {

template <unsigned ColorSize, ETileRendererKind Kind>
class CTileRendererT {
  static constexpr bool Masked = Kind == ETileRendererKind::Mask || Kind == ETileRendererKind::MaskPlugin;
  static constexpr bool WithPlugin = Kind == ETileRendererKind::Plugin || Kind == ETileRendererKind::MaskPlugin;

 public:
  using Pixels = CTilePixelsT<ColorSize>;
  using color_type = typename Pixels::color_type;
  using Mask = agg::amask_no_clip_gray8;
  // The plug-in adaptor is made by the caller (it holds the plug-in and the
  // colour format of the render) and outlives the renderer.
  using Adaptor = pixfmt_blender_plugin_adaptor<Pixels>;
  using Unmasked = std::conditional_t<WithPlugin, Adaptor, Pixels>;
  using MaskedPixels = agg::pixfmt_amask_adaptor<Unmasked, Mask>;
  using PixFmt = std::conditional_t<Masked, MaskedPixels, Unmasked>;
  using Base = agg::renderer_base<PixFmt>;

  // Plain: over the tile pixels.
  explicit CTileRendererT(Pixels& pixels)
    requires(Kind == ETileRendererKind::Plain)
      : m_base(pixels) {}
  // Mask: the clip mask's row y from column x scales every cover.
  CTileRendererT(Pixels& pixels, Mask& mask)
    requires(Kind == ETileRendererKind::Mask)
      : m_masked(pixels, mask), m_base(m_masked) {}
  // Plugin: over the caller's adaptor.
  explicit CTileRendererT(Adaptor& adaptor)
    requires(Kind == ETileRendererKind::Plugin)
      : m_base(adaptor) {}
  // MaskPlugin: the mask over the caller's adaptor.
  CTileRendererT(Adaptor& adaptor, Mask& mask)
    requires(Kind == ETileRendererKind::MaskPlugin)
      : m_masked(adaptor, mask), m_base(m_masked) {}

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
  };
  std::conditional_t<Masked, MaskedPixels, SNone> m_masked;
  Base m_base;
};

}  // namespace Korv
