// The operations every graphics-tree node shares: place in world space, bounds,
// clip, opacity, opacity mask, aliasing flag and translucency. A node knows
// nothing of its parent or children; operations that need them take the tree's
// navigator.
#pragma once

#include "CTransformT.h"
#include "EGraphicType.h"
#include "GraphicsTreeIids.h"
#include "ITransformWrapper.h"
#include "SRect.h"
#include "atl/IidOf.h"
#include "com/Unknown.h"

namespace Korv {

struct IDataBrush;
struct IDataPath;
struct IGraphicsTreeNavigator;

struct IGraphic : public IUnknown, public ITransformWrapper {
  // The node's own transform, then its parent's, up to the root's.
  virtual HRESULT GetWorldTransform(IGraphicsTreeNavigator* navigator, CTransformT<double>* transform) = 0;
  // transform maps the node's coordinates to the target space. Without
  // anything to bound, *hasBounds is FALSE and *bounds keeps its value.
  virtual HRESULT GetBounds(IGraphicsTreeNavigator* navigator, const CTransformT<double>* transform, BOOL applyClip,
                            SRect* bounds, BOOL* hasBounds) = 0;
  // TRUE when a clip with at least one segment is held.
  virtual BOOL HasClip() = 0;
  // The clip's bounds under (clip transform x transform).
  virtual HRESULT GetClipBounds(const CTransformT<double>* transform, SRect* bounds) = 0;
  virtual EGraphicType GetType() = 0;
  // Clamped to [0, 1]; a NaN is stored as it is.
  virtual HRESULT SetOpacity(double opacity) = 0;
  virtual double GetOpacity() = 0;
  virtual BOOL HasOpacityMask() = 0;
  virtual HRESULT SetOpacityMask(IDataBrush* mask) = 0;
  virtual HRESULT GetOpacityMask(IDataBrush** mask) = 0;
  virtual HRESULT SetClip(IDataPath* clip) = 0;
  virtual HRESULT GetClip(IDataPath** clip) = 0;
  // Transform, opacity, aliasing flag, and the clip and mask when held.
  virtual HRESULT CopyAttributesTo(IGraphic* target) = 0;
  // Keeps the lowest bit.
  virtual HRESULT SetAliased(BOOL aliased) = 0;
  virtual BOOL IsAliased() = 0;
  // Whether drawing the node itself needs blending.
  virtual BOOL IsTranslucent() = 0;
  // Whether the node or anything below it is translucent.
  virtual HRESULT HasTranslucency(IGraphicsTreeNavigator* navigator, BOOL* translucent) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IGraphic, Korv::IID_IGraphic);
