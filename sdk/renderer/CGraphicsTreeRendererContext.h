// The drawing state of one render target: the target bitmap (a caller's, or
// one made on first need from a memory-target description), its raster
// context, the scanline rasterizers, the brush and geometry converters of the
// current object, the mask it is drawn through, and the area of the target
// drawn since the last clearing.
#pragma once

#include <cstdint>
#include <vector>

#include "CGraphicsTreeRendererFill.h"
#include "CGraphicsTreeRendererMask.h"
#include "CGraphicsTreeRendererPath.h"
#include "CTransformT.h"
#include "IBitmap.h"
#include "IBlenderPlugin.h"
#include "IGraphicsTreeRendererFactory.h"
#include "IRasterContext.h"
#include "IRasterImage.h"
#include "IRasterizer.h"
#include "IScanlineRasterizer.h"
#include "SBitmapSize.h"
#include "SBounds.h"
#include "SPixelFormat.h"
#include "atl/CComPtr.h"

namespace Korv {

class CGraphicsTreeRendererContext {
 public:
  CGraphicsTreeRendererContext();
  ~CGraphicsTreeRendererContext();
  CGraphicsTreeRendererContext(const CGraphicsTreeRendererContext&) = delete;
  CGraphicsTreeRendererContext& operator=(const CGraphicsTreeRendererContext&) = delete;

  // Binds bitmap unless it is the one bound already.
  void SetTarget(IBitmap* bitmap);
  // Binds a caller's bitmap; a clear pixel stored for a memory target is
  // forgotten, so the bitmap keeps its contents.
  void BindTarget(IBitmap* bitmap);
  // Describes a memory target, made and cleared with clearPixel on first
  // need. The same description again keeps the target and its contents.
  void SetTargetMemory(const SPixelFormat* format, SBitmapSize size, const double resolution[2],
                       const void* clearPixel, std::uint64_t clearPixelBytes);
  // Drops the raster context, image and bitmap and empties the used area.
  void Unbind();
  // Drops the raster context, image and bitmap; the used area stays.
  void ReleaseTarget();
  // The raster context over the target, made on first need.
  IRasterContext* GetRasterContext() { return m_context != nullptr ? m_context.p : MakeRasterContext(); }
  HRESULT SelectScanlineRasterizer(std::uint32_t kind) {
    // Selected already in the raster context made: nothing to do.
    if (kind <= 2 && kind == m_selectedKind && m_scanline[kind].p != nullptr && m_context.p != nullptr &&
        m_context.p == m_selectedIn.p)
      return S_OK;
    return SelectNewScanlineRasterizer(kind);
  }

  void SetDrawMode(std::uint32_t mode);
  void SetAliasing(std::uint32_t aliasing);
  std::uint32_t GetAliasing() const { return m_aliasing; }
  void SetBlenderPlugin(IBlenderPlugin* plugin) { m_plugin = plugin; }
  IBlenderPlugin* GetBlenderPlugin() const { return m_plugin; }
  // The world transform of both converters.
  void SetTransform(const CTransformT<double>& transform);
  void SetGeometryTransform(const CTransformT<double>& transform);
  const CTransformT<double>& GetTransform() const { return m_path.GetWorldTransform(); }
  void SetMask(IRasterImage* mask, const SMaskRect& rect) { m_mask.SetMask(mask, rect); }
  void SetMaskMode(std::uint32_t mode);
  void SetObjectKind(std::uint32_t kind) { m_objectKind = kind; }

  // Draws the current geometry with the current brush; fromPoints fills it
  // straight from its float points when it can (what a raster path of them
  // would be filled with), as glyph outlines and the fills and stroke
  // outlines of paths are; axisLines: horizontal and vertical lines too.
  void DrawObject(bool fromPoints = false, bool axisLines = false);
  // Composites source of image at destination with opacity, through the mask.
  void DrawImage(IBitmap* image, const SRasterRect& source, POINT destination, double opacity);
  void ClearRect(const void* pixel, std::uint64_t bytes, const SMaskRect& rect);
  // Clears what was drawn since the last clearing, then forgets it.
  void ClearDirtyArea(const void* pixel, std::uint64_t bytes);
  // The drawn area cut to the target, in whole pixels; zeros when nothing was
  // drawn since the last clearing.
  SMaskRect GetDirtyRect();
  // Forgets the per-object state: converters, mask, draw mode, aliasing.
  void Reset();

  CGraphicsTreeRendererFill& Fill() { return m_fill; }
  CGraphicsTreeRendererPath& Path() { return m_path; }
  CGraphicsTreeRendererMask& Mask() { return m_mask; }
  IRasterImage* GetRasterImage() const { return m_image; }
  IBitmap* GetTargetBitmap() const { return m_bitmap; }
  const SPixelFormat& GetTargetFormat() const { return m_format; }
  const SBitmapSize& GetTargetSize() const { return m_size; }
  const SBounds& GetUsedArea() const { return m_used; }
  bool IsDrawn() const { return m_drawn; }

 private:
  void BindBitmap(IBitmap* bitmap);
  // Binds a memory target's bitmap if need be and makes the raster context.
  IRasterContext* MakeRasterContext();
  // SelectScanlineRasterizer past its quick test.
  HRESULT SelectNewScanlineRasterizer(std::uint32_t kind);
  void ApplyMask();

  CComPtr<IRasterContext> m_context;
  CComPtr<IRasterImage> m_image;
  CComPtr<IBitmap> m_bitmap;
  bool m_locked = false;
  CComPtr<IBlenderPlugin> m_plugin;
  CComPtr<IScanlineRasterizer> m_scanline[3];
  // The raster context the scanline rasterizer of m_selectedKind was last
  // given to: selecting it again there changes nothing (each draw starts the
  // rasterizer afresh, and the context keeps its target for its life).
  CComPtr<IRasterContext> m_selectedIn;
  std::uint32_t m_selectedKind = 3;
  CComPtr<IRasterizer> m_rasterizer;
  CComPtr<IGraphicsTreeRendererFactory> m_factory;
  double m_resolution[2] = {96.0, 96.0};
  SBitmapSize m_size{};
  SPixelFormat m_format{0, 0, EChannelType::Unset, EAlphaMode::Unset, 0, EColorModel::Unset, 0};
  std::vector<std::uint8_t> m_clearPixel;
  CGraphicsTreeRendererFill m_fill;
  CGraphicsTreeRendererMask m_mask;
  CGraphicsTreeRendererPath m_path;
  std::uint32_t m_drawMode = 3;
  std::uint32_t m_aliasing = 0;
  SBounds m_target = SBounds::FromEdges(0, 0, 0, 0);
  SBounds m_used;
  bool m_drawn = false;
  std::uint32_t m_objectKind = 2;
};

}  // namespace Korv
