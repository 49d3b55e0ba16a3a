// The tree provider's answer to "what would the bounded copy keep" for the
// plainest pages, without making the copy: a root holding only paths and
// glyph runs. A walker that draws the kept children in place of walking the
// copy draws what the copy would draw.
#pragma once

#include <cstdint>
#include <vector>

#include "IGraphicTreeProvider.h"
#include "SRect.h"
#include "atl/IidOf.h"

namespace Korv {

// {6C1E4F0B-2D8A-4E57-9B3C-71A5D20E8F44}
inline constexpr IID IID_IBoundedLeavesProvider = {
    0x6C1E4F0B, 0x2D8A, 0x4E57, {0x9B, 0x3C, 0x71, 0xA5, 0xD2, 0x0E, 0x8F, 0x44}};

// The device bounds of a kept path's fill, as a renderer measures them before
// drawing it (the geometry under its own transform x the world transform),
// when they are known exactly in single precision; X is NaN otherwise.
struct SLeafFillBounds {
  float X;
  float Y;
  float Width;
  float Height;
};

struct IBoundedLeavesProvider : public IGraphicTreeProvider {
  // S_OK when the root's children are all paths and glyph runs: kept then
  // holds one flag a child, in child order, 1 where CreateBoundedTree(tree,
  // bounds) would keep the child under its root (whose transform is the
  // root's, and which carries nothing else of it). S_FALSE, kept empty, for
  // any other tree and whenever a query fails: CreateBoundedTree then gives
  // the answer or the failure. Null arguments are E_POINTER.
  virtual HRESULT FindKeptLeaves(IGraphicsTreeNavigator* tree, const SRect* bounds,
                                 std::vector<std::uint8_t>* kept) = 0;
  // FindKeptLeaves, with fills holding one entry a child beside kept: the
  // fill bounds of each child path that has data, no stroke and no clip, as
  // found while testing it (X NaN for every other child). On S_FALSE both
  // are empty.
  virtual HRESULT FindKeptLeavesAndFills(IGraphicsTreeNavigator* tree, const SRect* bounds,
                                         std::vector<std::uint8_t>* kept, std::vector<SLeafFillBounds>* fills) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IBoundedLeavesProvider, Korv::IID_IBoundedLeavesProvider);
