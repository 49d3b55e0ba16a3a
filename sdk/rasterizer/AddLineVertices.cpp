#include "AddLineVertices.h"

#include <typeinfo>

#include "CScanlineRasterizer.h"

namespace Korv {

HRESULT AddLineVertices(IScanlineRasterizer* rasterizer, const CRectangleCoverage::SVertex* vertices, int count) {
  if (rasterizer == nullptr || vertices == nullptr) return E_POINTER;
  // The class is final: a test of the exact type does what a dynamic_cast
  // would, without walking the class hierarchy for every object drawn.
  if (typeid(*rasterizer) != typeid(CScanlineRasterizerAA)) return S_FALSE;
  return static_cast<CScanlineRasterizerAA*>(rasterizer)->AddLineVertices(vertices, count);
}

}  // namespace Korv
