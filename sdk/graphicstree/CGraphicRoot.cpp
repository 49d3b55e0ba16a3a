/*
 * Adds a page size to the shared node behaviour and takes its bounds and its translucency below
 * the root from the container walks in CGraphicT.
 */
#include "CGraphicRoot.h"

namespace Korv {

CGraphicRoot::CGraphicRoot(IGraphicsTreeFactory* factory) : CGraphicT<IGraphicRoot>(factory) {}

HRESULT CGraphicRoot::QueryInterface(REFIID riid, void** object) {
  return QueryInterfaceAfterBase(CGraphicT<IGraphicRoot>::QueryInterface(riid, object),
                                 static_cast<IGraphicRoot*>(this), riid, object, {&IID_IGraphicRoot});
}

HRESULT CGraphicRoot::GetBounds(IGraphicsTreeNavigator* navigator, const CTransformT<double>* transform,
                                BOOL applyClip, SRect* bounds, BOOL* hasBounds) {
  // The bounds of the content: the page size does not enter.
  return ContainerBounds(navigator, transform, applyClip, bounds, hasBounds);
}

EGraphicType CGraphicRoot::GetType() { return EGraphicType::Root; }

// Covers only the root's own opacity and mask. HasTranslucency starts from this answer and visits
// the children only when it is FALSE.
BOOL CGraphicRoot::IsTranslucent() { return IsTranslucentBase(); }

HRESULT CGraphicRoot::HasTranslucency(IGraphicsTreeNavigator* navigator, BOOL* translucent) {
  return ContainerHasTranslucency(navigator, translucent);
}

HRESULT CGraphicRoot::SetPageSize(const SSize* size) {
  if (size == nullptr) return E_POINTER;
  // Stored as given, with no check for zero or negative sizes; neither bounds nor clipping reads
  // it.
  m_pageSize = *size;
  return S_OK;
}

HRESULT CGraphicRoot::GetPageSize(SSize* size) {
  if (size == nullptr) return E_POINTER;
  *size = m_pageSize;
  return S_OK;
}

}  // namespace Korv
