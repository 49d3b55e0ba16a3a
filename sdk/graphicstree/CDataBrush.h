// What every brush kind shares: the factory that made it, an optional
// transform, an opacity within [0, 1], the base copy, and Clone, which asks the
// kind for a copy of its own values and then gives it the transform and the
// opacity.
#pragma once

#include "CException.h"
#include "CUnknownImplT.h"
#include "CWrapperT.h"
#include "IDataBrush.h"
#include "IGraphicsTreeFactory.h"
#include "atl/CComPtr.h"

namespace Korv {

template <class TInterface, const IID& TKindIid, EBrushType TKind>
class CDataBrush : public CUnknownImplT<TInterface, IID_IDataBrush> {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    return QueryInterfaceAfterBase(CUnknownImplT<TInterface, IID_IDataBrush>::QueryInterface(riid, object),
                                   static_cast<TInterface*>(this), riid, object, {&TKindIid});
  }

  // ITransformWrapper
  HRESULT SetTransform(const CTransformT<double>* transform) override {
    KORV_TRY { StoreTransform(m_transform, transform); }
    KORV_CATCH_RETURN
  }
  CTransformT<double> GetTransform() override { return StoredTransform(m_transform); }

  EBrushType GetType() override { return TKind; }

  HRESULT SetOpacity(double opacity) override {
    // Refused, not clamped; a NaN fails both comparisons and is refused too.
    if (!(opacity >= 0.0 && opacity <= 1.0)) return E_INVALIDARG;
    m_opacity = opacity;
    return S_OK;
  }
  double GetOpacity() override { return m_opacity; }

  HRESULT CopyBaseTo(IDataBrush* target) override {
    if (target == nullptr) return E_POINTER;
    KORV_TRY {
      const CTransformT<double> transform = GetTransform();
      KORV_CHECK_HR(target->SetTransform(&transform));
      KORV_CHECK_HR(target->SetOpacity(m_opacity));
    }
    KORV_CATCH_RETURN
  }

  HRESULT Clone(IDataBrush** copy) override {
    if (copy == nullptr) return E_POINTER;
    KORV_TRY {
      CComPtr<TInterface> clone = CreateClone();
      const CTransformT<double> transform = GetTransform();
      KORV_CHECK_HR(clone->SetTransform(&transform));
      KORV_CHECK_HR(clone->SetOpacity(m_opacity));
      *copy = static_cast<IDataBrush*>(clone.Detach());
    }
    KORV_CATCH_RETURN
  }

 protected:
  // Throws E_POINTER for a null factory.
  explicit CDataBrush(IGraphicsTreeFactory* factory) : m_factory(factory) { KORV_CHECK_POINTER(factory); }

  // A new brush of this kind made through the factory, holding this brush's
  // kind values (not the transform and opacity). Failures are thrown.
  virtual CComPtr<TInterface> CreateClone() = 0;

  IGraphicsTreeFactory* Factory() const { return m_factory; }
  bool IsBelowFullOpacity() const { return m_opacity < 1.0; }

 private:
  CComPtr<IGraphicsTreeFactory> m_factory;
  CWrapperT<CTransformT<double>> m_transform;
  double m_opacity = 1.0;
};

}  // namespace Korv
