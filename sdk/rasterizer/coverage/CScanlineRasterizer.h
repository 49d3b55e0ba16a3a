// The scanline rasterizers. The anti-aliased kind samples 16 x 16 points per
// pixel: segments are cut into per-pixel pieces linked along the outline, and
// each pixel row is swept into coverage under the non-zero or even-odd rule.
// The aliased kind covers a pixel fully or not at all, by its centre; the
// hairline kind plots each segment as an open line one pixel wide.
#pragma once

#include "CCellStoreAA.h"
#include "CCellStoreAliased.h"
#include "CCellStoreHairline.h"
#include "CHairlineClipper.h"
#include "CScanlineRasterizerT.h"

namespace Korv {

class CScanlineRasterizerAA final : public CScanlineRasterizerT<CCellStoreAA, true, 0> {
 public:
  using CScanlineRasterizerT::CScanlineRasterizerT;
};

class CScanlineRasterizerAliased final : public CScanlineRasterizerT<CCellStoreAliased, true, 1> {
 public:
  using CScanlineRasterizerT::CScanlineRasterizerT;
};

class CScanlineRasterizerHairline final
    : public CScanlineRasterizerT<CCellStoreHairline, false, 1, CHairlineClipper> {
 public:
  using CScanlineRasterizerT::CScanlineRasterizerT;
  // A hairline path is drawn as the open polylines its commands give: closing
  // draws nothing.
  void ClosePolygon() override {}
};

}  // namespace Korv
