// The span interpolator of image paints: maps the centre of each target pixel
// of a span through the inverse paint transform, in double precision. Begin
// transforms the two ends of the span; the caller then steps X and Y by DX and
// DY per pixel.
#pragma once

#include <agg_trans_affine.h>

#include <cstdint>

namespace Korv {

class CLinearSpanInterpolator {
 public:
  const agg::trans_affine* InverseTransform = nullptr;  // owned by the image blender
  double X = 0.0;
  double DX = 0.0;
  double Y = 0.0;
  double DY = 0.0;

  explicit CLinearSpanInterpolator(const agg::trans_affine* inverseTransform = nullptr)
      : InverseTransform(inverseTransform) {}

  // (x, y) is the centre of the span's first pixel; len its pixel count (> 0).
  void Begin(double x, double y, std::uint32_t len) {
    const agg::trans_affine& m = *InverseTransform;
    const double end = x + static_cast<double>(len);
    const double x1 = x * m.sx + y * m.shx + m.tx;
    const double y1 = x * m.shy + y * m.sy + m.ty;
    const double x2 = end * m.sx + y * m.shx + m.tx;
    const double y2 = end * m.shy + y * m.sy + m.ty;
    const double n = static_cast<double>(len);
    X = x1;
    DX = (x2 - x1) / n;
    Y = y1;
    DY = (y2 - y1) / n;
  }
};

}  // namespace Korv
