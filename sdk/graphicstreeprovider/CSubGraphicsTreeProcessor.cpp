/*
 * Builds a tree from what lies below one node: Run pushes the new root on m_nodes and walks the
 * node's children, and the callbacks append to the top of that stack, where a canvas stays until
 * OnCanvasEnd.
 */
#include "CSubGraphicsTreeProcessor.h"

#include "CException.h"

namespace Korv {

CSubGraphicsTreeProcessor::CSubGraphicsTreeProcessor(IGraphicsTreeNavigator* input, IGraphic* node,
                                                     IGraphicsTreeFactory* factory)
    : CGraphicsTreeProcessor(input, factory), m_node(node) {
  KORV_CHECK_POINTER(node);
}

void CSubGraphicsTreeProcessor::Run() {
  CreateOutputTree(m_input, &m_output);
  CComPtr<IGraphic> outputRoot = OutputRoot();
  m_nodes.push_back(outputRoot);
  CTransformT<double> world;
  KORV_CHECK_HR(m_node->GetWorldTransform(m_input, &world));
  // The node is not copied, so without this its children would lose its transform and those above
  // it.
  KORV_CHECK_HR(outputRoot->SetTransform(&world));
  WalkChildren(m_node);
}

void CSubGraphicsTreeProcessor::Append(IGraphic* node) {
  KORV_CHECK_POINTER(node);
  KORV_CHECK(!m_nodes.empty(), E_FAIL);
  KORV_CHECK_HR(m_output->AppendChild(m_nodes.back(), node));
}

BOOL CSubGraphicsTreeProcessor::OnPath(IGraphicPath* path) {
  Append(path);
  return FALSE;
}

BOOL CSubGraphicsTreeProcessor::OnGlyphs(IGraphicGlyphs* glyphs) {
  Append(glyphs);
  return FALSE;
}

BOOL CSubGraphicsTreeProcessor::OnCanvas(IGraphicCanvas* canvas) {
  Append(canvas);
  m_nodes.push_back(canvas);
  return TRUE;
}

void CSubGraphicsTreeProcessor::OnCanvasEnd(IGraphicCanvas*) {
  if (!m_nodes.empty()) m_nodes.pop_back();
}

}  // namespace Korv
