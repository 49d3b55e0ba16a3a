// Copies the part of a tree whose nodes meet a rectangle (in the tree's world
// space): a node outside is left out with its sub-tree, a kept canvas has each
// of its children tested again. The copy holds the input's node objects under
// a new root with the input root's transform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "CGraphicsTreeProcessor.h"
#include "IBoundedLeavesProvider.h"
#include "SRect.h"

namespace Korv {

class CBoundedGraphicsTreeProcessor final : public CGraphicsTreeProcessor {
 public:
  // A null rectangle is E_POINTER.
  CBoundedGraphicsTreeProcessor(IGraphicsTreeNavigator* input, IGraphicsTreeFactory* factory, const SRect* bounds);

  void Run();

  // For a tree whose root holds only paths and glyph runs: one flag a child
  // of the root, in order, 1 where Run would copy it. False for any other
  // tree or when a query fails (kept then holds what was decided so far).
  // With fills, one entry a child beside each flag: the fill bounds of a
  // path without stroke or clip (see SLeafFillBounds), found by the one walk
  // of its geometry that decides the flag.
  static bool KeptLeaves(IGraphicsTreeNavigator* tree, const SRect& bounds, std::vector<std::uint8_t>* kept,
                         std::vector<SLeafFillBounds>* fills);

  // Whether every one of count type bytes is a move, a close or a line (of
  // any of the three kinds) as a walk reads it: the paths whose fill bounds
  // are handed on.
  static bool AllStraight(const std::uint8_t* types, std::size_t count);

 private:
  BOOL OnPath(IGraphicPath* path) override { return CopyIfInBounds(path); }
  void OnPathEnd(IGraphicPath*) override { OnEndDefault(); }
  BOOL OnGlyphs(IGraphicGlyphs* glyphs) override { return CopyIfInBounds(glyphs); }
  void OnGlyphsEnd(IGraphicGlyphs*) override { OnEndDefault(); }
  BOOL OnCanvas(IGraphicCanvas* canvas) override;
  void OnCanvasEnd(IGraphicCanvas* canvas) override;
  BOOL OnRoot(IGraphicRoot*) override { return OnDefault(); }
  void OnRootEnd(IGraphicRoot*) override { OnEndDefault(); }

  // Appends node under the current output parent when its world bounds meet
  // the rectangle (touching counts); FALSE when it has none or lies outside.
  BOOL CopyIfInBounds(IGraphic* node);
  // Whether world bounds meet the rectangle (left, top, right, bottom);
  // touching counts.
  static bool Meets(const SRect& bounds, double left, double top, double right, double bottom) {
    return !(bounds.X > right || left > bounds.X + bounds.Width || bounds.Y > bottom || top > bounds.Y + bounds.Height);
  }
  // The world bounds of path as its GetBounds(tree, world, TRUE) gives them,
  // for the SDK's own path with data and without stroke or clip, and its
  // fill bounds (*fill; X NaN when not exact in single precision). False,
  // nothing set, for any other path; E_... thrown when a query fails.
  static bool PlainFillBounds(IGraphic* child, const CTransformT<double>& world, SRect* bounds, BOOL* hasBounds,
                              SLeafFillBounds* fill);

  double m_left = 0;
  double m_top = 0;
  double m_right = 0;
  double m_bottom = 0;
  std::deque<IGraphic*> m_nodes;  // output parents; the output tree holds them
};

}  // namespace Korv
