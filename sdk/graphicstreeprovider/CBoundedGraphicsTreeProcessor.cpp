#include "CBoundedGraphicsTreeProcessor.h"

#include "CException.h"
#include "CGraphicsTreeNavigator.h"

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
  if (!Meets(bounds, m_left, m_top, m_right, m_bottom)) return FALSE;
  KORV_CHECK(!m_nodes.empty(), E_FAIL);
  KORV_CHECK_HR(m_output->AppendChild(m_nodes.back(), node));
  return TRUE;
}

bool CBoundedGraphicsTreeProcessor::KeptLeaves(IGraphicsTreeNavigator* tree, const SRect& box,
                                               std::vector<std::uint8_t>* kept) {
  CComPtr<IGraphic> root;
  if (FAILED(tree->GetRoot(&root)) || root == nullptr || root->GetType() != EGraphicType::Root) return false;
  {
    CComPtr<IGraphicRoot> typed;
    if (FAILED(root->QueryInterface(IID_IGraphicRoot, reinterpret_cast<void**>(&typed))) || typed == nullptr)
      return false;
  }
  CComPtr<IGraphicIterator> children;
  if (FAILED(tree->GetChildren(root, &children, EGraphicType::All)) || children == nullptr) return false;
  // The world transform Run gives a child of the root: the child's own, then
  // the root's.
  const CTransformT<double> rootTransform = root->GetTransform();
  // The SDK's own navigator counts its nodes, which saves asking each kept
  // child for its children.
  const CGraphicsTreeNavigator* ours = dynamic_cast<const CGraphicsTreeNavigator*>(tree);
  const double left = box.X, top = box.Y, right = box.X + box.Width, bottom = box.Y + box.Height;
  for (;;) {
    CComPtr<IGraphic> child;
    ULONG fetched = 0;
    if (FAILED(children->Next(1, &child, &fetched))) return false;
    if (fetched == 0 || child == nullptr) break;
    const EGraphicType type = child->GetType();
    if (type != EGraphicType::Path && type != EGraphicType::Glyphs) return false;
    CComPtr<IUnknown> typed;
    if (FAILED(child->QueryInterface(type == EGraphicType::Path ? IID_IGraphicPath : IID_IGraphicGlyphs,
                                     reinterpret_cast<void**>(&typed))) ||
        typed == nullptr)
      return false;
    CTransformT<double> world = child->GetTransform();
    world.Multiply(rootTransform);
    SRect bounds;
    BOOL hasBounds = FALSE;
    if (FAILED(child->GetBounds(tree, &world, TRUE, &bounds, &hasBounds))) return false;
    const bool meets = hasBounds && Meets(bounds, left, top, right, bottom);
    if (meets && ours == nullptr) {
      // Run walks below a kept child and would copy what it finds.
      UINT count = 0;
      if (FAILED(tree->GetChildCount(child, &count, EGraphicType::All)) || count != 0) return false;
    }
    kept->push_back(meets ? 1 : 0);
  }
  // Run walks below a kept child and would copy what it finds: in a tree of
  // the root and its children alone there is nothing below any of them.
  return ours == nullptr || ours->NodeCount() == kept->size() + 1;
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
