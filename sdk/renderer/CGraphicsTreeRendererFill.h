// Turns the brush of the object being drawn into a raster paint and the paint
// transform that places it in device pixels: solid colours and gradient stops
// matched into the target's format, image brushes matched and reduced when
// shown much smaller than their pixels, visual brushes rendered into a tile
// bitmap by a nested renderer. Also makes plain colour paints from raw pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CTransformT.h"
#include "IBitmap.h"
#include "IColorMatchedColor.h"
#include "IDataBrush.h"
#include "IDataBrushGradient.h"
#include "IDataBrushTile.h"
#include "IGraphicsTreeNavigator.h"
#include "IGraphicsTreeRendererFactory.h"
#include "IRasterContext.h"
#include "IRasterPaint.h"
#include "IRasterPaintGradient.h"
#include "IRasterPaintSolid.h"
#include "IRasterizer.h"
#include "SBitmapSize.h"
#include "SPixelFormat.h"
#include "SRasterRect.h"
#include "SRect.h"
#include "atl/CComPtr.h"

namespace Korv {

struct IDataBrushSolid;
struct IDataBrushLinearGradient;
struct IDataBrushRadialGradient;
struct IDataBrushImage;
struct IDataBrushVisual;

class CGraphicsTreeRendererFill {
 public:
  CGraphicsTreeRendererFill();
  CGraphicsTreeRendererFill(const CGraphicsTreeRendererFill&) = delete;
  CGraphicsTreeRendererFill& operator=(const CGraphicsTreeRendererFill&) = delete;

  // Holds brush, drops the cached paint and, with a brush, takes the brush's
  // transform as the paint transform.
  void SetBrush(IDataBrush* brush);
  IDataBrush* GetBrush() const { return m_brush; }
  // The cached paint (borrowed), made from the brush when none is cached;
  // null when the brush gives nothing to draw. holder, when given, is a
  // raster context whose fill paint may be the last one made: when a solid
  // paint of another colour is to be made, it is told to let go of its fill
  // paint first, so that the last paint, if no one else holds it, takes the
  // new colour instead.
  IRasterPaint* GetPaint(IRasterContext* holder = nullptr);
  // Installs a paint made elsewhere (the clip context's colour paint).
  void SetPaint(IRasterPaint* paint) { m_paint = paint; }
  // A new paint for brush (one reference), or null when it draws nothing;
  // holder as for GetPaint.
  IRasterPaint* CreatePaint(IDataBrush* brush, IRasterContext* holder = nullptr);
  // A new solid paint of one raw pixel of format (one reference).
  IRasterPaint* CreateColorPaint(const void* color, std::uint64_t size, const SPixelFormat* format);

  void SetAliasing(std::uint32_t aliasing);
  std::uint32_t GetAliasing() const { return m_aliasing; }
  void SetOpacity(double opacity) { m_opacity = opacity; }
  double GetOpacity() const { return m_opacity; }
  void SetWorldTransform(const CTransformT<double>& t) { m_world = t; }
  const CTransformT<double>& GetWorldTransform() const { return m_world; }
  const CTransformT<double>& GetPaintTransform() const { return m_paintTransform; }
  // The bound target's resolution and format.
  void SetTarget(const double resolution[2], const SPixelFormat& format);
  // The bound target's size in pixels; {0, 0} (the default) when unknown.
  // A visual brush that is not tiled renders only the part of its tile that
  // falls on a known target.
  void SetTargetSize(SBitmapSize size) { m_targetSize = size; }
  const SPixelFormat& GetTargetFormat() const { return m_targetFormat; }
  double GetTargetResolutionX() const { return m_resolution[0]; }
  double GetTargetResolutionY() const { return m_resolution[1]; }
  // The format solid colours and stops are matched into: the target's, with
  // a straight alpha channel appended when it has none.
  SPixelFormat GetColorFormat() const;
  // The bitmap the current image or visual paint reads (borrowed).
  IBitmap* GetKeptBitmap() const { return m_kept; }
  // Tiles of visual brushes above this many pixels are made coarser.
  void SetTilePixelLimit(std::uint64_t limit) { m_tileLimit = limit; }
  // The most pixels a visual brush's tile is rendered with on the bound
  // target: as many as the target has, never fewer than TileFloorPixels,
  // never more than the tile limit. A brush transform can make a tile far
  // larger than anything it is drawn on; rendering it whole would take
  // gigabytes and minutes for a few target pixels. A tile drawn inside a
  // tile has that tile as its target, so nesting does not raise the budget.
  std::uint64_t GetTilePixelBudget() const;
  static constexpr std::uint64_t TileFloorPixels = std::uint64_t{1} << 20;
  // The longest side a visual brush's tile is rendered with: four times the
  // bound target's longest side, never less than TileFloorSide. A sheared or
  // hugely scaled brush can make one side of the tile millions of pixels
  // long while the other rounds to one; the target shows a sliver of it.
  double GetTileSideLimit() const;
  static constexpr std::uint32_t TileFloorSide = 4096;
  // Brush, paint and kept bitmap dropped; identity transforms, opacity 1,
  // aliasing 0.
  void Reset();
  // Drops the reduced images and visual tiles kept for reuse within one
  // draw: the trees they came from may change before the next.
  void DropKeptImages();

