// Copies the part of a tree whose nodes meet a rectangle (in the tree's world
// space): a node outside is left out with its sub-tree, a kept canvas has each
// of its children tested again. The copy holds the input's node objects under
// a new root with the input root's transform.
#pragma once

#include <deque>

#include "CGraphicsTreeProcessor.h"
#include "SRect.h"

namespace Korv {

class CBoundedGraphicsTreeProcessor final : public CGraphicsTreeProcessor {
 public:
  // A null rectangle is E_POINTER.
  CBoundedGraphicsTreeProcessor(IGraphicsTreeNavigator* input, IGraphicsTreeFactory* factory, const SRect* bounds);

  void Run();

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

  double m_left = 0;
  double m_top = 0;
  double m_right = 0;
  double m_bottom = 0;
  std::deque<IGraphic*> m_nodes;  // output parents; the output tree holds them
};

}  // namespace Korv
