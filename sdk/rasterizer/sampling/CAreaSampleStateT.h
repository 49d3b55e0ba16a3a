// The sampling state of the area-average strategies of one tile mode: the
// averaged area's size in source pixels and the tile's far edges. The walk's
// cursors live in the walk itself.
#pragma once

#include <cstdint>

#include "CTileSampleState.h"

namespace Korv {

template <ETileMode Tile>
class CAreaSampleStateT : public CTileSampleState {
 public:
  double AreaWidth = 0;
  double AreaHeight = 0;
  double TileRight = 0;
  double TileBottom = 0;
  std::uint8_t EdgeExtend = 0;

  template <unsigned ColorSize>
  CAreaSampleStateT(std::uint8_t edgeExtend, const SPixelBounds& bounds, const SRect& tileRect, std::uint8_t noMinifyX,
                    std::uint8_t noMinifyY, const SPoint& scale, std::int32_t extentX, std::int32_t extentY,
                    const CTilePixelsT<ColorSize>* source)
      : CTileSampleState(Tile, bounds, tileRect, noMinifyX, noMinifyY, scale, extentX, extentY, source),
        EdgeExtend(edgeExtend) {
    // The extents as passed, not as lowered to the readable box.
    AreaWidth = static_cast<double>(extentX) - 1.0;
    AreaHeight = static_cast<double>(extentY) - 1.0;
    // A tile at most 0.3 pixels across averages over its own size.
    if (!(TileRect.Width > 0.3) && !(TileRect.Width >= AreaWidth)) AreaWidth = TileRect.Width;
    if (!(TileRect.Height > 0.3) && !(TileRect.Height >= AreaHeight)) AreaHeight = TileRect.Height;
    TileRight = TileRect.Width + TileRect.X;
    TileBottom = TileRect.Height + TileRect.Y;
    // Wrapping and mirroring divide by the tile's size.
    if (Tile != ETileMode::None && !(TileRect.Width > 0 && TileRect.Height > 0)) CanSample = false;
  }
};

}  // namespace Korv
