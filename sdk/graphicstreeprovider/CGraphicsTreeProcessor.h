// The base of every graphics tree processor: a depth-first walk over an input
// tree that calls a begin and an end callback per node, by the node's kind.
// Copying processors build an output tree through the factory while they walk
// (the output shares the input's node objects); in-place processors change the
// input nodes. Failures are thrown as CException.
#pragma once

#include <cstdint>
#include <deque>
#include <unordered_set>
#include <vector>

#include "CTransformT.h"
#include "IDataBrush.h"
#include "IDataPath.h"
#include "IGraphic.h"
#include "IGraphicCanvas.h"
#include "IGraphicGlyphs.h"
#include "IGraphicPath.h"
#include "IGraphicRoot.h"
#include "IGraphicsTreeFactory.h"
#include "IGraphicsTreeNavigator.h"
#include "atl/CComPtr.h"

namespace Korv {

// One parent level of the output tree as a processor keeps it.
struct SParentState {
  CComPtr<IGraphic> node;  // may be null
  CComPtr<IDataPath> clip;
  CComPtr<IDataBrush> opacityMask;
  double opacity = 1.0;
  CTransformT<double> transform;
  std::int32_t edgeMode = 0;
  std::uint8_t edgeModeChanged = 0;
  // Whether the bounds of this level's children were already asked for on
  // the way in (see ChildrenOverlap), so that a processor need not ask again.
  bool childBoundsKnown = false;
};

class CGraphicsTreeProcessor {
 public:
  virtual ~CGraphicsTreeProcessor();

  CGraphicsTreeProcessor(const CGraphicsTreeProcessor&) = delete;
  CGraphicsTreeProcessor& operator=(const CGraphicsTreeProcessor&) = delete;

  // Hands the output tree over to the caller (null for in-place processors).
  CComPtr<IGraphicsTreeNavigator> DetachOutput();

 protected:
  // A copying processor; a null navigator is E_POINTER.
  CGraphicsTreeProcessor(IGraphicsTreeNavigator* input, IGraphicsTreeFactory* factory);
  // An in-place processor; a null navigator is E_POINTER.
  explicit CGraphicsTreeProcessor(IGraphicsTreeNavigator* input);

  // Begin callbacks answer whether to descend into the node's children; the
  // end callback runs whatever the begin callback answered.
  virtual BOOL OnPath(IGraphicPath* path) = 0;
  virtual void OnPathEnd(IGraphicPath* path) = 0;
  virtual BOOL OnGlyphs(IGraphicGlyphs* glyphs) = 0;
  virtual void OnGlyphsEnd(IGraphicGlyphs* glyphs) = 0;
  virtual BOOL OnCanvas(IGraphicCanvas* canvas) = 0;
  virtual void OnCanvasEnd(IGraphicCanvas* canvas) = 0;
  virtual BOOL OnRoot(IGraphicRoot* root) = 0;
  virtual void OnRootEnd(IGraphicRoot* root) = 0;

  // Whether the callbacks leave the input tree's structure as it is (no node
  // added, moved or removed), so that the SDK's own navigator may hand each
  // node's children in place instead of through a snapshot of references.
  virtual bool KeepsInputStructure() const { return false; }

  static BOOL OnDefault() { return TRUE; }
  static void OnEndDefault() {}

  // Runs the callbacks of node and, when asked, of its sub-tree.
  void Dispatch(IGraphic* node);
  // Dispatches every child of node, in drawing order, one at a time.
  void WalkChildren(IGraphic* node);
  // The world transform of the node being dispatched, from the walk's own
  // record of its parents: the product GetWorldTransform forms over the input
  // tree, in the same order, without looking each parent up.
  CTransformT<double> WorldTransformOf(IGraphic* node);
  // A new root carrying the input root's transform (nothing else), under a
  // new navigator stored in *out.
  void CreateOutputTree(IGraphicsTreeNavigator* input, IGraphicsTreeNavigator** out);
  // Transform, opacity, aliasing, clip, mask and page size.
  void CopyRootAttributes(IGraphicRoot* input, IGraphicRoot* output);
  // Pushes a state with output (may be null) and input's clip, mask, opacity
  // and own transform.
  void PushState(IGraphic* output, IGraphic* input);
  // Whether any two children of canvas have boxes (own transform, clip
  // applied) that meet; touching boxes meet, children without bounds count
  // for nothing. Every child is asked for its bounds, even after an overlap
  // is clear; those without are added to unbounded when it is given.
  BOOL ChildrenOverlap(IGraphicCanvas* canvas, std::unordered_set<IGraphic*>* unbounded = nullptr);

  // The input root and the output root, each with a reference.
  CComPtr<IGraphic> InputRoot();
  CComPtr<IGraphic> OutputRoot();

  CComPtr<IGraphicsTreeNavigator> m_input;
  CComPtr<IGraphicsTreeFactory> m_factory;
  CComPtr<IGraphicsTreeNavigator> m_output;
  std::deque<SParentState> m_parents;

 private:
  // The input nodes from the root down to the parent of the node being
  // dispatched; m_input holds them for the walk.
  std::vector<IGraphic*> m_ancestors;
};

}  // namespace Korv
