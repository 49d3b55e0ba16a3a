/*
 * Keeps brush and colour in separate slots and settles precedence on reading, so setting one never
 * clears the other and a colour set after a brush stays hidden behind it.
 */
#include "CFillAccess.h"

#include <utility>

#include "CException.h"

namespace Korv {

BOOL CFillAccess::HasFill() const { return (m_brush || m_color) ? TRUE : FALSE; }

HRESULT CFillAccess::SetColor(IColorMatchedColor* color) {
  if (color == nullptr) return E_POINTER;
  if (color != m_color) m_color = color;
  return S_OK;
}

// If the same colour is already held, nothing is moved and the caller's pointer keeps its
// reference.
HRESULT CFillAccess::SetColor(CComPtr<IColorMatchedColor>&& color) {
  if (color == nullptr) return E_POINTER;
  if (color != m_color) m_color = std::move(color);
  return S_OK;
}

HRESULT CFillAccess::SetFill(IDataBrush* brush) {
  if (brush == nullptr) return E_POINTER;
  if (brush != m_brush) m_brush = brush;
  return S_OK;
}

// Success with a null brush means nothing is held. On failure *brush is not written, because the
// new brush is detached only after it has its colour.
HRESULT CFillAccess::GetFill(IGraphicsTreeFactory* factory, IDataBrush** brush) {
  if (brush == nullptr) return E_POINTER;
  KORV_TRY {
    if (m_brush) {
      *brush = m_brush;
      (*brush)->AddRef();
      return S_OK;
    }
    if (!m_color) {
      *brush = nullptr;
      return S_OK;
    }
    KORV_CHECK_POINTER(factory);
    CComPtr<IDataBrushSolid> solid;
    KORV_CHECK_HR(factory->CreateSolidBrush(&solid));
    KORV_CHECK_HR(solid->SetColor(m_color));
    *brush = solid.Detach();
  }
  KORV_CATCH_RETURN
}

// Null with S_OK can also mean that a brush hides a held colour.
HRESULT CFillAccess::GetFillColor(IColorMatchedColor** color) {
  if (color == nullptr) return E_POINTER;
  *color = m_brush ? nullptr : m_color.p;
  if (*color != nullptr) (*color)->AddRef();
  return S_OK;
}

}  // namespace Korv
