// The outline a glyph run hands out for one of its glyphs: the glyph's shared
// point buffer, its placement on the page and a fill rule. It answers every
// call as a data path made by the tree factory with that transform and rule
// would. The outlines of one run live in one block (CGlyphPlacementBlock) and
// share its reference count and the linear part of their placements, so a run
// of many glyphs costs a few bytes per glyph and no allocation of its own.
#pragma once

#include <cstdint>
#include <typeinfo>

#include "CLiveCountT.h"
#include "IDataPath.h"
#include "SRect.h"
#include "atl/CComPtr.h"

namespace Korv {

class CGlyphPlacementBlock;

class CGlyphPlacementPath final : public IDataPath {
 public:
  // Takes a reference on geometry (not null); the block sees to the placement.
  CGlyphPlacementPath(CGlyphPlacementBlock* block, IPointBuffer* geometry, UINT fillRule);
  // As above, but takes over the caller's reference on geometry (left to the
  // caller when this throws).
  CGlyphPlacementPath(CGlyphPlacementBlock* block, CComPtr<IPointBuffer>&& geometry, UINT fillRule);
  ~CGlyphPlacementPath();
  CGlyphPlacementPath(const CGlyphPlacementPath&) = delete;
  CGlyphPlacementPath& operator=(const CGlyphPlacementPath&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  // The block's count: every outline of the run keeps the whole block.
  ULONG AddRef() override;
  ULONG Release() override;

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

  // The point buffer GetGeometry hands out (never null), without a reference
  // taken: for a caller that holds this outline and changes nothing.
  IPointBuffer* HeldGeometry() const { return m_geometry; }

  // Device bounds of a glyph outline measured under its placement x outer:
  // KeepBounds has outline (when it is one of a glyph run's) remember them,
  // TakeBounds hands them out once, and only for the same outer transform bit
  // for bit, with no transform or geometry set on the outline in between.
  // Bounds a float does not hold exactly are not kept.
  static void KeepBounds(IDataPath* outline, const CTransformT<double>& outer, const SRect& bounds);
  static bool TakeBounds(IDataPath* outline, const CTransformT<double>& outer, SRect* bounds);

  // Whether a and b are outlines of one glyph run, which share one reference
  // count: a holder that takes b for a changes no count. False for anything
  // else (null included), also when it cannot tell at a glance.
  static bool ShareCount(IDataPath* a, IDataPath* b) {
    // The exact type objects only: a false answer costs nothing but counts.
    return a != nullptr && b != nullptr && &typeid(*a) == &typeid(CGlyphPlacementPath) &&
           &typeid(*b) == &typeid(CGlyphPlacementPath) &&
           static_cast<CGlyphPlacementPath*>(a)->m_block == static_cast<CGlyphPlacementPath*>(b)->m_block;
  }

 private:
  friend class CGlyphPlacementBlock;

  // A data path of the factory's over the same geometry, transform and rule.
  CComPtr<IDataPath> FactoryCopy();

  CGlyphPlacementBlock* m_block;
  IPointBuffer* m_geometry;  // one reference held
  // The offsets of the placement; its linear part is the block's unless
  // m_ownTransform, when the block keeps the whole transform for this outline.
  double m_dx = 0;
  double m_dy = 0;
  UINT m_fillRule;
  bool m_ownTransform = false;
  // The block's bounds generation these were kept in; 0 when none are.
  std::uint16_t m_boundsEpoch = 0;
  float m_bounds[4] = {0, 0, 0, 0};
  [[no_unique_address]] CLiveCountT<CGlyphPlacementPath> m_live;
};

}  // namespace Korv
