/*
 * Keeps a navigator and answers for it. IsTranslucent weighs the brush's own opacity before asking
 * the navigator's root graphic, and CopyTo and CreateClone pass the same navigator to the other
 * brush through SetVisual, beside the settings of the base class.
 */
#include "CDataBrushVisual.h"

#include "IGraphic.h"

namespace Korv {

CDataBrushVisual::CDataBrushVisual(IGraphicsTreeFactory* factory) : CDataBrushScaleTile(factory) {}

BOOL CDataBrushVisual::IsTranslucent() {
  // Without a sub-tree nothing is painted, whatever the opacity.
  if (!m_visual) return FALSE;
  // The brush's own opacity settles the answer first, which spares a query of the sub-tree.
  if (IsBelowFullOpacity()) return TRUE;
  // A failed call, a missing root or an exception gives FALSE, so the caller gets an answer but no
  // error.
  KORV_TRY {
    CComPtr<IGraphic> root;
    if (FAILED(m_visual->GetRoot(&root)) || !root) return FALSE;
    BOOL translucent = FALSE;
    if (FAILED(root->HasTranslucency(m_visual, &translucent))) return FALSE;
    return translucent ? TRUE : FALSE;
  }
  KORV_CATCH_RETURN_VALUE(FALSE)
}

HRESULT CDataBrushVisual::SetVisual(IGraphicsTreeNavigator* visual) {
  if (visual == nullptr) return E_POINTER;
  if (visual != m_visual) m_visual = visual;
  return S_OK;
}

HRESULT CDataBrushVisual::GetVisual(IGraphicsTreeNavigator** visual) {
  if (visual == nullptr) return E_POINTER;
  *visual = m_visual;
  if (*visual != nullptr) (*visual)->AddRef();
  return S_OK;
}

HRESULT CDataBrushVisual::CopyTo(IDataBrushVisual* target) {
  if (target == nullptr) return E_POINTER;
  KORV_TRY {
    CopyTileTo(target);
    // Without a sub-tree the target refuses the null navigator: E_POINTER.
    KORV_CHECK_HR(target->SetVisual(m_visual));
  }
  KORV_CATCH_RETURN
}

CComPtr<IDataBrushVisual> CDataBrushVisual::CreateClone() {
  CComPtr<IDataBrushVisual> clone;
  KORV_CHECK_HR(Factory()->CreateVisualBrush(&clone));
  // SetVisual as written above answers E_POINTER for null, which this check would turn into an
  // exception instead of a clone.
  KORV_CHECK_HR(clone->SetVisual(m_visual));
  CopyScaleTo(clone.p);
  KORV_CHECK_HR(clone->SetTileMode(GetTileMode()));
  return clone;
}

}  // namespace Korv
