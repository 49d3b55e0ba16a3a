// The transparency flattening: a copying processor that turns a page's tree
// into a flat tree of paths and glyph runs in which nothing needs blending.
// Canvases are dissolved level by level, bottom up: each level's nodes are
// grouped by overlapping bounds, and a group with translucency (or under a
// translucent canvas) is cut into coverage regions, each painted with the solid
// composite of what covers it or with an image rendered from it. At the root
// the composite starts from the white page.
//
// The sources: COpacityGraphicsTreeProcessor.cpp (walk, levels, re-basing,
// visibility tests), COpacityGraphicsTreeProcessorGroup.cpp (grouping and
// group flattening), COpacityGraphicsTreeProcessorPaint.cpp (region paint).
#pragma once

#include <cstdint>
#include <vector>

#include "CGraphicsTreeProcessor.h"
#include "IBitmapConverter.h"
#include "IColorCache.h"
#include "IColorMatchedColor.h"
#include "IDataBrushGradient.h"
#include "IDataBrushScaleTile.h"
#include "IDataBrushSolid.h"
#include "ILockStream.h"
#include "IPathCAG.h"
#include "IStrokeGenerator.h"
#include "SPixelFormat.h"
#include "atl/CComBSTR.h"

namespace Korv {

class COpacityGraphicsTreeProcessor : public CGraphicsTreeProcessor {
 public:
  using Layer = std::vector<CComPtr<IGraphic>>;

  // The bounds of a node a level passed up, when the parent level would ask
  // for the same: the node changed only its transform, and the parent's
  // product of transforms is, bit for bit, the one the level asked under.
  struct SKnownBounds {
    SRect box;
    bool known = false;
  };
  // Per node of a layer, by position; positions past the end are unknown.
  using LayerBounds = std::vector<SKnownBounds>;

  // The groups of one layer, one after the other: the nodes of group g (in
  // drawing order) are nodes[start[g]] to nodes[start[g + 1] - 1]; per group,
  // whether it holds translucency; per node, whether it must be cut into pieces.
  struct SGroups {
    Layer nodes;
    std::vector<std::size_t> start;
    std::vector<std::uint8_t> translucent;  // 0 or 1
    std::vector<std::uint8_t> flatten;      // 0 or 1
    std::vector<SRect> boxes;  // per node, as found
    std::size_t Count() const { return start.empty() ? 0 : start.size() - 1; }
  };

  // How the regions of one flattening are painted.
  struct SRegionPaint {
    IDataBrushSolid* start = nullptr;  // what lies beneath: transparent, or the white page
    bool page = false;                 // the root level (white start, root image format)
    double opacity = 1;                // the root's opacity, painted in at the page
    IDataBrush* mask = nullptr;        // the root's opacity mask, painted in at the page
    CTransformT<double> toRoot;        // from the regions' space to the root's own space
  };

  // A null cache, profile or converter is E_POINTER, an empty URI E_INVALIDARG.
  COpacityGraphicsTreeProcessor(IGraphicsTreeNavigator* input, IGraphicsTreeFactory* factory, IColorCache* cache,
                                BSTR defaultProfileUri, ILockStream* defaultProfile, IBitmapConverter* converter,
                                std::uint8_t flag);
  ~COpacityGraphicsTreeProcessor() override;

  void Run();

  // The largest region image and the largest sum of region images over one
  // run, in pixels; both start at the renderer's page pixel limit.
  void SetPixelLimits(std::uint64_t perImage, std::uint64_t perRun) {
    m_imagePixelLimit = perImage;
    m_runPixelLimit = perRun;
  }

  // Visibility tests.
  BOOL IsInvisible(IGraphic* node);
  BOOL IsHiddenPath(IGraphicPath* path);
  BOOL IsTransparentFill(IFillAccess* fill);
  BOOL IsTransparentBrush(IDataBrush* brush);
  BOOL IsTransparentColor(IColorMatchedColor* color);
  BOOL IsTransparentGradient(IDataBrushGradient* gradient);
  static BOOL IsEmptyViewbox(IDataBrushScaleTile* tile);
  BOOL IsWhitePath(IGraphicPath* path);
  BOOL IsWhiteFill(IFillAccess* fill);
  BOOL IsWhiteBrush(IDataBrush* brush);
  BOOL IsWhiteColor(IColorMatchedColor* color);

