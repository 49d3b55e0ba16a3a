/*
 * Copies the pixel limits, row 0 address, stride and pixel size out of the raster; the raster
 * pointer itself is not stored here.
 */
#include "CPixelAccessorT.h"

namespace Korv {

CPixelAccessorT::CPixelAccessorT(const SPixelBounds& bounds, const void* source, agg::rendering_buffer* raster,
                                 std::uint32_t pixelSize)
    : MinX(bounds.MinX), MaxX(bounds.MaxX), MinY(bounds.MinY), MaxY(bounds.MaxY), Source(source) {
  if (source == nullptr || raster == nullptr) throw CException(E_POINTER, u"CPixelAccessorT", 28);
  constexpr double kAlmostOne = 0.99999999999999;
  // MaxX and MaxY are inclusive: with MaxX 9 the right edge is 9.99999999999999, covering pixel 9
  // but not reaching 10.
  Bounds = SBounds::FromEdges(static_cast<double>(MinX), static_cast<double>(MinY),
                              static_cast<double>(MaxX) + kAlmostOne, static_cast<double>(MaxY) + kAlmostOne);
  // With a negative stride, row 0 is the highest in memory.
  Row0 = raster->row_ptr(0);
  Stride = raster->stride();
  PixelSize = static_cast<std::ptrdiff_t>(pixelSize);
}

}  // namespace Korv
