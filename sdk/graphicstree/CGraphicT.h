// What every node kind shares: transform, opacity, clip, opacity mask, factory
// and aliasing flag, with the IGraphic operations that do not depend on the
// kind. Root and canvas also take the container walks (bounds and translucency
// over the children) from here.
#pragma once

#include <cstdint>
#include <memory>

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
    KORV_TRY {
      KORV_CHECK_POINTER(transform);
      // The identity is never stored, so a node without one keeps no block.
      if (m_rare == nullptr && IsBitwiseIdentity(*transform)) return S_OK;
      StoreTransform(Rare().transform, transform);
    }
    KORV_CATCH_RETURN
  }
  CTransformT<double> GetTransform() override {
    return m_rare != nullptr ? StoredTransform(m_rare->transform) : CTransformT<double>();
  }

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
    IDataPath* clip = HeldClip();
    if (clip == nullptr) return FALSE;
    KORV_TRY {
      // No buffer, or a failed ask, throws here: no clip.
      CComPtr<IPointBuffer> hold;
      return CDataPath::HeldGeometry(clip, hold)->GetTypeCount() > 0 ? TRUE : FALSE;
    }
    KORV_CATCH_RETURN_VALUE(FALSE)
  }

  HRESULT GetClipBounds(const CTransformT<double>* transform, SRect* bounds) override {
    if (transform == nullptr || bounds == nullptr) return E_POINTER;
    KORV_TRY {
      if (!HasClip()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
      IDataPath* clip = HeldClip();
      CTransformT<double> composed = clip->GetTransform();
      composed.Multiply(*transform);
      CComPtr<IPointBuffer> hold;
      return CDataPath::HeldGeometry(clip, hold)->GetBounds(&composed, bounds);
    }
    KORV_CATCH_RETURN
  }

  HRESULT SetOpacity(double opacity) override {
    // A NaN compares false both ways and is stored as it is.
    if (opacity < 0.0) opacity = 0.0;
    if (opacity > 1.0) opacity = 1.0;
    KORV_TRY {
      // An opaque node keeps no attribute block for it (a NaN is stored).
      if (m_rare == nullptr && opacity == 1.0) return S_OK;
      Rare().opacity = opacity;
    }
    KORV_CATCH_RETURN
  }
  double GetOpacity() override { return m_rare != nullptr ? m_rare->opacity : 1.0; }

  BOOL HasOpacityMask() override { return HeldMask() != nullptr ? TRUE : FALSE; }
  HRESULT SetOpacityMask(IDataBrush* mask) override {
    if (mask == HeldMask()) return S_OK;
    KORV_TRY { Rare().mask = mask; }
    KORV_CATCH_RETURN
  }
  HRESULT GetOpacityMask(IDataBrush** mask) override {
    if (mask == nullptr) return E_POINTER;
    *mask = HeldMask();
    if (*mask != nullptr) (*mask)->AddRef();
    return S_OK;
  }

  HRESULT SetClip(IDataPath* clip) override {
    if (clip == HeldClip()) return S_OK;
    KORV_TRY { Rare().clip = clip; }
    KORV_CATCH_RETURN
  }
  HRESULT GetClip(IDataPath** clip) override {
    if (clip == nullptr) return E_POINTER;
    if (!HasClip()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    *clip = HeldClip();
    (*clip)->AddRef();
    return S_OK;
  }

  HRESULT CopyAttributesTo(IGraphic* target) override {
    if (target == nullptr) return E_POINTER;
    KORV_TRY {
      const CTransformT<double> transform = GetTransform();
      KORV_CHECK_HR(target->SetTransform(&transform));
      KORV_CHECK_HR(target->SetOpacity(GetOpacity()));
      KORV_CHECK_HR(target->SetAliased(IsAliased()));
      if (IDataPath* clip = HeldClip(); clip != nullptr) KORV_CHECK_HR(target->SetClip(clip));
      if (IDataBrush* mask = HeldMask(); mask != nullptr) KORV_CHECK_HR(target->SetOpacityMask(mask));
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
  BOOL IsTranslucentBase() {
    return (m_rare != nullptr && (m_rare->opacity < 1.0 || m_rare->mask)) ? TRUE : FALSE;
  }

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

  // A block of the node kind's own that most nodes never need, kept with the
  // rare attributes: null until MakeKindParts made it. Every call on one node
  // names the same TParts.
  template <class TParts>
  TParts* KindParts() const {
    return m_rare != nullptr ? static_cast<TParts*>(m_rare->kindParts.get()) : nullptr;
  }
  template <class TParts>
  TParts& MakeKindParts() {
    SRareAttributes& rare = Rare();
    if (rare.kindParts == nullptr) {
      auto made = std::make_unique<TParts>();
      rare.kindParts = KindPartsPtr(made.release(), [](void* parts) { delete static_cast<TParts*>(parts); });
    }
    return *static_cast<TParts*>(rare.kindParts.get());
  }

  // Flags of the node kind's own, kept in the padding after the reference
  // count beside the common ones.
  std::uint8_t m_kindFlags = 0;

 private:
  static constexpr std::uint8_t kAliasedBit = 0x01;

  // The attributes most nodes leave at their defaults (untransformed, opaque,
  // unclipped, unmasked, and the kind's own parts unmade) live apart, made on
  // the first set that differs: a page of plain paths keeps one pointer a node
  // for them.
  using KindPartsPtr = std::unique_ptr<void, void (*)(void*)>;
  struct SRareAttributes {
    CWrapperT<CTransformT<double>> transform;
    double opacity = 1.0;
    CComPtr<IDataPath> clip;
    CComPtr<IDataBrush> mask;
    KindPartsPtr kindParts{nullptr, nullptr};
  };
  SRareAttributes& Rare() {
    if (m_rare == nullptr) m_rare = std::make_unique<SRareAttributes>();
    return *m_rare;
  }
  IDataPath* HeldClip() const { return m_rare != nullptr ? m_rare->clip.p : nullptr; }
  IDataBrush* HeldMask() const { return m_rare != nullptr ? m_rare->mask.p : nullptr; }

  std::uint8_t m_flags = 0;
  std::unique_ptr<SRareAttributes> m_rare;
  CComPtr<IGraphicsTreeFactory> m_factory;
};

}  // namespace Korv
