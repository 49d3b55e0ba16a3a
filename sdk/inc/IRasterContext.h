// A raster context: the drawing surface over one target raster image. It keeps
// the settings of the next draw (paint, transforms, opacity, fill rule, clip
// mask, blender plug-in) and fills paths, clears and composites images.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CTransformT.h"
#include "EDrawPathMode.h"
#include "EFillRule.h"
#include "ELineCap.h"
#include "ELineJoin.h"
#include "IBlenderPlugin.h"
#include "IRasterImage.h"
#include "IRasterPaint.h"
#include "IRasterPath.h"
#include "IScanlineRasterizer.h"
#include "SPixelFormat.h"
#include "SRasterRect.h"
#include "com/Unknown.h"
#include "com/WinTypes.h"

namespace Korv {

// {39534BDA-9C50-4A9C-A466-DDA3FD13B44D}
inline constexpr IID IID_IRasterContext = {
    0x39534BDA, 0x9C50, 0x4A9C, {0xA4, 0x66, 0xDD, 0xA3, 0xFD, 0x13, 0xB4, 0x4D}};

struct IRasterContext : public IUnknown {
  // The mask must hold one 8-bit channel and cover the target; mode and rect
  // are not read.
  virtual HRESULT SetClipMask(IRasterImage* mask, std::int32_t mode, const SRasterRect* rect) = 0;
  // 0 off, 1 on (after a successful SetClipMask).
  virtual HRESULT EnableClipMask(std::int32_t enable) = 0;
  virtual HRESULT SetClearColor(const void* color, std::size_t size, const SPixelFormat* format) = 0;
  virtual HRESULT ClearRect(const SRasterRect* rect) = 0;
  virtual HRESULT DrawPath(IRasterPath* path, EDrawPathMode mode) = 0;
  // Fills count segments of float coordinates (types and values as a raster
  // path's AppendSegmentsF reads them) under geometry, as DrawPath fills a new
  // raster path of them given geometry as its transform, without making the
  // path. S_FALSE, doing nothing, when the segments hold a kind this does not
  // take (smooth cubics, arcs, and horizontal and vertical lines unless
  // axisLines) or a raster path would refuse them.
  virtual HRESULT FillSegmentsF(const float* values, std::uint64_t valueCount, const BYTE* types,
                                std::int32_t count, const CTransformT<double>* geometry,
                                BOOL axisLines = FALSE) = 0;
  // As FillSegmentsF with axisLines, arcs taken too: each is filled as
  // DrawPath fills what a raster path stores for it. S_FALSE, doing nothing,
  // where FillSegmentsF would answer S_FALSE for a kind other than an arc, or
  // for an arc whose stored vertices the fill does not take as they are.
  virtual HRESULT FillSegmentsAndArcsF(const float* values, std::uint64_t valueCount, const BYTE* types,
                                       std::int32_t count, const CTransformT<double>* geometry) = 0;
  virtual HRESULT DrawImage(IRasterImage* source, const SRasterRect* sourceRect, const POINT* destinationOrigin,
                            double opacity) = 0;
  virtual HRESULT SetPaint(IRasterPaint* paint, EDrawPathMode which) = 0;
  virtual HRESULT SetTarget(IRasterImage* target) = 0;
  // which: 0 path, 1 stroke matrix A, 2 fill paint, 3 stroke matrix B.
  virtual HRESULT SetTransform(const CTransformT<double>* matrix, std::int32_t which) = 0;
  // which: 0 fill, 1 stroke.
  virtual HRESULT SetOpacity(double opacity, std::int32_t which) = 0;
  virtual HRESULT SetFillRule(EFillRule rule) = 0;
  virtual HRESULT SetStrokeThickness(double thickness) = 0;
  virtual HRESULT SetStrokeStartCap(ELineCap cap) = 0;
  virtual HRESULT SetStrokeEndCap(ELineCap cap) = 0;
  virtual HRESULT SetStrokeLineJoin(ELineJoin join) = 0;
  virtual HRESULT SetStrokeMiterLimit(double limit) = 0;
  virtual HRESULT SetStrokeDashArray(const double* values, std::size_t count) = 0;
  virtual HRESULT SetStrokeDashCap(ELineCap cap) = 0;
  virtual HRESULT SetStrokeDashOffset(double offset) = 0;
  virtual HRESULT SetBlenderPlugin(IBlenderPlugin* plugin) = 0;
  virtual HRESULT SetScanlineRasterizer(IScanlineRasterizer* rasterizer) = 0;
  virtual ~IRasterContext() = default;
};

}  // namespace Korv
