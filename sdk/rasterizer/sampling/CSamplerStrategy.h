// The polymorphic base of every image-brush sampler strategy: one small heap
// object per span that produces each output pixel of the span, one by one or
// the whole span in one call. The record that
// owns the current strategy deletes it through the virtual destructor.
#pragma once

#include <cstdint>

#include "CLinearSpanInterpolator.h"

namespace Korv {

class CAreaSpanMemo;

class CSamplerStrategy {
 public:
  virtual ~CSamplerStrategy() = default;

  // What the area strategies keep from span to span of one render (owned by
  // the sampler record); none when null.
  CAreaSpanMemo* AreaMemo = nullptr;

  // Samples one output pixel into `out`. `filterScale` is the filter diameter
  // times 256 and `weights` the filter table's 14-bit fixed-point weights;
  // (x, y) is the source-space centre of the output pixel and (originX,
  // originY) the footprint's origin; rxInv and ryInv are the inverse footprint
  // radii in the span generator's integer units.
  virtual void Sample(std::int32_t filterScale, const std::int16_t* weights, double x, double originX, double y,
                      double originY, std::int32_t rxInv, std::int32_t ryInv, std::uint8_t* out) = 0;

  // Samples the `count` pixels of a span into consecutive colours of
  // `colorSize` bytes from `out`: pixel i as Sample does at the
  // interpolator's position (centre) and that position less (offsetX,
  // offsetY) (origin), the interpolator stepped by its DX and DY after each
  // pixel. The strategies of the library sample the span in one call; this
  // one calls Sample for each pixel.
  virtual void SampleSpan(std::int32_t filterScale, const std::int16_t* weights, CLinearSpanInterpolator& it,
                          double offsetX, double offsetY, std::int32_t rxInv, std::int32_t ryInv, std::uint32_t count,
                          std::uint32_t colorSize, std::uint8_t* out) {
    for (std::uint32_t i = 0; i < count; ++i, out += colorSize) {
      Sample(filterScale, weights, it.X, it.X - offsetX, it.Y, it.Y - offsetY, rxInv, ryInv, out);
      it.X += it.DX;
      it.Y += it.DY;
    }
  }
};

}  // namespace Korv
