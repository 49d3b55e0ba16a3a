// The node that draws one geometry, filled and optionally stroked. It measures
// its own bounds (widened by the stroke), hands out the parts of its geometry to
// fill and to stroke, and caches the stroke outline while the device transform
// keeps its scale and skew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <utility>

#include "CFillAccess.h"
#include "CGraphicT.h"
#include "CLiveCountT.h"
#include "IFlatStroke.h"
#include "IGraphicPath.h"
#include "IStrokeGenerator.h"

namespace Korv {

class CGraphicPath final : public CGraphicT<IGraphicPath> {
 public:
  explicit CGraphicPath(IGraphicsTreeFactory* factory);

  // Path nodes take their blocks from a region of their own (see
  // CBlockRegionT): a page of many paths makes and drops them by the
  // thousand.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* object, std::size_t bytes) noexcept;

  HRESULT QueryInterface(REFIID riid, void** object) override;

  // IGraphic
  HRESULT GetBounds(IGraphicsTreeNavigator* navigator, const CTransformT<double>* transform, BOOL applyClip,
                    SRect* bounds, BOOL* hasBounds) override;
  EGraphicType GetType() override;
  BOOL IsTranslucent() override;
  HRESULT HasTranslucency(IGraphicsTreeNavigator* navigator, BOOL* translucent) override;

  // IFillAccess
  BOOL HasFill() override;
  HRESULT SetColor(IColorMatchedColor* color) override;
  HRESULT SetFill(IDataBrush* brush) override;
  HRESULT GetFill(IDataBrush** brush) override;
  HRESULT GetFillColor(IColorMatchedColor** color) override;

  // IGraphicPath
  HRESULT SetData(IDataPath* data) override;
  HRESULT ClearData() override;
  HRESULT GetData(IDataPath** data) override;
  HRESULT GetStrokeOutline(const CTransformT<double>* transform, UINT mode, IFlatStroke** outline) override;
  HRESULT GetStrokeOutlineWithin(const CTransformT<double>* transform, UINT mode, const SRect* box,
                                 IFlatStroke** outline) override;
  HRESULT SetStrokeOutline(IFlatStroke* outline) override;
  HRESULT GetFillData(IDataPath** data) override;
  HRESULT GetStrokeData(IDataPath** data) override;
  BOOL HasStroke() override;
  HRESULT SetStroke(IDataStroke* stroke) override;
  HRESULT GetStroke(IDataStroke** stroke) override;
  bool GetSnapsToDevicePixels() override;
  HRESULT SetSnapsToDevicePixels(bool snaps) override;
  HRESULT Clone(IGraphicPath** copy) override;
  HRESULT CloneFill(IGraphicPath** copy) override;
  HRESULT CloneStroke(IGraphicPath** copy) override;
  HRESULT GetGeometry(IPointBuffer** geometry) override;
  HRESULT GetPathBounds(const CTransformT<double>* transform, BOOL applyClip, SRect* bounds,
                        BOOL* hasBounds) override;

  // The fill as held, for readers that must not make a brush from a colour.
  const CFillAccess& Fill() const { return m_fill; }
  // Whether GetFill would make a new solid brush of the held colour (no brush
  // held, a colour and a factory held): such a fill is no visual brush.
  bool FillIsColorOnly() const {
    return m_fill.HeldBrush() == nullptr && m_fill.HeldColor() != nullptr && Factory() != nullptr;
  }
  // The data path as held (null when unset), for readers that need no
  // reference of their own while the path holds it.
  IDataPath* HeldData() const { return m_data.p; }
  // The SDK's own path behind one of its interfaces, or null for any other
  // object (null included). A type test, not a cast: the class is final.
  template <class TInterface>
  static CGraphicPath* Own(TInterface* object) {
    return object != nullptr && typeid(*object) == typeid(CGraphicPath) ? static_cast<CGraphicPath*>(object) : nullptr;
  }
  // SetData for a data path the caller gives up: its reference is taken over.
  HRESULT SetData(CComPtr<IDataPath>&& data);
  // SetColor for a colour the caller gives up: its reference is taken over.
  HRESULT SetColor(CComPtr<IColorMatchedColor>&& color) { return m_fill.SetColor(std::move(color)); }

 private:
  // What a copy takes over besides the common attributes and the data path.
  enum ECopyParts : unsigned { CopyStroke = 1u, CopyFill = 2u };
  HRESULT CopyInto(unsigned parts, IGraphicPath** copy);
  // The data path, or a reduced copy made by part (stroked or filled part).
  HRESULT PartData(bool stroked, IDataPath** data);
  // Whether the boxed outline serves box under transform.
  bool OutlineBoxCovers(const CTransformT<double>& transform, const SRect& box) const;

  // The stroke, the stroke outline kept for reuse and what made it. Only
  // stroked paths reach them, so they are the node's kind parts, made on
  // first use: a page of plain fills keeps nothing for them.
  struct SStrokeParts {
    CComPtr<IDataStroke> stroke;
    CComPtr<IFlatStroke> outline;
    // Set when figures outside box (device pixels under device) were left
    // out of outline.
    bool boxed = false;
    CTransformT<double> device;
    SRect box;
    CComPtr<IStrokeGenerator> generator;
  };
  SStrokeParts& StrokeParts();
  IDataStroke* HeldStroke() const {
    const SStrokeParts* parts = KindParts<SStrokeParts>();
    return parts != nullptr ? parts->stroke.p : nullptr;
  }

  // m_kindFlags bit 0: snaps to device pixels.
  CComPtr<IDataPath> m_data;
  CFillAccess m_fill;
  [[no_unique_address]] CLiveCountT<CGraphicPath> m_live;
};

}  // namespace Korv
