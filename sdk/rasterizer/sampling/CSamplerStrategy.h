// The polymorphic base of every image-brush sampler strategy: one small heap
// object per span that produces each output pixel of the span. The record that
// owns the current strategy deletes it through the virtual destructor.
#pragma once

#include <cstdint>

namespace Korv {

class CSamplerStrategy {
 public:
  virtual ~CSamplerStrategy() = default;

  // Samples one output pixel into `out`. `filterScale` is the filter diameter
  // times 256 and `weights` the filter table's 14-bit fixed-point weights;
  // (x, y) is the source-space centre of the output pixel and (originX,
  // originY) the footprint's origin; rxInv and ryInv are the inverse footprint
  // radii in the span generator's integer units.
  virtual void Sample(std::int32_t filterScale, const std::int16_t* weights, double x, double originX, double y,
                      double originY, std::int32_t rxInv, std::int32_t ryInv, std::uint8_t* out) = 0;
};

}  // namespace Korv
