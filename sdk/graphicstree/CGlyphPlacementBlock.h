// The outline objects of one glyph run in one block: room for a given number
// of them, made one by one, and one reference count for the block and all of
// them. The linear part of the first placement is kept once; an outline whose
// transform has another linear part (as placed, or set later) has its whole
// transform kept beside, by outline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "CTransformT.h"
#include "IDataPath.h"
#include "SRect.h"
#include "atl/CComPtr.h"

namespace Korv {

class CGlyphPlacementPath;

class CGlyphPlacementBlock {
 public:
  // A block with room for capacity outlines and one reference for the caller.
  // Throws std::bad_alloc.
  static CGlyphPlacementBlock* Create(std::size_t capacity);
  CGlyphPlacementBlock(const CGlyphPlacementBlock&) = delete;
  CGlyphPlacementBlock& operator=(const CGlyphPlacementBlock&) = delete;

  // The next outline, with a reference for the caller. Throws E_POINTER for a
  // null geometry, E_INVALIDARG for a rule above 1, E_FAIL when the block is
  // full, std::bad_alloc.
  CComPtr<IDataPath> Add(IPointBuffer* geometry, const CTransformT<double>& placement, UINT fillRule);
  // As above, but the outline takes over the caller's reference on geometry
  // (left to the caller when this throws before the outline is made).
  CComPtr<IDataPath> Add(CComPtr<IPointBuffer>&& geometry, const CTransformT<double>& placement, UINT fillRule);

  ULONG AddRef();
  ULONG Release();

 private:
  friend class CGlyphPlacementPath;

  explicit CGlyphPlacementBlock(std::size_t capacity);
  ~CGlyphPlacementBlock();

  // Counts outline, just made in the next place, and gives it placement.
  CComPtr<IDataPath> Placed(CGlyphPlacementPath* outline, const CTransformT<double>& placement);
  bool SharesLinearPart(const CTransformT<double>& transform) const;
  // Stores transform for outline; throws std::bad_alloc.
  void Place(CGlyphPlacementPath& outline, const CTransformT<double>& transform);
  CTransformT<double> PlacementOf(const CGlyphPlacementPath& outline) const;
  // Bounds of outline under its placement x outer, kept for one TakeBounds
  // with the same outer transform (bit for bit).
  void KeepBounds(CGlyphPlacementPath& outline, const CTransformT<double>& outer, const SRect& bounds);
  bool TakeBounds(CGlyphPlacementPath& outline, const CTransformT<double>& outer, SRect* bounds);

  ULONG volatile m_refCount = 1;
  CGlyphPlacementPath* m_outlines;
  std::size_t m_capacity;
  std::size_t m_count = 0;
  // m11, m12, m21, m22 of the first placement.
  double m_linear[4] = {1, 0, 0, 1};
  std::unordered_map<const CGlyphPlacementPath*, CTransformT<double>> m_whole;
  // The outer transform of the bounds kept now, and their generation (0
  // while none were kept); a new outer transform starts a new generation.
  double m_boundsOuter[6] = {0, 0, 0, 0, 0, 0};
  std::uint16_t m_boundsEpoch = 0;
};

}  // namespace Korv
