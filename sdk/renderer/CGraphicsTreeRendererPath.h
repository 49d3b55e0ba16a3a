// The geometry of the object a renderer context is about to draw (a fill, a
// stroke outline, a glyph outline or a clip), its device bounds for culling and
// the rasterizer's path built from it.
#pragma once

#include <cstdint>

#include "CTransformT.h"
#include "IDataPath.h"
#include "IPointBuffer.h"
#include "IRasterContext.h"
#include "IRasterPath.h"
#include "IRasterizer.h"
#include "SRect.h"
#include "atl/CComPtr.h"

namespace Korv {

class CGraphicsTreeRendererPath {
 public:
  CGraphicsTreeRendererPath();
  ~CGraphicsTreeRendererPath();
  CGraphicsTreeRendererPath(const CGraphicsTreeRendererPath&) = delete;
  CGraphicsTreeRendererPath& operator=(const CGraphicsTreeRendererPath&) = delete;

  // Holds path and its point buffer; drops the cached raster path first. A
  // fill rule other than EvenOdd or NonZero is E_INVALIDARG and keeps the
  // previous path.
  void SetPath(IDataPath* path);
  // SetPath for a path the caller keeps alive until the next SetPath,
  // SetBorrowedPath, Reset or HoldPath: no reference is taken on it (a walk
  // of a tree that outlives it draws each of the tree's paths so).
  void SetBorrowedPath(IDataPath* path);
  // Takes a reference on a borrowed path, which is then held as SetPath
  // holds it; nothing for a held path.
  void HoldPath() noexcept {
    if (!m_borrowed) return;
    m_borrowed = false;
    if (m_path.p != nullptr) m_path.p->AddRef();
  }
  IDataPath* GetPath() const { return m_path; }
  // The held point buffer (borrowed), fetched again from the path when needed.
  IPointBuffer* GetGeometry() { return m_geometry != nullptr || m_path == nullptr ? m_geometry : FetchGeometry(); }
  // True when the geometry holds coordinates.
  bool HasGeometry();
  // Device bounds: the geometry under geometry transform x world transform;
  // zeros without segments.
  SRect GetBounds();
  // What GetBounds is to answer for the held geometry under the transforms
  // now set, measured elsewhere; forgotten when the path or a transform is
  // set again.
  void SetKnownBounds(const SRect& bounds) {
    m_knownBounds = bounds;
    m_hasKnownBounds = true;
  }
  // A new raster path over geometry (one reference), the geometry transform
  // applied; null for a null geometry. The raster path of an earlier object,
  // once no one else holds it, is emptied and handed out again.
  IRasterPath* CreateRasterPath(IPointBuffer* geometry);
  // The raster path of the held geometry, built once per SetPath (borrowed).
  IRasterPath* GetRasterPath();
  // Fills the held geometry through context straight from its float points,
  // as context's DrawPath fills GetRasterPath(); S_FALSE, with nothing done,
  // when the geometry is not of float points or context takes it only as a
  // raster path. axisLines: whether the context is to take horizontal and
  // vertical lines, and arcs (the geometry of glyph outlines holds none).
  HRESULT FillFromPoints(IRasterContext* context, bool axisLines = false);

  std::uint32_t GetFillRule() const { return m_fillRule; }
  void SetWorldTransform(const CTransformT<double>& t) {
    m_world = t;
    m_hasKnownBounds = false;
  }
  const CTransformT<double>& GetWorldTransform() const { return m_world; }
  void SetGeometryTransform(const CTransformT<double>& t) {
    m_geometryTransform = t;
    m_hasKnownBounds = false;
  }
  const CTransformT<double>& GetGeometryTransform() const { return m_geometryTransform; }
  // Drops path, geometry and raster path; fill rule unset, identity transforms.
  void Reset();

 private:
  // Drops the held raster path, keeping it as the spare when only this object
  // holds it.
  void DropRasterPath();
  // Asks the held path for its point buffer again, and holds it.
  IPointBuffer* FetchGeometry();
  // SetPath and SetBorrowedPath.
  void TakePath(IDataPath* path, bool borrowed);

  CComPtr<IRasterizer> m_rasterizer;
  // Holds a reference of its own unless m_borrowed.
  CComPtr<IDataPath> m_path;
  bool m_borrowed = false;
  // The path's point buffer: borrowed from one of the tree's own geometry
  // objects, else the reference in m_geometryHold.
  IPointBuffer* m_geometry = nullptr;
  CComPtr<IPointBuffer> m_geometryHold;
  CComPtr<IRasterPath> m_rasterPath;
  CComPtr<IRasterPath> m_spare;
  std::uint32_t m_fillRule = 2;
  bool m_hasKnownBounds = false;
  SRect m_knownBounds;
  CTransformT<double> m_world;
  CTransformT<double> m_geometryTransform;
};

}  // namespace Korv
