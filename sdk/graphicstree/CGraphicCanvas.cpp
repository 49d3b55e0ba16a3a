/*
 * Implements the container node of the graphics tree mostly by forwarding: bounds and translucency
 * come from the shared container helpers of CGraphicT, and the edge mode is the only state added
 * here. Interface queries go to the base first, whose result QueryInterfaceAfterBase then
 * completes with this node's own interface.
 */
#include "CGraphicCanvas.h"

namespace Korv {

CGraphicCanvas::CGraphicCanvas(IGraphicsTreeFactory* factory) : CGraphicT<IGraphicCanvas>(factory) {}

HRESULT CGraphicCanvas::QueryInterface(REFIID riid, void** object) {
  return QueryInterfaceAfterBase(CGraphicT<IGraphicCanvas>::QueryInterface(riid, object),
                                 static_cast<IGraphicCanvas*>(this), riid, object, {&IID_IGraphicCanvas});
}

HRESULT CGraphicCanvas::GetBounds(IGraphicsTreeNavigator* navigator, const CTransformT<double>* transform,
                                  BOOL applyClip, SRect* bounds, BOOL* hasBounds) {
  return ContainerBounds(navigator, transform, applyClip, bounds, hasBounds);
}

EGraphicType CGraphicCanvas::GetType() { return EGraphicType::Canvas; }

BOOL CGraphicCanvas::IsTranslucent() { return IsTranslucentBase(); }

HRESULT CGraphicCanvas::HasTranslucency(IGraphicsTreeNavigator* navigator, BOOL* translucent) {
  return ContainerHasTranslucency(navigator, translucent);
}

BOOL CGraphicCanvas::IsEdgeModeAliased() { return (m_canvasFlags & 1u) != 0 ? TRUE : FALSE; }

HRESULT CGraphicCanvas::SetEdgeModeAliased(BOOL aliased) {
  // Only the lowest bit of aliased is used, and the other flag bits keep their values.
  m_canvasFlags = static_cast<std::uint8_t>((m_canvasFlags & ~1u) | (aliased & 1));
  return S_OK;
}

}  // namespace Korv
