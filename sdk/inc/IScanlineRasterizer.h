// A scanline rasterizer: takes the outlines of a filled path and hands out its
// coverage one pixel row at a time.
#pragma once

#include <agg_conv_curve.h>
#include <agg_path_storage.h>
#include <agg_scanline_u.h>

#include <cstdint>

#include "SRect.h"
#include "com/Unknown.h"

namespace Korv {

// {7381D7B6-31DC-4246-8A3D-902FB3084455}
inline constexpr IID IID_IScanlineRasterizer = {
    0x7381D7B6, 0x31DC, 0x4246, {0x8A, 0x3D, 0x90, 0x2F, 0xB3, 0x08, 0x44, 0x55}};

// What AddPath takes: a path with its curves flattened on the fly.
using CRasterCurveSource = agg::conv_curve<agg::path_storage>;

struct IScanlineRasterizer : public IUnknown {
  // Forgets every path added; the clip box and the filling rule stay.
  virtual HRESULT Reset() = 0;
  // Adds every vertex of the source. E_OUTOFMEMORY when cells had to be dropped
  // (those stored before stay).
  virtual HRESULT AddPath(CRasterCurveSource* source) = 0;
  // Adds every vertex of a path that holds no curve commands, as AddPath adds
  // them through a flattener over the path (which hands such a path's
  // vertices on as they are). A rasterizer without a reader of its own takes
  // them through a flattener.
  virtual HRESULT AddLinePath(agg::path_storage& path) {
    CRasterCurveSource curve(path);
    curve.rewind(0);
    return AddPath(&curve);
  }
  // 0 non-zero, 1 even-odd; any other value E_INVALIDARG.
  virtual HRESULT SetFillingRule(std::uint32_t rule) = 0;
  // Resets, then clips later paths to the box (device pixels).
  virtual HRESULT SetClipBox(const SRect* box) = 0;
  // Closes the open contour and prepares the sweep; false when nothing is covered.
  // Throws CException(E_OUTOFMEMORY) when storage fails.
  virtual bool RewindScanlines() = 0;
  // Pixel columns of all segment ends since the last reset; 0x7FFFFFFF and
  // -0x7FFFFFFF when there are none.
  virtual std::int32_t MinX() = 0;
  virtual std::int32_t MaxX() = 0;
  // Fills the next pixel row that has coverage; false when the rows are exhausted.
  virtual bool SweepScanline(agg::scanline32_u8* scanline) = 0;
  virtual std::int32_t IsAliased() = 0;
  virtual ~IScanlineRasterizer() = default;
};

}  // namespace Korv
