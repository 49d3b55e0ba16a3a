/*
 * Stores how a path is stroked and works out how far the stroke reaches past the geometry. Caps
 * and join go through SetField and GetField into one flags word, and fill calls go to the
 * CFillAccess member, with the held factory passed along where a brush may have to be made.
 * GetMaxExtent derives a reach from the settings alone, while GetStrokeBounds walks a point buffer
 * and then adds a thickness margin. CopyTo writes through the target's interface, so the target
 * can be another implementation.
 */
#include "CDataStroke.h"

#include <cmath>
#include <cstring>

#include "CException.h"
#include "CPathT.h"
#include "CStrokeBoundsSinkT.h"
#include "SBounds.h"

namespace Korv {

namespace {

constexpr std::size_t kFirstDashCapacity = 20;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kHalfSqrt2 = 0.7071067811865476;

// The extent of the stored path of precision T under m, with the miter tips
// when the join is mitered.
template <class T>
SBounds WalkStrokeBounds(void* points, std::size_t valueCount, const std::uint8_t* types, std::size_t typeCount,
                         const CTransformT<double>& m, bool mitered, double thickness, double miterLimit) {
  // The sink is told of thickness and miter limit only for a mitered join. The caller adds its
  // thickness margin to the result in both cases.
  CStrokeBoundsSinkT<T> sink{CTransformT<T>(m)};
  if (mitered) sink.SetMiterJoin(thickness, miterLimit);
  const CPathT<T> path(static_cast<T*>(points), valueCount, types, typeCount);
  const auto walked = path.GetBounds(sink);
  return SBounds::FromEdges(walked.Left, walked.Top, walked.Right, walked.Bottom);
}

}  // namespace

CDataStroke::CDataStroke(IGraphicsTreeFactory* factory)
    : m_factory(factory), m_dashes(kFirstDashCapacity) {
  KORV_CHECK_POINTER(factory);
}

BOOL CDataStroke::HasFill() { return m_fill.HasFill(); }
HRESULT CDataStroke::SetColor(IColorMatchedColor* color) { return m_fill.SetColor(color); }
HRESULT CDataStroke::SetFill(IDataBrush* brush) { return m_fill.SetFill(brush); }
HRESULT CDataStroke::GetFill(IDataBrush** brush) { return m_fill.GetFill(m_factory, brush); }
HRESULT CDataStroke::GetFillColor(IColorMatchedColor** color) { return m_fill.GetFillColor(color); }

// Null or a zero count means no dashes and resets only the count, keeping the storage. The
// division check comes before the cast and the multiplication, which could otherwise wrap to a
// small size. The copy is a memmove because GetDashArray hands out this same storage, so source
// and target may overlap. The count is stored last, so a throwing Reserve leaves it unchanged.
HRESULT CDataStroke::SetDashArray(const double* values, std::uint64_t count) {
  KORV_TRY {
    if (values == nullptr || count == 0) {
      m_dashCount = 0;
      return S_OK;
    }
    if (count > SIZE_MAX / sizeof(double)) return E_OUTOFMEMORY;
    double* target = m_dashes.Reserve(static_cast<std::size_t>(count));
    std::memmove(target, values, static_cast<std::size_t>(count) * sizeof(double));
    m_dashCount = count;
  }
  KORV_CATCH_RETURN
}

// Lends the internal array without copying: the pointer must not be used after the next
// SetDashArray or after the stroke is gone. Without dashes it answers null and 0, a pair that
// SetDashArray accepts as clearing.
HRESULT CDataStroke::GetDashArray(const double** values, std::uint64_t* count) {
  if (values == nullptr || count == nullptr) return E_POINTER;
  *values = nullptr;
  *count = 0;
  if (m_dashCount > 0) {
    *values = m_dashes.GetData();
    *count = m_dashCount;
  }
  return S_OK;
}

// Clears the whole field before setting one bit, so exactly one bit per field stays set. Setting
// end cap 2 on the initial word 0x0889: the mask is 0xF << 11 = 0x7800, clearing leaves 0x0089,
// and bit 13 makes it 0x2089. The range check keeps a value from spilling into the neighbouring
// field.
HRESULT CDataStroke::SetField(SField field, UINT value) {
  if (value >= field.values) return E_INVALIDARG;
  const unsigned mask = ((1u << field.values) - 1u) << field.shift;
  m_flags = static_cast<std::uint16_t>((m_flags & ~mask) | (1u << (field.shift + value)));
  return S_OK;
}

// The position of the set bit is the value. The initial word has bits 0, 3, 7 and 11 set, so each
// field starts as 0. A field with no bit set would read as its number of values, which SetField
// refuses.
UINT CDataStroke::GetField(SField field) const {
  for (unsigned value = 0; value < field.values; ++value) {
    if ((m_flags & (1u << (field.shift + value))) != 0) return value;
  }
  return field.values;
}

HRESULT CDataStroke::SetDashCap(UINT cap) { return SetField(kDashCap, cap); }
UINT CDataStroke::GetDashCap() { return GetField(kDashCap); }
HRESULT CDataStroke::SetDashOffset(double offset) {
  m_dashOffset = offset;
  return S_OK;
}
double CDataStroke::GetDashOffset() { return m_dashOffset; }
HRESULT CDataStroke::SetEndLineCap(UINT cap) { return SetField(kEndCap, cap); }
UINT CDataStroke::GetEndLineCap() { return GetField(kEndCap); }
HRESULT CDataStroke::SetStartLineCap(UINT cap) { return SetField(kStartCap, cap); }
UINT CDataStroke::GetStartLineCap() { return GetField(kStartCap); }
HRESULT CDataStroke::SetLineJoin(UINT join) { return SetField(kJoin, join); }
UINT CDataStroke::GetLineJoin() { return GetField(kJoin); }

HRESULT CDataStroke::SetMiterLimit(double limit) {
  if (limit < 1.0) return E_INVALIDARG;
  m_miterLimit = limit;
  return S_OK;
}
double CDataStroke::GetMiterLimit() { return m_miterLimit; }

// Zero is accepted and makes the margin in GetStrokeBounds zero.
HRESULT CDataStroke::SetThickness(double thickness) {
  if (thickness < 0.0) return E_INVALIDARG;
  m_thickness = thickness;
  return S_OK;
}
double CDataStroke::GetThickness() { return m_thickness; }

HRESULT CDataStroke::GetMaxExtent(const CTransformT<double>* transform, double extent[2]) {
  if (extent == nullptr || transform == nullptr) return E_POINTER;
  // Reaches are measured from the centre line, hence half the thickness. The corner of a square
  // cap lies h along and h across from the end point, so h * sqrt2 away.
  const double h = m_thickness * 0.5;
  constexpr UINT kSquare = 2;
  const double endReach = GetEndLineCap() == kSquare ? h * kSqrt2 : h;
  const double startReach = GetStartLineCap() == kSquare ? h * kSqrt2 : h;
  const double capReach = endReach > startReach ? endReach : startReach;
  // Join 0 is the mitered one and usually decides the result: thickness 2 and limit 10 give h = 1
  // and sqrt(100 + 1), about 10.05, against at most 1.41 for the caps.
  const double joinReach = GetLineJoin() == 0 ? std::sqrt((h * m_miterLimit) * (h * m_miterLimit) + h * h) : h;
  const double e = capReach > joinReach ? capReach : joinReach;
  // Transforming the origin too and subtracting it cancels the translation. A reach of 10.05 under
  // scales 2 and 3 gives about 20.1 and 30.15.
  double x0 = 0.0, y0 = 0.0, x1 = e, y1 = e;
  transform->TransformPoint(x0, y0);
  transform->TransformPoint(x1, y1);
  extent[0] = std::fabs(x1 - x0);
  extent[1] = std::fabs(y1 - y0);
  return S_OK;
}

// Geometry without points or types succeeds with a zero rectangle. A precision other than float or
// double is refused before the points are cast, since the cast depends on it.
HRESULT CDataStroke::GetStrokeBounds(const CTransformT<double>* transform, IPointBuffer* geometry, SRect* bounds) {
  if (transform == nullptr || geometry == nullptr || bounds == nullptr) return E_POINTER;
  // The margin c is the length of the transformed diagonal, which under a uniform scale is the
  // full scaled thickness on each side. Thickness 2 at scale 3 gives mx = my = 4.243 and c = 6, so
  // a walked extent of 0 to 30 on both axes becomes X = Y = -6 with width and height 42.
  KORV_TRY {
    // Keeps this stroke alive through the walk.
    CComPtr<IDataStroke> self(this);
    const EPointPrecision precision = geometry->GetPrecision();
    if (precision != PointPrecisionFloat && precision != PointPrecisionDouble) return E_INVALIDARG;
    void* points = nullptr;
    std::size_t size = 0;
    std::size_t valueCount = 0;
    KORV_CHECK_HR(geometry->GetPoints(&points, &size, &valueCount));
    const std::size_t typeCount = geometry->GetTypeCount();
    const std::uint8_t* types = nullptr;
    std::size_t typesHeld = 0;
    KORV_CHECK_HR(geometry->GetTypes(&types, &typesHeld));
    *bounds = SRect(0, 0, 0, 0);
    if (points == nullptr || valueCount == 0 || types == nullptr || typeCount == 0) return S_OK;
    // Never walk more type bytes than the buffer holds.
    const std::size_t walked = typeCount < typesHeld ? typeCount : typesHeld;
    const bool mitered = GetLineJoin() == 0;
    SBounds extent =
        precision == PointPrecisionFloat
            ? WalkStrokeBounds<float>(points, valueCount, types, walked, *transform, mitered, m_thickness,
                                      m_miterLimit)
            : WalkStrokeBounds<double>(points, valueCount, types, walked, *transform, mitered, m_thickness,
                                       m_miterLimit);
    // The thickness as a margin: the diagonal (t/sqrt2, t/sqrt2) under the
    // linear part of the matrix.
    const double d = m_thickness * kHalfSqrt2;
    const double mx = d * transform->m11 + d * transform->m21;
    const double my = d * transform->m12 + d * transform->m22;
    const double c = std::sqrt(mx * mx + my * my);
    *bounds = SRect(extent.Left - c, extent.Top - c, (extent.Right + c) - (extent.Left - c),
                    (extent.Bottom + c) - (extent.Top - c));
  }
  KORV_CATCH_RETURN
}

// Settings are applied one by one and the first failure ends the copy, leaving the target with
// those already set. The fill travels as a brush: where only a colour is held, GetFill makes a
// solid brush and the target holds that instead of the colour.
HRESULT CDataStroke::CopyTo(IDataStroke* target) {
  if (target == nullptr) return E_POINTER;
  KORV_TRY {
    KORV_CHECK_HR(target->SetEndLineCap(GetEndLineCap()));
    KORV_CHECK_HR(target->SetStartLineCap(GetStartLineCap()));
    KORV_CHECK_HR(target->SetDashCap(GetDashCap()));
    KORV_CHECK_HR(target->SetLineJoin(GetLineJoin()));
    KORV_CHECK_HR(target->SetDashOffset(GetDashOffset()));
    KORV_CHECK_HR(target->SetMiterLimit(GetMiterLimit()));
    KORV_CHECK_HR(target->SetThickness(GetThickness()));
    const double* dashes = nullptr;
    std::uint64_t count = 0;
    KORV_CHECK_HR(GetDashArray(&dashes, &count));
    KORV_CHECK_HR(target->SetDashArray(dashes, count));
    CComPtr<IDataBrush> brush;
    KORV_CHECK_HR(GetFill(&brush));
    KORV_CHECK_HR(target->SetFill(brush));
  }
  KORV_CATCH_RETURN
}

// Asks the held fill directly, so no brush is made from a colour just to answer. An exception
// reads as opaque.
BOOL CDataStroke::IsTranslucent() {
  KORV_TRY {
    return m_fill.HeldIsTranslucent() ? TRUE : FALSE;
  }
  KORV_CATCH_RETURN_VALUE(FALSE)
}

}  // namespace Korv
