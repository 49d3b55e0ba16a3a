// The sampler record of one image-paint render: what the render loops know of
// the source (copied from the tile pixels at construction) and the per-span
// sampling set-up they write before building each span's sampler strategy.
// The record owns the current strategy.
#pragma once

#include <agg_rendering_buffer.h>

#include <climits>
#include <cstdint>

#include "CAreaSpanMemo.h"
#include "CException.h"
#include "CSamplerStrategy.h"
#include "CTilePixelsT.h"
#include "SPoint.h"
#include "SRect.h"

namespace Korv {

template <unsigned ColorSize>
class CTilePixelSamplerT {
 public:
  using TilePixelsType = CTilePixelsT<ColorSize>;

  CTilePixelsT<ColorSize>* TilePixels = nullptr;  // not owned
  SPixelFormat SourceFormat{};
  agg::rendering_buffer* SourceBuffer = nullptr;  // not owned
  SRect TileRect;
  // The box of source pixels that may be read; empty until a span sets it.
  std::int32_t XMin = INT_MAX;
  std::int32_t XMax = INT_MIN;
  std::int32_t YMin = INT_MAX;
  std::int32_t YMax = INT_MIN;
  std::int32_t TileMode = 0;
  std::uint8_t EdgeExtend = 0;
  std::uint8_t SmallScaleX = 0;
  std::uint8_t SmallScaleY = 0;
  SPoint Scale;
  std::int32_t FootprintX = 0;
  std::int32_t FootprintY = 0;
  CSamplerStrategy* Strategy = nullptr;  // owned
  // Handed to every strategy of the render.
  CAreaSpanMemo AreaMemo;

  explicit CTilePixelSamplerT(CTilePixelsT<ColorSize>* tilePixels) {
    KORV_CHECK_POINTER(tilePixels);
    TilePixels = tilePixels;
    SourceBuffer = tilePixels->SourceBuffer;
    SourceFormat = tilePixels->SourceFormat;
  }
  ~CTilePixelSamplerT() { ReleaseStrategy(); }
  CTilePixelSamplerT(const CTilePixelSamplerT&) = delete;
  CTilePixelSamplerT& operator=(const CTilePixelSamplerT&) = delete;

  // Deletes the current strategy, if any.
  void ReleaseStrategy() {
    delete Strategy;
    Strategy = nullptr;
  }
};

}  // namespace Korv