  // The intersection of two clips, each under its own transform and then the
  // given one, as a new even-odd data path in that common space; null when
  // they do not meet.
  CComPtr<IDataPath> IntersectClips(IDataPath* a, const CTransformT<double>& ta, IDataPath* b,
                                    const CTransformT<double>& tb);

  // Hands the nodes of one group to the parent's level, re-based by the
  // level's clip and transform; nodes whose clips do not meet are dropped.
  void PassUpGroup(const SParentState& state, const Layer& nodes, Layer& destination);

  // Groups one layer by overlapping bounds in the space of state's parent;
  // the layer's nodes move into the groups, less those without (finite) bounds.
  // known (may be null) holds bounds found for the layer's nodes before.
  SGroups GroupLayer(Layer& layer, const SParentState& state, const LayerBounds* known = nullptr);

  // Cuts nodes into coverage regions (the flagged ones, or all under a
  // translucent state) and appends the result, in drawing order, to destination.
  void FlattenGroup(IPathCAG* regions, const Layer& nodes, const std::vector<bool>& flatten, const SRegionPaint& paint,
                    const SParentState& state, Layer& destination);

  // The pieces (plain-filled paths) of one node.
  void DecomposePath(IGraphicPath* path, const CTransformT<double>& levelTransform, const SRegionPaint& paint,
                     Layer& out);
  void SplitPath(IGraphicPath* path, const CTransformT<double>& levelTransform, CComPtr<IGraphicPath>& fillPart,
                 CComPtr<IGraphicPath>& strokePart);
  void DecomposeGlyphs(IGraphicGlyphs* glyphs, const CTransformT<double>& levelTransform, const SRegionPaint& paint,
                       Layer& out);

  // Region paint.
  CComPtr<IGraphicPath> PaintRegion(const std::size_t* labels, std::size_t count, IPointBuffer* geometry,
                                    const CTransformT<double>& geometryTransform, const Layer& pieces,
                                    const SRegionPaint& paint);
  BOOL CombineSolid(IDataBrush* accumulated, IDataBrush* next, double opacity, CComPtr<IDataBrush>& out);
  CComPtr<IDataBrushSolid> BlendSolid(IDataBrushSolid* beneath, IDataBrushSolid* above, double opacity);
  void GetSolidPixel(IDataBrushSolid* brush, const void** bytes, std::size_t* size, SPixelFormat* format);
  CComPtr<IDataBrushSolid> MakeSolidBrush(const SPixelFormat& format, const void* bytes, std::size_t size);
  void RenderRegion(const Layer& list, IGraphicPath* region, double opacity, IDataBrush* mask,
                    const SRegionPaint& paint);
  // The part of bounds (in the regions' space) that can show on the page,
  // with two region pixels around it: bounds itself when the page size is
  // unknown. Only the page is ever drawn, and a hostile page can make a
  // region millions of pixels across for the few the page shows.
  SRect OnPage(const SRect& bounds, const CTransformT<double>& toRoot) const;
  // The page's box in the root's own space; empty when the root gives none.
  void SetPageBox(const SRect& box) { m_pageBox = box; }

  IDataBrushSolid* TransparentStart() const { return m_transparentStart; }
  IDataBrushSolid* WhiteStart() const { return m_whiteStart; }
  const SPixelFormat& WorkingFormat() const { return m_working; }
  void SetWorkingFormat(const SPixelFormat& format) { m_working = format; }

