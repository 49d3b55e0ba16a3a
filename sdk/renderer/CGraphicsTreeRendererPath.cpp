/*
 * Keeps one path at a time with its point buffer, and turns that buffer into bounds, raster paths
 * or direct fills on request. TakePath swaps in a new path and retires the cached raster path;
 * GetRasterPath builds the next one on first use. A retired raster path can wait in m_spare and
 * serve a later object. Set the geometry transform before the first GetRasterPath: the cached
 * result has it applied, and SetGeometryTransform does not drop it.
 */
#include "CGraphicsTreeRendererPath.h"

#include <limits>
#include <utility>

#include "CDataPath.h"
#include "CException.h"
#include "CGlyphPlacementPath.h"

namespace Korv {

CGraphicsTreeRendererPath::CGraphicsTreeRendererPath() { KORV_CHECK_HR(CreateRasterizer(&m_rasterizer)); }

CGraphicsTreeRendererPath::~CGraphicsTreeRendererPath() {
  // A borrowed path is not released.
  if (m_borrowed) m_path.p = nullptr;
}

void CGraphicsTreeRendererPath::SetPath(IDataPath* path) { TakePath(path, false); }

void CGraphicsTreeRendererPath::SetBorrowedPath(IDataPath* path) { TakePath(path, true); }

void CGraphicsTreeRendererPath::TakePath(IDataPath* path, bool borrowed) {
  KORV_CHECK_POINTER(path);
  // Even when the new path is refused further down, the cached raster path is gone; GetRasterPath
  // then rebuilds it from the geometry still held.
  DropRasterPath();
  // The tree's own geometry objects keep their buffer while the path is held
  // here: no reference of its own is taken on it.
  IPointBuffer* geometry = nullptr;
  // Owns the fetched buffer until the checks have passed, so a throw releases it and leaves
  // m_geometry and m_geometryHold as they were.
  CComPtr<IPointBuffer> hold;
  if (CDataPath::OwnGeometry(path, &geometry)) {
    KORV_CHECK(geometry != nullptr, E_PENDING);
  } else {
    KORV_CHECK_HR(path->GetGeometry(&hold));
    geometry = hold.p;
  }
  const UINT rule = path->GetFillRule();
  KORV_CHECK(rule == 0 || rule == 1, E_INVALIDARG);
  m_hasKnownBounds = false;
  if (m_borrowed) {
    // No reference of its own was taken on the path held until now.
    m_path.p = nullptr;
    m_borrowed = false;
  }
  if (borrowed) {
    // The raw store below would overwrite the old pointer without giving its reference back, so
    // that happens here first.
    m_path.Release();
    m_path.p = path;
    m_borrowed = true;
  } else if (CGlyphPlacementPath::ShareCount(m_path, path)) {
    // The next glyph of the same run: its reference is the one held already.
    m_path.p = path;
  } else {
    m_path = path;
  }
  m_geometry = geometry;
  m_geometryHold = std::move(hold);
  m_fillRule = rule;
}

IPointBuffer* CGraphicsTreeRendererPath::FetchGeometry() {
  m_geometryHold.Release();
  KORV_CHECK_HR(m_path->GetGeometry(&m_geometryHold));
  m_geometry = m_geometryHold.p;
  return m_geometry;
}

bool CGraphicsTreeRendererPath::HasGeometry() {
  IPointBuffer* geometry = GetGeometry();
  if (geometry == nullptr) return false;
  void* points = nullptr;
  std::size_t size = 0;
  std::size_t count = 0;
  KORV_CHECK_HR(geometry->GetPoints(&points, &size, &count));
  return points != nullptr && size != 0 && count != 0;
}

SRect CGraphicsTreeRendererPath::GetBounds() {
  // Emptiness is tested before the known bounds, so a geometry without segments answers zeros even
  // after SetKnownBounds.
  if (m_geometry == nullptr || m_geometry->GetTypeCount() == 0) return SRect();
  if (m_hasKnownBounds) return m_knownBounds;
  // Points go through the geometry transform first, then the world transform: with a scale by 2
  // and then a shift by 10, x = 3 lands at 16, not 26.
  CTransformT<double> product = m_geometryTransform;
  product.Multiply(m_world);
  SRect bounds;
  KORV_CHECK_HR(m_geometry->GetBounds(&product, &bounds));
  return bounds;
}

IRasterPath* CGraphicsTreeRendererPath::CreateRasterPath(IPointBuffer* geometry) {
  if (geometry == nullptr) return nullptr;
  CComPtr<IRasterPath> path;
  // Detach and Attach move the one reference without changing its count. A spare that fails to
  // reset is released on the next line, and a new raster path is made instead.
  if (m_spare != nullptr && SUCCEEDED(ResetRasterPath(m_spare))) path.Attach(m_spare.Detach());
  m_spare.Release();
  if (path == nullptr) KORV_CHECK_HR(m_rasterizer->CreateRasterPath(&path));
  const std::uint8_t* types = nullptr;
  std::size_t typeCount = 0;
  KORV_CHECK_HR(geometry->GetTypes(&types, &typeCount));
  void* points = nullptr;
  std::size_t size = 0;
  std::size_t count = 0;
  KORV_CHECK_HR(geometry->GetPoints(&points, &size, &count));
  // The append calls take a signed 32-bit segment count, and a larger value would not survive the
  // casts below.
  KORV_CHECK(typeCount <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()), E_INVALIDARG);
  switch (geometry->GetPrecision()) {
    case PointPrecisionDouble:
      KORV_CHECK_HR(path->AppendSegments(static_cast<const double*>(points), count, types,
                                         static_cast<std::int32_t>(typeCount)));
      break;
    case PointPrecisionFloat:
      KORV_CHECK_HR(path->AppendSegmentsF(static_cast<const float*>(points), count, types,
                                          static_cast<std::int32_t>(typeCount)));
      break;
    default: KORV_THROW(E_INVALIDARG);
  }
  if (!m_geometryTransform.IsIdentity()) KORV_CHECK_HR(path->Transform(&m_geometryTransform, 0));
  return path.Detach();
}

