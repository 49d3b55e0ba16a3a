#include "CGraphicsTreeRenderer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "CDataStroke.h"
#include "CException.h"
#include "CGraphicPath.h"
#include "CGraphicsTreeNavigator.h"
#include "CreateObject.h"
#include "GraphicTreeProviderHook.h"
#include "IBoundedLeavesProvider.h"
#include "IDataBrush.h"
#include "IDataBrushSolid.h"
#include "IDataGlyph.h"
#include "IDataGlyphIterator.h"
#include "IDataPath.h"
#include "IDataStroke.h"
#include "IFlatStroke.h"
#include "IGraphicCanvas.h"
#include "IGraphicGlyphs.h"
#include "IGraphicIterator.h"
#include "IGraphicPath.h"
#include "IGraphicRoot.h"
#include "IPageGraphics.h"
#include "IPropertyMap.h"
#include "IPointBuffer.h"
#include "MakePixel.h"
#include "SGlyphIndex.h"
#include "atl/CComVariant.h"

namespace Korv {

namespace {

const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// One channel of 8 bits, alpha only: the format of the clip and opacity masks.
constexpr SPixelFormat kMaskFormat{1, 1, EChannelType::UInt8, EAlphaMode::Straight, 0, EColorModel::AlphaOnly, 0};

bool FiniteRect(const SRect& r) {
  return std::isfinite(r.X) && std::isfinite(r.Y) && std::isfinite(r.Width) && std::isfinite(r.Height) &&
         std::isfinite(r.X + r.Width) && std::isfinite(r.Y + r.Height);
}

// Whether two matrices hold the same bits, value by value (a NaN equals
// itself, and -0 is not 0).
bool SameBits(const CTransformT<double>& a, const CTransformT<double>& b) {
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  return ((bits(a.m11) ^ bits(b.m11)) | (bits(a.m12) ^ bits(b.m12)) | (bits(a.m21) ^ bits(b.m21)) |
          (bits(a.m22) ^ bits(b.m22)) | (bits(a.dx) ^ bits(b.dx)) | (bits(a.dy) ^ bits(b.dy))) == 0;
}

// "DefaultAliasing" is an integer of any width; its payload read as an
// unsigned 32-bit number. Other value types are refused.
std::uint32_t AliasingValue(const VARIANT& v) {
  switch (v.vt) {
    case VT_I1: return static_cast<std::uint32_t>(static_cast<std::int32_t>(v.cVal));
    case VT_UI1: return v.bVal;
    case VT_I2: return static_cast<std::uint32_t>(static_cast<std::int32_t>(v.iVal));
    case VT_UI2: return v.uiVal;
    case VT_I4: return static_cast<std::uint32_t>(v.lVal);
    case VT_UI4: return v.ulVal;
    case VT_INT: return static_cast<std::uint32_t>(v.intVal);
    case VT_UINT: return v.uintVal;
    case VT_I8: return static_cast<std::uint32_t>(v.llVal);
    case VT_UI8: return static_cast<std::uint32_t>(v.ullVal);
    default: KORV_THROW(E_INVALIDARG);
  }
}

// The group's pixels: the target format with straight alpha in its last
// channel (an alpha channel appended to a format without one).
SPixelFormat GroupFormat(const SPixelFormat& target) {
  SPixelFormat format = target;
  if (format.AlphaMode == EAlphaMode::Premultiplied) {
    format.AlphaMode = EAlphaMode::Straight;
    format.AlphaIndex = format.ChannelCount - 1;
  } else if (format.AlphaMode != EAlphaMode::Straight) {
    format.AlphaIndex = format.ChannelCount;
    format.ChannelCount += 1;
    format.AlphaMode = EAlphaMode::Straight;
  }
  return format;
}

template <class T>
CComPtr<T> Query(IUnknown* object, REFIID iid) {
  CComPtr<T> typed;
  const HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&typed));
  KORV_CHECK(SUCCEEDED(hr) && typed != nullptr, E_NOINTERFACE);
  return typed;
}

}  // namespace

HRESULT CreateGraphicsTreeRenderer(IGraphicsTreeRenderer** out) {
  return CreateObject<CGraphicsTreeRenderer>(out);
}

CGraphicsTreeRenderer::CGraphicsTreeRenderer() {
  KORV_CHECK_HR(CreateGraphicsTreeRendererFactory(&m_rendererFactory));
  KORV_CHECK_HR(CreateGraphicsTreeFactory(&m_treeFactory));
  // The tree processors are reached through the same maker the page uses.
  KORV_CHECK_HR(g_createGraphicTreeProvider(&m_provider));
  KORV_CHECK_POINTER(m_provider.p);
}

CGraphicsTreeRenderer::~CGraphicsTreeRenderer() = default;

