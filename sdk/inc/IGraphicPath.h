// The node that draws one filled and optionally stroked geometry.
#pragma once

#include "CTransformT.h"
#include "GraphicsTreeIids.h"
#include "IDataPath.h"
#include "IDataStroke.h"
#include "IFillAccess.h"
#include "IGraphic.h"
#include "IPointBuffer.h"
#include "SRect.h"

namespace Korv {

struct IFlatStroke;
struct IStrokeGenerator;

struct IGraphicPath : public IGraphic, public IFillAccess {
  virtual HRESULT SetData(IDataPath* data) = 0;
  virtual HRESULT ClearData() = 0;
  // Null (S_OK) when no data path is set.
  virtual HRESULT GetData(IDataPath** data) = 0;
  // The cached stroke outline for transform and mode (0 never hairline, 1
  // hairline allowed), made anew when the scale, skew or mode changed.
  virtual HRESULT GetStrokeOutline(const CTransformT<double>* transform, UINT mode, IFlatStroke** outline) = 0;
  // The same for a draw that shows only box (device pixels under transform;
  // null for all): the outline may leave out what lands wholly outside it.
  virtual HRESULT GetStrokeOutlineWithin(const CTransformT<double>* transform, UINT mode, const SRect* box,
                                         IFlatStroke** outline) = 0;
  virtual HRESULT SetStrokeOutline(IFlatStroke* outline) = 0;
  // The geometry to fill: the data path, or a copy without unfilled figures.
  virtual HRESULT GetFillData(IDataPath** data) = 0;
  // The geometry to stroke: the data path, or a copy without unstroked segments.
  virtual HRESULT GetStrokeData(IDataPath** data) = 0;
  virtual BOOL HasStroke() = 0;
  virtual HRESULT SetStroke(IDataStroke* stroke) = 0;
  virtual HRESULT GetStroke(IDataStroke** stroke) = 0;
  virtual bool GetSnapsToDevicePixels() = 0;
  virtual HRESULT SetSnapsToDevicePixels(bool snaps) = 0;
  virtual HRESULT Clone(IGraphicPath** copy) = 0;
  // A copy without stroke and stroke outline.
  virtual HRESULT CloneFill(IGraphicPath** copy) = 0;
  // A copy without fill.
  virtual HRESULT CloneStroke(IGraphicPath** copy) = 0;
  virtual HRESULT GetGeometry(IPointBuffer** geometry) = 0;
  virtual HRESULT GetPathBounds(const CTransformT<double>* transform, BOOL applyClip, SRect* bounds,
                                BOOL* hasBounds) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IGraphicPath, Korv::IID_IGraphicPath);