IRasterPath* CGraphicsTreeRendererPath::GetRasterPath() {
  if (m_rasterPath == nullptr) m_rasterPath.Attach(CreateRasterPath(GetGeometry()));
  return m_rasterPath;
}

HRESULT CGraphicsTreeRendererPath::FillFromPoints(IRasterContext* context, bool axisLines) {
  KORV_CHECK_POINTER(context);
  IPointBuffer* geometry = GetGeometry();
  if (geometry == nullptr || geometry->GetPrecision() != PointPrecisionFloat) return S_FALSE;
  const std::uint8_t* types = nullptr;
  std::size_t typeCount = 0;
  void* points = nullptr;
  std::size_t size = 0;
  std::size_t count = 0;
  // Whatever fails here fails again, as before, on the way through a raster path.
  if (FAILED(geometry->GetTypes(&types, &typeCount)) || FAILED(geometry->GetPoints(&points, &size, &count)) ||
      typeCount > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return S_FALSE;
  const auto* values = static_cast<const float*>(points);
  const auto segments = static_cast<std::int32_t>(typeCount);
  // Arcs (a stroke outline's round joins among them) are filled from the
  // points too where axis lines are taken.
  if (axisLines) return context->FillSegmentsAndArcsF(values, count, types, segments, &m_geometryTransform);
  return context->FillSegmentsF(values, count, types, segments, &m_geometryTransform, FALSE);
}

void CGraphicsTreeRendererPath::DropRasterPath() {
  if (m_rasterPath == nullptr) return;
  // Emptying a raster path that someone else still holds would change it under them, so only an
  // unshared one becomes the spare, and only while that slot is free.
  if (IsOnlyRasterPathHolder(m_rasterPath) && m_spare == nullptr) {
    m_spare.Attach(m_rasterPath.Detach());
    return;
  }
  m_rasterPath.Release();
}

void CGraphicsTreeRendererPath::Reset() {
  DropRasterPath();
  m_hasKnownBounds = false;
  m_geometry = nullptr;
  m_geometryHold.Release();
  if (m_borrowed) {
    // Cleared by hand so that the Release below finds null and does not give back a reference that
    // was never taken.
    m_path.p = nullptr;
    m_borrowed = false;
  }
  m_path.Release();
  m_fillRule = 2;
  m_world = CTransformT<double>();
  m_geometryTransform = CTransformT<double>();
}

}  // namespace Korv
