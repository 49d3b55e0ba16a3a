// The tile description every sampling state shares: the tile mode, the tile
// rectangle (continuous and truncated to integers), the footprint's scale and
// whole-pixel extents, and whether the sampler can sample at all: a wrapping
// mode needs a positive tile, every mode a readable box and tile values of
// modest size. A state that cannot sample gives (0, 0) and reads nothing.
#pragma once

#include <cmath>
#include <cstdint>

#include "CPixelAccessorT.h"
#include "ETileMode.h"
#include "SPoint.h"
#include "SRect.h"

namespace Korv {

class CTileSampleState : public CPixelAccessorT {
 public:
  ETileMode TileMode = ETileMode::None;
  SRect TileRect;
  std::uint8_t NoMinifyX = 0;
  std::uint8_t NoMinifyY = 0;
  SPoint Scale;
  std::int32_t ExtentX = 0;
  std::int32_t ExtentY = 0;
  std::int32_t TileX = 0;
  std::int32_t TileY = 0;
  std::int32_t TileWidth = 0;
  std::int32_t TileHeight = 0;
  // False when Sample must give (0, 0) without reading (see above).
  bool CanSample = false;

  // Tile values at or beyond this magnitude (or not finite) cannot be sampled.
  static constexpr double kTileLimit = 2147483648.0;

  template <unsigned ColorSize>
  CTileSampleState(ETileMode tileMode, const SPixelBounds& bounds, const SRect& tileRect, std::uint8_t noMinifyX,
                   std::uint8_t noMinifyY, const SPoint& scale, std::int32_t extentX, std::int32_t extentY,
                   const CTilePixelsT<ColorSize>* source)
      : CPixelAccessorT(bounds, source),
        TileMode(tileMode),
        TileRect(tileRect),
        NoMinifyX(noMinifyX),
        NoMinifyY(noMinifyY),
        Scale(scale),
        ExtentX(extentX),
        ExtentY(extentY) {
    LimitToSource();
  }

  // Whether the test footprint of a pixel centred on (x, y) meets the readable
  // extent on both axes (closed intervals); tile mode None samples only then.
  bool MeetsFootprint(double x, double y) const { return MeetsFootprintX(x) && MeetsFootprintY(y); }
  // Each axis of MeetsFootprint on its own.
  bool MeetsFootprintX(double x) const {
    const double footW = NoMinifyX != 0 ? Scale.x : static_cast<double>(ExtentX);
    const double left = x - footW / 2;
    return Bounds.Left >= left ? left + footW >= Bounds.Left : Bounds.Right >= left;
  }
  bool MeetsFootprintY(double y) const {
    const double footH = NoMinifyY != 0 ? Scale.y : static_cast<double>(ExtentY);
    const double top = y - footH / 2;
    return Bounds.Top >= top ? top + footH >= Bounds.Top : Bounds.Bottom >= top;
  }

  static bool Modest(double v) { return v > -kTileLimit && v < kTileLimit; }

 private:
  // The constructor's work past the members as passed, compiled once: the
  // extents lowered to the readable box where the footprint does not minify,
  // the tile's integer values, and CanSample.
  void LimitToSource();
};

}  // namespace Korv
