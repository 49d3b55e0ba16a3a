// What every node kind shares: transform, opacity, clip, opacity mask, factory
// and aliasing flag, with the IGraphic operations that do not depend on the
// kind. Root and canvas also take the container walks (bounds and translucency
// over the children) from here.
#pragma once

#include <cstdint>

#include "CDataPath.h"
#include "CException.h"
#include "CUnknownImplT.h"
#include "CWrapperT.h"
#include "IDataBrush.h"
#include "IDataPath.h"
#include "IGraphic.h"
#include "IGraphicIterator.h"
#include "IGraphicsTreeFactory.h"
#include "IGraphicsTreeNavigator.h"
#include "SBounds.h"
#include "atl/CComPtr.h"

namespace Korv {

template <class TInterface>
class CGraphicT : public CUnknownImplT<TInterface, IID_IGraphic> {
 public:
  // ITransformWrapper
  HRESULT SetTransform(const CTransformT<double>* transform) override {
    KORV_TRY { StoreTransform(m_transform, transform); }
    KORV_CATCH_RETURN
  }
  CTransformT<double> GetTransform() override { return StoredTransform(m_transform); }

  HRESULT GetWorldTransform(IGraphicsTreeNavigator* navigator, CTransformT<double>* transform) override {
    if (navigator == nullptr || transform == nullptr) return E_POINTER;
    KORV_TRY {
      CTransformT<double> world = GetTransform();
      CComPtr<IGraphic> current = static_cast<IGraphic*>(this);
      for (;;) {
        CComPtr<IGraphic> parent;
        const HRESULT hr = navigator->GetParent(current, &parent);
        if (FAILED(hr)) return hr;
        if (!parent) break;
        world.Multiply(parent->GetTransform());
        current = parent;
      }
      *transform = world;
    }
    KORV_CATCH_RETURN
  }

  BOOL HasClip() override {
    if (!m_clip) return FALSE;
    KORV_TRY {
      // No buffer, or a failed ask, throws here: no clip.
      CComPtr<IPointBuffer> hold;
      return CDataPath::HeldGeometry(m_clip, hold)->GetTypeCount() > 0 ? TRUE : FALSE;
    }
    KORV_CATCH_RETURN_VALUE(FALSE)
  }

