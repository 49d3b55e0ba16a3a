// The sampling state of the filter-table strategies of one tile mode: the
// footprint's spans in columns and rows (signed by the direction of the last
// sample's first column and row in a mirrored tile), the step between pixels of
// a row and the pixel last stepped to.
#pragma once

#include <cstdint>

#include "CTileSampleState.h"

namespace Korv {

template <ETileMode Tile>
class CFilterSampleStateT : public CTileSampleState {
 public:
  std::int32_t SpanX = 0;
  std::int32_t SpanY = 0;
  const std::uint8_t* PixelPtr = nullptr;
  std::int32_t PixelStep = 0;
  std::uint8_t EdgeExtend = 0;
  std::int32_t StartColumn = 0;

  template <unsigned ColorSize>
  CFilterSampleStateT(std::uint8_t edgeExtend, const SPixelBounds& bounds, const SRect& tileRect,
                      std::uint8_t noMinifyX, std::uint8_t noMinifyY, const SPoint& scale, std::int32_t extentX,
                      std::int32_t extentY, const CTilePixelsT<ColorSize>* source)
      : CTileSampleState(Tile, bounds, tileRect, noMinifyX, noMinifyY, scale, extentX, extentY, source),
        SpanX(extentX),
        SpanY(extentY),
        EdgeExtend(edgeExtend) {
    PixelStep = static_cast<std::int32_t>(PixelSize);
    if (Tile != ETileMode::None && !(TileWidth > 0 && TileHeight > 0)) CanSample = false;
  }
};

}  // namespace Korv
