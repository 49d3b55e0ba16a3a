// Copies the children of one node, not the node itself, under a new root
// that carries the node's world transform, so that a part of a tree can be
// drawn on its own. The copy holds the input's node objects.
#pragma once

#include <deque>

#include "CGraphicsTreeProcessor.h"

namespace Korv {

class CSubGraphicsTreeProcessor final : public CGraphicsTreeProcessor {
 public:
  // A null node is E_POINTER.
  CSubGraphicsTreeProcessor(IGraphicsTreeNavigator* input, IGraphic* node, IGraphicsTreeFactory* factory);

  void Run();

 private:
  BOOL OnPath(IGraphicPath* path) override;
  void OnPathEnd(IGraphicPath*) override { OnEndDefault(); }
  BOOL OnGlyphs(IGraphicGlyphs* glyphs) override;
  void OnGlyphsEnd(IGraphicGlyphs*) override { OnEndDefault(); }
  BOOL OnCanvas(IGraphicCanvas* canvas) override;
  void OnCanvasEnd(IGraphicCanvas* canvas) override;
  // The run starts below the node, so the root callbacks are never reached.
  BOOL OnRoot(IGraphicRoot*) override { return OnDefault(); }
  void OnRootEnd(IGraphicRoot*) override { OnEndDefault(); }

  void Append(IGraphic* node);

  std::deque<IGraphic*> m_nodes;  // output parents; the output tree holds them
  CComPtr<IGraphic> m_node;
};

}  // namespace Korv