HRESULT CGraphicsTreeRenderer::Render(IUnknown* page, IBitmap* target) {
  KORV_TRY {
    KORV_CHECK(page != nullptr, E_NOINTERFACE);
    CComPtr<IPageGraphics> graphics = Query<IPageGraphics>(page, IID_IPageGraphics);
    GUID id{};
    KORV_CHECK_HR(graphics->GetPageId(&id));
    if (id != m_pageId) {
      Reset();
      m_pageId = id;
    }
    CComPtr<IPropertyMap> bag;
    KORV_CHECK_HR(graphics->GetPropertyBag(&bag));
    KORV_CHECK_POINTER(bag.p);
    {
      CComVariant value;
      const HRESULT hr = bag->GetProperty(u"DefaultAliasing", &value);
      if (hr == kNotFound) {
        m_aliasing = 0;
      } else {
        KORV_CHECK_HR(hr);
        KORV_CHECK_HR(SetAliasing(AliasingValue(value)));
      }
    }
    KORV_CHECK_HR(graphics->Optimise(m_aliasing));
    KORV_CHECK_HR(graphics->ConvertStrokes(TRUE));
    KORV_CHECK_HR(graphics->MatchColors());
    {
      CComVariant value;
      const HRESULT hr = bag->GetProperty(u"BlenderPluginFactory", &value);
      if (hr == kNotFound) {
        m_pluginFactory.Release();
      } else {
        KORV_CHECK_HR(hr);
        KORV_CHECK(value.vt == VT_UNKNOWN && value.punkVal != nullptr, E_NOINTERFACE);
        m_pluginFactory = Query<IBlenderPluginFactory>(value.punkVal, IID_IBlenderPluginFactory);
      }
    }
    CComPtr<IGraphicsTreeNavigator> navigator;
    const HRESULT hr = page->QueryInterface(IID_IGraphicsTreeNavigator, reinterpret_cast<void**>(&navigator));
    KORV_CHECK(SUCCEEDED(hr) && navigator != nullptr, E_INVALIDARG);
    CComPtr<IGraphic> root;
    KORV_CHECK_HR(navigator->GetRoot(&root));
    KORV_CHECK_POINTER(root.p);
    m_savedRootTransform = root->GetTransform();
    CTransformT<double> pageTransform;
    KORV_CHECK_HR(graphics->GetTransform(&pageTransform));
    KORV_CHECK_HR(root->SetTransform(&pageTransform));
    KORV_CHECK_HR(RenderTree(navigator, FALSE, target));
    if (m_pluginFactory != nullptr && m_plugin != nullptr) {
      CComPtr<IUnknown> result;
      KORV_CHECK_HR(m_plugin->GetResult(&result));
      CComVariant value(result.p);
      KORV_CHECK_HR(target->SetProperty(u"BlenderPluginResult", &value));
    } else {
      KORV_CHECK_HR(target->RemoveProperty(u"BlenderPluginResult"));
    }
    KORV_CHECK_HR(root->SetTransform(&m_savedRootTransform));
  }
  KORV_CATCH_RETURN
}

HRESULT CGraphicsTreeRenderer::Reset() {
  m_navigator.Release();
  m_fillColor.Release();
  m_aliasingStack.clear();
  m_main.Reset();
  m_maskContext.Reset();
  m_clipContext.Reset();
  return S_OK;
}

HRESULT CGraphicsTreeRenderer::RenderTree(IGraphicsTreeNavigator* tree, BOOL clear, IBitmap* target) {
  KORV_TRY {
    KORV_CHECK_POINTER(tree);
    KORV_CHECK_POINTER(target);
    RenderTreeInner(tree, clear, target);
  }
  KORV_CATCH_RETURN
}

void CGraphicsTreeRenderer::RenderTreeInner(IGraphicsTreeNavigator* tree, BOOL clear, IBitmap* target) {
  CComPtr<IBitmap> hold(target);
  SPixelFormat format{};
  SBitmapSize size{};
  KORV_CHECK_HR(target->GetPixelFormat(&format));
  KORV_CHECK_HR(target->GetSize(&size));
  m_main.SetTarget(target);
  try {
    if (clear) {
      const std::vector<std::uint8_t> pixel = MakeClearPixel(&format);
      m_main.ClearRect(pixel.data(), pixel.size(), SMaskRect{0, 0, size.Width, size.Height});
    }
    DrawTree(tree);
  } catch (...) {
    // The caller's bitmap is never left locked, whatever failed.
    m_main.ReleaseTarget();
    throw;
  }
  m_main.ReleaseTarget();
}

HRESULT CGraphicsTreeRenderer::RenderToMemory(IGraphicsTreeNavigator* tree, const SPixelFormat* format,
                                              SBitmapSize size, const double resolution[2], const void* clearPixel,
                                              std::uint64_t clearPixelBytes, IBitmap** out) {
  KORV_TRY {
    KORV_CHECK_POINTER(tree);
    KORV_CHECK_POINTER(clearPixel);
    KORV_CHECK(clearPixelBytes != 0, E_INVALIDARG);
    KORV_CHECK(size.Width != 0 && size.Height != 0, E_INVALIDARG);
    KORV_CHECK_POINTER(resolution);
    KORV_CHECK(resolution[0] > 0 && resolution[1] > 0, E_INVALIDARG);
    KORV_CHECK_POINTER(out);
    KORV_CHECK_POINTER(format);
    KORV_CHECK(clearPixelBytes >= format->ChannelCount * format->BytesPerChannel, E_INVALIDARG);
    m_main.SetTargetMemory(format, size, resolution, clearPixel, clearPixelBytes);
    try {
      DrawTree(tree);
    } catch (...) {
      m_main.ReleaseTarget();
      throw;
    }
    CComPtr<IBitmap> bitmap(m_main.GetTargetBitmap());
    m_main.ReleaseTarget();
    *out = bitmap.Detach();
  }
  KORV_CATCH_RETURN
}

HRESULT CGraphicsTreeRenderer::GetBlenderPluginResult(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  if (m_plugin == nullptr) return E_PENDING;
  return m_plugin->GetResult(out);
}

HRESULT CGraphicsTreeRenderer::SetBlenderPluginOption(std::uint32_t option) {
  if (option > 2) return E_INVALIDARG;
  m_pluginOption = option;
  return S_OK;
}

HRESULT CGraphicsTreeRenderer::SetAliasing(std::uint32_t aliasing) {
  if (aliasing > 1) return E_INVALIDARG;
  m_aliasing = aliasing;
  return S_OK;
}

HRESULT CGraphicsTreeRenderer::SetBlenderPluginFactory(IBlenderPluginFactory* factory) {
  m_pluginFactory = factory;
  return S_OK;
}

