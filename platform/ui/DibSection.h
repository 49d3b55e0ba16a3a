// The stand-in for a top-down 24-bit DIB section: blue, green, red bytes per
// pixel, each row padded to a multiple of 4 bytes ((3W + 3) & ~3), the first
// row at the top.
#pragma once

#include <QImage>

namespace Korv {

// A width × height image filled with 0, or a null image when a side is not
// positive or the pixels cannot be allocated.
QImage CreateDibSection24(int width, int height);

// The byte length of one row of such an image.
constexpr long long DibRowBytes24(long long width) { return (3 * width + 3) & ~3LL; }

}  // namespace Korv
