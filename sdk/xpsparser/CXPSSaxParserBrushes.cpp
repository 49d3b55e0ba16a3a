// The page handler's colour elements: SolidColorBrush, LinearGradientBrush,
// RadialGradientBrush and GradientStop, with the attributes all brushes share.
// A brush becomes the context's current brush; a stop joins the collection
// that the enclosing GradientStops property element opened.
#include "AttributeValues.h"
#include "CXPSSaxParser.h"
#include "IDataBrushGradient.h"
#include "IDataBrushLinearGradient.h"
#include "IDataBrushRadialGradient.h"
#include "IDataBrushSolid.h"
#include "IDataGradientStop.h"
#include "MarkupNameTable.h"
#include "SaxAttributes.h"

namespace Korv {

namespace {

// Thrown by OnGradientStop when no stop collection is open; Require in the header raises the same
// code for an object that lacks the wanted interface.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// The attributes both gradients read: ColorInterpolationMode, SpreadMethod
// and MappingMode. Returns 1 for MappingMode (required), 0 for the others and
// -1 when the name is none of them.
int ReadGradientAttribute(IDataBrushGradient* gradient, const CSubString& name, const CSubString& value) {
  // The result feeds the caller's count of required attributes directly, so 0 accepts an optional
  // attribute without raising the count. The negative result sends the caller on to its own names.
  if (IsMarkupName(name, NameColorInterpolationMode)) {
    KORV_CHECK_HR(gradient->SetColorInterpolationMode(value.ToColorInterpolationMode()));
    return 0;
  }
  if (IsMarkupName(name, NameSpreadMethod)) {
    KORV_CHECK_HR(gradient->SetSpreadMethod(value.ToSpreadMethod()));
    return 0;
  }
  if (IsMarkupName(name, NameMappingMode)) {
    KORV_CHECK_HR(gradient->SetMappingMode(value.ToMappingMode()));
    return 1;
  }
  return -1;
}

}  // namespace

// Makes brush the context's current one; a null brush is refused before the context is touched.
// Setting the brush that is already current changes nothing.
void CXPSSaxParser::SetContextBrush(IDataBrush* brush) {
  KORV_CHECK_POINTER(brush);
  if (m_context.brush) {
    CComPtr<IUnknown> held;
    CComPtr<IUnknown> made;
    // Two interface pointers to one COM object may differ, so both sides are asked for IUnknown,
    // the one interface whose pointer identifies the object.
    KORV_CHECK_HR(m_context.brush->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&held)));
    KORV_CHECK_HR(brush->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&made)));
    if (held == made) return;
  }
  m_context.brush = brush;
}

bool CXPSSaxParser::ReadCommonBrushAttribute(IDataBrush* brush, CSubString rawName, CSubString value,
                                             EParseCounter opacityCounter) {
  // The key is tested on the raw name, before the XPS prefix rule is applied. Outside a dictionary
  // a key attribute is not taken here and goes through the name tests below.
  if (InResourceDictionary() && IsKeyAttribute(rawName)) {
    // An empty key is refused by the copy.
    m_context.key.Attach(value.ToBSTR());
    return true;
  }
  const CSubString name = WithoutXpsPrefix(rawName);
  if (IsMarkupName(name, NameOpacity)) {
    KORV_CHECK_HR(brush->SetOpacity(NumberOf(value)));
    // The value is read back from the brush, so the counter follows what the brush holds: 1 leaves
    // it alone, 0.5 raises it. The negated comparison would count a NaN too.
    if (!(brush->GetOpacity() == 1.0)) ++m_statistics[opacityCounter];
    return true;
  }
  if (IsMarkupName(name, NameTransform)) {
    const CTransformT<double> matrix = ReadTransformValue(value);
    KORV_CHECK_HR(brush->SetTransform(&matrix));
    return true;
  }
  return false;
}

// Color is the one required attribute. The brush enters the context before its attributes are
// read, so a failure in one of them leaves it there as the current brush.
void CXPSSaxParser::OnSolidColorBrush(ISAXAttributes* attributes) {
  CComPtr<IDataBrushSolid> brush;
  KORV_CHECK_HR(m_factory->CreateSolidBrush(&brush));
  SetContextBrush(brush);
  int required = 0;
  ForEachAttribute(attributes, [&](CSubString rawName, CSubString value) {
    if (ReadCommonBrushAttribute(brush, rawName, value, CounterSolidColorBrushOpacity)) return;
    if (IsMarkupName(WithoutXpsPrefix(rawName), NameColor)) {
      KORV_CHECK_HR(Require<IDataBrushSolid>(brush)->SetColor(InternedColorOf(value)));
      ++required;
    }
  });
  // A brush with Opacity alone ends with 0 and is refused.
  if (required != 1) KORV_THROW(E_INVALIDARG);
}

