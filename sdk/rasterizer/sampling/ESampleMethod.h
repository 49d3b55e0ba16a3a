// How a sampler strategy resamples: the area average over the footprint
// (fractional tile rectangles) or the bilinear filter table (whole ones).
#pragma once

namespace Korv {

enum class ESampleMethod { Area, Filter };

}  // namespace Korv
