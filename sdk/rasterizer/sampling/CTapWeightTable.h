// The tap weights of one footprint of filter taps as the AVX2 tap rows take
// them (CColorSumsT::InsideTapRowsQuad), kept while the samples of a span
// share their column lanes and rows (its user drops it when they change): for every register of taps in the order
// the rows are read, the 16-bit weights of its first pixel pair in every
// 32-bit lane of each half, then of its second pair; the lanes of all the
// weights, to be added to the lanes' weight sums; and where each register's
// pixels lie. Whole sums in any order are exact, so sums taken through the
// table are the sums the weights formed per sample give.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Korv {

struct CTapWeightTable {
  // Registers a footprint may need: 512 taps and rows of at least 8 make at
  // most 64 rows, each at most one register more than its taps fill.
  static constexpr int kRegisters = 128;

  // Whether the table holds the weights of its user's footprint, and
  // whether a footprint was taken without it since the user last dropped it:
  // a footprint is kept the second time it comes, so that footprints that
  // change from sample to sample are not kept for nothing.
  bool Kept = false;
  bool Seen = false;

  // Forgets the footprint (its rows or column weights change).
  void Drop() {
    Kept = false;
    Seen = false;
  }

  // The footprint the table was filled for: taps a row, rows and the bytes
  // from one tap to the next.
  int Taps = 0;
  std::int64_t Rows = 0;
  std::ptrdiff_t Step = 0;
  // Registers of eight taps of one row, which come first, and all registers.
  int Eights = 0;
  int Registers = 0;
  // The weights' lanes summed (four 32-bit lanes).
  alignas(16) std::int32_t WeightLanes[4];
  // Two 32-byte registers of paired weights for each register of taps; not
  // set until a footprint is kept.
  alignas(32) std::int16_t Pairs[kRegisters][2][16];
  // Each register's first byte from the footprint's first tap; for the
  // registers past the eights, also the first byte of the upper half.
  std::ptrdiff_t Low[kRegisters];
  std::ptrdiff_t High[kRegisters];
};

}  // namespace Korv
