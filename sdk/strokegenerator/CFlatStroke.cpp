/*
 * Stores a finished stroke path with the conditions it was made under, and tells whether it fits
 * new ones. The setters fill it in; GetType derives the kind from mode and hairline choice, and
 * CompareTransform checks a new transform by numbers that translation does not change.
 */
#include "CFlatStroke.h"

#include <cmath>

namespace Korv {

namespace {

double XAxisLength(const CTransformT<double>& m) { return std::sqrt(m.m11 * m.m11 + m.m12 * m.m12); }
double YAxisLength(const CTransformT<double>& m) { return std::sqrt(m.m21 * m.m21 + m.m22 * m.m22); }

// Exact equality; NaN differs from everything.
bool Same(double a, double b) { return a == b; }

}  // namespace

HRESULT CFlatStroke::GetType(int* type) {
  if (type == nullptr) return E_POINTER;
  // The initial mode 2 lands here, so SetMode must come before GetType.
  if (m_mode > 1) return E_PENDING;
  if (m_mode == 0) {
    if (m_hairline == 1) return E_INVALIDARG;
    *type = static_cast<int>(EFlatStrokeType::Outline);
    return S_OK;
  }
  *type = static_cast<int>(m_hairline != 0 ? EFlatStrokeType::Hairline : EFlatStrokeType::OutlineHairlineAllowed);
  return S_OK;
}

HRESULT CFlatStroke::GetDataPath(IDataPath** path) {
  if (path == nullptr) return E_POINTER;
  *path = m_path;
  if (*path != nullptr) (*path)->AddRef();
  return S_OK;
}

HRESULT CFlatStroke::SetMode(UINT mode) {
  if (mode > 1) return E_INVALIDARG;
  m_mode = mode;
  return S_OK;
}

HRESULT CFlatStroke::SetTransform(const CTransformT<double>* transform) {
  if (transform == nullptr) return E_POINTER;
  m_transform = *transform;
  return S_OK;
}

HRESULT CFlatStroke::SetHairline(BOOL hairline) {
  m_hairline = static_cast<std::uint8_t>(hairline);
  return S_OK;
}

HRESULT CFlatStroke::SetDataPath(IDataPath* path) {
  if (path == nullptr) return E_POINTER;
  if (path != m_path) m_path = path;
  return S_OK;
}

HRESULT CFlatStroke::CompareTransform(const CTransformT<double>* transform, UINT mode) {
  if (transform == nullptr || mode > 1) return S_FALSE;
  if (mode != m_mode) return S_FALSE;
  if (!Same(XAxisLength(*transform), XAxisLength(m_transform)) ||
      !Same(YAxisLength(*transform), YAxisLength(m_transform))) {
    return S_FALSE;
  }
  return Same(Skew(*transform), Skew(m_transform)) ? S_OK : S_FALSE;
}

double CFlatStroke::AxisAngle(double x, double y) {
  // Directions along an axis skip atan2 and get exact angles, which matters because skews are
  // compared with ==.
  if (x != 0 && y != 0) {
    const double angle = std::atan2(-y, x) * 180 / 3.141592653589793;
    return angle < 0 ? angle + 360 : angle;
  }
  if (x == 0) return y < 0 ? 90 : y > 0 ? 270 : 0;
  return x < 0 ? 180 : 0;
}

double CFlatStroke::Skew(const CTransformT<double>& m) {
  // The probes (1000, 0) and (0, -1000) through the linear part.
  double a1 = AxisAngle(1000 * m.m11, 1000 * m.m12);
  const double a2 = AxisAngle(-1000 * m.m21, -1000 * m.m22);
  // Undoes the wrap at 360: a1 = 300 and a2 = 30 become -60 and 30, which are 90 degrees apart.
  if (a1 >= 180 && a1 > a2) a1 -= 360;
  double d = a2 - a1;
  // A mirrored y axis gives a1 = 0 and a2 = 270; 270 becomes -90, and its absolute value makes the
  // skew 0.
  if (d > 180) d -= 360;
  // The sign is kept: a shear with m21 = 1 on the identity puts a2 at 135, so the skew is -45.
  return 90 - std::fabs(d);
}

}  // namespace Korv
