#include "CGraphicsTreeProcessor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <new>
#include <memory_resource>
#include <queue>
#include <utility>
#include <vector>

#include "CException.h"
#include "CGraphicPath.h"
#include "CGraphicsTreeNavigator.h"
#include "CPooledArrayT.h"

namespace Korv {

namespace {

struct SBox {
  double left, top, right, bottom;
};

// The test of one pair: they meet unless one lies wholly beyond the other.
bool BoxesMeet(const SBox& a, const SBox& b) {
  return !(b.left > a.right || a.left > b.right || b.top > a.bottom || a.top > b.bottom);
}

// A box with a NaN edge or edges in the wrong order, for which the sweep
// below does not hold.
bool IsIrregular(const SBox& box) {
  return std::isnan(box.left) || std::isnan(box.top) || std::isnan(box.right) || std::isnan(box.bottom) ||
         box.right < box.left || box.bottom < box.top;
}

// The memory of the sweep's map: nodes from a monotonic arena, and every
// erased node kept on a free list for the next insert, so that the arena
// grows only with the largest active set. The map asks for one node size only;
// any other size comes straight from the arena and is not reused.
struct SNodeRecycler final : std::pmr::memory_resource {
  struct SFree {
    SFree* next;
  };
  std::pmr::monotonic_buffer_resource arena;
  SFree* free = nullptr;
  std::size_t nodeBytes = 0;

  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (bytes == nodeBytes && free != nullptr) {
      SFree* node = free;
      free = node->next;
      return node;
    }
    if (nodeBytes == 0 && bytes >= sizeof(SFree)) nodeBytes = bytes;
    return arena.allocate(bytes, std::max(alignment, alignof(SFree)));
  }
  void do_deallocate(void* block, std::size_t bytes, std::size_t) override {
    if (bytes != nodeBytes) return;
    free = ::new (block) SFree{free};
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

// Whether two of the boxes meet (closed edges), by a sweep over Left: the
// boxes whose right edge the sweep has not yet passed are active, and active
// boxes all contain the sweep's x, so they are pairwise disjoint in y. Sorted
// by top they form disjoint intervals, and a new box need only be compared
// with its neighbours among them. Gives the same answer as comparing every
// pair, which irregular boxes still do. Only the active boxes are held, in
// the map and in the heap of exits, so the sweep's memory follows the largest
// active set (erased map nodes are reused), not the number of boxes.
bool AnyBoxesMeet(SBox* boxes, std::size_t count) {
  SBox* const end = boxes + count;
  if (std::any_of(boxes, end, IsIrregular)) {
    for (std::size_t a = 0; a < count; ++a) {
      for (std::size_t b = a + 1; b < count; ++b) {
        if (BoxesMeet(boxes[a], boxes[b])) return true;
      }
    }
    return false;
  }
  std::sort(boxes, end, [](const SBox& a, const SBox& b) { return a.left < b.left; });
  SNodeRecycler nodes;
  std::pmr::map<double, double> active(&nodes);  // top -> bottom of the active boxes
  using SExpiry = std::pair<double, double>;      // right, top
  std::priority_queue<SExpiry, std::vector<SExpiry>, std::greater<SExpiry>> expiries;
  for (const SBox* box = boxes; box != end; ++box) {
    while (!expiries.empty() && expiries.top().first < box->left) {
      active.erase(expiries.top().second);
      expiries.pop();
    }
    auto next = active.lower_bound(box->top);
    if (next != active.end() && !(next->first > box->bottom)) return true;
    if (next != active.begin() && !(box->top > std::prev(next)->second)) return true;
    active.emplace(box->top, box->bottom);
    expiries.emplace(box->right, box->top);
  }
  return false;
}

}  // namespace

CGraphicsTreeProcessor::CGraphicsTreeProcessor(IGraphicsTreeNavigator* input, IGraphicsTreeFactory* factory)
    : m_input(input), m_factory(factory) {
  KORV_CHECK_POINTER(input);
}

CGraphicsTreeProcessor::CGraphicsTreeProcessor(IGraphicsTreeNavigator* input) : m_input(input) {
  KORV_CHECK_POINTER(input);
}

CGraphicsTreeProcessor::~CGraphicsTreeProcessor() {
  while (!m_parents.empty()) m_parents.pop_back();
  m_output.Release();
  m_factory.Release();
  m_input.Release();
}

CComPtr<IGraphicsTreeNavigator> CGraphicsTreeProcessor::DetachOutput() {
  CComPtr<IGraphicsTreeNavigator> output;
  output.Attach(m_output.Detach());
  return output;
}

void CGraphicsTreeProcessor::Dispatch(IGraphic* node) {
  KORV_CHECK_POINTER(node);
  const EGraphicType type = node->GetType();
  switch (type) {
    case EGraphicType::Root: {
      CComPtr<IGraphicRoot> root;
      KORV_CHECK(SUCCEEDED(node->QueryInterface(IID_IGraphicRoot, reinterpret_cast<void**>(&root))) && root,
                 E_NOINTERFACE);
      if (OnRoot(root)) WalkChildren(node);
      OnRootEnd(root);
      return;
    }
    case EGraphicType::Canvas: {
      CComPtr<IGraphicCanvas> canvas;
      KORV_CHECK(SUCCEEDED(node->QueryInterface(IID_IGraphicCanvas, reinterpret_cast<void**>(&canvas))) && canvas,
                 E_NOINTERFACE);
      if (OnCanvas(canvas)) WalkChildren(node);
      OnCanvasEnd(canvas);
      return;
    }
    case EGraphicType::Path: {
      if (CGraphicPath* own = CGraphicPath::Own(node)) {
        // The SDK's own path is its interface, and the caller's reference or
        // the tree's keeps it through the visit.
        if (OnPath(own)) WalkChildren(node);
        OnPathEnd(own);
        return;
      }
      CComPtr<IGraphicPath> path;
      KORV_CHECK(SUCCEEDED(node->QueryInterface(IID_IGraphicPath, reinterpret_cast<void**>(&path))) && path,
                 E_NOINTERFACE);
      if (OnPath(path)) WalkChildren(node);
      OnPathEnd(path);
      return;
    }
    case EGraphicType::Glyphs: {
      CComPtr<IGraphicGlyphs> glyphs;
      KORV_CHECK(SUCCEEDED(node->QueryInterface(IID_IGraphicGlyphs, reinterpret_cast<void**>(&glyphs))) && glyphs,
                 E_NOINTERFACE);
      if (OnGlyphs(glyphs)) WalkChildren(node);
      OnGlyphsEnd(glyphs);
      return;
    }
    default:
      KORV_THROW(E_INVALIDARG);
  }
}

void CGraphicsTreeProcessor::WalkChildren(IGraphic* node) {
  if (KeepsInputStructure()) {
    if (auto* ours = dynamic_cast<CGraphicsTreeNavigator*>(m_input.p)) {
      // Fails as GetChildren would: node is not in the tree.
      UINT count = 0;
      KORV_CHECK_HR(ours->GetChildCount(node, &count, EGraphicType::All));
      m_ancestors.push_back(node);
      ours->VisitChildren(node, [&](IGraphic* child) {
        Dispatch(child);
        return true;
      });
      m_ancestors.pop_back();
      return;
    }
  }
  CComPtr<IGraphicIterator> children;
  KORV_CHECK_HR(m_input->GetChildren(node, &children, EGraphicType::All));
  KORV_CHECK_POINTER(children.p);
  m_ancestors.push_back(node);
  for (;;) {
    CComPtr<IGraphic> child;
    ULONG fetched = 0;
    KORV_CHECK_HR(children->Next(1, &child, &fetched));
    if (fetched == 0 || !child) break;
    Dispatch(child);
  }
  m_ancestors.pop_back();
}

CTransformT<double> CGraphicsTreeProcessor::WorldTransformOf(IGraphic* node) {
  CTransformT<double> world = node->GetTransform();
  for (auto up = m_ancestors.rbegin(); up != m_ancestors.rend(); ++up) world.Multiply((*up)->GetTransform());
  return world;
}

void CGraphicsTreeProcessor::CreateOutputTree(IGraphicsTreeNavigator* input, IGraphicsTreeNavigator** out) {
  KORV_CHECK_POINTER(input);
  KORV_CHECK_POINTER(out);
  KORV_CHECK_POINTER(m_factory.p);
  CComPtr<IGraphic> inputRoot;
  KORV_CHECK_HR(input->GetRoot(&inputRoot));
  KORV_CHECK_POINTER(inputRoot.p);
  CComPtr<IGraphicRoot> root;
  KORV_CHECK_HR(m_factory->CreateRoot(&root));
  KORV_CHECK_POINTER(root.p);
  const CTransformT<double> transform = inputRoot->GetTransform();
  KORV_CHECK_HR(root->SetTransform(&transform));
  CComPtr<IGraphicsTreeNavigator> navigator;
  KORV_CHECK_HR(m_factory->CreateNavigator(root, &navigator));
  KORV_CHECK_POINTER(navigator.p);
  if (*out != nullptr) (*out)->Release();
  *out = navigator.Detach();
}

void CGraphicsTreeProcessor::CopyRootAttributes(IGraphicRoot* input, IGraphicRoot* output) {
  KORV_CHECK_POINTER(input);
  KORV_CHECK_POINTER(output);
  KORV_CHECK_HR(input->CopyAttributesTo(output));
  SSize size;
  KORV_CHECK_HR(input->GetPageSize(&size));
  KORV_CHECK_HR(output->SetPageSize(&size));
}

void CGraphicsTreeProcessor::PushState(IGraphic* output, IGraphic* input) {
  KORV_CHECK_POINTER(input);
  SParentState state;
  state.node = output;
  if (input->HasClip()) KORV_CHECK_HR(input->GetClip(&state.clip));
  if (input->HasOpacityMask()) KORV_CHECK_HR(input->GetOpacityMask(&state.opacityMask));
  state.opacity = input->GetOpacity();
  state.transform = input->GetTransform();
  m_parents.push_back(std::move(state));
}

BOOL CGraphicsTreeProcessor::ChildrenOverlap(IGraphicCanvas* canvas, std::unordered_set<IGraphic*>* unbounded) {
  KORV_CHECK_POINTER(canvas);
  CComPtr<IGraphicIterator> children;
  KORV_CHECK_HR(m_input->GetChildren(canvas, &children, EGraphicType::All));
  KORV_CHECK_POINTER(children.p);
  UINT childCount = 0;
  KORV_CHECK_HR(m_input->GetChildCount(canvas, &childCount, EGraphicType::All));
  CPooledArrayT<SBox> boxes;
  std::size_t count = 0;
  for (;;) {
    CComPtr<IGraphic> child;
    ULONG fetched = 0;
    KORV_CHECK_HR(children->Next(1, &child, &fetched));
    if (fetched == 0 || !child) break;
    const CTransformT<double> own = child->GetTransform();
    SRect bounds;
    BOOL hasBounds = FALSE;
    KORV_CHECK_HR(child->GetBounds(m_input, &own, TRUE, &bounds, &hasBounds));
    if (!hasBounds) {
      if (unbounded != nullptr) unbounded->insert(child.p);
      continue;
    }
    if (count == boxes.Capacity()) {
      boxes.Reallocate(std::bit_ceil(std::max<std::size_t>({childCount, count * 2, 16})), count);
    }
    boxes[count++] = SBox{bounds.X, bounds.Y, bounds.X + bounds.Width, bounds.Y + bounds.Height};
  }
  if (count < 2) return FALSE;
  return AnyBoxesMeet(&boxes[0], count) ? TRUE : FALSE;
}

CComPtr<IGraphic> CGraphicsTreeProcessor::InputRoot() {
  CComPtr<IGraphic> root;
  KORV_CHECK_HR(m_input->GetRoot(&root));
  KORV_CHECK_POINTER(root.p);
  return root;
}

CComPtr<IGraphic> CGraphicsTreeProcessor::OutputRoot() {
  KORV_CHECK_POINTER(m_output.p);
  CComPtr<IGraphic> root;
  KORV_CHECK_HR(m_output->GetRoot(&root));
  KORV_CHECK_POINTER(root.p);
  return root;
}

}  // namespace Korv
