// Rewrites every path of a tree in place so that it holds only straight
// segments in world coordinates: the path's world transform (and its data
// path's own transform, folded in first) is applied to its points, curves and
// arcs become lines, and both transforms are reset. Each path gets a data path
// and geometry of its own first, because one data path may be shared by every
// path that uses a static-resource geometry. Ancestors keep their transforms;
// glyph runs and paths without a data path are left alone.
#pragma once

#include "CGraphicsTreeProcessor.h"

namespace Korv {

class CCurveToLineProcessor final : public CGraphicsTreeProcessor {
 public:
  // The factory makes each path's private geometry.
  CCurveToLineProcessor(IGraphicsTreeNavigator* input, IGraphicsTreeFactory* factory);

  void Run();

 private:
  BOOL OnPath(IGraphicPath* path) override;
  void OnPathEnd(IGraphicPath*) override { OnEndDefault(); }
  BOOL OnGlyphs(IGraphicGlyphs*) override { return FALSE; }
  void OnGlyphsEnd(IGraphicGlyphs*) override { OnEndDefault(); }
  BOOL OnCanvas(IGraphicCanvas*) override { return OnDefault(); }
  void OnCanvasEnd(IGraphicCanvas*) override { OnEndDefault(); }
  BOOL OnRoot(IGraphicRoot*) override { return OnDefault(); }
  void OnRootEnd(IGraphicRoot*) override { OnEndDefault(); }

  CTransformT<double> m_identity;
};

}  // namespace Korv
