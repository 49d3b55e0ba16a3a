/*
 * Holds an offset and delegates the fill to a shared helper, lending it the factory where a brush
 * may have to be made. GetColor goes through the fill's brush and needs a solid one, while
 * GetFillColor asks the helper directly.
 */
#include "CDataGradientStop.h"

#include "CException.h"
#include "IDataBrushSolid.h"

namespace Korv {

CDataGradientStop::CDataGradientStop(IGraphicsTreeFactory* factory) : m_factory(factory) {
  KORV_CHECK_POINTER(factory);
}

// Takes the value unchecked, even NaN, which the stop iterator sorts after all numbers.
HRESULT CDataGradientStop::SetOffset(double offset) {
  m_offset = offset;
  return S_OK;
}

HRESULT CDataGradientStop::GetOffset(double* offset) {
  if (offset == nullptr) return E_POINTER;
  *offset = m_offset;
  return S_OK;
}

HRESULT CDataGradientStop::GetColor(IColorMatchedColor** color) {
  if (color == nullptr) return E_POINTER;
  KORV_TRY {
    CComPtr<IDataBrush> brush;
    KORV_CHECK_HR(m_fill.GetFill(m_factory, &brush));
    if (!brush) return E_INVALIDARG;
    CComPtr<IDataBrushSolid> solid;
    if (FAILED(brush->QueryInterface(IID_IDataBrushSolid, reinterpret_cast<void**>(&solid))) || !solid) {
      // Any brush that does not offer the solid brush interface has no single colour to report.
      return E_INVALIDARG;
    }
    return solid->GetColor(color);
  }
  KORV_CATCH_RETURN
}

BOOL CDataGradientStop::HasFill() { return m_fill.HasFill(); }
HRESULT CDataGradientStop::SetColor(IColorMatchedColor* color) { return m_fill.SetColor(color); }
HRESULT CDataGradientStop::SetFill(IDataBrush* brush) { return m_fill.SetFill(brush); }
HRESULT CDataGradientStop::GetFill(IDataBrush** brush) { return m_fill.GetFill(m_factory, brush); }
HRESULT CDataGradientStop::GetFillColor(IColorMatchedColor** color) { return m_fill.GetFillColor(color); }

}  // namespace Korv
