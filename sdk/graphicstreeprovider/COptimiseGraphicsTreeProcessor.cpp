/*
 * Walks the input tree and rebuilds it under a new root, deciding at each canvas whether to drop,
 * fold or keep it. m_parents is the stack that carries this: its top names the output node that
 * receives children, and the transform and opacity still owed to them. OnCanvas pushes one entry
 * whatever it decides, and OnCanvasEnd pops it, so the two must stay paired. AppendLeaf pays what
 * is owed into the leaf. Since input nodes are rewritten in place, Remember must come before each
 * change, and Run calls Restore if anything throws.
 */
#include "COptimiseGraphicsTreeProcessor.h"

#include "CException.h"

namespace Korv {

COptimiseGraphicsTreeProcessor::COptimiseGraphicsTreeProcessor(IGraphicsTreeNavigator* input,
                                                               IGraphicsTreeFactory* factory, std::int32_t level,
                                                               std::int32_t aliased)
    : CGraphicsTreeProcessor(input, factory), m_level(level), m_aliased(aliased) {}

void COptimiseGraphicsTreeProcessor::Run() {
  try {
    CreateOutputTree(m_input, &m_output);
    CComPtr<IGraphic> outputRoot = OutputRoot();
    CComPtr<IGraphic> inputRoot = InputRoot();
    CComPtr<IGraphicRoot> inRoot, outRoot;
    KORV_CHECK_HR(inputRoot->QueryInterface(IID_IGraphicRoot, reinterpret_cast<void**>(&inRoot)));
    KORV_CHECK_HR(outputRoot->QueryInterface(IID_IGraphicRoot, reinterpret_cast<void**>(&outRoot)));
    CopyRootAttributes(inRoot, outRoot);
    // The output root carries the root's transform and opacity itself, so
    // its children owe nothing more.
    PushState(outputRoot, inputRoot);
    SParentState& rootState = m_parents.back();
    rootState.opacity = 1.0;
    rootState.transform = CTransformT<double>();
    rootState.edgeMode = m_aliased;
    rootState.edgeModeChanged = 0;
    Dispatch(inputRoot);
  } catch (...) {
    // The caller keeps its input tree after a failure and may run again:
    // values folded once must not be folded twice.
    Restore();
    throw;
  }
}

// The block grows from 16 entries by doubling.
void COptimiseGraphicsTreeProcessor::Remember(IGraphic* node) {
  if (m_savedCount == m_saved.Capacity()) {
    m_saved.Reallocate(m_saved.Capacity() == 0 ? 16 : m_saved.Capacity() * 2, m_savedCount);
  }
  m_saved[m_savedCount] = SSaved{node, node->GetTransform(), node->GetOpacity()};
  ++m_savedCount;
}

// Goes from the newest record to the oldest, so a node recorded twice would end with its first
// values. Results are not checked, so one failing node does not keep the rest from being restored.
void COptimiseGraphicsTreeProcessor::Restore() {
  while (m_savedCount > 0) {
    const SSaved& saved = m_saved[--m_savedCount];
    saved.node->SetTransform(&saved.transform);
    saved.node->SetOpacity(saved.opacity);
  }
}

BOOL COptimiseGraphicsTreeProcessor::AppendLeaf(IGraphic* node) {
  KORV_CHECK_POINTER(node);
  const CTransformT<double> own = node->GetTransform();
  // If ChildrenOverlap has already looked at this leaf's parent, its answer is looked up and the
  // bounds are not computed again.
  if (!m_parents.empty() && m_parents.back().childBoundsKnown) {
    if (m_unbounded.count(node) != 0) return FALSE;
  } else {
    SRect bounds;
    BOOL hasBounds = FALSE;
    KORV_CHECK_HR(node->GetBounds(m_input, &own, TRUE, &bounds, &hasBounds));
    if (!hasBounds) return FALSE;
  }
  KORV_CHECK(!m_parents.empty(), E_FAIL);
  const SParentState& top = m_parents.back();
  CTransformT<double> transform = own;
  transform.Multiply(top.transform);
  // A leaf at 0.5 below a folded canvas at 0.5 ends at 0.25.
  const double opacity = node->GetOpacity() * top.opacity;
  Remember(node);
  KORV_CHECK_HR(node->SetTransform(&transform));
  KORV_CHECK_HR(node->SetOpacity(opacity));
  KORV_CHECK_HR(m_output->AppendChild(top.node, node));
  return FALSE;
}

BOOL COptimiseGraphicsTreeProcessor::OnCanvas(IGraphicCanvas* canvas) {
  KORV_CHECK_POINTER(canvas);
  KORV_CHECK(!m_parents.empty(), E_FAIL);
  // Copies: the push below may move the deque's elements.
  const CComPtr<IGraphic> topNode = m_parents.back().node;
  const double topOpacity = m_parents.back().opacity;
  const CTransformT<double> topTransform = m_parents.back().transform;
  const std::int32_t topEdge = m_parents.back().edgeMode;

  UINT count = 0;
  KORV_CHECK_HR(m_input->GetChildCount(canvas, &count, EGraphicType::All));

  // With the flag 1 a canvas's edge mode never counts; otherwise only the
  // outermost canvas that turns aliasing on counts.
  std::int32_t edge = topEdge;
  std::uint8_t changed = 0;
  // With m_aliased 0, the first aliased canvas sets edge to 1 and counts as a change, which keeps
  // it from being folded. A canvas inside it finds topEdge already 1, so it may still fold.
  if (topEdge == m_aliased && m_aliased != 1 && canvas->IsEdgeModeAliased()) {
    edge = 1;
    changed = 1;
  }

  SParentState state;
  if (canvas->HasClip()) KORV_CHECK_HR(canvas->GetClip(&state.clip));
  if (canvas->HasOpacityMask()) KORV_CHECK_HR(canvas->GetOpacityMask(&state.opacityMask));
  const double opacity = canvas->GetOpacity();
  CTransformT<double> product = canvas->GetTransform();
  product.Multiply(topTransform);
  const bool plain = !state.clip && !state.opacityMask && changed == 0;

  BOOL descend = TRUE;
  bool fold = false;
  bool boundsKnown = false;
  if (count == 0 && m_level >= 1) {
    descend = FALSE;
  } else if (opacity == 0.0 && m_level >= 2) {
    descend = FALSE;
  } else if (plain && ((count == 1 && m_level >= 3) || (opacity == 1.0 && m_level >= 4))) {
    fold = true;
  } else if (m_level >= 5 && plain) {
    boundsKnown = true;
    fold = !ChildrenOverlap(canvas, &m_unbounded);
  }

  if (!descend) {
    // A dropped canvas still gets its state, popped by its end callback.
    state.node = topNode;
    state.opacity = topOpacity;
    state.transform = topTransform;
  } else if (fold) {
    state.node = topNode;
    state.opacity = topOpacity * opacity;
    state.transform = product;
  } else {
    // A kept canvas takes on all that was owed. Its children therefore start again from opacity 1
    // and the identity, or the values would be applied twice.
    Remember(canvas);
    KORV_CHECK_HR(canvas->SetTransform(&product));
    KORV_CHECK_HR(canvas->SetOpacity(opacity * topOpacity));
    KORV_CHECK_HR(m_output->AppendChild(topNode, canvas));
    state.node = canvas;
    state.opacity = 1.0;
    state.transform = CTransformT<double>();
  }
  state.edgeMode = edge;
  state.edgeModeChanged = changed;
  // True only where ChildrenOverlap ran, since only then does m_unbounded say anything about these
  // children.
  state.childBoundsKnown = descend && boundsKnown;
  m_parents.push_back(std::move(state));
  return descend;
}

void COptimiseGraphicsTreeProcessor::OnCanvasEnd(IGraphicCanvas*) {
  if (!m_parents.empty()) m_parents.pop_back();
}

}  // namespace Korv
