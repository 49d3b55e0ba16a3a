// CImageBlenderT::Render, one definition for every colour type. The rasterizer
// library compiles it once per colour type (ImageBlender<C>.cpp), next to that
// output's sampler strategies; nothing else includes this header. The colour
// type names its sampler output (loops, strategies, colour record) through
// STileOutputOf.
#pragma once

#include <agg_trans_affine.h>

#include <memory>
#include <type_traits>

#include "CImageBlenderT.h"
#include "CLinearSpanInterpolator.h"
#include "CSpanBufferT.h"
#include "CTilePixelSamplerT.h"
#include "CTilePixelsT.h"
#include "CTileRendererT.h"
#include "CTileSpanGeneratorT.h"
#include "ETileRendererKind.h"
#include "Gray16.h"
#include "Gray8.h"
#include "IsDrawable.h"
#include "RenderTileScanline.h"
#include "Rgba16.h"
#include "Rgba8.h"
#include "SelectTileBlendHandler.h"
#include "agg_pixfmt_blender_plugin_adaptor.h"

namespace Korv {

// The sampler output of a colour type.
template <ERasterColorType C>
struct STileOutputOf;
template <>
struct STileOutputOf<ERasterColorType::Gray8> {
  using Type = Gray8;
};
template <>
struct STileOutputOf<ERasterColorType::Gray16> {
  using Type = Gray16;
};
template <>
struct STileOutputOf<ERasterColorType::Rgba8> {
  using Type = Rgba8;
};
template <>
struct STileOutputOf<ERasterColorType::Rgba16> {
  using Type = Rgba16;
};

namespace ImageBlending {

// The format the plug-in adaptor describes sampled colours with: the colour
// type's record, with the source image's alpha mode.
inline SPixelFormat PluginColorFormat(ERasterColorType c, EAlphaMode sourceAlpha) {
  const bool gray = c == ERasterColorType::Gray8 || c == ERasterColorType::Gray16;
  const bool wide = c == ERasterColorType::Gray16 || c == ERasterColorType::Rgba16;
  SPixelFormat f;
  f.ChannelCount = gray ? 1 : 4;
  f.BytesPerChannel = wide ? 2 : 1;
  f.DataType = wide ? EChannelType::UInt16 : EChannelType::UInt8;
  f.AlphaMode = sourceAlpha;
  f.AlphaIndex = gray ? 0 : 3;
  f.ColorModel = gray ? EColorModel::Gray : EColorModel::RGB;
  return f;
}

// Rewinds the rasterizer and sweeps every scanline through the loop of the
// renderer's kind; nothing is prepared when no pixel is covered.
template <class Out, ETileRendererKind Kind, class TRenderer>
void Sweep(IScanlineRasterizer* rasterizer, agg::scanline32_u8& scanline, TRenderer& renderer,
           CSpanBufferT<typename Out::Color>& buffer, CTileSpanGeneratorT<Out::ColorSize>& generator) {
  if (!rasterizer->RewindScanlines()) return;
  scanline.reset(rasterizer->MinX(), rasterizer->MaxX());
  generator.Prepare();
  while (rasterizer->SweepScanline(&scanline)) {
    RenderTileScanline<Out, Kind>(scanline, renderer, buffer, generator);
  }
}

}  // namespace ImageBlending

template <ERasterColorType C>
void CImageBlenderT<C>::Render() {
  using namespace ImageBlending;
  KORV_CHECK(SourceBuffer != nullptr, E_PENDING);
  KORV_CHECK(TargetBuffer != nullptr, E_PENDING);
  KORV_CHECK(Scanline != nullptr, E_POINTER);
  CheckSourceLayout(SourceFormat);

  // Owners are declared so that they go in the reverse of the clean-up order:
  // the handler (with the tile pixels) last, then the sampler's strategy,
  // then the span buffer, then the plug-in adaptor's reference and, first of
  // all, the adaptors' buffers.
  using Out = typename STileOutputOf<C>::Type;
  constexpr unsigned kColorSize = Out::ColorSize;
  CTilePixelsT<kColorSize> pixels;
  pixels.TargetFormat = TargetFormat;
  pixels.TargetBuffer = TargetBuffer;
  pixels.TargetPixelSize = static_cast<std::uint32_t>(TargetFormat.ChannelCount * TargetFormat.BytesPerChannel);
  pixels.SourceFormat = SourceFormat;
  pixels.SourceBuffer = SourceBuffer;
  pixels.SourcePixelSize = static_cast<std::uint32_t>(SourceFormat.ChannelCount * SourceFormat.BytesPerChannel);
  pixels.Opacity = 1.0;
  SelectTileBlendHandler(C, pixels.TargetFormat, pixels.SourceFormat, pixels.BlendHandler);
  pixels.Opacity = Opacity > 1.0 ? 1.0 : Opacity >= 0.0 ? Opacity : 0.0;

  // A transform without a finite inverse maps no target pixel into the image.
  agg::trans_affine inverse = PaintTransform;
  if (!IsDrawable(inverse)) return;
  inverse.invert();
  if (!IsDrawable(inverse)) return;

  CLinearSpanInterpolator interpolator(&inverse);
  CTilePixelSamplerT<kColorSize> sampler(&pixels);
  CSpanBufferT<typename Out::Color> buffer;

  CTileSpanGeneratorT<kColorSize> generator;
  generator.Sampler = &sampler;
  generator.Interpolator = &interpolator;
  generator.FilterTable = &Filter;
  generator.FilterDx = 0.5;
  generator.FilterDy = 0.5;
  generator.FilterDxInt = 128;
  generator.FilterDyInt = 128;
  generator.ScaleLimit = 200.0;
  generator.BlurX = 1.0;
  generator.BlurY = 1.0;
  generator.SourceRect = SourceRect;
  generator.TileRect = TileRect;
  generator.TileMode = static_cast<std::int32_t>(TileMode);
  generator.Aliased = 0;

  using Pixels = CTilePixelsT<kColorSize>;
  IScanlineRasterizer* rasterizer = ScanlineRasterizer;
  if (BlenderPlugin != nullptr) {
    pixfmt_blender_plugin_adaptor<Pixels> adaptor(pixels, PluginColorFormat(C, SourceFormat.AlphaMode));
    adaptor.attach(BlenderPlugin);
    if (AlphaMask != nullptr) {
      CTileRendererT<kColorSize, ETileRendererKind::MaskPlugin> renderer(adaptor, *AlphaMask);
      Sweep<Out, ETileRendererKind::MaskPlugin>(rasterizer, *Scanline, renderer, buffer, generator);
    } else {
      CTileRendererT<kColorSize, ETileRendererKind::Plugin> renderer(adaptor);
      Sweep<Out, ETileRendererKind::Plugin>(rasterizer, *Scanline, renderer, buffer, generator);
    }
  } else if (AlphaMask != nullptr) {
    CTileRendererT<kColorSize, ETileRendererKind::Mask> renderer(pixels, *AlphaMask);
    Sweep<Out, ETileRendererKind::Mask>(rasterizer, *Scanline, renderer, buffer, generator);
  } else {
    CTileRendererT<kColorSize, ETileRendererKind::Plain> renderer(pixels);
    Sweep<Out, ETileRendererKind::Plain>(rasterizer, *Scanline, renderer, buffer, generator);
  }
}

}  // namespace Korv
