// The gradient interpolator's transformer: the inverted gradient matrix, its
// results limited to +-4,000,000 pixels (NaN to 0), so that the interpolator's
// 1/256-pixel integers and line steps stay within 32 bits.
#pragma once

#include <agg_trans_affine.h>

namespace Korv {

class CClampedTransform {
 public:
  explicit CClampedTransform(const agg::trans_affine& matrix) : m_matrix(matrix) {}
  void transform(double* x, double* y) const {
    m_matrix.transform(x, y);
    *x = Limit(*x);
    *y = Limit(*y);
  }

 private:
  static double Limit(double v) {
    constexpr double kLimit = 4000000.0;
    if (!(v == v)) return 0.0;
    return v > kLimit ? kLimit : v < -kLimit ? -kLimit : v;
  }
  agg::trans_affine m_matrix;
};

}  // namespace Korv