HRESULT CGraphicsTreeRenderer::Abort() { return m_abort.exchange(1) == 0 ? S_OK : S_FALSE; }

// A load, not a locked compare-exchange: the flag only ever goes from 0 to 1,
// and it is read after every child drawn.
bool CGraphicsTreeRenderer::Aborted() { return m_abort.load(std::memory_order_acquire) == 1; }

void CGraphicsTreeRenderer::SetContextsAliasing(std::uint32_t aliasing) {
  m_main.SetAliasing(aliasing);
  m_maskContext.SetAliasing(aliasing);
  m_clipContext.SetAliasing(aliasing);
}

void CGraphicsTreeRenderer::DrawTree(IGraphicsTreeNavigator* tree) {
  KORV_CHECK_POINTER(tree);
  // What the contexts keep for reuse lasts one draw.
  struct SDropKept {
    CGraphicsTreeRendererContext* contexts[3];
    ~SDropKept() {
      for (CGraphicsTreeRendererContext* context : contexts) context->Fill().DropKeptImages();
    }
  } dropKept{{&m_main, &m_maskContext, &m_clipContext}};
  // The main fill's paint is found anew in each draw.
  m_fillColor.Release();
  const SBitmapSize size = m_main.GetTargetSize();
  const SPixelFormat format = m_main.GetTargetFormat();
  double resolution[2] = {96.0, 96.0};
  if (IBitmap* bitmap = m_main.GetTargetBitmap()) {
    SResolution r{};
    KORV_CHECK_HR(bitmap->GetResolution(&r));
    resolution[0] = r.X;
    resolution[1] = r.Y;
  } else {
    resolution[0] = m_main.Fill().GetTargetResolutionX();
    resolution[1] = m_main.Fill().GetTargetResolutionY();
  }
  const std::vector<std::uint8_t> zero = MakePixel(0.0f, &kMaskFormat);
  m_maskContext.SetTargetMemory(&kMaskFormat, size, resolution, zero.data(), zero.size());
  m_clipContext.SetTargetMemory(&kMaskFormat, size, resolution, zero.data(), zero.size());
  const std::vector<std::uint8_t> full = MakePixel(1.0f, &kMaskFormat);
  CComPtr<IRasterPaint> clipPaint;
  clipPaint.Attach(m_clipContext.Fill().CreateColorPaint(full.data(), full.size(), &kMaskFormat));
  m_clipContext.Fill().SetBrush(nullptr);
  m_clipContext.Fill().SetPaint(clipPaint);
  m_clipContext.SetDrawMode(1);
  SetContextsAliasing(m_aliasing);
  CreateBlenderPlugin(size, format, m_pluginOption);
  CComPtr<IGraphic> root;
  KORV_CHECK_HR(tree->GetRoot(&root));
  const SRect bounds(0, 0, size.Width, size.Height);
  {
    // A page of paths and glyph runs is walked in place: no copy of its
    // structure is made for one draw.
    CComPtr<IBoundedLeavesProvider> leaves;
    std::vector<std::uint8_t> kept;
    std::vector<SLeafFillBounds> fills;
    if (root != nullptr &&
        SUCCEEDED(m_provider->QueryInterface(IID_IBoundedLeavesProvider, reinterpret_cast<void**>(&leaves))) &&
        leaves != nullptr && leaves->FindKeptLeavesAndFills(tree, &bounds, &kept, &fills) == S_OK) {
      m_navigator = tree;
      m_ancestors.clear();
      m_aliasingStack.push_back(m_aliasing);
      RenderKeptLeaves(root, kept, fills);
      m_navigator.Release();
      return;
    }
  }
  CComPtr<IGraphicsTreeNavigator> bounded;
  KORV_CHECK_HR(m_provider->CreateBoundedTree(tree, &bounds, &bounded));
  KORV_CHECK_POINTER(bounded.p);
  CComPtr<IGraphic> boundedRoot;
  KORV_CHECK_HR(bounded->GetRoot(&boundedRoot));
  m_navigator = bounded;
  m_ancestors.clear();
  m_aliasingStack.push_back(m_aliasing);
  RenderNode(boundedRoot);
  m_navigator.Release();
}

void CGraphicsTreeRenderer::CreateBlenderPlugin(SBitmapSize size, const SPixelFormat& format,
                                                std::uint32_t option) {
  m_plugin.Release();
  m_main.SetBlenderPlugin(nullptr);
  if (m_pluginFactory == nullptr) return;
  KORV_CHECK_HR(m_pluginFactory->CreatePlugin(size, &format, option, &m_plugin));
  m_main.SetBlenderPlugin(m_plugin);
}

void CGraphicsTreeRenderer::RenderNode(IGraphic* node) {
  KORV_CHECK_POINTER(node);
  switch (node->GetType()) {
    case EGraphicType::Root: {
      CComPtr<IGraphicRoot> root = Query<IGraphicRoot>(node, IID_IGraphicRoot);
      if (RenderRoot(root)) RenderChildren(node);
      break;
    }
    case EGraphicType::Canvas: {
      CComPtr<IGraphicCanvas> canvas = Query<IGraphicCanvas>(node, IID_IGraphicCanvas);
      if (EnterCanvas(canvas)) RenderChildren(node);
      LeaveCanvas();
      break;
    }
    case EGraphicType::Path: {
      // The SDK's own path (a final class) is its interface, and what holds
      // node for the caller holds it through the draw.
      if (CGraphicPath* own = CGraphicPath::Own(node)) {
        m_main.SetObjectKind(0);
        RenderPath(own);
        break;
      }
      CComPtr<IGraphicPath> path = Query<IGraphicPath>(node, IID_IGraphicPath);
      m_main.SetObjectKind(0);
      RenderPath(path);
      break;
    }
    case EGraphicType::Glyphs: {
      CComPtr<IGraphicGlyphs> glyphs = Query<IGraphicGlyphs>(node, IID_IGraphicGlyphs);
      m_main.SetObjectKind(1);
      RenderGlyphs(glyphs);
      break;
    }
    default: KORV_THROW(E_INVALIDARG);
  }
}

