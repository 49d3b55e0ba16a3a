// The rasterizer's transform from an AGG affine matrix, for the tests and
// benchmarks that build their paint transforms with AGG.
#pragma once

#include <agg_trans_affine.h>

#include "CTransformT.h"

namespace KorvTest {

inline Korv::CTransformT<double> TransformOf(const agg::trans_affine& m) {
  Korv::CTransformT<double> t;
  t.m11 = m.sx;
  t.m12 = m.shy;
  t.m21 = m.shx;
  t.m22 = m.sy;
  t.dx = m.tx;
  t.dy = m.ty;
  return t;
}

}  // namespace KorvTest
