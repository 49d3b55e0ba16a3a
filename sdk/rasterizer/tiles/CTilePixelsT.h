// The pixel format of image paints, written to Anti-Grain Geometry's pixel
// format conventions so its renderer_base and pixfmt_amask_adaptor take it.
// It describes the target and the source image of one render and blends every
// sampled span through its blend handler. ColorSize is the size of the
// sampled colour record: 2 (Gray8), 4 (Gray16, Rgba8) or 8 (Rgba16); the
// record is opaque bytes here, the handler reads them.
#pragma once

#include <agg_basics.h>
#include <agg_rendering_buffer.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "CException.h"
#include "CTileBlendHandler.h"
#include "ERasterColorType.h"
#include "SPixelFormat.h"
#include "SelectTileBlendHandler.h"

namespace Korv {

template <unsigned ColorSize>
class CTilePixelsT {
  static_assert(ColorSize == 2 || ColorSize == 4 || ColorSize == 8, "sampled colours are 2, 4 or 8 bytes");

 public:
  struct color_type {
    std::uint8_t bytes[ColorSize];
  };
  using row_data = agg::rendering_buffer::row_data;
  using rbuf_type = agg::rendering_buffer;
  static constexpr unsigned color_size = ColorSize;

  SPixelFormat TargetFormat{};
  agg::rendering_buffer* TargetBuffer = nullptr;  // not owned
  std::uint32_t TargetPixelSize = 0;
  SPixelFormat SourceFormat{};
  agg::rendering_buffer* SourceBuffer = nullptr;  // not owned
  std::uint32_t SourcePixelSize = 0;
  double Opacity = 1.0;
  std::unique_ptr<CTileBlendHandler> BlendHandler;

  // The handler for the render colour type named; see SelectTileBlendHandler
  // for the checks and which failures keep the previous handler.
  void SelectBlendHandlerGray8() { SelectTileBlendHandler(ERasterColorType::Gray8, TargetFormat, SourceFormat, BlendHandler); }
  void SelectBlendHandlerGray16() { SelectTileBlendHandler(ERasterColorType::Gray16, TargetFormat, SourceFormat, BlendHandler); }
  void SelectBlendHandlerRgba8() { SelectTileBlendHandler(ERasterColorType::Rgba8, TargetFormat, SourceFormat, BlendHandler); }
  void SelectBlendHandlerRgba16() { SelectTileBlendHandler(ERasterColorType::Rgba16, TargetFormat, SourceFormat, BlendHandler); }

  unsigned width() const { return TargetBuffer->width(); }
  unsigned height() const { return TargetBuffer->height(); }

  // AGG's colour-span blend; x, y and len arrive clipped to the target. The
  // pixel address is computed in 64 bits, whatever the stride's sign.
  void blend_color_hspan(int x, int y, unsigned len, const color_type* colors, const agg::int8u* covers,
                         agg::int8u cover) {
    KORV_CHECK(BlendHandler != nullptr, E_PENDING);
    std::uint8_t* target = TargetBuffer->row_ptr(0) + static_cast<std::ptrdiff_t>(y) * TargetBuffer->stride() +
                           static_cast<std::ptrdiff_t>(x) * TargetPixelSize;
    BlendHandler->BlendColorSpan(len, colors, covers, cover, static_cast<float>(Opacity), target);
  }

  // The per-pixel alphas the blender plug-in adaptor hands over: 255 x the
  // handler's weight of each pixel, truncated, so 0..255 for every colour
  // type, opacity included.
  void plugin_alphas(unsigned len, const color_type* colors, const agg::int8u* covers, agg::int8u cover,
                     std::uint32_t* alphas) const {
    const float opacity = static_cast<float>(Opacity);
    for (unsigned i = 0; i < len; ++i) {
      KORV_CHECK(BlendHandler != nullptr, E_PENDING);
      const float w = BlendHandler->PixelWeight(&colors[i], opacity, covers != nullptr ? covers[i] : cover);
      alphas[i] = static_cast<std::uint32_t>(std::clamp(255.0f * w, 0.0f, 255.0f));
    }
  }
};

}  // namespace Korv
