/*
 * Derives the extents, integer tile and sampling flag from members the constructor has already
 * stored.
 */
#include "CTileSampleState.h"

namespace Korv {

void CTileSampleState::LimitToSource() {
  // Both bounds are inclusive, so 0 to 9 gives 10; 64 bits keep the subtraction from overflowing.
  const std::int64_t readableX = static_cast<std::int64_t>(MaxX) - MinX + 1;
  const std::int64_t readableY = static_cast<std::int64_t>(MaxY) - MinY + 1;
  if (NoMinifyX != 0 && ExtentX > readableX) ExtentX = static_cast<std::int32_t>(readableX);
  if (NoMinifyY != 0 && ExtentY > readableY) ExtentY = static_cast<std::int32_t>(readableY);
  const bool modest = Modest(TileRect.X) && Modest(TileRect.Y) && Modest(TileRect.Width) && Modest(TileRect.Height);
  // Casting NaN or a value beyond 32 bits is undefined, so such a tile keeps its zeros.
  if (modest) {
    TileX = static_cast<std::int32_t>(TileRect.X);
    TileY = static_cast<std::int32_t>(TileRect.Y);
    TileWidth = static_cast<std::int32_t>(TileRect.Width);
    TileHeight = static_cast<std::int32_t>(TileRect.Height);
  }
  CanSample = modest && !IsEmpty();
}

}  // namespace Korv
