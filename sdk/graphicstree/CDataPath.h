// The geometry object of the graphics tree: a shared point buffer, an optional
// transform into its owner's space and a fill rule. Copies share the point
// buffer, so an append through one holder is seen by all.
#pragma once

#include <cstddef>
#include <typeinfo>
#include <utility>

#include "CGlyphPlacementPath.h"
#include "CLiveCountT.h"
#include "CUnknownImplT.h"
#include "CWrapperT.h"
#include "IDataPath.h"
#include "IGraphicsTreeFactory.h"
#include "atl/CComPtr.h"

namespace Korv {

class CDataPath final : public CUnknownImplT<IDataPath, IID_IDataPath> {
 public:
  // Throws E_POINTER for a null factory. The factory makes nothing a data
  // path needs (copies are made directly, as the factory makes them), so it is
  // not held.
  explicit CDataPath(IGraphicsTreeFactory* factory);

  // Data paths take their blocks from a region of their own (see
  // CBlockRegionT), one for every path node of a page.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* object, std::size_t bytes) noexcept;

  HRESULT SetTransform(const CTransformT<double>* transform) override;
  CTransformT<double> GetTransform() override;

  HRESULT SetGeometry(IPointBuffer* geometry) override;
  HRESULT AppendGeometry(IPointBuffer* other) override;
  HRESULT GetGeometry(IPointBuffer** geometry) override;
  HRESULT GetTransformedGeometry(const CTransformT<double>* transform, IPointBuffer** geometry) override;
  HRESULT SetFillRule(UINT rule) override;
  UINT GetFillRule() override;
  BOOL HasUnstrokedSegments() override;
  BOOL HasUnfilledFigures() override;
  HRESULT Clone(IDataPath** copy) override;

  // SetGeometry for a buffer the caller gives up (not null): its reference is
  // taken over.
  void TakeGeometry(CComPtr<IPointBuffer>&& geometry) {
    if (geometry != m_geometry) m_geometry = std::move(geometry);
  }

  // The value GetFillRule answers while no rule was set.
  static constexpr UINT kFillRuleUnset = 2;

  // The point buffer of path, for a caller that reads it while it holds path
  // and changes nothing: the tree's own geometry objects hand theirs over
  // without a reference taken; any other kind is asked through GetGeometry and
  // the reference it gives is kept in hold. Throws what GetGeometry would
  // answer (E_PENDING without a buffer), and E_POINTER for a null one.
  static IPointBuffer* HeldGeometry(IDataPath* path, CComPtr<IPointBuffer>& hold);
  // Whether path is one of the tree's own geometry objects (a data path or a
  // glyph run's outline); if so *geometry is the buffer its GetGeometry hands
  // out, without a reference taken (null for a data path without one, whose
  // GetGeometry answers E_PENDING). For a caller that holds path and changes
  // nothing.
  // The exact type objects of both classes are tested here, where a caller
  // sees them (a run's glyphs, then data paths, are nearly all it is given);
  // anything else is tested by name out of line.
  static bool OwnGeometry(IDataPath* path, IPointBuffer** geometry) {
    const std::type_info& type = typeid(*path);
    if (&type == &typeid(CGlyphPlacementPath)) {
      *geometry = static_cast<CGlyphPlacementPath*>(path)->HeldGeometry();
      return true;
    }
    if (&type == &typeid(CDataPath)) {
      *geometry = static_cast<CDataPath*>(path)->m_geometry.p;
      return true;
    }
    return OwnGeometryByName(path, type, geometry);
  }

 private:
  CDataPath() = default;

  // OwnGeometry for type objects other than the two this build made.
  static bool OwnGeometryByName(IDataPath* path, const std::type_info& type, IPointBuffer** geometry);

  // The rule sits in the padding after the reference count: a data path is
  // its two table pointers, count and rule, geometry and transform.
  UINT m_fillRule = kFillRuleUnset;
  CComPtr<IPointBuffer> m_geometry;
  CWrapperT<CTransformT<double>> m_transform;
  [[no_unique_address]] CLiveCountT<CDataPath> m_live;
};

}  // namespace Korv
