#include "TakeSweptRectangle.h"

#include <typeinfo>

#include "CScanlineRasterizer.h"

namespace Korv {

const CRectangleCoverage* TakeSweptRectangle(IScanlineRasterizer* rasterizer) {
  // The class is final: a test of the exact type does what a dynamic_cast
  // would.
  if (rasterizer == nullptr || typeid(*rasterizer) != typeid(CScanlineRasterizerAA)) return nullptr;
  return static_cast<CScanlineRasterizerAA*>(rasterizer)->TakeSweptRectangle();
}

}  // namespace Korv
