// Whether a paint transform can be drawn through: every entry finite and a
// finite determinant other than 0. The paints that sample through an inverse
// test the transform and its inverse, and draw nothing when either fails.
#pragma once

#include <agg_trans_affine.h>

#include <cmath>

namespace Korv {

inline bool IsDrawable(const agg::trans_affine& m) {
  const double det = m.sx * m.sy - m.shy * m.shx;
  return std::isfinite(m.sx) && std::isfinite(m.shy) && std::isfinite(m.shx) && std::isfinite(m.sy) &&
         std::isfinite(m.tx) && std::isfinite(m.ty) && std::isfinite(det) && det != 0.0;
}

}  // namespace Korv
