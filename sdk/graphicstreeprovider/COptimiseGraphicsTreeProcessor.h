// Copies a page's tree with fewer canvases: drops canvases that draw nothing
// and folds a canvas into its children (its transform and opacity multiplied
// into each child, the children moved up) where that leaves the picture
// unchanged. The level (0..5) says which rules apply, each level adding to the
// ones below. The output holds the input's node objects with rewritten
// transforms and opacities; a failed run puts every rewritten value back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "CGraphicsTreeProcessor.h"
#include "CPooledArrayT.h"

namespace Korv {

class COptimiseGraphicsTreeProcessor final : public CGraphicsTreeProcessor {
 public:
  // aliased: 1 when everything will be drawn aliased.
  COptimiseGraphicsTreeProcessor(IGraphicsTreeNavigator* input, IGraphicsTreeFactory* factory, std::int32_t level,
                                 std::int32_t aliased);

  void Run();

 private:
  BOOL OnPath(IGraphicPath* path) override { return AppendLeaf(path); }
  void OnPathEnd(IGraphicPath*) override { OnEndDefault(); }
  BOOL OnGlyphs(IGraphicGlyphs* glyphs) override { return AppendLeaf(glyphs); }
  void OnGlyphsEnd(IGraphicGlyphs*) override { OnEndDefault(); }
  BOOL OnCanvas(IGraphicCanvas* canvas) override;
  void OnCanvasEnd(IGraphicCanvas* canvas) override;
  BOOL OnRoot(IGraphicRoot*) override { return OnDefault(); }
  void OnRootEnd(IGraphicRoot*) override { OnEndDefault(); }

  // Drops a leaf without bounds; otherwise folds the pending transform and
  // opacity into it and appends it under the current output node.
  BOOL AppendLeaf(IGraphic* node);
  // Records node's transform and opacity before they are first rewritten.
  void Remember(IGraphic* node);
  // Puts every recorded transform and opacity back.
  void Restore();

  // The input navigator holds every node for the whole run.
  struct SSaved {
    IGraphic* node;
    CTransformT<double> transform;
    double opacity;
  };

  std::int32_t m_level;
  std::int32_t m_aliased;
  // In a pooled block, so that a run after another of about the same size
  // writes to memory it already has.
  CPooledArrayT<SSaved> m_saved;
  std::size_t m_savedCount = 0;
  // The children, found without bounds, of canvases whose children's bounds
  // were asked for before the fold (childBoundsKnown); a leaf is in one place
  // of the tree and unchanged until its own turn, so the answer holds.
  std::unordered_set<IGraphic*> m_unbounded;
};

}  // namespace Korv
