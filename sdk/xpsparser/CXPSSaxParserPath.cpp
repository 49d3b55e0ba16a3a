// The page handler's Path element: a path node with its geometry, fill,
// stroke settings, transform, clip, opacity, mask and snapping. The context
// keeps the path's own data path and stroke for the property and geometry
// elements inside it.
#include "AttributeValues.h"
#include "CGraphicPath.h"
#include "CXPSSaxParser.h"
#include "EFillRule.h"
#include "IGraphicPath.h"
#include "MarkupNameTable.h"
#include "SaxAttributes.h"

namespace Korv {

void CXPSSaxParser::OnPath(ISAXAttributes* attributes) {
  KORV_CHECK_POINTER(attributes);
  CComPtr<IGraphicPath> created;
  KORV_CHECK_HR(m_factory->CreatePath(&created));
  // The context takes over the new path's reference; the path is reached
  // through it below, and nothing here replaces the context's node.
  IGraphicPath* const path = created.p;
  m_context.node.Attach(created.Detach());
  if (InResourceDictionary()) {
    BeginResourceVisual();
    KORV_CHECK_HR(path->SetAliased(TRUE));
  }
  KORV_CHECK_HR(path->SetAliased(m_context.aliased));
  if (!m_context.navigator) KORV_THROW(E_PENDING);
  KORV_CHECK_HR(m_context.navigator->AppendChild(m_context.parent, path));

  // The path's own data path, which PathFigure elements written straight in
  // the Path fill; it takes the even-odd rule a PathGeometry would give it,
  // since a data path without a rule cannot be copied or drawn. It is the
  // path's data unless a Data attribute replaces it, and then it is made only
  // if an element inside the Path asks for it (see ContextDataPath). The
  // stroke likewise waits for a stroke attribute or a Path.Stroke.
  m_context.pointBuffer.Release();
  m_context.dataPath.Release();
  m_context.stroke.Release();
  m_context.dataPathOwed = true;
  m_context.strokeOwed = true;

  // The stroke settings apply to the stroke whether or not it is attached: a
  // later Path.Stroke attaches the same object.
  bool stroked = false;
  bool dataSet = false;
  CGraphicPath* const ours = CGraphicPath::Own(path);
  const auto visit = [&](CSubString rawName, CSubString value) {
    if (IsKeyAttribute(rawName)) {
      if (InResourceDictionary()) StoreVisualResource(value, m_context.navigator);
      return;
    }
    const CSubString name = WithoutXpsPrefix(rawName);
    // Data and Fill, which nearly every Path has, are none of the names the
    // visual elements share, so they are tested first.
    if (IsMarkupName(name, NameData)) {
      // The SDK's own path takes over the new data path's reference.
      if (ours != nullptr) {
        KORV_CHECK_HR(ours->SetData(ReadGeometryOrResource(value)));
      } else {
        KORV_CHECK_HR(path->SetData(ReadGeometryOrResource(value)));
      }
      dataSet = true;
    } else if (IsMarkupName(name, NameFill)) {
      ApplyFillValue(path, value);
    } else if (ApplyNodeAttribute(path, name, value, CounterPathOpacity)) {
      return;
    } else if (IsMarkupName(name, NameStroke)) {
      ApplyFillValue(ContextStroke(), value);
      ++m_statistics[CounterStrokeAttribute];
      stroked = true;
    } else if (IsMarkupName(name, NameStrokeDashArray)) {
      const std::vector<double> dashes = value.ToNumberList();
      if (!dashes.empty()) KORV_CHECK_HR(ContextStroke()->SetDashArray(dashes.data(), dashes.size()));
    } else if (IsMarkupName(name, NameStrokeDashCap)) {
      KORV_CHECK_HR(ContextStroke()->SetDashCap(static_cast<UINT>(value.ToLineCap())));
    } else if (IsMarkupName(name, NameStrokeStartLineCap)) {
      KORV_CHECK_HR(ContextStroke()->SetStartLineCap(static_cast<UINT>(value.ToLineCap())));
    } else if (IsMarkupName(name, NameStrokeEndLineCap)) {
      KORV_CHECK_HR(ContextStroke()->SetEndLineCap(static_cast<UINT>(value.ToLineCap())));
    } else if (IsMarkupName(name, NameStrokeLineJoin)) {
      KORV_CHECK_HR(ContextStroke()->SetLineJoin(static_cast<UINT>(value.ToLineJoin())));
    } else if (IsMarkupName(name, NameStrokeDashOffset)) {
      KORV_CHECK_HR(ContextStroke()->SetDashOffset(NumberOf(value)));
    } else if (IsMarkupName(name, NameStrokeMiterLimit)) {
      KORV_CHECK_HR(ContextStroke()->SetMiterLimit(NumberOf(value)));
    } else if (IsMarkupName(name, NameStrokeThickness)) {
      KORV_CHECK_HR(ContextStroke()->SetThickness(NumberOf(value)));
    } else if (IsMarkupName(name, NameSnapsToDevicePixels)) {
      KORV_CHECK_HR(path->SetSnapsToDevicePixels(value.ToBoolean()));
    }
  };
  try {
    ForEachAttribute(attributes, visit);
  } catch (...) {
    // A Path that fails before its Data attribute took effect keeps its own
    // (empty) data path, as it had from the start.
    if (!dataSet) KORV_CHECK_HR(path->SetData(ContextDataPath()));
    throw;
  }
  if (!dataSet) KORV_CHECK_HR(path->SetData(ContextDataPath()));
  if (stroked) KORV_CHECK_HR(path->SetStroke(ContextStroke()));
}

}  // namespace Korv