  HRESULT GetClipBounds(const CTransformT<double>* transform, SRect* bounds) override {
    if (transform == nullptr || bounds == nullptr) return E_POINTER;
    KORV_TRY {
      if (!HasClip()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
      CTransformT<double> composed = m_clip->GetTransform();
      composed.Multiply(*transform);
      CComPtr<IPointBuffer> hold;
      return CDataPath::HeldGeometry(m_clip, hold)->GetBounds(&composed, bounds);
    }
    KORV_CATCH_RETURN
  }

  HRESULT SetOpacity(double opacity) override {
    // A NaN compares false both ways and is stored as it is.
    if (opacity < 0.0) {
      m_opacity = 0.0;
    } else if (opacity > 1.0) {
      m_opacity = 1.0;
    } else {
      m_opacity = opacity;
    }
    return S_OK;
  }
  double GetOpacity() override { return m_opacity; }

  BOOL HasOpacityMask() override { return m_mask ? TRUE : FALSE; }
  HRESULT SetOpacityMask(IDataBrush* mask) override {
    if (mask != m_mask) m_mask = mask;
    return S_OK;
  }
  HRESULT GetOpacityMask(IDataBrush** mask) override {
    if (mask == nullptr) return E_POINTER;
    *mask = m_mask;
    if (*mask != nullptr) (*mask)->AddRef();
    return S_OK;
  }

  HRESULT SetClip(IDataPath* clip) override {
    if (clip != m_clip) m_clip = clip;
    return S_OK;
  }
  HRESULT GetClip(IDataPath** clip) override {
    if (clip == nullptr) return E_POINTER;
    if (!HasClip()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *clip = m_clip;
    (*clip)->AddRef();
    return S_OK;
  }

  HRESULT CopyAttributesTo(IGraphic* target) override {
    if (target == nullptr) return E_POINTER;
    KORV_TRY {
      const CTransformT<double> transform = GetTransform();
      KORV_CHECK_HR(target->SetTransform(&transform));
      KORV_CHECK_HR(target->SetOpacity(m_opacity));
      KORV_CHECK_HR(target->SetAliased(IsAliased()));
      if (m_clip) KORV_CHECK_HR(target->SetClip(m_clip));
      if (m_mask) KORV_CHECK_HR(target->SetOpacityMask(m_mask));
    }
    KORV_CATCH_RETURN
  }

  HRESULT SetAliased(BOOL aliased) override {
    m_flags = static_cast<std::uint8_t>((m_flags & ~kAliasedBit) | (aliased & 1));
    return S_OK;
  }
  BOOL IsAliased() override { return (m_flags & kAliasedBit) != 0 ? TRUE : FALSE; }

 protected:
  // Throws E_POINTER for a null factory.
  explicit CGraphicT(IGraphicsTreeFactory* factory) : m_factory(factory) { KORV_CHECK_POINTER(factory); }

  // The rule of nodes without a brush of their own: translucent when the
  // opacity is below 1 (a NaN is not) or a mask is held.
  BOOL IsTranslucentBase() { return (m_opacity < 1.0 || m_mask) ? TRUE : FALSE; }

  // The bounds of the children, each under (child transform x transform), as
  // one extent, cut to this node's clip when applyClip is set.
  HRESULT ContainerBounds(IGraphicsTreeNavigator* navigator, const CTransformT<double>* transform, BOOL applyClip,
                          SRect* bounds, BOOL* hasBounds) {
    if (bounds == nullptr || hasBounds == nullptr) return E_POINTER;
    if (navigator == nullptr || transform == nullptr) return E_POINTER;
    KORV_TRY {
      SBounds extent;
      bool any = false;
      HRESULT hr = ForEachChild(navigator, [&](IGraphic* child) {
        CTransformT<double> composed = child->GetTransform();
        composed.Multiply(*transform);
        SRect childBounds;
        BOOL childHas = FALSE;
        const HRESULT childHr = child->GetBounds(navigator, &composed, applyClip, &childBounds, &childHas);
        if (FAILED(childHr)) return childHr;
        if (childHas) {
          extent.AddRect(childBounds);
          any = true;
        }
        return S_OK;
      });
      if (FAILED(hr)) return hr;
      if (!any) {
        *hasBounds = FALSE;
        return S_OK;
      }
      if (applyClip && HasClip()) {
        SRect clip;
        hr = GetClipBounds(transform, &clip);
        if (FAILED(hr)) return hr;
        if (!extent.ClipToRect(clip)) {
          *hasBounds = FALSE;
          return S_OK;
        }
      }
      *bounds = SRect(extent.Left, extent.Top, extent.Right - extent.Left, extent.Bottom - extent.Top);
      *hasBounds = TRUE;
    }
    KORV_CATCH_RETURN
  }

  // Whether this node or any node below it is translucent; stops at the first
  // translucent one.
  HRESULT ContainerHasTranslucency(IGraphicsTreeNavigator* navigator, BOOL* translucent) {
    if (navigator == nullptr || translucent == nullptr) return E_POINTER;
    KORV_TRY {
      *translucent = this->IsTranslucent();
      if (*translucent) return S_OK;
      return ForEachChild(navigator, [&](IGraphic* child) {
        const HRESULT hr = child->HasTranslucency(navigator, translucent);
        // S_FALSE ends the walk at the first translucent child.
        return FAILED(hr) ? hr : *translucent ? S_FALSE : S_OK;
      });
    }
    KORV_CATCH_RETURN
  }

  // Calls visit for each child of this node in order until it answers other
  // than S_OK; a failure (of the walk or of visit) is returned, S_FALSE as S_OK.
  template <class TVisit>
  HRESULT ForEachChild(IGraphicsTreeNavigator* navigator, TVisit visit) {
    CComPtr<IGraphicIterator> children;
    HRESULT hr = navigator->GetChildren(static_cast<IGraphic*>(this), &children, EGraphicType::All);
    if (FAILED(hr)) return hr;
    for (;;) {
      CComPtr<IGraphic> child;
      ULONG fetched = 0;
      hr = children->Next(1, &child, &fetched);
      if (FAILED(hr)) return hr;
      if (fetched == 0) return S_OK;
      hr = visit(child.p);
      if (FAILED(hr)) return hr;
      if (hr != S_OK) return S_OK;
    }
  }

  IGraphicsTreeFactory* Factory() const { return m_factory; }

 private:
  static constexpr std::uint8_t kAliasedBit = 0x01;

  CWrapperT<CTransformT<double>> m_transform;
  double m_opacity = 1.0;
  CComPtr<IDataPath> m_clip;
  CComPtr<IDataBrush> m_mask;
  CComPtr<IGraphicsTreeFactory> m_factory;
  std::uint8_t m_flags = 0;
};

}  // namespace Korv
