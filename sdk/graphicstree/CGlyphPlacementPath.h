// The outline a glyph run hands out for one of its glyphs: the glyph's shared
// point buffer, its placement on the page and a fill rule. It answers every
// call as a data path made by the tree factory with that transform and rule
// would, but holds the transform in place rather than on the heap and keeps
// no factory, so a run of many glyphs costs one small block per glyph.
#pragma once

#include "CLiveCountT.h"
#include "CUnknownImplT.h"
#include "IDataPath.h"
#include "atl/CComPtr.h"

namespace Korv {

class CGlyphPlacementPath final : public CUnknownImplT<IDataPath, IID_IDataPath> {
 public:
  // Throws E_POINTER for a null geometry.
  CGlyphPlacementPath(IPointBuffer* geometry, const CTransformT<double>& placement, UINT fillRule);

  HRESULT SetTransform(const CTransformT<double>* transform) override;
  CTransformT<double> GetTransform() override;

  HRESULT SetGeometry(IPointBuffer* geometry) override;
  HRESULT AppendGeometry(IPointBuffer* other) override;
  HRESULT GetGeometry(IPointBuffer** geometry) override;
  HRESULT GetTransformedGeometry(const CTransformT<double>* transform, IPointBuffer** geometry) override;
  HRESULT SetFillRule(UINT rule) override;
  UINT GetFillRule() override;
  BOOL HasUnstrokedSegments() override;
  BOOL HasUnfilledFigures() override;
  HRESULT Clone(IDataPath** copy) override;

 private:
  // A data path of the factory's over the same geometry, transform and rule.
  CComPtr<IDataPath> FactoryCopy();

  // The identity when none was set: a held identity reads as no transform.
  CTransformT<double> m_transform;
  UINT m_fillRule;
  CComPtr<IPointBuffer> m_geometry;
  [[no_unique_address]] CLiveCountT<CGlyphPlacementPath> m_live;
};

}  // namespace Korv
