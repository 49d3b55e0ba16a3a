// Copies a tree node by node while asking a client's capability object about
// each canvas, path and glyph run (depth first, children in order; the root is
// not asked). The first node with a feature the client cannot express ends
// the run with E_NOTIMPL; when every node passes, the copy holds the input's
// node objects under a new root with the input root's attributes.
#pragma once

#include <deque>

#include "CGraphicsTreeProcessor.h"
#include "IPDLCapability.h"

namespace Korv {

class CPDLGraphicsTreeProcessor final : public CGraphicsTreeProcessor {
 public:
  // A null capability is E_INVALIDARG.
  CPDLGraphicsTreeProcessor(IGraphicsTreeNavigator* input, IGraphicsTreeFactory* factory,
                            IPDLCapability* capability);

  void Run();

 private:
  BOOL OnPath(IGraphicPath* path) override;
  void OnPathEnd(IGraphicPath*) override { OnEndDefault(); }
  BOOL OnGlyphs(IGraphicGlyphs* glyphs) override;
  void OnGlyphsEnd(IGraphicGlyphs*) override { OnEndDefault(); }
  BOOL OnCanvas(IGraphicCanvas* canvas) override;
  void OnCanvasEnd(IGraphicCanvas* canvas) override;
  BOOL OnRoot(IGraphicRoot*) override { return OnDefault(); }
  void OnRootEnd(IGraphicRoot*) override;

  void Append(IGraphic* node);

  CComPtr<IPDLCapability> m_capability;
  std::deque<IGraphic*> m_nodes;  // output parents; the output tree holds them
};

}  // namespace Korv
