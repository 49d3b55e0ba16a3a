// The image paint blender: holds what one image-paint draw needs (the source
// image and the target with their formats, the tile geometry, the paint
// transform, the opacity and the raster context's scanline rasterizer,
// scanline, clip mask and blender plug-in) and sweeps the rasterizer once,
// sampling the tiled image into every covered span and blending it into the
// target. C is the colour type the raster context computes in; it selects the
// render loops and the colour record of the sampled spans.
//
// Render is defined in ImageBlenderRender.h and compiled once per colour type
// in the rasterizer library (ImageBlender<C>.cpp); everything else is here.
#pragma once

#include <agg_alpha_mask_u8.h>
#include <agg_image_filters.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <agg_trans_affine.h>

#include <cstdint>

#include "CChannelTraitsT.h"
#include "CException.h"
#include "ERasterColorType.h"
#include "ETileMode.h"
#include "IBlenderPlugin.h"
#include "IScanlineRasterizer.h"
#include "ImageFilterTaps.h"
#include "SPixelFormat.h"
#include "SRasterRect.h"
#include "SRect.h"
#include "atl/CComPtr.h"

namespace Korv {

template <ERasterColorType C>
class CImageBlenderT {
 public:
  using Mask = agg::amask_no_clip_gray8;

  // Keeps a reference to the rasterizer and to the plug-in (if any); the
  // scanline and the mask (null when the context's clip mask is not enabled)
  // are the caller's and outlive the blender. No rasterizer: E_POINTER, and
  // nothing is kept.
  CImageBlenderT(IScanlineRasterizer* rasterizer, agg::scanline32_u8* scanline, Mask* mask, IBlenderPlugin* plugin) {
    KORV_CHECK_POINTER(rasterizer);
    ScanlineRasterizer = rasterizer;
    Scanline = scanline;
    AlphaMask = mask;
    BlenderPlugin = plugin;
    BuildBilinearFilterTable(Filter);
  }
  CImageBlenderT(const CImageBlenderT&) = delete;
  CImageBlenderT& operator=(const CImageBlenderT&) = delete;
  // The members go in reverse order: the plug-in, then the filter weights,
  // then the rasterizer.
  ~CImageBlenderT() = default;

  // The image: its format and pixels (not owned). A null buffer: E_POINTER.
  void SetSource(const SPixelFormat* format, agg::rendering_buffer* buffer) {
    KORV_CHECK_POINTER(format);
    KORV_CHECK_POINTER(buffer);
    SourceFormat = *format;
    SourceBuffer = buffer;
  }
  // The target: its format and pixels (not owned). A null buffer: E_POINTER.
  void SetTarget(const SPixelFormat* format, agg::rendering_buffer* buffer) {
    KORV_CHECK_POINTER(format);
    KORV_CHECK_POINTER(buffer);
    TargetFormat = *format;
    TargetBuffer = buffer;
  }
  // 0 (None) to 4 (FlipXY); any other mode E_INVALIDARG, the mode unchanged.
  void SetTileMode(std::uint32_t mode) {
    KORV_CHECK(mode <= 4, E_INVALIDARG);
    TileMode = mode;
  }

  // Draws the rasterizer's coverage with the sampled image. Throws E_PENDING
  // before SetSource or SetTarget; E_INVALIDARG for a source whose descriptor
  // does not fit the layout the samplers read (see CheckSourceLayout); the
  // handler choice's refusals; and the failures of the sampling and of the
  // plug-in, which stop the sweep with the rows already blended kept. A paint
  // transform that cannot be inverted to finite values draws nothing.
  void Render();

  // A source the samplers can read without stepping past a pixel: for UInt8
  // and UInt16 data, BytesPerChannel is the element width, ChannelCount holds
  // every element the layout reads (colour with alpha 4, colour 3, gray with
  // alpha 2, gray or alpha-only 1) and the alpha of a colour or gray source is
  // at the element read as alpha (3, or 1 for gray). A source has alpha unless
  // its AlphaMode is None. Other data types and models are left to the
  // samplers, which refuse them. Throws E_INVALIDARG.
  static void CheckSourceLayout(const SPixelFormat& f) {
    if (f.DataType != EChannelType::UInt8 && f.DataType != EChannelType::UInt16) return;
    KORV_CHECK(HasChannelTypeWidth(f), E_INVALIDARG);
    const bool alpha = f.AlphaMode != EAlphaMode::None;
    switch (f.ColorModel) {
      case EColorModel::RGB:
      case EColorModel::BGR:
        KORV_CHECK(f.ChannelCount >= (alpha ? 4u : 3u), E_INVALIDARG);
        KORV_CHECK(!alpha || f.AlphaIndex == 3, E_INVALIDARG);
        break;
      case EColorModel::Gray:
        KORV_CHECK(f.ChannelCount >= (alpha ? 2u : 1u), E_INVALIDARG);
        KORV_CHECK(!alpha || f.AlphaIndex == 1, E_INVALIDARG);
        break;
      case EColorModel::AlphaOnly:
        KORV_CHECK(f.ChannelCount >= 1, E_INVALIDARG);
        break;
      default:
        break;
    }
  }

  SPixelFormat SourceFormat{0, 0, EChannelType::Unset, EAlphaMode::Unset, 0, EColorModel::Unset};
  agg::rendering_buffer* SourceBuffer = nullptr;  // not owned
  SRasterRect SourceRect;                          // the image pixels of one tile
  SRect TileRect;                                  // the tile in paint space
  SPixelFormat TargetFormat{0, 0, EChannelType::Unset, EAlphaMode::Unset, 0, EColorModel::Unset};
  agg::rendering_buffer* TargetBuffer = nullptr;  // not owned
  CComPtr<IScanlineRasterizer> ScanlineRasterizer;
  agg::scanline32_u8* Scanline = nullptr;  // not owned
  agg::image_filter_lut Filter;
  std::uint32_t TileMode = 0;
  double Opacity = 1.0;  // as the caller gave it; Render clamps it
  // Paint space to target pixels.
  agg::trans_affine PaintTransform;
  Mask* AlphaMask = nullptr;  // not owned
  CComPtr<IBlenderPlugin> BlenderPlugin;
};

}  // namespace Korv
