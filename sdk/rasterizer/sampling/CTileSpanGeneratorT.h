// What the render loops of image paints need beyond the sampler: the span
// interpolator, the filter table, the paint's tile description and the
// footprint scales that Prepare measures once per render from the inverse
// paint transform.
#pragma once

#include <agg_image_filters.h>
#include <agg_trans_affine.h>

#include <cmath>
#include <cstdint>

#include "CLinearSpanInterpolator.h"
#include "CTilePixelSamplerT.h"
#include "SRasterRect.h"
#include "SRect.h"

namespace Korv {

template <unsigned ColorSize>
class CTileSpanGeneratorT {
 public:
  CTilePixelSamplerT<ColorSize>* Sampler = nullptr;  // not owned
  CLinearSpanInterpolator* Interpolator = nullptr;   // not owned
  const agg::image_filter_lut* FilterTable = nullptr;  // not owned
  double FilterDx = 0.5;
  double FilterDy = 0.5;
  std::int32_t FilterDxInt = 128;
  std::int32_t FilterDyInt = 128;
  // The limited scales: times 256, and 256 over them, rounded.
  std::int32_t Rx = 0;
  std::int32_t Ry = 0;
  std::int32_t RxInv = 0;
  std::int32_t RyInv = 0;
  // The footprint scales (source pixels per output pixel), and times 256.
  std::int32_t ScaleX256 = 0;
  double ScaleX = 0;
  std::int32_t ScaleY256 = 0;
  double ScaleY = 0;
  double ScaleLimit = 200.0;
  double BlurX = 1.0;
  double BlurY = 1.0;
  SRasterRect SourceRect;
  SRect TileRect;
  std::int32_t TileMode = 0;
  std::uint32_t Aliased = 0;

  // v + 0.5 truncated, saturated at INT32_MAX (v is never negative here).
  static std::int32_t RoundScale(double v) {
    const double r = v + 0.5;
    if (!(r < 2147483647.0)) return 2147483647;
    return static_cast<std::int32_t>(r);
  }

  // Measures the scales of the interpolator's inverse transform. A scale that
  // is not finite (a singular or NaN transform) counts as the limit.
  void Prepare() {
    double x = 0, y = 0;
    Interpolator->InverseTransform->scaling_abs(&x, &y);
    if (!std::isfinite(x)) x = ScaleLimit;
    if (!std::isfinite(y)) y = ScaleLimit;
    const double product = x * y;
    const bool limited = product > ScaleLimit;
    double lx = x, ly = y;
    if (limited) {
      lx = (ScaleLimit * x) / product;
      ly = (ScaleLimit * y) / product;
    }
    if (lx < 1) lx = 1;
    if (ly < 1) ly = 1;
    if (lx > ScaleLimit) lx = ScaleLimit;
    if (ly > ScaleLimit) ly = ScaleLimit;
    lx *= BlurX;
    ly *= BlurY;
    if (lx < 1) lx = 1;
    if (ly < 1) ly = 1;
    Rx = RoundScale(lx * 256);
    RxInv = RoundScale(256 / lx);
    Ry = RoundScale(ly * 256);
    RyInv = RoundScale(256 / ly);
    if (limited) {
      ScaleX = lx;
      ScaleX256 = Rx;
      ScaleY = ly;
      ScaleY256 = Ry;
    } else {
      ScaleX = x;
      ScaleX256 = RoundScale(x * 256);
      if (ScaleX256 == 0) ScaleX256 = 1;
      ScaleY = y;
      ScaleY256 = RoundScale(y * 256);
      if (ScaleY256 == 0) ScaleY256 = 1;
    }
  }
};

}  // namespace Korv
