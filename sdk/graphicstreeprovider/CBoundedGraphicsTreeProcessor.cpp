#include "CBoundedGraphicsTreeProcessor.h"

#include <limits>

#include "CDataPath.h"
#include "CException.h"
#include "CGraphicPath.h"
#include "CGraphicsTreeNavigator.h"
#include "ESegmentType.h"
#include "SBounds.h"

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

namespace {

constexpr float kUnknown = std::numeric_limits<float>::quiet_NaN();

// v as a float when it is one exactly (a NaN never is).
bool ExactFloat(double v, float* out) {
  const auto f = static_cast<float>(v);
  if (!(static_cast<double>(f) == v)) return false;
  *out = f;
  return true;
}

// Whether each type byte reads (as SegmentKindOf reads it) as a move, a
// close or a line of any of the three kinds: 0 for those, 1 for any other
// byte, so that the answer for a run is the OR of its bytes, taken four at a
// time without a branch a byte.
struct SCurvedTypes {
  std::uint8_t curved[256];
  constexpr SCurvedTypes() : curved() {
    for (int type = 0; type < 256; ++type) {
      const int kind = SegmentKindOf(static_cast<std::uint8_t>(type));
      const bool straight = kind == SegmentMove || kind == SegmentLine || kind == SegmentLineH ||
                            kind == SegmentLineV || kind == SegmentClose;
      curved[type] = straight ? 0 : 1;
    }
  }
};
constexpr SCurvedTypes kCurvedTypes{};

[[gnu::always_inline]] inline bool TypesAllStraight(const std::uint8_t* types, std::size_t count) {
  unsigned curved = 0;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    curved |= kCurvedTypes.curved[types[i]] | kCurvedTypes.curved[types[i + 1]] |
              kCurvedTypes.curved[types[i + 2]] | kCurvedTypes.curved[types[i + 3]];
  }
  for (; i < count; ++i) curved |= kCurvedTypes.curved[types[i]];
  return curved == 0;
}

}  // namespace

bool CBoundedGraphicsTreeProcessor::AllStraight(const std::uint8_t* types, std::size_t count) {
  return TypesAllStraight(types, count);
}

bool CBoundedGraphicsTreeProcessor::PlainFillBounds(IGraphic* child, const CTransformT<double>& world, SRect* bounds,
                                                    BOOL* hasBounds, SLeafFillBounds* fill) {
  // What the path's own GetBounds does when it holds data and has neither a
  // stroke nor a clip: its geometry under the data's transform x world,
  // passed through an extent. The measured rectangle before that extent is
  // what a renderer measures for the fill.
  CGraphicPath* path = CGraphicPath::Own(child);
  if (path == nullptr) return false;
  if (path->HasClip()) return false;
  CComPtr<IDataStroke> stroke;
  KORV_CHECK_HR(path->GetStroke(&stroke));
  if (stroke != nullptr) return false;
  IDataPath* data = path->HeldData();
  if (data == nullptr) return false;
  CTransformT<double> composed = data->GetTransform();
  composed.Multiply(world);
  CComPtr<IPointBuffer> hold;
  IPointBuffer* geometry = CDataPath::HeldGeometry(data, hold);
  *fill = SLeafFillBounds{kUnknown, kUnknown, kUnknown, kUnknown};
  if (geometry->GetTypeCount() == 0) {
    *hasBounds = FALSE;
    return true;
  }
  SRect measured;
  KORV_CHECK_HR(geometry->GetBounds(&composed, &measured));
  SBounds extent;
  extent.AddRect(measured);
  *bounds = SRect(extent.Left, extent.Top, extent.Right - extent.Left, extent.Bottom - extent.Top);
  *hasBounds = TRUE;
  // Only bounds of straight segments are handed on: the bounds of curves and
  // arcs are not always the same from one measure to the next.
  const std::uint8_t* types = nullptr;
  std::size_t typeCount = 0;
  KORV_CHECK_HR(geometry->GetTypes(&types, &typeCount));
  if (!TypesAllStraight(types, typeCount)) return true;
  SLeafFillBounds exact{};
  if (ExactFloat(measured.X, &exact.X) && ExactFloat(measured.Y, &exact.Y) &&
      ExactFloat(measured.Width, &exact.Width) && ExactFloat(measured.Height, &exact.Height))
    *fill = exact;
  return true;
}