  // The transform taking box onto port: translate by -box origin, scale by
  // the size ratios (1 where a box side is below 1e-30), translate to port.
  static CTransformT<double> GetViewboxTransform(const SRect& box, const SRect& port);

 private:
  IRasterPaint* CreateSolidPaint(IDataBrushSolid* brush, IRasterContext* holder);
  IRasterPaint* CreateLinearPaint(IDataBrushLinearGradient* brush);
  IRasterPaint* CreateRadialPaint(IDataBrushRadialGradient* brush);
  IRasterPaint* CreateImageBrushPaint(IDataBrushImage* brush);
  IRasterPaint* CreateVisualPaint(IDataBrushVisual* brush);
  // Renders visual into a new width x height tile (kept) with content as its
  // root transform, and makes the paint that shows it once or tiled.
  IRasterPaint* RenderVisualTile(IGraphicsTreeNavigator* visual, IDataBrushVisual* brush,
                                 const CTransformT<double>& content, std::uint32_t width, std::uint32_t height);
  void CopyGradient(IDataBrushGradient* brush, IRasterPaintGradient* paint);
  IRasterPaint* CreateImagePaint(IBitmap* bitmap, IDataBrushTile* tile, const SRasterRect& source,
                                 const SRect& tileRect);
  SPixelFormat ImageRequestFormat(const SPixelFormat& image) const;
  void ReduceImage(ETileMode mode, SRasterRect* source, SRect* tileRect, const SRect& pixelViewbox);

  // The last few image reductions, by their inputs: a page that fills many
  // shapes with one large image at one scale reduces it once. Each entry
  // holds its source, so that the pointer names the same bitmap while kept.
  struct SReduction {
    CComPtr<IBitmap> source;
    SRasterRect sourceRect;
    SRect tileRect;
    double scaleX = 0;
    double scaleY = 0;
    CComPtr<IBitmap> reduced;
    SRasterRect reducedSource;
    SRect reducedTile;
  };
  static constexpr std::size_t kKeptReductions = 4;
  // The visual brush tiles rendered during this draw, by what they were
  // rendered from: a page that repeats one visual brush renders its tile
  // once. At most kKeptTiles tiles of kKeptTileBytes together are kept, so
  // that a page of thousands of small distinct brushes searches a short list.
  struct STile {
    CComPtr<IGraphicsTreeNavigator> visual;
    CTransformT<double> content;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    SPixelFormat format{};
    std::uint32_t aliasing = 0;
    CComPtr<IBitmap> bitmap;
    std::uint64_t bytes = 0;
  };
  static constexpr std::uint64_t kKeptTileBytes = std::uint64_t{64} << 20;
  static constexpr std::size_t kKeptTiles = 16;

  // The solid paint last made and the colour and format it was made from:
  // the run of objects filled with one colour shares one paint. Held for
  // one draw at most, like the kept images, so that the colour cannot change
  // under it. The paint is never changed while anyone else holds it; once
  // only this holds it, the next colour is set into it (solid is the same
  // object as paint, borrowed).
  struct SSolidPaint {
    CComPtr<IColorMatchedColor> color;
    SPixelFormat format{};
    CComPtr<IRasterPaint> paint;
    IRasterPaintSolid* solid = nullptr;
  };
  // Whether the one reference to object is the caller's.
  static bool HoldsAlone(IUnknown* object);

  CComPtr<IDataBrush> m_brush;
  CComPtr<IRasterPaint> m_paint;
  SSolidPaint m_lastSolid;
  CComPtr<IBitmap> m_kept;
  std::array<SReduction, kKeptReductions> m_reductions;
  std::size_t m_nextReduction = 0;
  std::vector<STile> m_tiles;
  std::uint64_t m_tileBytes = 0;
  CComPtr<IRasterizer> m_rasterizer;
  CComPtr<IGraphicsTreeRendererFactory> m_factory;
  CTransformT<double> m_paintTransform;
  CTransformT<double> m_world;
  double m_opacity = 1.0;
  SPixelFormat m_targetFormat{4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::BGR, 0};
  double m_resolution[2] = {96.0, 96.0};
  SBitmapSize m_targetSize{0, 0};
  std::uint32_t m_aliasing = 0;
  std::uint64_t m_tileLimit;
};

}  // namespace Korv
