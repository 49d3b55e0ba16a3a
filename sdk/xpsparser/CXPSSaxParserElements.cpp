// The page handler's brush property elements and the visual brush's own tree.
#include "CXPSSaxParser.h"
#include "IDataBrushGradient.h"
#include "IDataBrushLinearGradient.h"
#include "IDataBrushRadialGradient.h"
#include "IDataBrushVisual.h"
#include "IGraphicRoot.h"

namespace Korv {

namespace {

// Handles the property elements inside a brush: a visual brush's content, a brush transform and a
// gradient's stops. Each handler first checks that the context's brush is of the expected kind,
// then prepares the context for the child elements. The visual and transform handlers push a new
// context, while gradient stops go into the current one.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

}  // namespace

void CXPSSaxParser::OnVisualBrushVisual() {
  // Fetched before the push, so that SetVisual below acts on the enclosing context's brush.
  CComPtr<IDataBrushVisual> brush = Require<IDataBrushVisual>(m_context.brush);
  PushContext(ContextVisualBrushVisual);
  CComPtr<IGraphicRoot> root;
  KORV_CHECK_HR(m_factory->CreateRoot(&root));
  m_context.parent = root.p;
  KORV_CHECK_HR(m_factory->CreateNavigator(root, &m_context.navigator));
  KORV_CHECK_HR(brush->SetVisual(m_context.navigator));
}

void CXPSSaxParser::OnBrushTransform(REFIID brushIid) {
  CComPtr<IUnknown> brush;
  if (!m_context.brush || FAILED(m_context.brush->QueryInterface(brushIid, reinterpret_cast<void**>(&brush))) ||
      !brush) {
    KORV_THROW(kNotFound);
  }
  PushContext(ContextTransform);
}

void CXPSSaxParser::OnGradientStops(REFIID brushIid) {
  // A borrowed pointer: linear and radial release their references when their blocks end, so
  // holder keeps the brush alive until SetGradientStops.
  IDataBrushGradient* gradient = nullptr;
  CComPtr<IDataBrush> holder;
  if (m_context.brush && IsEqualIID(brushIid, IID_IDataBrushLinearGradient)) {
    CComPtr<IDataBrushLinearGradient> linear = Require<IDataBrushLinearGradient>(m_context.brush);
    gradient = linear;
    holder = linear.p;
  } else if (m_context.brush && IsEqualIID(brushIid, IID_IDataBrushRadialGradient)) {
    CComPtr<IDataBrushRadialGradient> radial = Require<IDataBrushRadialGradient>(m_context.brush);
    gradient = radial;
    holder = radial.p;
  }
  if (gradient == nullptr) KORV_THROW(kNotFound);
  CComPtr<IDataGradientStops> stops;
  KORV_CHECK_HR(m_factory->CreateGradientStops(&stops));
  m_context.gradientStops = stops;
  KORV_CHECK_HR(gradient->SetGradientStops(stops));
}

}  // namespace Korv