// Needs MappingMode, StartPoint and EndPoint, which add 1 each.
void CXPSSaxParser::OnLinearGradientBrush(ISAXAttributes* attributes) {
  CComPtr<IDataBrushLinearGradient> brush;
  KORV_CHECK_HR(m_factory->CreateLinearGradientBrush(&brush));
  // Set as current here because the GradientStops and Transform property elements, which come as
  // children, work on the context's brush.
  SetContextBrush(brush);
  int required = 0;
  ForEachAttribute(attributes, [&](CSubString rawName, CSubString value) {
    if (ReadCommonBrushAttribute(brush, rawName, value, CounterLinearGradientBrushOpacity)) return;
    const CSubString name = WithoutXpsPrefix(rawName);
    const int gradient = ReadGradientAttribute(brush, name, value);
    if (gradient >= 0) {
      required += gradient;
    } else if (IsMarkupName(name, NameStartPoint)) {
      const SPoint point = value.ToPoint();
      KORV_CHECK_HR(brush->SetStartPoint(&point));
      ++required;
    } else if (IsMarkupName(name, NameEndPoint)) {
      const SPoint point = value.ToPoint();
      KORV_CHECK_HR(brush->SetEndPoint(&point));
      ++required;
    }
  });
  // SpreadMethod adds 0, so a brush with MappingMode, StartPoint and SpreadMethod reaches only 2
  // and fails.
  if (required != 3) KORV_THROW(E_INVALIDARG);
}

// Works as the linear gradient does, with five required attributes: MappingMode, Center,
// GradientOrigin, RadiusX and RadiusY.
void CXPSSaxParser::OnRadialGradientBrush(ISAXAttributes* attributes) {
  CComPtr<IDataBrushRadialGradient> brush;
  KORV_CHECK_HR(m_factory->CreateRadialGradientBrush(&brush));
  SetContextBrush(brush);
  int required = 0;
  ForEachAttribute(attributes, [&](CSubString rawName, CSubString value) {
    if (ReadCommonBrushAttribute(brush, rawName, value, CounterRadialGradientBrushOpacity)) return;
    const CSubString name = WithoutXpsPrefix(rawName);
    const int gradient = ReadGradientAttribute(brush, name, value);
    if (gradient >= 0) {
      required += gradient;
    } else if (IsMarkupName(name, NameCenter)) {
      const SPoint point = value.ToPoint();
      KORV_CHECK_HR(brush->SetCenter(&point));
      ++required;
    } else if (IsMarkupName(name, NameGradientOrigin)) {
      const SPoint point = value.ToPoint();
      KORV_CHECK_HR(brush->SetGradientOrigin(&point));
      ++required;
    } else if (IsMarkupName(name, NameRadiusX)) {
      KORV_CHECK_HR(brush->SetRadiusX(NumberOf(value)));
      ++required;
    } else if (IsMarkupName(name, NameRadiusY)) {
      KORV_CHECK_HR(brush->SetRadiusY(NumberOf(value)));
      ++required;
    }
  });
  // Leaving out RadiusY, for example, gives 4 and E_INVALIDARG.
  if (required != 5) KORV_THROW(E_INVALIDARG);
}

// Builds the stop completely before adding it, so one without its Color or Offset never reaches
// the collection. Attributes with other names are passed over.
void CXPSSaxParser::OnGradientStop(ISAXAttributes* attributes) {
  CComPtr<IDataGradientStop> stop;
  KORV_CHECK_HR(m_factory->CreateGradientStop(&stop));
  int required = 0;
  ForEachAttribute(attributes, [&](CSubString rawName, CSubString value) {
    const CSubString name = WithoutXpsPrefix(rawName);
    if (IsMarkupName(name, NameColor)) {
      KORV_CHECK_HR(static_cast<IFillAccess*>(stop.p)->SetColor(InternedColorOf(value)));
      ++required;
    } else if (IsMarkupName(name, NameOffset)) {
      KORV_CHECK_HR(stop->SetOffset(NumberOf(value)));
      ++required;
    }
  });
  if (required != 2) KORV_THROW(E_INVALIDARG);
  // Checked after the attributes, so an incomplete stop outside a collection reports E_INVALIDARG
  // rather than this error.
  if (!m_context.gradientStops) KORV_THROW(kNotFound);
  KORV_CHECK_HR(m_context.gradientStops->AddStop(stop));
}

}  // namespace Korv
