// The scanline rasterizers. The anti-aliased kind samples 16 x 16 points per
// pixel: segments are cut into per-pixel pieces linked along the outline, and
// each pixel row is swept into coverage under the non-zero or even-odd rule.
#pragma once

#include "CCellStoreAA.h"
#include "CScanlineRasterizerT.h"

namespace Korv {

class CScanlineRasterizerAA final : public CScanlineRasterizerT<CCellStoreAA, true, 0> {
 public:
  using CScanlineRasterizerT::CScanlineRasterizerT;
};

}  // namespace Korv