bool CBoundedGraphicsTreeProcessor::KeptLeaves(IGraphicsTreeNavigator* tree, const SRect& box,
                                               std::vector<std::uint8_t>* kept, std::vector<SLeafFillBounds>* fills) {
  CComPtr<IGraphic> root;
  if (FAILED(tree->GetRoot(&root)) || root == nullptr || root->GetType() != EGraphicType::Root) return false;
  {
    CComPtr<IGraphicRoot> typed;
    if (FAILED(root->QueryInterface(IID_IGraphicRoot, reinterpret_cast<void**>(&typed))) || typed == nullptr)
      return false;
  }
  // The SDK's own navigator counts its nodes, which saves asking each kept
  // child for its children, and its children are visited in place.
  CGraphicsTreeNavigator* ours = dynamic_cast<CGraphicsTreeNavigator*>(tree);
  CComPtr<IGraphicIterator> children;
  if (ours == nullptr && (FAILED(tree->GetChildren(root, &children, EGraphicType::All)) || children == nullptr))
    return false;
  // The world transform Run gives a child of the root: the child's own, then
  // the root's.
  const CTransformT<double> rootTransform = root->GetTransform();
  const double left = box.X, top = box.Y, right = box.X + box.Width, bottom = box.Y + box.Height;
  if (fills != nullptr && ours != nullptr && ours->NodeCount() != 0) fills->reserve(ours->NodeCount() - 1);
  // One child's test; false when the answer is S_FALSE.
  const auto test = [&](IGraphic* child) {
    const EGraphicType type = child->GetType();
    if (type != EGraphicType::Path && type != EGraphicType::Glyphs) return false;
    // The SDK's own path (a final class) answers for its interface without
    // being asked.
    if (type != EGraphicType::Path || CGraphicPath::Own(child) == nullptr) {
      CComPtr<IUnknown> typed;
      if (FAILED(child->QueryInterface(type == EGraphicType::Path ? IID_IGraphicPath : IID_IGraphicGlyphs,
                                       reinterpret_cast<void**>(&typed))) ||
          typed == nullptr)
        return false;
    }
    CTransformT<double> world = child->GetTransform();
    world.Multiply(rootTransform);
    SRect bounds;
    BOOL hasBounds = FALSE;
    SLeafFillBounds fill{kUnknown, kUnknown, kUnknown, kUnknown};
    if (fills != nullptr && type == EGraphicType::Path) {
      try {
        if (!PlainFillBounds(child, world, &bounds, &hasBounds, &fill) &&
            FAILED(child->GetBounds(tree, &world, TRUE, &bounds, &hasBounds)))
          return false;
      } catch (...) {
        return false;  // as a failing GetBounds
      }
    } else if (FAILED(child->GetBounds(tree, &world, TRUE, &bounds, &hasBounds))) {
      return false;
    }
    if (fills != nullptr) fills->push_back(fill);
    const bool meets = hasBounds && Meets(bounds, left, top, right, bottom);
    if (meets && ours == nullptr) {
      // Run walks below a kept child and would copy what it finds.
      UINT count = 0;
      if (FAILED(tree->GetChildCount(child, &count, EGraphicType::All)) || count != 0) return false;
    }
    kept->push_back(meets ? 1 : 0);
    return true;
  };
  if (ours != nullptr) {
    // The tree does not change during the test: no snapshot holding a
    // reference to each child is needed.
    bool passed = true;
    if (!ours->VisitChildren(root, [&](IGraphic* child) {
          passed = test(child);
          return passed;
        }))
      return false;
    if (!passed) return false;
  } else {
    for (;;) {
      CComPtr<IGraphic> child;
      ULONG fetched = 0;
      if (FAILED(children->Next(1, &child, &fetched))) return false;
      if (fetched == 0 || child == nullptr) break;
      if (!test(child)) return false;
    }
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
