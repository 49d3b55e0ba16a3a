/*
 * Removes translucency level by level: visible paths and glyph runs gather in a layer per open
 * canvas, and a canvas that ends hands its layer, flattened where needed, to the layer below until
 * the root's result is appended to the output. Run pushes the root's state and starts the walk,
 * the begin callbacks collect, and the end callbacks call EndLevel. There a group that is
 * translucent, or lies in a translucent level, goes to FlattenGroup, while the other nodes are
 * moved into the parent's space by RebaseNode, which changes the input nodes themselves.
 * m_parents, m_layers and m_layerBounds must grow and shrink together for each canvas.
 */
#include "COpacityGraphicsTreeProcessor.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "CBoundsLinkerT.h"
#include "CException.h"
#include "CGraphicPath.h"
#include "CreateStrokeGenerator.h"
#include "IDataBrushImage.h"
#include "IDataBrushLinearGradient.h"
#include "IDataBrushRadialGradient.h"
#include "IDataBrushVisual.h"
#include "IDataGradientStop.h"
#include "IDataGradientStopIterator.h"
#include "IDataStroke.h"
#include "IGraphicsTreeRenderer.h"
#include "IPathCAG.h"

namespace Korv {

namespace {

// Throws when there is no brush to return, so callers with an optional fill ask HasFill first.
CComPtr<IDataBrush> FillOf(IFillAccess* fill) {
  KORV_CHECK_POINTER(fill);
  CComPtr<IDataBrush> brush;
  KORV_CHECK_HR(fill->GetFill(&brush));
  KORV_CHECK_POINTER(brush.p);
  return brush;
}

CComPtr<IColorMatchedColor> ColorOf(IDataBrush* brush) {
  CComPtr<IDataBrushSolid> solid =
      COpacityGraphicsTreeProcessor::QueryOr<IDataBrushSolid>(brush, IID_IDataBrushSolid, E_NOINTERFACE);
  CComPtr<IColorMatchedColor> color;
  KORV_CHECK_HR(solid->GetColor(&color));
  KORV_CHECK_POINTER(color.p);
  return color;
}

// The answer 0 marks a type whose channels are not read. ChannelValue divides by this result, so
// CheckReadableType has to run before it.
std::size_t ChannelBytes(EChannelType type) {
  switch (type) {
    case EChannelType::UInt8:
      return 1;
    case EChannelType::UInt16:
      return 2;
    case EChannelType::Float:
      return 4;
    default:
      return 0;
  }
}

// The E_NOTIMPL and E_UNEXPECTED answers for channel types the tests do not read.
void CheckReadableType(EChannelType type) {
  const auto value = static_cast<std::uint32_t>(type);
  // Values above 5 are E_UNEXPECTED; those up to 5 without a known channel size are E_NOTIMPL.
  KORV_CHECK(value <= 5, E_UNEXPECTED);
  KORV_CHECK(ChannelBytes(type) != 0, E_NOTIMPL);
}

// Channel `index` of a stored colour as a double; the channel must lie inside
// the stored bytes.
double ChannelValue(const void* data, std::size_t size, EChannelType type, std::uint64_t index) {
  const std::size_t bytes = ChannelBytes(type);
  // The division comes first so that a huge index is turned away before the multiplication can
  // wrap. With 8 bytes of UInt16 there are 4 channels: index 3 ends at byte 8 and passes, index 4
  // fails.
  KORV_CHECK(data != nullptr && index < size / bytes && (index + 1) * bytes <= size, E_UNEXPECTED);
  const auto* at = static_cast<const std::uint8_t*>(data) + index * bytes;
  switch (type) {
    case EChannelType::UInt8:
      return *at;
    case EChannelType::UInt16: {
      std::uint16_t v;
      // Copied rather than read through a cast pointer, because the stored bytes need not be
      // aligned for the type.
      std::memcpy(&v, at, sizeof(v));
      return v;
    }
    default: {
      float v;
      std::memcpy(&v, at, sizeof(v));
      return v;
    }
  }
}

}  // namespace

COpacityGraphicsTreeProcessor::COpacityGraphicsTreeProcessor(IGraphicsTreeNavigator* input,
                                                             IGraphicsTreeFactory* factory, IColorCache* cache,
                                                             BSTR defaultProfileUri, ILockStream* defaultProfile,
                                                             IBitmapConverter* converter, std::uint8_t flag)
    : CGraphicsTreeProcessor(input, factory),
      m_flag(flag),
      m_imagePixelLimit(PagePixelLimit),
      m_runPixelLimit(PagePixelLimit) {
  // The base class accepts a null factory for in-place processors, but this one builds an output
  // tree and cannot work without it.
  KORV_CHECK_POINTER(factory);
  KORV_CHECK_POINTER(cache);
  KORV_CHECK_POINTER(defaultProfile);
  KORV_CHECK_POINTER(converter);
  KORV_CHECK(defaultProfileUri != nullptr && SysStringLen(defaultProfileUri) > 0, E_INVALIDARG);
  m_cache = cache;
  m_profileUri = defaultProfileUri;
  KORV_CHECK(m_profileUri.m_str != nullptr, E_OUTOFMEMORY);
  m_profile = defaultProfile;
  m_converter = converter;
  KORV_CHECK_HR(CreatePathCAG(&m_groupRegions));
  KORV_CHECK_HR(CreatePathCAG(&m_partRegions));
  KORV_CHECK_HR(CreatePathCAG(&m_clipRegions));
  KORV_CHECK_HR(CreateStrokeGenerator(&m_strokeGenerator));
  // The two start paints: a canvas level is composed over nothing, the root level over opaque
  // white. OnCanvasEnd and OnRootEnd choose between them.
  const std::uint8_t transparent[4] = {0, 0, 0, 0};
  m_transparentStart = MakeSolidBrush(
      SPixelFormat{4, 1, EChannelType::UInt8, EAlphaMode::Premultiplied, 3, EColorModel::RGB, 0}, transparent, 4);
  const std::uint8_t white[3] = {255, 255, 255};
  m_whiteStart =
      MakeSolidBrush(SPixelFormat{3, 1, EChannelType::UInt8, EAlphaMode::None, 0, EColorModel::RGB, 0}, white, 3);
}

// The base destructor runs after this body and releases the parent states, the output, the factory
// and the input, so everything held here is let go before the factory.
COpacityGraphicsTreeProcessor::~COpacityGraphicsTreeProcessor() {
  m_strokeGenerator.Release();
  m_clipRegions.Release();
  m_partRegions.Release();
  m_groupRegions.Release();
  m_converter.Release();
  m_profile.Release();
  m_cache.Release();
  m_transparentStart.Release();
  m_whiteStart.Release();
  m_layers.clear();
  m_layerBounds.clear();
}

bool COpacityGraphicsTreeProcessor::Close(double a, double b) { return CBoundsLinkerT<>::Close(a, b); }

// An opacity that Close takes for 1 counts as opaque, so a rounding error does not force a level
// to be flattened; 0.5 does. A mask counts whatever it holds, even if it is opaque throughout.
bool COpacityGraphicsTreeProcessor::IsTranslucentState(const SParentState& state) {
  return (state.opacity < 1 && !Close(state.opacity, 1)) || state.opacityMask != nullptr;
}

void COpacityGraphicsTreeProcessor::Run() {
  CreateOutputTree(m_input, &m_output);
  CComPtr<IGraphic> outputRoot = OutputRoot();
  CComPtr<IGraphic> inputRoot = InputRoot();
  CComPtr<IGraphicRoot> in = QueryOr<IGraphicRoot>(inputRoot, IID_IGraphicRoot, E_NOINTERFACE);
  CComPtr<IGraphicRoot> out = QueryOr<IGraphicRoot>(outputRoot, IID_IGraphicRoot, E_NOINTERFACE);
  CopyRootAttributes(in, out);
  // A size of 0 x 0 is a tree without a page. A side that is not a positive
  // number is drawn one pixel long, which at any scale down to a third shows
  // no more than its first unit and the margin.
  SSize pageSize{};
  if (SUCCEEDED(in->GetPageSize(&pageSize)) && !(pageSize.Width == 0 && pageSize.Height == 0)) {
    // A page of 0 x 500 becomes 1 x 500, and a NaN or infinite side becomes 1 as well, so the page
    // box has finite, positive sides.
    const auto side = [](double value) { return std::isfinite(value) && value > 0 ? value : 1.0; };
    m_pageBox = SRect(0, 0, side(pageSize.Width), side(pageSize.Height));
  }
  const CTransformT<double> rootTransform = inputRoot->GetTransform();
  KORV_CHECK_HR(outputRoot->SetTransform(&rootTransform));
  // The root's opacity and mask are painted into the output; its transform
  // and clip stay on the output root, so the root's level works in the root's
  // own space.
  KORV_CHECK_HR(outputRoot->SetOpacity(1.0));
  KORV_CHECK_HR(outputRoot->SetOpacityMask(nullptr));
  // The root's state is pushed here and not in OnRoot, so index 0 of m_parents is the root for the
  // whole walk and canvases start at index 1.
  PushState(nullptr, inputRoot);
  // Left in the state, the transform would be applied twice, once to the nodes and once by the
  // output root: a scale of 2 would show as 4.
  m_parents.back().transform = CTransformT<double>();
  m_parents.back().clip.Release();
  Dispatch(inputRoot);
}

// A second root met inside the tree finds a layer already open and is refused with E_UNEXPECTED.
BOOL COpacityGraphicsTreeProcessor::OnRoot(IGraphicRoot* root) {
  KORV_CHECK_POINTER(root);
  KORV_CHECK(m_layers.empty(), E_UNEXPECTED);
  m_layers.emplace_back();
  m_layerBounds.emplace_back();
  return TRUE;
}

BOOL COpacityGraphicsTreeProcessor::OnCanvas(IGraphicCanvas* canvas) {
  KORV_CHECK_POINTER(canvas);
  // Nothing is pushed for an invisible canvas, yet its end callback still runs. OnCanvasEnd
  // therefore repeats this test, and both must give the same answer or the stacks go out of step.
  if (IsInvisible(canvas)) return FALSE;
  PushState(nullptr, canvas);
  m_layers.emplace_back();
  m_layerBounds.emplace_back();
  return TRUE;
}

// Collects a path that can be seen into the open layer. It answers FALSE on each way out, as a
// path has no children to walk here.
BOOL COpacityGraphicsTreeProcessor::OnPath(IGraphicPath* path) {
  KORV_CHECK_POINTER(path);
  if (IsHiddenPath(path)) return FALSE;
  KORV_CHECK(!m_layers.empty(), E_UNEXPECTED);
  // One open layer means the path lies directly under the root, and an empty one means nothing has
  // been painted yet. White on the white page changes nothing, so a white background is dropped;
  // after a black shape the same white path may cover something and is kept.
  if (m_layers.size() == 1 && m_layers.back().empty() && IsWhitePath(path)) return FALSE;
  m_layers.back().emplace_back(static_cast<IGraphic*>(path));
  return FALSE;
}

BOOL COpacityGraphicsTreeProcessor::OnGlyphs(IGraphicGlyphs* glyphs) {
  KORV_CHECK_POINTER(glyphs);
  if (IsInvisible(glyphs)) return FALSE;
  // The fill is looked at only when there is one, since FillOf throws without a brush. A run with
  // no fill counts as white in the test below.
  const BOOL hasFill = glyphs->HasFill();
  if (hasFill && IsTransparentFill(glyphs)) return FALSE;
  KORV_CHECK(!m_layers.empty(), E_UNEXPECTED);
  if (m_layers.size() == 1 && m_layers.back().empty() && (!hasFill || IsWhiteFill(glyphs))) return FALSE;
  m_layers.back().emplace_back(static_cast<IGraphic*>(glyphs));
  return FALSE;
}

// The product of the transforms from the finished canvas's parent up to the root, innermost first.
// With root, A, B and C on m_parents and C being finished, it is B times A.
CTransformT<double> COpacityGraphicsTreeProcessor::ParentToRoot() const {
  // m_parents: the root's state, then one per canvas being walked; the last is
  // the level being finished, whose parent space is that of the one before.
  CTransformT<double> toRoot;
  // With fewer than three states the parent is the root level, whose space is the target, so the
  // identity is right. The test also keeps size() - 2 from wrapping below zero.
  if (m_parents.size() < 3) return toRoot;
  for (std::size_t i = m_parents.size() - 2; i >= 1; --i) toRoot.Multiply(m_parents[i].transform);
  return toRoot;
}

void COpacityGraphicsTreeProcessor::OnCanvasEnd(IGraphicCanvas* canvas) {
  KORV_CHECK_POINTER(canvas);
  if (IsInvisible(canvas)) return;
  // At least the root's entry and this canvas's own must be there, as the code below reaches for
  // the entry before the last.
  KORV_CHECK(m_layers.size() >= 2 && m_parents.size() >= 2 && m_layerBounds.size() == m_layers.size(),
             E_UNEXPECTED);
  Layer layer = std::move(m_layers.back());
  const LayerBounds known = std::move(m_layerBounds.back());
  SRegionPaint paint;
  paint.start = m_transparentStart;
  // ParentToRoot expects this canvas's state to be still on m_parents, so it has to be called
  // before the pops.
  paint.toRoot = ParentToRoot();
  EndLevel(layer, &known, m_parents.back(), m_layers[m_layers.size() - 2], &m_layerBounds[m_layerBounds.size() - 2],
           &m_parents[m_parents.size() - 2].transform, paint);
  // Popped only now, because EndLevel works on references to the last state and to the parent's
  // entries.
  m_layers.pop_back();
  m_layerBounds.pop_back();
  m_parents.pop_back();
}

void COpacityGraphicsTreeProcessor::OnRootEnd(IGraphicRoot* root) {
  KORV_CHECK_POINTER(root);
  KORV_CHECK(!m_layers.empty() && !m_parents.empty() && m_layerBounds.size() == m_layers.size(), E_UNEXPECTED);
  const SParentState& state = m_parents.back();
  // With an opacity of 0 nothing is appended, and the output keeps a root without children.
  if (state.opacity > 0) {
    Layer layer = std::move(m_layers.back());
    const LayerBounds known = std::move(m_layerBounds.back());
    Layer out;
    SRegionPaint paint;
    paint.start = m_whiteStart;
    paint.page = true;
    paint.opacity = state.opacity;
    paint.mask = state.opacityMask;
    // There is no level above the root, so no bounds are passed on and no parent transform is
    // given.
    EndLevel(layer, &known, state, out, nullptr, nullptr, paint);
    CComPtr<IGraphic> outputRoot = OutputRoot();
    for (const CComPtr<IGraphic>& node : out) KORV_CHECK_HR(m_output->AppendChild(outputRoot, node));
  }
  m_layers.pop_back();
  m_layerBounds.pop_back();
  KORV_CHECK(m_layers.empty(), E_UNEXPECTED);
}

// Moves the nodes of a finished level into destination, group by group and in order. Group g is
// the range from start[g] up to, but not including, start[g + 1]: with starts 0, 2, 5 the first
// group is nodes 0 and 1, the second nodes 2 to 4.
void COpacityGraphicsTreeProcessor::EndLevel(Layer& layer, const LayerBounds* known, const SParentState& state,
                                             Layer& destination, LayerBounds* destinationKnown,
                                             const CTransformT<double>* parentTransform, const SRegionPaint& paint) {
  SGroups groups = GroupLayer(layer, state, known);
  const bool translucent = IsTranslucentState(state);
  destination.reserve(destination.size() + groups.nodes.size());
  for (std::size_t g = 0; g < groups.Count(); ++g) {
    const std::size_t first = groups.start[g], last = groups.start[g + 1];
    if (first == last) continue;
    // A level with its own opacity or mask has all its groups flattened, since a node passed up
    // alone would lose both.
    if (groups.translucent[g] != 0 || translucent) {
      const Layer nodes(groups.nodes.begin() + static_cast<std::ptrdiff_t>(first),
                        groups.nodes.begin() + static_cast<std::ptrdiff_t>(last));
      const std::vector<bool> flatten(groups.flatten.begin() + static_cast<std::ptrdiff_t>(first),
                                      groups.flatten.begin() + static_cast<std::ptrdiff_t>(last));
      FlattenGroup(m_groupRegions, nodes, flatten, paint, state, destination);
    } else {
      for (std::size_t i = first; i < last; ++i) {
        LoadAhead(groups.nodes, i);
        IGraphic* node = groups.nodes[i];
        // Without a level clip a node changes its transform only. A path
        // without a stroke has bounds that follow from the transform asked
        // under, its data and its clip alone (a glyph run's outlines may also
        // depend on its own transform).
        CGraphicPath* const own = CGraphicPath::Own(node);
        const bool keep = destinationKnown != nullptr && parentTransform != nullptr && !state.clip && own != nullptr &&
                          !own->HasStroke();
        CTransformT<double> asked;
        // Has to be taken before RebaseNode, which multiplies the level's transform into the
        // node's own.
        if (keep) {
          asked = node->GetTransform();
          asked.Multiply(state.transform);
        }
        if (!RebaseNode(node, state.clip, state.transform)) continue;
        if (keep) {
          CTransformT<double> parentAsks = node->GetTransform();
          parentAsks.Multiply(*parentTransform);
          // The box stays valid only if the parent level will ask under the very same transform,
          // bit for bit. Node scale 2 in level scale 3 was asked under 6; an identity parent asks
          // under 6 again and the box is kept, a parent of scale 2 asks under 12 and it is not.
          if (std::memcmp(&asked, &parentAsks, sizeof(asked)) == 0) {
            // Known bounds share their index with the nodes of the destination layer. Nodes added
            // without a box leave the list short, so it is filled up first, and this must happen
            // before the node itself is pushed: with 5 nodes and 3 entries it grows to 5, and the
            // new box takes index 5.
            destinationKnown->resize(destination.size());
            destinationKnown->push_back(SKnownBounds{groups.boxes[i], true});
          }
        }
        destination.push_back(std::move(groups.nodes[i]));
      }
    }
  }
}

namespace {

// A determinant that overflows or underflows counts as singular too: a scale of 1e200 both ways
// gives infinity, 1e-200 both ways gives 0, and neither could be inverted.
bool IsSingular(const CTransformT<double>& t) {
  if (!std::isfinite(t.m11) || !std::isfinite(t.m12) || !std::isfinite(t.m21) || !std::isfinite(t.m22) ||
      !std::isfinite(t.dx) || !std::isfinite(t.dy)) {
    return true;
  }
  const double det = t.m11 * t.m22 - t.m12 * t.m21;
  return det == 0 || !std::isfinite(det);
}

}  // namespace

// Takes a node out of its level by folding the level's clip and transform into the node's own. The
// level's opacity and mask are not applied. The answer is false when nothing of the node can show,
// and in that case the node has not been changed.
bool COpacityGraphicsTreeProcessor::RebaseNode(IGraphic* node, IDataPath* levelClip,
                                               const CTransformT<double>& levelTransform) {
  KORV_CHECK_POINTER(node);
  const CTransformT<double> own = node->GetTransform();
  // A node that maps everything onto a line or a point covers nothing; its
  // clip could not be brought into its own space.
  if (IsSingular(own)) return false;
  CComPtr<IDataPath> clip;
  if (levelClip != nullptr) {
    if (node->HasClip()) {
      CComPtr<IDataPath> nodeClip;
      KORV_CHECK_HR(node->GetClip(&nodeClip));
      // Both clips are brought into the level's space, where the level's clip already lies; the
      // node's clip gets there through the node's own transform.
      clip = IntersectClips(levelClip, CTransformT<double>(), nodeClip, own);
      if (!clip) return false;
    } else {
      // A copy, because the clip's transform is changed below to suit this node, while the other
      // nodes of the level still need the clip as it is.
      KORV_CHECK_HR(levelClip->Clone(&clip));
      KORV_CHECK_POINTER(clip.p);
    }
  }
  if (!levelTransform.IsIdentity()) {
    CTransformT<double> transform = own;
    transform.Multiply(levelTransform);
    KORV_CHECK_HR(node->SetTransform(&transform));
  }
  if (clip) {
    // The clip lies in the level's space and must end up in the node's, so the node's old
    // transform is undone, not the new one. For a node moved by 10, a level clip from 0 to 50
    // becomes -10 to 40, which the node's transform carries back into place.
    CTransformT<double> inverse = own;
    inverse.Invert();
    CTransformT<double> clipTransform = clip->GetTransform();
    clipTransform.Multiply(inverse);
    KORV_CHECK_HR(clip->SetTransform(&clipTransform));
    KORV_CHECK_HR(node->SetClip(clip));
  }
  return true;
}

// Passes a group up without flattening it. Of the state only clip and transform reach the nodes,
// and nodes that cannot show are left out.
void COpacityGraphicsTreeProcessor::PassUpGroup(const SParentState& state, const Layer& nodes, Layer& destination) {
  for (const CComPtr<IGraphic>& node : nodes) {
    if (RebaseNode(node, state.clip, state.transform)) destination.push_back(node);
  }
}

namespace {

// A translation by the negated centre of box, rounded to whole units, so that
// what is added to the region computation lies near its origin.
CTransformT<double> CentreShift(const SRect& box) {
  // A box from 1000.4 with a width of 10 has its centre at 1005.4 and gives a shift of -1005. A
  // centre that is not finite gives no shift on that axis.
  double cx = std::round(box.X + box.Width / 2);
  double cy = std::round(box.Y + box.Height / 2);
  if (!std::isfinite(cx)) cx = 0;
  if (!std::isfinite(cy)) cy = 0;
  return CTransformT<double>(1, 0, 0, 1, -cx, -cy);
}

}  // namespace

// Any rule other than 1 is treated as 0, so the region computation sees just these two values.
std::int32_t COpacityGraphicsTreeProcessor::FillRuleOf(IDataPath* path) {
  KORV_CHECK_POINTER(path);
  return path->GetFillRule() == 1 ? 1 : 0;
}

// Until any is set, the content of into is ignored and the first box is taken as it is.
void COpacityGraphicsTreeProcessor::Unite(SRect& into, bool& any, const SRect& box) {
  if (!any) {
    into = box;
    any = true;
    return;
  }
  // The far edges are worked out before X and Y change, since they depend on the old values: 0 to
  // 10 united with 5 to 25 gives X 0 and width 25. fmax and fmin pass over a NaN operand, so one
  // bad box does not spoil the union.
  const double right = std::fmax(into.X + into.Width, box.X + box.Width);
  const double bottom = std::fmax(into.Y + into.Height, box.Y + box.Height);
  into.X = std::fmin(into.X, box.X);
  into.Y = std::fmin(into.Y, box.Y);
  into.Width = right - into.X;
  into.Height = bottom - into.Y;
}

// The sums are tested as well, because two finite values can add up to infinity, as 1e308 + 1e308
// does.
bool COpacityGraphicsTreeProcessor::IsFiniteBox(const SRect& box) {
  return std::isfinite(box.X) && std::isfinite(box.Y) && std::isfinite(box.Width) && std::isfinite(box.Height) &&
         std::isfinite(box.X + box.Width) && std::isfinite(box.Y + box.Height);
}

// The area common to both clips, in the space that ta and tb lead to, or null when they share
// none. RebaseNode takes null to mean that the node is hidden.
CComPtr<IDataPath> COpacityGraphicsTreeProcessor::IntersectClips(IDataPath* a, const CTransformT<double>& ta,
                                                                 IDataPath* b, const CTransformT<double>& tb) {
  KORV_CHECK_POINTER(a);
  KORV_CHECK_POINTER(b);
  CComPtr<IPointBuffer> ga, gb;
  KORV_CHECK_HR(a->GetGeometry(&ga));
  KORV_CHECK_HR(b->GetGeometry(&gb));
  KORV_CHECK_POINTER(ga.p);
  KORV_CHECK_POINTER(gb.p);
  CTransformT<double> ma = a->GetTransform();
  ma.Multiply(ta);
  CTransformT<double> mb = b->GetTransform();
  mb.Multiply(tb);
  SRect box, boxA, boxB;
  bool any = false;
  KORV_CHECK_HR(ga->GetBounds(&ma, &boxA));
  KORV_CHECK_HR(gb->GetBounds(&mb, &boxB));
  Unite(box, any, boxA);
  Unite(box, any, boxB);
  const CTransformT<double> shift = CentreShift(box);
  ma.Multiply(shift);
  mb.Multiply(shift);
  // The region object is kept between calls, so the paths of the previous one must be cleared
  // first.
  KORV_CHECK_HR(m_clipRegions->Reset());
  KORV_CHECK_HR(m_clipRegions->AddPath(&ma.m11, ga, FillRuleOf(a)));
  KORV_CHECK_HR(m_clipRegions->AddPath(&mb.m11, gb, FillRuleOf(b)));
  KORV_CHECK_HR(m_clipRegions->Compute());
  CComPtr<IEnumUnknown> regions;
  KORV_CHECK_HR(m_clipRegions->GetRegions(&regions));
  KORV_CHECK_POINTER(regions.p);
  KORV_CHECK_HR(regions->Reset());
  for (;;) {
    CComPtr<IUnknown> item;
    ULONG fetched = 0;
    KORV_CHECK_HR(regions->Next(1, &item, &fetched));
    if (fetched == 0 || !item) break;
    CComPtr<IPathCAGRegion> region;
    region = QueryOr<IPathCAGRegion>(item, IID_IPathCAGRegion, E_UNEXPECTED);
    const std::size_t* labels = nullptr;
    std::size_t count = 0;
    KORV_CHECK_HR(region->GetLabels(&labels, &count));
    // The labels tell which of the added paths cover a region, a being 1 and b 2. A region with
    // one label lies in a single clip and is passed over.
    if (count != 2) continue;
    KORV_CHECK(labels != nullptr && labels[0] == 1 && labels[1] == 2, E_UNEXPECTED);
    CComPtr<IPointBuffer> geometry;
    KORV_CHECK_HR(region->GetPath(&geometry));
    CComPtr<IDataPath> result;
    KORV_CHECK_HR(m_factory->CreateDataPath(geometry, &result));
    KORV_CHECK_POINTER(result.p);
    KORV_CHECK_HR(result->SetFillRule(0));
    // Undoes the centring through the transform, so the geometry keeps its small coordinates: a
    // shift of -1005 is answered by +1005.
    CTransformT<double> back(1, 0, 0, 1, -shift.dx, -shift.dy);
    KORV_CHECK_HR(result->SetTransform(&back));
    return result;
  }
  return nullptr;
}

// Looks at the node's own opacity and mask, not at its ancestors'; the walk does not enter an
// invisible canvas, so its children need no test.
BOOL COpacityGraphicsTreeProcessor::IsInvisible(IGraphic* node) {
  KORV_CHECK_POINTER(node);
  if (node->GetOpacity() == 0) return TRUE;
  if (!node->HasOpacityMask()) return FALSE;
  CComPtr<IDataBrush> mask;
  KORV_CHECK_HR(node->GetOpacityMask(&mask));
  KORV_CHECK_POINTER(mask.p);
  return IsTransparentBrush(mask);
}

// TRUE means the brush certainly paints nothing. Image and visual brushes are judged by their
// viewbox alone, so an image whose pixels are all transparent still answers FALSE and its node is
// kept.
BOOL COpacityGraphicsTreeProcessor::IsTransparentBrush(IDataBrush* brush) {
  KORV_CHECK_POINTER(brush);
  if (brush->GetOpacity() == 0) return TRUE;
  switch (brush->GetType()) {
    case EBrushType::Solid:
      return IsTransparentColor(ColorOf(brush));
    case EBrushType::Image:
      return IsEmptyViewbox(
          static_cast<IDataBrushScaleTile*>(QueryOr<IDataBrushImage>(brush, IID_IDataBrushImage, E_NOINTERFACE)));
    case EBrushType::Visual:
      return IsEmptyViewbox(
          static_cast<IDataBrushScaleTile*>(QueryOr<IDataBrushVisual>(brush, IID_IDataBrushVisual, E_NOINTERFACE)));
    case EBrushType::LinearGradient:
      return IsTransparentGradient(static_cast<IDataBrushGradient*>(
          QueryOr<IDataBrushLinearGradient>(brush, IID_IDataBrushLinearGradient, E_NOINTERFACE)));
    case EBrushType::RadialGradient:
      return IsTransparentGradient(static_cast<IDataBrushGradient*>(
          QueryOr<IDataBrushRadialGradient>(brush, IID_IDataBrushRadialGradient, E_NOINTERFACE)));
    default:
      KORV_THROW(E_UNEXPECTED);
  }
}

BOOL COpacityGraphicsTreeProcessor::IsEmptyViewbox(IDataBrushScaleTile* tile) {
  KORV_CHECK_POINTER(tile);
  const SRect box = tile->GetViewbox();
  return box.Width == 0 || box.Height == 0 ? TRUE : FALSE;
}

BOOL COpacityGraphicsTreeProcessor::IsTransparentColor(IColorMatchedColor* color) {
  KORV_CHECK_POINTER(color);
  const void* data = nullptr;
  std::size_t size = 0;
  SPixelFormat format{};
  KORV_CHECK_HR(color->GetColor(&data, &size, &format));
  const auto mode = static_cast<std::uint32_t>(format.AlphaMode);
  KORV_CHECK(mode <= 2, E_UNEXPECTED);
  // Decided before the type check, so that a colour without alpha is simply opaque even when its
  // channel type could not be read.
  if (format.AlphaMode == EAlphaMode::None) return FALSE;
  CheckReadableType(format.DataType);
  return ChannelValue(data, size, format.DataType, format.AlphaIndex) == 0 ? TRUE : FALSE;
}

// Reads the stops up to the first one that is not transparent. Running out of stops means
// transparent, which also holds for a gradient without stops.
BOOL COpacityGraphicsTreeProcessor::IsTransparentGradient(IDataBrushGradient* gradient) {
  KORV_CHECK_POINTER(gradient);
  CComPtr<IDataGradientStopIterator> stops;
  KORV_CHECK_HR(gradient->GetGradientStopIterator(&stops));
  KORV_CHECK_POINTER(stops.p);
  for (;;) {
    CComPtr<IDataGradientStop> stop;
    ULONG fetched = 0;
    KORV_CHECK_HR(stops->Next(1, &stop, &fetched));
    if (fetched == 0 || !stop) return TRUE;
    CComPtr<IColorMatchedColor> color;
    KORV_CHECK_HR(stop->GetColor(&color));
    if (!IsTransparentColor(color)) return FALSE;
  }
}

BOOL COpacityGraphicsTreeProcessor::IsTransparentFill(IFillAccess* fill) { return IsTransparentBrush(FillOf(fill)); }

BOOL COpacityGraphicsTreeProcessor::IsHiddenPath(IGraphicPath* path) {
  KORV_CHECK_POINTER(path);
  if (IsInvisible(path)) return TRUE;
  const BOOL hasFill = path->HasFill();
  const BOOL hasStroke = path->HasStroke();
  // A path with neither part would otherwise reach the TRUE at the end. It is not hidden here, but
  // OnPath still drops it on an empty page, because IsWhitePath answers TRUE for it.
  if (!hasFill && !hasStroke) return FALSE;
  // Each part that exists must be transparent: a clear fill with a visible stroke still shows.
  if (hasFill && !IsTransparentFill(path)) return FALSE;
  if (hasStroke) {
    CComPtr<IDataStroke> stroke;
    KORV_CHECK_HR(path->GetStroke(&stroke));
    KORV_CHECK_POINTER(stroke.p);
    if (!IsTransparentFill(stroke)) return FALSE;
  }
  return TRUE;
}

BOOL COpacityGraphicsTreeProcessor::IsWhitePath(IGraphicPath* path) {
  KORV_CHECK_POINTER(path);
  if (path->HasFill() && !IsWhiteFill(path)) return FALSE;
  if (path->HasStroke()) {
    CComPtr<IDataStroke> stroke;
    KORV_CHECK_HR(path->GetStroke(&stroke));
    KORV_CHECK_POINTER(stroke.p);
    return IsWhiteFill(stroke);
  }
  return TRUE;
}

BOOL COpacityGraphicsTreeProcessor::IsWhiteFill(IFillAccess* fill) { return IsWhiteBrush(FillOf(fill)); }

// FALSE merely keeps the node, so brushes that would take real work to judge are not examined,
// even if they turn out white.
BOOL COpacityGraphicsTreeProcessor::IsWhiteBrush(IDataBrush* brush) {
  KORV_CHECK_POINTER(brush);
  switch (brush->GetType()) {
    case EBrushType::Solid:
      return IsWhiteColor(ColorOf(brush));
    case EBrushType::Image:
    case EBrushType::Visual:
    case EBrushType::LinearGradient:
    case EBrushType::RadialGradient:
      return FALSE;
    default:
      KORV_THROW(E_UNEXPECTED);
  }
}

BOOL COpacityGraphicsTreeProcessor::IsWhiteColor(IColorMatchedColor* color) {
  KORV_CHECK_POINTER(color);
  const void* data = nullptr;
  std::size_t size = 0;
  SPixelFormat format{};
  KORV_CHECK_HR(color->GetColor(&data, &size, &format));
  KORV_CHECK(static_cast<std::uint32_t>(format.AlphaMode) <= 2, E_UNEXPECTED);
  KORV_CHECK(static_cast<std::uint32_t>(format.ColorModel) <= 4, E_UNEXPECTED);
  const bool alpha = format.AlphaMode != EAlphaMode::None;
  KORV_CHECK(format.ChannelCount > 0, E_UNEXPECTED);
  if (alpha) {
    // With alpha first or last the colour channels form one unbroken run, which the loop below
    // relies on.
    KORV_CHECK(format.AlphaIndex == 0 || format.AlphaIndex + 1 == format.ChannelCount, E_NOTIMPL);
  }
  CheckReadableType(format.DataType);
  // N-channel colours have no white of their own.
  if (format.ColorModel == EColorModel::NChannel) return FALSE;
  // Four channels with alpha at 0 give first 1 and count 3, so channels 1 to 3 are read; with
  // alpha at 3 they are 0 to 2. The alpha value itself plays no part.
  const std::uint64_t first = alpha && format.AlphaIndex == 0 ? 1 : 0;
  const std::uint64_t count = format.ChannelCount - (alpha ? 1 : 0);
  const double maximum = format.DataType == EChannelType::UInt8    ? 255.0
                         : format.DataType == EChannelType::UInt16 ? 65535.0
                                                                   : 1.0;
  for (std::uint64_t i = first; i < first + count; ++i) {
    const double value = ChannelValue(data, size, format.DataType, i);
    if (format.ColorModel == EColorModel::CMYK) {
      // White paper: no ink in any channel.
      if (value != 0) return FALSE;
    } else if (!(value >= maximum)) {
      return FALSE;
    }
  }
  return TRUE;
}

}  // namespace Korv
