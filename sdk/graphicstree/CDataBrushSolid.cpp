#include "CDataBrushSolid.h"

#include "CBlockRegionT.h"

namespace Korv {

namespace {

// Room for about 100,000 solid brushes at once; more come from the heap.
using CSolidBrushBlocks = CBlockRegionT<sizeof(CDataBrushSolid), alignof(CDataBrushSolid), std::size_t{8} << 20>;

}  // namespace

void* CDataBrushSolid::operator new(std::size_t bytes) { return CSolidBrushBlocks::New(bytes); }

void CDataBrushSolid::operator delete(void* object, std::size_t bytes) noexcept {
  CSolidBrushBlocks::Delete(object, bytes);
}

CDataBrushSolid::CDataBrushSolid(IGraphicsTreeFactory* factory) : CDataBrush(factory) {}

BOOL CDataBrushSolid::IsTranslucent() {
  if (IsBelowFullOpacity()) return TRUE;
  // Without a colour there is nothing to blend.
  if (!m_color) return FALSE;
  KORV_TRY { return m_color->IsTranslucent() ? TRUE : FALSE; }
  KORV_CATCH_RETURN_VALUE(FALSE)
}

HRESULT CDataBrushSolid::SetColor(IColorMatchedColor* color) {
  if (color == nullptr) return E_POINTER;
  if (color != m_color) m_color = color;
  return S_OK;
}

HRESULT CDataBrushSolid::GetColor(IColorMatchedColor** color) {
  if (color == nullptr) return E_POINTER;
  *color = m_color;
  if (*color != nullptr) (*color)->AddRef();
  return S_OK;
}

HRESULT CDataBrushSolid::CopyTo(IDataBrushSolid* target) {
  if (target == nullptr) return E_POINTER;
  const HRESULT hr = CopyBaseTo(target);
  if (FAILED(hr)) return hr;
  // Without a colour the target refuses the null colour: E_POINTER.
  return target->SetColor(m_color);
}

CComPtr<IDataBrushSolid> CDataBrushSolid::CreateClone() {
  CComPtr<IDataBrushSolid> clone;
  KORV_CHECK_HR(Factory()->CreateSolidBrush(&clone));
  KORV_CHECK_HR(clone->SetColor(m_color));
  return clone;
}

}  // namespace Korv
