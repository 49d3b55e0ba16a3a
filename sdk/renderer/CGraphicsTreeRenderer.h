// Draws a parsed page, or any graphics tree, into a bitmap: runs the page's
// processors, culls the tree to the target and walks it depth first, drawing
// fills, stroke outlines and glyph outlines through three renderer contexts
// (the target, the opacity mask and the clip), with groups for translucent
// content, the aliasing choice and an optional blender plug-in.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "CGraphicsTreeRendererContext.h"
#include "CTransformT.h"
#include "CUnknownImplT.h"
#include "IBlenderPluginFactory.h"
#include "IBoundedLeavesProvider.h"
#include "IColorMatchedColor.h"
#include "IDataBrushSolid.h"
#include "IGraphic.h"
#include "IGraphicTreeProvider.h"
#include "IGraphicsTreeFactory.h"
#include "IGraphicsTreeRenderer.h"
#include "IGraphicsTreeRendererFactory.h"
#include "atl/CComPtr.h"
#include "com/Guid.h"

namespace Korv {

struct IDataBrush;
struct IDataPath;
struct IGraphicCanvas;
struct IGraphicGlyphs;
struct IGraphicPath;

class CGraphicsTreeRenderer final
    : public CUnknownImplT<IGraphicsTreeRenderer, IID_IGraphicsTreeRenderer, CLSID_GraphicsTreeRenderer> {
 public:
  CGraphicsTreeRenderer();
  ~CGraphicsTreeRenderer() override;

  HRESULT Render(IUnknown* page, IBitmap* target) override;
  HRESULT Reset() override;
  HRESULT RenderTree(IGraphicsTreeNavigator* tree, BOOL clear, IBitmap* target) override;
  HRESULT RenderToMemory(IGraphicsTreeNavigator* tree, const SPixelFormat* format, SBitmapSize size,
                         const double resolution[2], const void* clearPixel, std::uint64_t clearPixelBytes,
                         IBitmap** out) override;
  HRESULT GetBlenderPluginResult(IUnknown** out) override;
  HRESULT SetBlenderPluginOption(std::uint32_t option) override;
  HRESULT SetAliasing(std::uint32_t aliasing) override;
  HRESULT SetBlenderPluginFactory(IBlenderPluginFactory* factory) override;
  HRESULT Abort() override;

  // The contexts, for tests that look at the walk's state.
  CGraphicsTreeRendererContext& MainContext() { return m_main; }
  CGraphicsTreeRendererContext& MaskContext() { return m_maskContext; }
  CGraphicsTreeRendererContext& ClipContext() { return m_clipContext; }
  // How often a clip was rasterised into the clip mask.
  std::uint64_t GetClipRasterCount() const { return m_clipRasterCount; }

 private:
  void RenderTreeInner(IGraphicsTreeNavigator* tree, BOOL clear, IBitmap* target);
  void DrawTree(IGraphicsTreeNavigator* tree);
  void CreateBlenderPlugin(SBitmapSize size, const SPixelFormat& format, std::uint32_t option);
  void RenderNode(IGraphic* node);
  void RenderChildren(IGraphic* node);
  // The walk of the bounded copy of a root of paths and glyph runs, made on
  // the tree itself: the copy's root has the root's transform and nothing
  // else, and holds the kept children only (see IBoundedLeavesProvider).
  // fills: the provider's fill bounds of each child (SLeafFillBounds), which
  // the fill of that child is drawn with in place of measuring them again.
  void RenderKeptLeaves(IGraphic* root, const std::vector<std::uint8_t>& kept,
                        const std::vector<SLeafFillBounds>& fills);
  bool RenderRoot(IGraphic* root);
  // A root's or canvas's clip, mask and group: true when its children are to
  // be walked directly, false when it has none, is hidden or was drawn as a group.
  bool PrepareContainer(IGraphic* node, bool isRoot);
  bool EnterCanvas(IGraphicCanvas* canvas);
  void LeaveCanvas();
  void RenderPath(IGraphicPath* path);
  void RenderGlyphs(IGraphicGlyphs* glyphs);
  // known: the device bounds of geometry under world, when already measured.
  // solid: the colour brush was made of by SolidBrushOf, null for any other
  // brush; brush and paint set for that colour just before serve again.
  // borrowed: geometry lives on in the tree drawn until the walk ends, and
  // the main context borrows it (see SKeptWorld::borrows).
  void DrawGeometry(IDataPath* geometry, IDataBrush* brush, const CTransformT<double>& world, double opacity,
                    std::uint32_t kind, const SRect* known = nullptr, IColorMatchedColor* solid = nullptr,
                    bool borrowed = false);
  bool SetUpClipAndMask(IGraphic* node, const CTransformT<double>& world, bool* visible);
  void RenderClip(IDataPath* clip, const CTransformT<double>& world);
  void RenderOpacityMask(IGraphic* node, IDataBrush* mask, const CTransformT<double>& world);
  void RenderGroup(IGraphic* node, const CTransformT<double>& world, double opacity, IGraphicsTreeNavigator* tree);
  CTransformT<double> WorldTransformOf(IGraphic* node);
  std::uint32_t Top() const { return m_aliasingStack.empty() ? m_aliasing : m_aliasingStack.back(); }
  void SetContextsAliasing(std::uint32_t aliasing);
  bool Aborted();
  // A solid brush of color (what a fill holding a colour alone gives), kept
  // and reused from object to object.
  CComPtr<IDataBrush> SolidBrushOf(IColorMatchedColor* color);
  // The brush to draw color with: the solid brush the main fill holds when it
  // is of color already, else SolidBrushOf's, held in held.
  IDataBrush* SolidBrushFor(IColorMatchedColor* color, CComPtr<IDataBrush>& held);

  CComPtr<IGraphicsTreeNavigator> m_navigator;
  // The containers from the root down to the parent of the node being drawn,
  // each held by m_navigator for the walk: a world transform is the product
  // along them, with no lookups of parents in the tree.
  std::vector<IGraphic*> m_ancestors;
  CComPtr<IGraphicsTreeRendererFactory> m_rendererFactory;
  CComPtr<IGraphicsTreeFactory> m_treeFactory;
  CComPtr<IDataBrushSolid> m_solidBrush;
  // The colour the main fill's brush (m_solidBrush) and paint were last set
  // for; null when its brush was set otherwise since, or m_solidBrush's
  // colour may have changed. A run of fills of one colour sets them once.
  CComPtr<IColorMatchedColor> m_fillColor;
  CComPtr<IGraphicTreeProvider> m_provider;
  CGraphicsTreeRendererContext m_main;
  CGraphicsTreeRendererContext m_maskContext;
  CGraphicsTreeRendererContext m_clipContext;
  std::uint32_t m_aliasing = 0;
  std::deque<std::uint32_t> m_aliasingStack;
  CTransformT<double> m_savedRootTransform;
  CComPtr<IBlenderPlugin> m_plugin;
  CComPtr<IBlenderPluginFactory> m_pluginFactory;
  std::uint32_t m_pluginOption = 0;
  GUID m_pageId{};
  // Set once by Abort, from any thread; read after every drawn child.
  std::atomic<LONG> m_abort{0};
  std::uint64_t m_clipRasterCount = 0;
  // The fill bounds of the kept child being drawn (RenderKeptLeaves), valid
  // while m_hasKnownFill, for its path's own data only.
  SRect m_knownFill;
  bool m_hasKnownFill = false;
  // The world transforms of the kept children (RenderKeptLeaves), whose one
  // ancestor is the root: the root's transform, read once for the walk (the
  // tree does not change while it is drawn), and the last child's own
  // transform with the product it gave. A run of children with one
  // transform forms the product once.
  struct SKeptWorld {
    IGraphic* root = nullptr;
    CTransformT<double> rootTransform;
    bool known = false;
    CTransformT<double> local;
    CTransformT<double> world;
    // Whether the SDK's own navigator hands the children in place: the tree
    // holds each child, and each of the SDK's own paths its data path, until
    // the walk ends, so the main context draws such a data path without a
    // reference of its own (and takes one on the last when the walk ends).
    bool borrows = false;
  };
  SKeptWorld m_keptWorld;
};

}  // namespace Korv
