// The page handler's Path element: a path node with its geometry, fill,
// stroke settings, transform, clip, opacity, mask and snapping. The context
// keeps the path's own data path and stroke for the property and geometry
// elements inside it.
#include "AttributeValues.h"
#include "CXPSSaxParser.h"
#include "EFillRule.h"
#include "IGraphicPath.h"
#include "MarkupNameTable.h"
#include "SaxAttributes.h"

namespace Korv {

void CXPSSaxParser::OnPath(ISAXAttributes* attributes) {
  KORV_CHECK_POINTER(attributes);
  CComPtr<IGraphicPath> path;
  KORV_CHECK_HR(m_factory->CreatePath(&path));
  m_context.node = path.p;
  if (InResourceDictionary()) {
    BeginResourceVisual();
    KORV_CHECK_HR(path->SetAliased(TRUE));
  }
  KORV_CHECK_HR(path->SetAliased(m_context.aliased));
  if (!m_context.navigator) KORV_THROW(E_PENDING);
  KORV_CHECK_HR(m_context.navigator->AppendChild(m_context.parent, path));

  // The path's own data path, which PathFigure elements written straight in
  // the Path fill; it takes the even-odd rule a PathGeometry would give it,
  // since a data path without a rule cannot be copied or drawn.
  m_context.pointBuffer.Release();
  KORV_CHECK_HR(m_factory->CreatePointBuffer(static_cast<EPointPrecision>(m_precision), &m_context.pointBuffer));
  m_context.dataPath.Release();
  KORV_CHECK_HR(m_factory->CreateDataPath(m_context.pointBuffer, &m_context.dataPath));
  KORV_CHECK_HR(m_context.dataPath->SetFillRule(static_cast<UINT>(EFillRule::EvenOdd)));
  KORV_CHECK_HR(path->SetData(m_context.dataPath));
  m_context.stroke.Release();
  KORV_CHECK_HR(m_factory->CreateStroke(&m_context.stroke));
  IDataStroke* const stroke = m_context.stroke;

  // The stroke settings apply to the stroke whether or not it is attached: a
  // later Path.Stroke attaches the same object.
  bool stroked = false;
  ForEachAttribute(attributes, [&](CSubString rawName, CSubString value) {
    if (IsKeyAttribute(rawName)) {
      if (InResourceDictionary()) StoreVisualResource(value, m_context.navigator);
      return;
    }
    const CSubString name = WithoutXpsPrefix(rawName);
    if (ApplyNodeAttribute(path, name, value, CounterPathOpacity)) return;
    if (IsMarkupName(name, NameData)) {
      KORV_CHECK_HR(path->SetData(ReadGeometryOrResource(value)));
    } else if (IsMarkupName(name, NameFill)) {
      ApplyFillValue(path, value);
    } else if (IsMarkupName(name, NameStroke)) {
      ApplyFillValue(stroke, value);
      ++m_statistics[CounterStrokeAttribute];
      stroked = true;
    } else if (IsMarkupName(name, NameStrokeDashArray)) {
      const std::vector<double> dashes = value.ToNumberList();
      if (!dashes.empty()) KORV_CHECK_HR(stroke->SetDashArray(dashes.data(), dashes.size()));
    } else if (IsMarkupName(name, NameStrokeDashCap)) {
      KORV_CHECK_HR(stroke->SetDashCap(static_cast<UINT>(value.ToLineCap())));
    } else if (IsMarkupName(name, NameStrokeStartLineCap)) {
      KORV_CHECK_HR(stroke->SetStartLineCap(static_cast<UINT>(value.ToLineCap())));
    } else if (IsMarkupName(name, NameStrokeEndLineCap)) {
      KORV_CHECK_HR(stroke->SetEndLineCap(static_cast<UINT>(value.ToLineCap())));
    } else if (IsMarkupName(name, NameStrokeLineJoin)) {
      KORV_CHECK_HR(stroke->SetLineJoin(static_cast<UINT>(value.ToLineJoin())));
    } else if (IsMarkupName(name, NameStrokeDashOffset)) {
      KORV_CHECK_HR(stroke->SetDashOffset(NumberOf(value)));
    } else if (IsMarkupName(name, NameStrokeMiterLimit)) {
      KORV_CHECK_HR(stroke->SetMiterLimit(NumberOf(value)));
    } else if (IsMarkupName(name, NameStrokeThickness)) {
      KORV_CHECK_HR(stroke->SetThickness(NumberOf(value)));
    } else if (IsMarkupName(name, NameSnapsToDevicePixels)) {
      KORV_CHECK_HR(path->SetSnapsToDevicePixels(value.ToBoolean()));
    }
  });
  if (stroked) KORV_CHECK_HR(path->SetStroke(stroke));
}

}  // namespace Korv
