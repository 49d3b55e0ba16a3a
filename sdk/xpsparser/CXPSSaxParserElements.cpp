// The page handler's tree elements and brush property elements. The FixedPage,
// Canvas, Path and Glyphs handlers here open and balance the trees, contexts
// and scopes; reading their attributes belongs to the page markup handlers.
#include "CXPSSaxParser.h"
#include "IDataBrushGradient.h"
#include "IDataBrushLinearGradient.h"
#include "IDataBrushRadialGradient.h"
#include "IDataBrushVisual.h"
#include "IGraphicCanvas.h"
#include "IGraphicRoot.h"

namespace Korv {

namespace {

const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

}  // namespace

void CXPSSaxParser::OnFixedPage(ISAXAttributes*) {
  PushContext(ContextFixedPage);
  CComPtr<IGraphicRoot> root;
  KORV_CHECK_HR(m_factory->CreateRoot(&root));
  m_context.node = root.p;
  KORV_CHECK_HR(m_factory->CreateNavigator(root, &m_context.navigator));
  m_context.parent = root.p;
  m_scopes.Open();
}

void CXPSSaxParser::OnCanvas(ISAXAttributes*) {
  CComPtr<IGraphicCanvas> canvas;
  KORV_CHECK_HR(m_factory->CreateCanvas(&canvas));
  if (InResourceDictionary()) {
    if (m_resourceVisualDepth == 0) {
      // A canvas that stands directly in a dictionary tops a tree of its own.
      m_context.navigator.Release();
      CComPtr<IGraphicRoot> root;
      KORV_CHECK_HR(m_factory->CreateRoot(&root));
      m_context.parent = root.p;
      KORV_CHECK_HR(m_factory->CreateNavigator(root, &m_context.navigator));
    }
    ++m_resourceVisualDepth;
  }
  KORV_CHECK_HR(canvas->SetAliased(m_context.aliased));
  if (!m_context.navigator) KORV_THROW(E_PENDING);
  KORV_CHECK_HR(m_context.navigator->AppendChild(m_context.parent, canvas));
  m_context.parent = canvas.p;
  m_scopes.Open();
}

void CXPSSaxParser::OnPathOrGlyphs() {
  if (InResourceDictionary()) ++m_resourceVisualDepth;
}

void CXPSSaxParser::OnVisualBrushVisual() {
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
