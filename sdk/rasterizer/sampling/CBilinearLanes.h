// The weights of a plain bilinear filter table laid out for vector lanes, one
// 8-lane row of 16-bit values per table index d = 255 - fraction:
//   Rows[d]        (w[d], 1, w[d], 1, w[d + 256], 1, w[d + 256], 1)
//   Columns[0][d]  (w[d], 8192, w[d + 256], 8192, w[d], 8192, w[d + 256], 8192)
//   Columns[1][d]  the same with w[d] and w[d + 256] swapped,
// w being the table. Multiplying a row by a column lane pair by lane pair and
// adding each pair gives the four tap products plus 8192 (FilterTapWeight
// before its shift): top-left, top-right, bottom-left, bottom-right, or with
// Columns[1] each row's two taps swapped (for a row read leftwards).
//
// A table is laid out only when all its 512 weights lie in 0..16384, so that
// every tap weight fits 16 bits; each thread keeps the last table laid out.
#pragma once

#include <cstdint>

namespace Korv {

class CBilinearLanes {
 public:
  static constexpr int kWeights = 512;

  alignas(16) std::int16_t Rows[256][8];
  alignas(16) std::int16_t Columns[2][256][8];

  // The lanes of the 512 weights from `weights`; null when a weight lies
  // outside 0..16384. Valid until the thread's next call.
  static const CBilinearLanes* For(const std::int16_t* weights);

 private:
  void Lay(const std::int16_t* weights);

  std::int16_t m_weights[kWeights] = {};
  bool m_laid = false;
  bool m_usable = false;
};

}  // namespace Korv