  // An opacity below 1 and not close to it, or an opacity mask.
  static bool IsTranslucentState(const SParentState& state);
  // Near-equality with the relative tolerance DBL_EPSILON.
  static bool Close(double a, double b);
  // The rule a region computation takes for a data path (even-odd unless
  // nonzero is set).
  static std::int32_t FillRuleOf(IDataPath* path);
  // Widens into by box (the first box of a union sets it).
  static void Unite(SRect& into, bool& any, const SRect& box);
  static bool IsFiniteBox(const SRect& box);
  // The interface iid of object; missing when it does not answer it.
  template <class T>
  static CComPtr<T> QueryOr(IUnknown* object, const IID& iid, HRESULT missing) {
    KORV_CHECK_POINTER(object);
    CComPtr<T> out;
    KORV_CHECK(SUCCEEDED(object->QueryInterface(iid, reinterpret_cast<void**>(&out))) && out, missing);
    return out;
  }
  // A clone of a brush or data path whose transform is followed by extra.
  template <class T>
  static CComPtr<T> Moved(T* object, const CTransformT<double>& extra) {
    KORV_CHECK_POINTER(object);
    CComPtr<T> copy;
    KORV_CHECK_HR(object->Clone(&copy));
    KORV_CHECK_POINTER(copy.p);
    CTransformT<double> transform = object->GetTransform();
    transform.Multiply(extra);
    KORV_CHECK_HR(copy->SetTransform(&transform));
    return copy;
  }

 protected:
  BOOL OnPath(IGraphicPath* path) override;
  void OnPathEnd(IGraphicPath*) override { OnEndDefault(); }
  BOOL OnGlyphs(IGraphicGlyphs* glyphs) override;
  void OnGlyphsEnd(IGraphicGlyphs*) override { OnEndDefault(); }
  BOOL OnCanvas(IGraphicCanvas* canvas) override;
  void OnCanvasEnd(IGraphicCanvas* canvas) override;
  BOOL OnRoot(IGraphicRoot* root) override;
  void OnRootEnd(IGraphicRoot* root) override;

 private:
  // known: bounds found for the layer's nodes before (may be null);
  // destinationKnown (may be null) receives those of the nodes passed up
  // that the parent level, whose transform is parentTransform, would ask for.
  void EndLevel(Layer& layer, const LayerBounds* known, const SParentState& state, Layer& destination,
                LayerBounds* destinationKnown, const CTransformT<double>* parentTransform, const SRegionPaint& paint);
  // Starts loading the object of a node some way after position i.
  static void LoadAhead(const Layer& layer, std::size_t i);
  // Re-bases one node by a level's clip and transform; false drops the node.
  bool RebaseNode(IGraphic* node, IDataPath* levelClip, const CTransformT<double>& levelTransform);
  // Adds every piece to the regions, moving its paint into the regions' space;
  // `shift` is the translation that brings the regions near the origin.
  void AddPieces(IPathCAG* regions, const Layer& pieces, const CTransformT<double>& levelTransform,
                 const CTransformT<double>& shift);
  // Flattens a path's or run's parts against each other inside clip (in the
  // level's own space, may be null); every result gets opacity.
  void FlattenParts(const Layer& parts, IDataPath* clip, double opacity, const CTransformT<double>& levelTransform,
                    const SRegionPaint& paint, Layer& out);
  // The transform from the current level's parent space to the root's own space.
  CTransformT<double> ParentToRoot() const;

  std::int32_t m_strokeMode = 0;
  std::uint8_t m_flag = 0;
  std::vector<Layer> m_layers;
  std::vector<LayerBounds> m_layerBounds;  // beside m_layers
  CComPtr<IDataBrushSolid> m_transparentStart;
  CComPtr<IDataBrushSolid> m_whiteStart;
  CComPtr<IColorCache> m_cache;
  CComBSTR m_profileUri;
  CComPtr<ILockStream> m_profile;
  CComPtr<IBitmapConverter> m_converter;
  CComPtr<IPathCAG> m_groupRegions;
  CComPtr<IPathCAG> m_partRegions;
  CComPtr<IPathCAG> m_clipRegions;
  CComPtr<IStrokeGenerator> m_strokeGenerator;
  SPixelFormat m_working{4, 1, EChannelType::UInt8, EAlphaMode::Straight, 3, EColorModel::RGB, 0};
  std::uint64_t m_imagePixelLimit;
  std::uint64_t m_runPixelLimit;
  std::uint64_t m_runPixels = 0;
  SRect m_pageBox;
};

}  // namespace Korv
