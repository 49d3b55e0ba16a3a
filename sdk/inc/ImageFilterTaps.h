// Small pieces of fixed-point image filtering shared by the resampler and the
// image-brush sampler: the normalised bilinear weight table, the number of taps
// a filter pass makes from a start phase, and the 14-bit product of a row and a
// column weight.
#pragma once

#include <agg_image_filters.h>

#include <cstdint>

namespace Korv {

// AGG's bilinear table (diameter 2, 512 weights of 16384ths), normalised.
inline void BuildBilinearFilterTable(agg::image_filter_lut& table) {
  table.calculate(agg::image_filter_bilinear(), true);
}

// The taps k >= 0 with phase + k x step < span: (span - 1 - phase) / step + 1,
// or 0 when the phase already lies at or past the span. step must be positive.
inline std::int32_t FilterTapCount(std::int32_t span, std::int32_t phase, std::int32_t step) {
  return phase < span ? (span - 1 - phase) / step + 1 : 0;
}

// The weight of one tap: the row weight times the column weight, rounded back
// to 14 fractional bits.
inline std::int32_t FilterTapWeight(std::int32_t rowWeight, std::int32_t columnWeight) {
  return (rowWeight * columnWeight + 8192) >> 14;
}

}  // namespace Korv
