#include "CGlyphPlacementPath.h"

#include "CException.h"
#include "IGraphicsTreeFactory.h"

namespace Korv {

CGlyphPlacementPath::CGlyphPlacementPath(IPointBuffer* geometry, const CTransformT<double>& placement,
                                         UINT fillRule)
    : m_transform(placement), m_fillRule(fillRule), m_geometry(geometry) {
  KORV_CHECK_POINTER(geometry);
  KORV_CHECK(fillRule <= 1, E_INVALIDARG);
}

HRESULT CGlyphPlacementPath::SetTransform(const CTransformT<double>* transform) {
  if (transform == nullptr) return E_POINTER;
  m_transform = *transform;
  return S_OK;
}

CTransformT<double> CGlyphPlacementPath::GetTransform() { return m_transform; }

HRESULT CGlyphPlacementPath::SetGeometry(IPointBuffer* geometry) {
  if (geometry == nullptr) return E_POINTER;
  if (geometry != m_geometry) m_geometry = geometry;
  return S_OK;
}

HRESULT CGlyphPlacementPath::AppendGeometry(IPointBuffer* other) {
  if (other == nullptr) return E_POINTER;
  KORV_TRY { return FactoryCopy()->AppendGeometry(other); }
  KORV_CATCH_RETURN
}

HRESULT CGlyphPlacementPath::GetGeometry(IPointBuffer** geometry) {
  if (geometry == nullptr) return E_POINTER;
  *geometry = m_geometry;
  (*geometry)->AddRef();
  return S_OK;
}

HRESULT CGlyphPlacementPath::GetTransformedGeometry(const CTransformT<double>* transform, IPointBuffer** geometry) {
  if (transform == nullptr || geometry == nullptr) return E_POINTER;
  KORV_TRY { return FactoryCopy()->GetTransformedGeometry(transform, geometry); }
  KORV_CATCH_RETURN
}

HRESULT CGlyphPlacementPath::SetFillRule(UINT rule) {
  if (rule > 1) return E_INVALIDARG;
  m_fillRule = rule;
  return S_OK;
}

UINT CGlyphPlacementPath::GetFillRule() { return m_fillRule; }

BOOL CGlyphPlacementPath::HasUnstrokedSegments() { return m_geometry->HasUnstrokedSegments(); }

BOOL CGlyphPlacementPath::HasUnfilledFigures() { return m_geometry->HasUnfilledFigures(); }

HRESULT CGlyphPlacementPath::Clone(IDataPath** copy) {
  if (copy == nullptr) return E_POINTER;
  KORV_TRY { *copy = FactoryCopy().Detach(); }
  KORV_CATCH_RETURN
}

CComPtr<IDataPath> CGlyphPlacementPath::FactoryCopy() {
  CComPtr<IGraphicsTreeFactory> factory;
  KORV_CHECK_HR(CreateGraphicsTreeFactory(&factory));
  CComPtr<IDataPath> made;
  KORV_CHECK_HR(factory->CreateDataPath(m_geometry, &made));
  KORV_CHECK_HR(made->SetTransform(&m_transform));
  KORV_CHECK_HR(made->SetFillRule(m_fillRule));
  return made;
}

}  // namespace Korv
