// Where a sampler strategy may read its source image and how it finds a pixel:
// the readable pixel box, its continuous extent, and the first row, row stride
// and pixel size of the tile pixels' source raster, copied at construction.
// The pixel in column c and row r starts at
// Row0 + ptrdiff_t(r) * Stride + ptrdiff_t(c) * PixelSize.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CException.h"
#include "CTilePixelsT.h"
#include "SBounds.h"
#include "SPixelBounds.h"

namespace Korv {

class CPixelAccessorT {
 public:
  std::int32_t MinX = 0;
  std::int32_t MaxX = 0;
  std::int32_t MinY = 0;
  std::int32_t MaxY = 0;
  // Left = MinX, Right = MaxX + 0.99999999999999, likewise Top and Bottom.
  SBounds Bounds;
  const void* Source = nullptr;  // the tile pixels; not owned
  const std::uint8_t* Row0 = nullptr;
  std::ptrdiff_t Stride = 0;
  std::ptrdiff_t PixelSize = 0;

  // Throws E_POINTER (file "CPixelAccessorT", line 28) for null tile pixels or
  // tile pixels without a source raster.
  template <unsigned ColorSize>
  CPixelAccessorT(const SPixelBounds& bounds, const CTilePixelsT<ColorSize>* source)
      : CPixelAccessorT(bounds, source, source != nullptr ? source->SourceBuffer : nullptr,
                        source != nullptr ? source->SourcePixelSize : 0) {}

  bool IsEmpty() const { return MinX > MaxX || MinY > MaxY; }
  // Whether column c and row r (any 64-bit values) lie in the readable box.
  bool Inside(std::int64_t c, std::int64_t r) const { return c >= MinX && c <= MaxX && r >= MinY && r <= MaxY; }
  // The pixel at (c, r); the caller has placed both inside the box.
  const std::uint8_t* PixelAt(std::int64_t c, std::int64_t r) const {
    return Row0 + static_cast<std::ptrdiff_t>(r) * Stride + static_cast<std::ptrdiff_t>(c) * PixelSize;
  }
  // The pixel nearest to (c, r) inside the box; the box must not be empty.
  const std::uint8_t* ClampedPixel(std::int64_t c, std::int64_t r) const {
    c = c < MinX ? MinX : c > MaxX ? MaxX : c;
    r = r < MinY ? MinY : r > MaxY ? MaxY : r;
    return PixelAt(c, r);
  }

 private:
  // The constructor's work for tile pixels of any colour size, compiled once:
  // `source` the tile pixels, `raster` their source raster (null for null tile
  // pixels) and `pixelSize` its pixel size.
  CPixelAccessorT(const SPixelBounds& bounds, const void* source, agg::rendering_buffer* raster,
                  std::uint32_t pixelSize);
};

}  // namespace Korv