void CGraphicsTreeRenderer::RenderChildren(IGraphic* node) {
  CComPtr<IGraphicIterator> children;
  KORV_CHECK_HR(m_navigator->GetChildren(node, &children, EGraphicType::All));
  KORV_CHECK_POINTER(children.p);
  m_ancestors.push_back(node);
  for (;;) {
    CComPtr<IGraphic> child;
    ULONG fetched = 0;
    KORV_CHECK_HR(children->Next(1, &child, &fetched));
    if (fetched == 0 || child == nullptr) break;
    RenderNode(child);
    if (Aborted()) break;
  }
  m_ancestors.pop_back();
}

void CGraphicsTreeRenderer::RenderKeptLeaves(IGraphic* root, const std::vector<std::uint8_t>& kept,
                                             const std::vector<SLeafFillBounds>& fills) {
  // The copy's root has no children, so nothing of it is drawn.
  if (std::find(kept.begin(), kept.end(), std::uint8_t{1}) == kept.end()) return;
  // What preparing the copy's root does: it has no clip, mask or opacity.
  m_main.SetMaskMode(0);
  // Drawing changes nothing in the tree: the SDK's own navigator hands its
  // children in place, without a snapshot holding a reference to each.
  auto* ours = dynamic_cast<CGraphicsTreeNavigator*>(m_navigator.p);
  CComPtr<IGraphicIterator> children;
  if (ours != nullptr) {
    // Fails as GetChildren would: the root is not in the tree.
    UINT count = 0;
    KORV_CHECK_HR(ours->GetChildCount(root, &count, EGraphicType::All));
  } else {
    KORV_CHECK_HR(m_navigator->GetChildren(root, &children, EGraphicType::All));
    KORV_CHECK_POINTER(children.p);
  }
  // The copy's root carries the root's transform, the only part of it a
  // world transform reads.
  m_ancestors.push_back(root);
  m_keptWorld.root = root;
  m_keptWorld.rootTransform = root->GetTransform();
  m_keptWorld.known = false;
  m_keptWorld.borrows = ours != nullptr;
  struct SEndKeptWorld {
    SKeptWorld& kept;
    CGraphicsTreeRendererPath& drawn;
    ~SEndKeptWorld() {
      kept.root = nullptr;
      kept.known = false;
      kept.borrows = false;
      drawn.HoldPath();
    }
  } endKeptWorld{m_keptWorld, m_main.Path()};
  std::size_t i = 0;
  // Draws the next child when kept; false once the walk is to stop.
  const auto draw = [&](IGraphic* child) {
    const std::size_t at = i++;
    KORV_CHECK(at < kept.size() && at < fills.size(), E_FAIL);
    if (kept[at] == 0) return true;
    const SLeafFillBounds& fill = fills[at];
    m_hasKnownFill = !std::isnan(fill.X);
    m_knownFill = SRect(fill.X, fill.Y, fill.Width, fill.Height);
    try {
      RenderNode(child);
    } catch (...) {
      m_hasKnownFill = false;
      throw;
    }
    m_hasKnownFill = false;
    return !Aborted();
  };
  if (ours != nullptr) {
    if (!ours->VisitChildren(root, draw)) KORV_THROW(HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  } else {
    for (;;) {
      CComPtr<IGraphic> child;
      ULONG fetched = 0;
      KORV_CHECK_HR(children->Next(1, &child, &fetched));
      if (fetched == 0 || child == nullptr) break;
      if (!draw(child)) break;
    }
  }
  m_ancestors.pop_back();
}

CTransformT<double> CGraphicsTreeRenderer::WorldTransformOf(IGraphic* node) {
  // The product a node's GetWorldTransform forms, in the same order: its own
  // transform, then each parent's on the way up.
  CTransformT<double> world = node->GetTransform();
  if (m_keptWorld.root != nullptr && m_ancestors.size() == 1 && m_ancestors.back() == m_keptWorld.root) {
    // A kept child: the same own transform (to the bit) gives the same
    // product.
    if (m_keptWorld.known && SameBits(world, m_keptWorld.local)) return m_keptWorld.world;
    m_keptWorld.local = world;
    world.Multiply(m_keptWorld.rootTransform);
    m_keptWorld.world = world;
    m_keptWorld.known = true;
    return world;
  }
  for (auto up = m_ancestors.rbegin(); up != m_ancestors.rend(); ++up) world.Multiply((*up)->GetTransform());
  return world;
}

bool CGraphicsTreeRenderer::RenderRoot(IGraphic* root) { return PrepareContainer(root, true); }

bool CGraphicsTreeRenderer::PrepareContainer(IGraphic* node, bool isRoot) {
  UINT count = 0;
  KORV_CHECK_HR(m_navigator->GetChildCount(node, &count, EGraphicType::All));
  if (count == 0) return false;
  const double opacity = node->GetOpacity();
  CTransformT<double> world;
  if (isRoot) {
    // For the root a failing query leaves the identity.
    if (FAILED(node->GetWorldTransform(m_navigator, &world))) world = CTransformT<double>();
  } else {
    world = WorldTransformOf(node);
  }
  bool visible = true;
  const bool masked = SetUpClipAndMask(node, world, &visible);
  if (!visible) return false;
  if (opacity < 1 || masked) {
    RenderGroup(node, world, opacity, nullptr);
    return false;
  }
  return true;
}

bool CGraphicsTreeRenderer::EnterCanvas(IGraphicCanvas* canvas) {
  KORV_CHECK_POINTER(canvas);
  bool changed = false;
  if (Top() == 0 && canvas->IsEdgeModeAliased()) {
    m_aliasingStack.push_back(1);
    changed = true;
  } else {
    m_aliasingStack.push_back(Top());
  }
  if (!PrepareContainer(canvas, false)) return false;
  if (changed) SetContextsAliasing(Top());
  return true;
}

void CGraphicsTreeRenderer::LeaveCanvas() {
  if (!m_aliasingStack.empty()) m_aliasingStack.pop_back();
  SetContextsAliasing(Top());
}

void CGraphicsTreeRenderer::RenderPath(IGraphicPath* path) {
  KORV_CHECK_POINTER(path);
  const double opacity = path->GetOpacity();
  // The SDK's own path (a final class) is asked without a virtual call.
  CGraphicPath* const own = CGraphicPath::Own(path);
  const bool hasFill = (own != nullptr ? own->HasFill() : path->HasFill()) != FALSE;
  const bool hasStroke = (own != nullptr ? own->HasStroke() : path->HasStroke()) != FALSE;
  if (hasFill && hasStroke && (opacity < 1 || path->HasOpacityMask())) {
    // Drawn as a group, so the stroke over the fill does not let the fill
    // show through twice.
    CComPtr<IGraphicRoot> root;
    KORV_CHECK_HR(m_treeFactory->CreateRoot(&root));
    CComPtr<IGraphicsTreeNavigator> tree;
    KORV_CHECK_HR(m_treeFactory->CreateNavigator(root, &tree));
    CComPtr<IGraphicCanvas> canvas;
    KORV_CHECK_HR(m_treeFactory->CreateCanvas(&canvas));
    KORV_CHECK(canvas != nullptr, E_FAIL);
    KORV_CHECK_HR(tree->AppendChild(root, canvas));
    CComPtr<IGraphicPath> fill;
    CComPtr<IGraphicPath> stroke;
    KORV_CHECK_HR(path->CloneFill(&fill));
    KORV_CHECK_HR(path->CloneStroke(&stroke));
    KORV_CHECK_POINTER(fill.p);
    KORV_CHECK_POINTER(stroke.p);
    const CTransformT<double> identity;
    for (IGraphicPath* clone : {fill.p, stroke.p}) {
      KORV_CHECK_HR(clone->SetOpacity(1.0));
      KORV_CHECK_HR(clone->SetOpacityMask(nullptr));
      KORV_CHECK_HR(clone->SetTransform(&identity));
    }
    if (path->HasOpacityMask()) {
      CComPtr<IDataBrush> mask;
      KORV_CHECK_HR(path->GetOpacityMask(&mask));
      KORV_CHECK_POINTER(mask.p);
      CComPtr<IDataBrush> copy;
      KORV_CHECK_HR(mask->Clone(&copy));
      KORV_CHECK_POINTER(copy.p);
      // The group's root already carries the path's world transform, its own
      // transform included: the clone keeps the mask brush's own transform.
      const CTransformT<double> maskTransform = mask->GetTransform();
      KORV_CHECK_HR(copy->SetTransform(&maskTransform));
      KORV_CHECK_HR(canvas->SetOpacityMask(copy));
    }
    KORV_CHECK_HR(tree->AppendChild(canvas, fill));
    KORV_CHECK_HR(tree->AppendChild(canvas, stroke));
    const CTransformT<double> world = WorldTransformOf(path);
    m_main.SetMaskMode(0);
    RenderGroup(canvas, world, opacity, tree);
    return;
  }
  if (!hasFill && !hasStroke) return;
  const CTransformT<double> world = WorldTransformOf(path);
  bool visible = true;
  SetUpClipAndMask(path, world, &visible);
  if (!visible) return;
  // The SDK's own path is read as held: it holds its colour and data path
  // through the draw, and asking for them would only add and drop references.
  const CGraphicPath* ours = own;
  if (hasFill) {
    // The brush drawn with: the renderer's solid brush as it holds it, or one
    // held here.
    IDataBrush* brush = nullptr;
    CComPtr<IDataBrush> heldBrush;
    CComPtr<IColorMatchedColor> asked;
    IColorMatchedColor* color = nullptr;
    if (ours != nullptr) {
      // What GetFillColor answers.
      color = ours->Fill().HeldBrush() != nullptr ? nullptr : ours->Fill().HeldColor();
    } else {
      KORV_CHECK_HR(path->GetFillColor(&asked));
      color = asked;
    }
    if (color != nullptr) {
      brush = SolidBrushFor(color, heldBrush);
    } else {
      KORV_CHECK_HR(path->GetFill(&heldBrush));
      brush = heldBrush;
    }
    // The fill data: the SDK's own path's data as held when all of it is
    // filled (what GetFillData answers then), else as asked.
    CComPtr<IDataPath> askedData;
    IDataPath* geometry = nullptr;
    if (ours != nullptr && ours->HeldData() != nullptr && !ours->HeldData()->HasUnfilledFigures()) {
      geometry = ours->HeldData();
    } else {
      KORV_CHECK_HR(path->GetFillData(&askedData));
      geometry = askedData;
    }
    // The kept-leaves test measured the path's own data under this world
    // transform; a fill of part of it is measured anew.
    const SRect* known = nullptr;
    if (m_hasKnownFill && geometry != nullptr) {
      if (ours != nullptr) {
        if (ours->HeldData() == geometry) known = &m_knownFill;
      } else {
        CComPtr<IDataPath> own;
        KORV_CHECK_HR(path->GetData(&own));
        if (own == geometry) known = &m_knownFill;
      }
    }
    m_hasKnownFill = false;
    const bool borrowed = m_keptWorld.borrows && ours != nullptr && geometry == ours->HeldData();
    if (geometry != nullptr)
      DrawGeometry(geometry, brush, world, opacity, Top() == 1 ? 1 : 0, known, color, borrowed);
  }
  if (hasStroke) {
    CComPtr<IFlatStroke> outline;
    // Only the target is drawn: what of the outline lands wholly outside it
    // may be left out (a dashed stroke running far past the page).
    const SBitmapSize target = m_main.GetTargetSize();
    const SRect box(0, 0, target.Width, target.Height);
    KORV_CHECK_HR(path->GetStrokeOutlineWithin(&world, Top(), &box, &outline));
    KORV_CHECK_POINTER(outline.p);
    CComPtr<IDataStroke> stroke;
    KORV_CHECK_HR(path->GetStroke(&stroke));
    KORV_CHECK_POINTER(stroke.p);
    // The SDK's own stroke of a plain colour is drawn with the renderer's
    // solid brush, as a fill of that colour is: the brush its GetFill would
    // make is one of the same colour.
    CComPtr<IDataBrush> heldBrush;
    IDataBrush* brush = nullptr;
    IColorMatchedColor* color = nullptr;
    const CDataStroke* ownStroke = CDataStroke::Own(stroke.p);
    if (ownStroke != nullptr && ownStroke->FillIsColorOnly()) {
      color = ownStroke->Fill().HeldColor();
      brush = SolidBrushFor(color, heldBrush);
    } else {
      KORV_CHECK_HR(stroke->GetFill(&heldBrush));
      brush = heldBrush;
    }
    CComPtr<IDataPath> geometry;
    KORV_CHECK_HR(outline->GetDataPath(&geometry));
    int type = 0;
    KORV_CHECK_HR(outline->GetType(&type));
    KORV_CHECK(type >= 0 && type <= 2, E_INVALIDARG);
    if (geometry != nullptr)
      DrawGeometry(geometry, brush, world, opacity, static_cast<std::uint32_t>(type), nullptr, color);
  }
}

void CGraphicsTreeRenderer::RenderGlyphs(IGraphicGlyphs* glyphs) {
  KORV_CHECK_POINTER(glyphs);
  if (!glyphs->HasFill()) return;
  const CTransformT<double> world = WorldTransformOf(glyphs);
  bool visible = true;
  SetUpClipAndMask(glyphs, world, &visible);
  if (!visible) return;
  CComPtr<IDataBrush> brush;
  KORV_CHECK_HR(glyphs->GetFill(&brush));
  KORV_CHECK_HR(glyphs->ResolveGlyphs());
  CComPtr<IDataGlyph> data;
  KORV_CHECK_HR(glyphs->GetGlyphData(&data));
  KORV_CHECK_POINTER(data.p);
  CComPtr<IDataGlyphIterator> records;
  KORV_CHECK_HR(data->CreateIterator(&records));
  KORV_CHECK_POINTER(records.p);
  m_fillColor.Release();
  m_main.Fill().SetBrush(brush);
  m_main.SetDrawMode(1);
  m_main.Fill().SetOpacity(glyphs->GetOpacity());
  m_main.SetBlenderPlugin(m_plugin);
  KORV_CHECK_HR(m_main.SelectScanlineRasterizer(Top() == 1 ? 1 : 0));
  for (;;) {
    SGlyphIndex* record = nullptr;
    ULONG fetched = 0;
    const HRESULT hr = records->Next(1, &record, &fetched);
    KORV_CHECK_HR(hr);
    if (fetched == 0) break;
    KORV_CHECK_POINTER(record);
    KORV_CHECK(record->outline != nullptr, E_FAIL);
    m_main.Path().SetPath(record->outline);
    m_main.SetTransform(world);
    m_main.SetGeometryTransform(record->outline->GetTransform());
    // Bounds the run measured for this glyph under the same transforms
    // serve for its culling.
    SRect kept;
    if (glyphs->TakeGlyphBounds(record->outline, &world, &kept) == S_OK) m_main.Path().SetKnownBounds(kept);
    m_main.DrawObject(true);
    if (hr == S_FALSE) break;
  }
}

IDataBrush* CGraphicsTreeRenderer::SolidBrushFor(IColorMatchedColor* color, CComPtr<IDataBrush>& held) {
  // The main fill draws with the solid brush of this colour already.
  if (color == m_fillColor && m_main.Fill().GetBrush() == static_cast<IDataBrush*>(m_solidBrush.p))
    return static_cast<IDataBrush*>(m_solidBrush.p);
  m_fillColor.Release();
  held = SolidBrushOf(color);
  return held;
}

CComPtr<IDataBrush> CGraphicsTreeRenderer::SolidBrushOf(IColorMatchedColor* color) {
  // The brush of the previous object serves again when no one else holds it
  // (the main fill's brush slot, which the next draw replaces, aside). Only
  // its colour is ever set, so it is what a new brush of this colour is.
  if (m_solidBrush != nullptr) {
    const ULONG holders = m_solidBrush->AddRef();
    m_solidBrush->Release();
    const bool inFill = m_main.Fill().GetBrush() == static_cast<IDataBrush*>(m_solidBrush.p);
    if (holders != (inFill ? 3u : 2u)) m_solidBrush.Release();
  }
  if (m_solidBrush == nullptr) KORV_CHECK_HR(m_treeFactory->CreateSolidBrush(&m_solidBrush));
  KORV_CHECK_HR(m_solidBrush->SetColor(color));
  return CComPtr<IDataBrush>(m_solidBrush.p);
}

void CGraphicsTreeRenderer::DrawGeometry(IDataPath* geometry, IDataBrush* brush, const CTransformT<double>& world,
                                         double opacity, std::uint32_t kind, const SRect* known,
                                         IColorMatchedColor* solid, bool borrowed) {
  m_main.Fill().SetOpacity(opacity);
  if (borrowed) {
    m_main.Path().SetBorrowedPath(geometry);
  } else {
    m_main.Path().SetPath(geometry);
  }
  m_main.SetTransform(world);
  m_main.SetGeometryTransform(geometry->GetTransform());
  if (known != nullptr) m_main.Path().SetKnownBounds(*known);
  // Setting the solid brush again would drop its paint only for the same
  // colour's paint to be found again: the solid brush's transform is never
  // set, and the paint of a colour is made once per draw.
  if (solid == nullptr || solid != m_fillColor || m_main.Fill().GetBrush() != brush) {
    m_fillColor.Release();
    m_main.Fill().SetBrush(brush);
    if (solid != nullptr) m_fillColor = solid;
  }
  m_main.SetBlenderPlugin(m_plugin);
  KORV_CHECK_HR(m_main.SelectScanlineRasterizer(kind));
  m_main.SetDrawMode(brush != nullptr ? 1 : 3);
  // Filled straight from the geometry's points where it can be: no raster
  // path is built for one draw only to be copied into the drawn path.
  m_main.DrawObject(true, true);
}

bool CGraphicsTreeRenderer::SetUpClipAndMask(IGraphic* node, const CTransformT<double>& world, bool* visible) {
  KORV_CHECK_POINTER(node);
  *visible = true;
  const bool hasClip = node->HasClip() != FALSE;
  const bool hasMask = node->HasOpacityMask() != FALSE;
  CGraphicsTreeRendererContext* source = nullptr;
  if (hasClip) {
    CComPtr<IDataPath> clip;
    KORV_CHECK_HR(node->GetClip(&clip));
    RenderClip(clip, world);
    *visible = m_clipContext.IsDrawn();
    source = &m_clipContext;
  }
  if (*visible) {
    if (hasMask) {
      CComPtr<IDataBrush> brush;
      KORV_CHECK_HR(node->GetOpacityMask(&brush));
      if (hasClip) {
        m_maskContext.SetMask(m_clipContext.GetRasterImage(), m_clipContext.GetDirtyRect());
        m_maskContext.SetMaskMode(1);
      } else {
        m_maskContext.SetMaskMode(0);
      }
      RenderOpacityMask(node, brush, world);
      source = &m_maskContext;
    }
    if (source == nullptr) {
      m_main.SetMaskMode(0);
    } else {
      m_main.SetMask(source->GetRasterImage(), source->GetDirtyRect());
      m_main.SetMaskMode(1);
    }
  }
  return hasClip || hasMask;
}

void CGraphicsTreeRenderer::RenderClip(IDataPath* clip, const CTransformT<double>& world) {
  KORV_CHECK_POINTER(clip);
  CGraphicsTreeRendererPath& held = m_clipContext.Path();
  if (held.GetPath() == clip && !(held.GetWorldTransform() != world)) return;
  held.SetPath(clip);
  m_clipContext.SetTransform(world);
  m_clipContext.SetGeometryTransform(clip->GetTransform());
  KORV_CHECK_HR(m_clipContext.SelectScanlineRasterizer(Top() == 1 ? 1 : 0));
  const std::vector<std::uint8_t> zero = MakePixel(0.0f, &kMaskFormat);
  m_clipContext.ClearDirtyArea(zero.data(), zero.size());
  ++m_clipRasterCount;
  m_clipContext.DrawObject();
}

void CGraphicsTreeRenderer::RenderOpacityMask(IGraphic* node, IDataBrush* mask, const CTransformT<double>& world) {
  KORV_CHECK_POINTER(node);
  KORV_CHECK_POINTER(mask);
  SRect bounds;
  BOOL hasBounds = FALSE;
  KORV_CHECK_HR(node->GetBounds(m_navigator, &world, TRUE, &bounds, &hasBounds));
  if (!hasBounds) return;
  const std::vector<std::uint8_t> zero = MakePixel(0.0f, &kMaskFormat);
  m_maskContext.ClearDirtyArea(zero.data(), zero.size());
  // A mask over bounds that are not finite would cover nothing drawable.
  if (!FiniteRect(bounds)) return;
  CComPtr<IPointBuffer> buffer;
  KORV_CHECK_HR(m_treeFactory->CreatePointBuffer(PointPrecisionFloat, &buffer));
  const float x0 = static_cast<float>(bounds.X);
  const float y0 = static_cast<float>(bounds.Y);
  const float x1 = static_cast<float>(bounds.X + bounds.Width);
  const float y1 = static_cast<float>(bounds.Y + bounds.Height);
  const float move[2] = {x0, y0};
  const float line1[2] = {x1, y0};
  const float line2[2] = {x1, y1};
  const float line3[2] = {x0, y1};
  KORV_CHECK_HR(buffer->AddSegment(move, sizeof(move), 2, SegmentMove));
  KORV_CHECK_HR(buffer->AddSegment(line1, sizeof(line1), 2, SegmentLine));
  KORV_CHECK_HR(buffer->AddSegment(line2, sizeof(line2), 2, SegmentLine));
  KORV_CHECK_HR(buffer->AddSegment(line3, sizeof(line3), 2, SegmentLine));
  KORV_CHECK_HR(buffer->AddSegment(nullptr, 0, 0, SegmentClose));
  CComPtr<IDataPath> rectangle;
  KORV_CHECK_HR(m_treeFactory->CreateDataPath(buffer, &rectangle));
  KORV_CHECK_HR(rectangle->SetFillRule(0));
  m_maskContext.Path().SetPath(rectangle);
  m_maskContext.SetTransform(CTransformT<double>());
  m_maskContext.SetGeometryTransform(rectangle->GetTransform());
  m_maskContext.Fill().SetBrush(mask);
  m_maskContext.SetDrawMode(1);
  KORV_CHECK_HR(m_maskContext.SelectScanlineRasterizer(Top() == 1 ? 1 : 0));
  m_maskContext.Fill().SetWorldTransform(world);
  m_maskContext.DrawObject();
}

void CGraphicsTreeRenderer::RenderGroup(IGraphic* node, const CTransformT<double>& world, double opacity,
                                        IGraphicsTreeNavigator* tree) {
  KORV_CHECK_POINTER(node);
  SRect b;
  BOOL hasBounds = FALSE;
  KORV_CHECK_HR(node->GetBounds(tree != nullptr ? tree : m_navigator.p, &world, TRUE, &b, &hasBounds));
  // Bounds that are not finite pass every comparison: culled before any
  // conversion to pixels.
  if (!hasBounds || !FiniteRect(b) || !(b.X + b.Width > 0) || !(b.Y + b.Height > 0)) return;
  CComPtr<IGraphicsTreeRenderer> sub;
  KORV_CHECK_HR(m_rendererFactory->CreateRenderer(&sub));
  KORV_CHECK_POINTER(sub.p);
  const SPixelFormat format = GroupFormat(m_main.GetTargetFormat());
  const SBitmapSize target = m_main.GetTargetSize();
  if (b.X + b.Width < 0 || b.X > target.Width || b.Y + b.Height < 0 || b.Y > target.Height) return;
  const double x0 = std::floor(std::max(b.X, 0.0));
  const double y0 = std::floor(std::max(b.Y, 0.0));
  const double w = std::trunc(std::ceil(std::min(b.X + b.Width, static_cast<double>(target.Width))) - x0 + 0.5);
  const double h = std::trunc(std::ceil(std::min(b.Y + b.Height, static_cast<double>(target.Height))) - y0 + 0.5);
  if (!(w >= 1) || !(h >= 1)) return;
  const auto width = static_cast<std::uint32_t>(w);
  const auto height = static_cast<std::uint32_t>(h);
  CComPtr<IGraphicsTreeNavigator> subTree(tree);
  if (subTree == nullptr) {
    KORV_CHECK_HR(m_provider->CreateSubTree(m_navigator, node, &subTree));
    KORV_CHECK_POINTER(subTree.p);
  }
  CComPtr<IGraphic> root;
  KORV_CHECK_HR(subTree->GetRoot(&root));
  KORV_CHECK_POINTER(root.p);
  CTransformT<double> shifted = world;
  shifted.dx -= x0;
  shifted.dy -= y0;
  KORV_CHECK_HR(root->SetTransform(&shifted));
  KORV_CHECK_HR(sub->SetAliasing(Top()));
  const std::vector<std::uint8_t> clear(static_cast<std::size_t>(format.ChannelCount * format.BytesPerChannel), 0);
  if (m_pluginFactory != nullptr) {
    KORV_CHECK_HR(sub->SetBlenderPluginFactory(m_pluginFactory));
    KORV_CHECK_HR(sub->SetBlenderPluginOption(1));
  }
  const double resolution[2] = {96.0, 96.0};
  CComPtr<IBitmap> group;
  KORV_CHECK_HR(sub->RenderToMemory(subTree, &format, SBitmapSize{width, height}, resolution, clear.data(),
                                    clear.size(), &group));
  if (group == nullptr) return;
  if (format.ChannelCount > 1) {
    CComPtr<IBitmapEx> ex;
    KORV_CHECK_HR(group->QueryInterface(IID_IBitmapEx, reinterpret_cast<void**>(&ex)));
    KORV_CHECK_HR(ex->MarkPremultiplied());
  }
  const SRasterRect source{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
  const POINT destination{static_cast<LONG>(x0), static_cast<LONG>(y0)};
  BYTE useDefault = 1;
  if (m_plugin != nullptr) {
    CComPtr<IUnknown> subResult;
    const HRESULT hr = sub->GetBlenderPluginResult(&subResult);
    if (hr != E_PENDING) KORV_CHECK_HR(hr);
    const SBlendLayerRect layer{0, 0, width, height};
    void* maskPixels = nullptr;
    std::uint64_t maskBytes = 0;
    SPixelFormat maskFormat{0, 0, EChannelType::Unset, EAlphaMode::Unset, 0, EColorModel::Unset, 0};
    SBitmapSize maskSize{};
    std::uint64_t maskStride = 0;
    IRasterImage* mask = m_main.Mask().GetImage();
    if (mask != nullptr && m_main.Mask().GetMode() == 1) {
      KORV_CHECK_HR(mask->GetBuffer(&maskPixels, &maskBytes));
      KORV_CHECK_HR(mask->GetPixelFormat(&maskFormat));
      KORV_CHECK_HR(mask->GetStride(&maskStride));
      KORV_CHECK_HR(mask->GetSize(&maskSize));
    }
    KORV_CHECK_HR(m_plugin->BlendLayer(destination, &layer, static_cast<std::int32_t>(opacity * 255.0), maskPixels,
                                       maskBytes, &maskFormat, SBlendLayerSize{maskSize.Width, maskSize.Height},
                                       maskStride, subResult, &useDefault));
  }
  if (useDefault == 1) m_main.DrawImage(group, source, destination, opacity);
}

}  // namespace Korv
