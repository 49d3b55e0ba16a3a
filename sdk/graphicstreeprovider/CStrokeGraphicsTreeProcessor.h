// Copies a tree so that no path carries both a fill and a stroke: such a path
// becomes a fill-only path drawn first and a stroke-only path above it, inside
// a new canvas that takes the opacity and mask when the path is translucent.
// Every visual brush met on the way (fills, strokes and opacity masks of
// paths, glyph runs and canvases) is replaced by a new brush over the
// processed copy of its visual tree.
//
// Visual trees are walked by nested runs. A run and its nested runs share the
// map from each input visual tree to its converted copy, so a visual tree is
// processed once however often it is used (each use still gets a brush of its
// own), and the set of visual trees in progress, so a tree that contains
// itself fails the run with E_INVALIDARG instead of recursing forever.
//
// With the flag set, the outermost run releases the data of the input paths
// it split (not of aliased paths, nor of paths inside visual trees), and only
// after the whole run succeeded, so that a failed run leaves the input whole.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "CGraphicsTreeProcessor.h"
#include "IDataBrush.h"

namespace Korv {

class CStrokeGraphicsTreeProcessor final : public CGraphicsTreeProcessor {
 public:
  CStrokeGraphicsTreeProcessor(IGraphicsTreeNavigator* input, IGraphicsTreeFactory* factory, std::uint8_t flag);

  void Run();

 private:
  // What a run shares with its nested runs.
  struct SShared {
    // input visual tree -> (the input, held so its address stays unique; its copy)
    std::map<IGraphicsTreeNavigator*,
             std::pair<CComPtr<IGraphicsTreeNavigator>, CComPtr<IGraphicsTreeNavigator>>>
        converted;
    std::set<IGraphicsTreeNavigator*> inProgress;
  };

  CStrokeGraphicsTreeProcessor(IGraphicsTreeNavigator* input, IGraphicsTreeFactory* factory, std::uint8_t flag,
                               SShared* shared);

  BOOL OnPath(IGraphicPath* path) override;
  void OnPathEnd(IGraphicPath*) override { OnEndDefault(); }
  BOOL OnGlyphs(IGraphicGlyphs* glyphs) override;
  void OnGlyphsEnd(IGraphicGlyphs*) override { OnEndDefault(); }
  BOOL OnCanvas(IGraphicCanvas* canvas) override;
  void OnCanvasEnd(IGraphicCanvas* canvas) override;
  BOOL OnRoot(IGraphicRoot*) override { return OnDefault(); }
  void OnRootEnd(IGraphicRoot*) override { OnEndDefault(); }

  // The two parts of path; either may stay null.
  void SplitPath(IGraphicPath* path, CComPtr<IGraphicPath>& stroke, CComPtr<IGraphicPath>& fill);
  // TRUE and a new visual brush over the processed visual for a visual brush
  // that has a visual tree; FALSE and null otherwise.
  BOOL ConvertBrush(IDataBrush* brush, CComPtr<IDataBrush>& converted);
  // The processed copy of a visual tree, made once per run.
  CComPtr<IGraphicsTreeNavigator> ConvertVisual(IGraphicsTreeNavigator* visual);
  // A new brush of the same kind with every setting copied.
  CComPtr<IDataBrush> CloneBrush(IDataBrush* brush);
  void Append(IGraphic* parent, IGraphic* node);

  std::uint8_t m_flag;
  std::unique_ptr<SShared> m_ownShared;  // set in the outermost run only
  SShared* m_shared;
  std::deque<IGraphic*> m_nodes;  // output parents; the output tree holds them
  std::vector<CComPtr<IGraphicPath>> m_split;  // input paths to release after success
};

}  // namespace Korv
