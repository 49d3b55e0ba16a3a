#include "CBoundedGraphicsTreeProcessor.h"

#include "CException.h"

namespace Korv {

CBoundedGraphicsTreeProcessor::CBoundedGraphicsTreeProcessor(IGraphicsTreeNavigator* input,
                                                             IGraphicsTreeFactory* factory, const SRect* bounds)
    : CGraphicsTreeProcessor(input, factory) {
  KORV_CHECK_POINTER(bounds);
  m_left = bounds->X;
  m_top = bounds->Y;
  m_right = bounds->X + bounds->Width;
  m_bottom = bounds->Y + bounds->Height;
}

void CBoundedGraphicsTreeProcessor::Run() {
  CreateOutputTree(m_input, &m_output);
  CComPtr<IGraphic> outputRoot = OutputRoot();
  m_nodes.push_back(outputRoot);
  Dispatch(InputRoot());
}

BOOL CBoundedGraphicsTreeProcessor::CopyIfInBounds(IGraphic* node) {
  KORV_CHECK_POINTER(node);
  const CTransformT<double> world = WorldTransformOf(node);
  SRect bounds;
  BOOL hasBounds = FALSE;
  KORV_CHECK_HR(node->GetBounds(m_input, &world, TRUE, &bounds, &hasBounds));
  if (!hasBounds) return FALSE;
  if (bounds.X > m_right || m_left > bounds.X + bounds.Width || bounds.Y > m_bottom ||
      m_top > bounds.Y + bounds.Height) {
    return FALSE;
  }
  KORV_CHECK(!m_nodes.empty(), E_FAIL);
  KORV_CHECK_HR(m_output->AppendChild(m_nodes.back(), node));
  return TRUE;
}

BOOL CBoundedGraphicsTreeProcessor::OnCanvas(IGraphicCanvas* canvas) {
  const BOOL kept = CopyIfInBounds(canvas);
  m_nodes.push_back(canvas);
  return kept;
}

void CBoundedGraphicsTreeProcessor::OnCanvasEnd(IGraphicCanvas*) {
  if (!m_nodes.empty()) m_nodes.pop_back();
}

}  // namespace Korv
