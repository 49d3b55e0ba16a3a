// The page handler's geometry elements: PathGeometry, PathFigure, ArcSegment
// and the three poly segments, appended to the context's data path.
#include <cmath>

#include "CAbbGeomParserT.h"
#include "CPolySegParserT.h"
#include "AttributeValues.h"
#include "CXPSSaxParser.h"
#include "MarkupNameTable.h"
#include "MarkupValueTable.h"
#include "SaxAttributes.h"

namespace Korv {

namespace {

// Turns geometry elements into segments of a point buffer. PathGeometry creates the buffer and the
// data path over it and places the path in the context. The figure and segment handlers read their
// attributes first, refuse the element if a required one is absent, and then reach the buffer
// through CurrentGeometry. A buffer that starts in float precision turns double when a value
// passes the float limit, and later segments follow the precision it has by then.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
// The float coordinate parser's own limit, widened to double so that values are compared before
// they are narrowed.
constexpr double kFloatLimit = static_cast<double>(CCoordParserT<float>::kLimit);


}  // namespace

// The returned pointer is borrowed from holder, which the caller must keep alive for as long as it
// uses the buffer.
IPointBuffer* CXPSSaxParser::CurrentGeometry(CComPtr<IPointBuffer>& holder) {
  IDataPath* const path = ContextDataPath();
  if (path == nullptr) KORV_THROW(kNotFound);
  KORV_CHECK_HR(path->GetGeometry(&holder));
  KORV_CHECK_POINTER(holder.p);
  return holder;
}

// Segments are passed with their size in bytes as well as their count: an arc's 7 values take 28
// bytes as floats and 56 as doubles. The float branch copies into a fixed array, so count must not
// exceed 7.
void CXPSSaxParser::AddValues(IPointBuffer* buffer, const double* values, int count, std::int32_t kind) {
  const auto size = static_cast<std::size_t>(count);
  if (buffer->GetPrecision() == PointPrecisionFloat) {
    bool exceeds = false;
    // One value beyond the limit on either side of zero is enough to send the whole segment down
    // the double path.
    for (int i = 0; i < count; ++i) exceeds = exceeds || std::fabs(values[i]) > kFloatLimit;
    if (!exceeds) {
      float floats[7];
      for (int i = 0; i < count; ++i) floats[i] = static_cast<float>(values[i]);
      KORV_CHECK_HR(buffer->AddSegment(floats, size * sizeof(float), size, kind));
      return;
    }
    KORV_CHECK_HR(buffer->SetPrecision(PointPrecisionDouble));
  }
  KORV_CHECK_HR(buffer->AddSegment(values, size * sizeof(double), size, kind));
}

void CXPSSaxParser::OnPathGeometry(ISAXAttributes* attributes) {
  CComPtr<IPointBuffer> buffer;
  KORV_CHECK_HR(m_factory->CreatePointBuffer(static_cast<EPointPrecision>(m_precision), &buffer));
  m_context.dataPathOwed = false;
  // Released first, because the creation call writes through the pointer's address and would
  // otherwise overwrite a reference still held.
  m_context.dataPath.Release();
  KORV_CHECK_HR(m_factory->CreateDataPath(buffer, &m_context.dataPath));
  IDataPath* const path = m_context.dataPath;
  // Set before the attributes are read, so that EvenOdd holds when FillRule is absent and FillRule
  // can still replace it.
  KORV_CHECK_HR(path->SetFillRule(static_cast<UINT>(EFillRule::EvenOdd)));
  ForEachAttribute(attributes, [&](CSubString rawName, CSubString value) {
    if (InResourceDictionary() && IsKeyAttribute(rawName)) {
      m_context.key.Attach(value.ToBSTR());
      return;
    }
    const CSubString name = WithoutXpsPrefix(rawName);
    if (IsMarkupName(name, NameFigures)) {
      // The fill rule this call returns is not used here, unlike in ReadGeometryValue: for this
      // element the FillRule attribute or the default decides.
      ParseAbbreviatedGeometry(value, buffer);
    } else if (IsMarkupName(name, NameFillRule)) {
      if (value.Equals(MarkupValueTable[ValueEvenOdd])) {
        KORV_CHECK_HR(path->SetFillRule(static_cast<UINT>(EFillRule::EvenOdd)));
      } else if (value.Equals(MarkupValueTable[ValueNonZero])) {
        KORV_CHECK_HR(path->SetFillRule(static_cast<UINT>(EFillRule::NonZero)));
      } else {
        KORV_THROW_DESC(E_INVALIDARG, u"Error parsing FillRule");
      }
    } else if (IsMarkupName(name, NameTransform)) {
      CSubString key;
      const CTransformT<double> matrix = value.IsStaticResource(&key) ? GetStaticTransform(key) : value.ToMatrix();
      KORV_CHECK_HR(path->SetTransform(&matrix));
    }
  });
}

void CXPSSaxParser::OnPathFigure(ISAXAttributes* attributes) {
  bool closed = false;
  bool filled = true;
  bool hasStart = false;
  SPoint start;
  ForEachAttribute(attributes, [&](CSubString name, CSubString value) {
    if (IsMarkupName(name, NameIsClosed)) {
      closed = value.ToBoolean();
    } else if (IsMarkupName(name, NameStartPoint)) {
      start = value.ToPoint();
      hasStart = true;
    } else if (IsMarkupName(name, NameIsFilled)) {
      filled = value.ToBoolean();
    }
  });
  if (!hasStart) KORV_THROW(E_INVALIDARG);
  CComPtr<IPointBuffer> holder;
  IPointBuffer* const buffer = CurrentGeometry(holder);
  const double values[2] = {start.x, start.y};
  AddValues(buffer, values, 2, filled ? SegmentMove : SegmentMove | SegmentNotFilled);
  // The figure's segments arrive in later elements, so the close cannot be appended yet; the path
  // is noted in m_closeList instead.
  if (closed) m_closeList.push_back(m_context.dataPath);
}

void CXPSSaxParser::OnArcSegment(ISAXAttributes* attributes) {
  SPoint size;
  SPoint point;
  double rotation = 0.0;
  bool largeArc = false;
  bool clockwise = false;
  bool stroked = true;
  int required = 0;
  // One bit per required attribute, so a repeated one counts once.
  ForEachAttribute(attributes, [&](CSubString name, CSubString value) {
    if (IsMarkupName(name, NameSize)) {
      size = value.ToPoint();
      required |= 1;
    } else if (IsMarkupName(name, NamePoint)) {
      point = value.ToPoint();
      required |= 2;
    } else if (IsMarkupName(name, NameRotationAngle)) {
      CSubString number = value;
      // fmod keeps the sign of the angle: 450 becomes 90 and -450 becomes -90.
      rotation = std::fmod(number.ReadNumber(), 360.0);
      required |= 4;
    } else if (IsMarkupName(name, NameIsLargeArc)) {
      largeArc = value.ToBoolean();
      required |= 8;
    } else if (IsMarkupName(name, NameSweepDirection)) {
      if (value.Equals(MarkupValueTable[ValueClockwise])) {
        clockwise = true;
      } else if (value.Equals(MarkupValueTable[ValueCounterclockwise])) {
        clockwise = false;
      } else {
        KORV_THROW_DESC(E_INVALIDARG, u"Error parsing SweepDirection");
      }
      required |= 16;
    } else if (IsMarkupName(name, NameIsStroked)) {
      stroked = value.ToBoolean();
    }
  });
  // The five bits add up to 31. Leaving out IsLargeArc, for example, gives 23 and the element is
  // refused; IsStroked has no bit because it is optional.
  if (required != 31) KORV_THROW(E_INVALIDARG);
  CComPtr<IPointBuffer> holder;
  IPointBuffer* const buffer = CurrentGeometry(holder);
  const std::int32_t notStroked = stroked ? 0 : SegmentNotStroked;
  // An ellipse with a zero radius has no arc to draw, so the segment becomes a straight line to
  // the end point and keeps its stroke flag.
  if (size.x == 0 || size.y == 0) {
    const double line[2] = {point.x, point.y};
    AddValues(buffer, line, 2, SegmentLine | notStroked);
    return;
  }
  // The order is fixed: two radii, rotation, large-arc flag, clockwise flag, end point. The flags
  // travel as 1.0 or 0.0 because a segment holds numbers of one type.
  const double arc[7] = {size.x, size.y, rotation, largeArc ? 1.0 : 0.0, clockwise ? 1.0 : 0.0, point.x, point.y};
  AddValues(buffer, arc, 7, SegmentElliptArc | notStroked);
}

void CXPSSaxParser::OnPolySegment(std::int32_t kind, ISAXAttributes* attributes) {
  CSubString points;
  bool hasPoints = false;
  bool stroked = true;
  ForEachAttribute(attributes, [&](CSubString name, CSubString value) {
    if (IsMarkupName(name, NamePoints)) {
      points = value;
      hasPoints = true;
    } else if (IsMarkupName(name, NameIsStroked)) {
      stroked = value.ToBoolean();
    }
  });
  if (!hasPoints) KORV_THROW(E_INVALIDARG);
  // Merged into kind before a reader is made, so the float reader and the double one that may take
  // over carry the same flag.
  if (!stroked) kind |= SegmentNotStroked;
  CComPtr<IPointBuffer> holder;
  IPointBuffer* const buffer = CurrentGeometry(holder);
  // The buffer's current precision decides, not m_precision, since an earlier segment may already
  // have turned it double.
  switch (buffer->GetPrecision()) {
    case PointPrecisionFloat: {
      CPolySegParserT<float> reader(points.text, points.length, kind, buffer);
      reader.SetReady();
      if (reader.Parse()) return;
      // A group beyond the float limit: the buffer turns double and that
      // group is read again.
      KORV_CHECK_HR(buffer->SetPrecision(PointPrecisionDouble));
      // Groups before this one are already in the buffer, so starting again from Points would add
      // them twice.
      const CSubString& rest = reader.GetGroupStart();
      CPolySegParserT<double> resumed(rest.text, rest.length, kind, buffer);
      resumed.SetReady();
      resumed.Parse();
      return;
    }
    case PointPrecisionDouble: {
      CPolySegParserT<double> reader(points.text, points.length, kind, buffer);
      reader.SetReady();
      reader.Parse();
      return;
    }
    default: KORV_THROW(E_INVALIDARG);
  }
}

}  // namespace Korv
