// What image and visual brushes share: the viewbox and viewport with their
// units and the tile mode. The brush only stores them; bounding the tile sizes
// derived from them is the renderer's task.
#pragma once

#include <cstdint>

#include "CDataBrush.h"
#include "IDataBrushScaleTile.h"
#include "IDataBrushTile.h"
#include "SRect.h"

namespace Korv {

template <class TInterface, const IID& TKindIid, EBrushType TKind>
class CDataBrushScaleTile : public CDataBrush<TInterface, TKindIid, TKind> {
 public:
  HRESULT SetViewbox(const SRect* box) override { return StoreBox(box, m_viewbox); }
  SRect GetViewbox() override { return m_viewbox; }
  HRESULT SetViewport(const SRect* box) override { return StoreBox(box, m_viewport); }
  SRect GetViewport() override { return m_viewport; }

  HRESULT SetViewboxUnits(EBrushMappingMode units) override {
    if (units != EBrushMappingMode::Absolute) return E_INVALIDARG;
    m_viewboxUnits = units;
    return S_OK;
  }
  EBrushMappingMode GetViewboxUnits() override { return m_viewboxUnits; }
  HRESULT SetViewportUnits(EBrushMappingMode units) override {
    if (units != EBrushMappingMode::Absolute) return E_INVALIDARG;
    m_viewportUnits = units;
    return S_OK;
  }
  EBrushMappingMode GetViewportUnits() override { return m_viewportUnits; }

  HRESULT SetTileMode(ETileMode mode) override {
    if (static_cast<std::uint32_t>(mode) > static_cast<std::uint32_t>(ETileMode::FlipXY)) return E_INVALIDARG;
    m_tileMode = mode;
    return S_OK;
  }
  ETileMode GetTileMode() override { return m_tileMode; }

 protected:
  explicit CDataBrushScaleTile(IGraphicsTreeFactory* factory) : CDataBrush<TInterface, TKindIid, TKind>(factory) {}

  // Base, tile mode, viewbox, viewport and their units onto target, in that
  // order; the first failure is thrown and what came before stays.
  template <class TTarget>
  void CopyTileTo(TTarget* target) {
    KORV_CHECK_POINTER(target);
    KORV_CHECK_HR(this->CopyBaseTo(target));
    KORV_CHECK_HR(target->SetTileMode(m_tileMode));
    CopyScaleTo(target);
  }

  // Viewbox, viewport and their units (no base, no tile mode).
  template <class TTarget>
  void CopyScaleTo(TTarget* target) {
    KORV_CHECK_HR(target->SetViewbox(&m_viewbox));
    KORV_CHECK_HR(target->SetViewport(&m_viewport));
    KORV_CHECK_HR(target->SetViewboxUnits(m_viewboxUnits));
    KORV_CHECK_HR(target->SetViewportUnits(m_viewportUnits));
  }

 private:
  // Width and height must be at least 0; NaN is refused as well.
  static HRESULT StoreBox(const SRect* box, SRect& stored) {
    if (box == nullptr) return E_POINTER;
    if (!(box->Width >= 0.0)) return E_INVALIDARG;
    if (!(box->Height >= 0.0)) return E_INVALIDARG;
    stored = *box;
    return S_OK;
  }

  ETileMode m_tileMode = ETileMode::None;
  SRect m_viewbox;
  SRect m_viewport;
  EBrushMappingMode m_viewboxUnits = EBrushMappingMode::Absolute;
  EBrushMappingMode m_viewportUnits = EBrushMappingMode::Absolute;
};

}  // namespace Korv
