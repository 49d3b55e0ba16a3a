// What colours and bitmaps share as colour-managed objects: their own profile
// chain (URIs and profile streams, side by side), a target profile, the
// document's default profile, the rendering intent, the colour cache and the
// bitmap converter. Profiles arrive as IUnknown and are held as ILockStream,
// the form the colour cache reads.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "CEnumUnknown.h"
#include "CException.h"
#include "COSVersion.h"
#include "CProfileChain.h"
#include "CSharedUri.h"
#include "CUnknownImplT.h"
#include "EColorMatchingIntent.h"
#include "GraphicsTreeIids.h"
#include "IBitmapConverter.h"
#include "IColorCache.h"
#include "IColorMatched.h"
#include "ILockStream.h"
#include "SPixelFormat.h"
#include "atl/CComPtr.h"
#include "com/OleAuto.h"

namespace Korv {

// URI equality of profiles: exact, a null URI equal to an empty one.
inline bool SameProfileUri(BSTR left, BSTR right) {
  // Colours made for the page share its default profile's text.
  return left == right || VarBstrCmp(left, right, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
}

// A copy of a BSTR (null for null); throws E_OUTOFMEMORY.
inline BSTR CopyBstr(BSTR text) {
  if (text == nullptr) return nullptr;
  BSTR copy = SysAllocStringLen(text, SysStringLen(text));
  KORV_CHECK(copy != nullptr, E_OUTOFMEMORY);
  return copy;
}

// The linear formats whose colours are re-encoded as 16-bit sRGB before matching.
inline bool IsLinearInput(const SPixelFormat& format) {
  const bool model = format.ColorModel == EColorModel::RGB || format.ColorModel == EColorModel::BGR ||
                     format.ColorModel == EColorModel::Gray;
  const bool type = format.DataType == EChannelType::Half || format.DataType == EChannelType::Float ||
                    format.DataType == EChannelType::Fixed2_13 || format.DataType == EChannelType::Fixed7_24;
  return model && type;
}

inline bool IsAlphaOnlyTarget(const SPixelFormat& target) {
  return target.ChannelCount == 1 && target.AlphaMode == EAlphaMode::Straight &&
         target.ColorModel == EColorModel::AlphaOnly;
}

template <class TInterface, const IID& TIid>
class CColorMatched : public CUnknownImplT<TInterface, IID_IColorMatched> {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    return QueryInterfaceAfterBase(CUnknownImplT<TInterface, IID_IColorMatched>::QueryInterface(riid, object),
                                   static_cast<TInterface*>(this), riid, object, {&TIid});
  }

  HRESULT SetTargetProfile(BSTR uri, IUnknown* profile) override {
    if (uri == nullptr || SysStringLen(uri) == 0) return E_INVALIDARG;
    if (profile == nullptr) return E_POINTER;
    KORV_TRY {
      CComPtr<ILockStream> stream;
      KORV_CHECK_HR(profile->QueryInterface(IID_ILockStream, reinterpret_cast<void**>(&stream)));
      if (m_targetUri != nullptr && SameProfileUri(uri, m_targetUri)) return S_OK;
      BSTR copy = ShareOrCopy(uri);
      FreeUri(m_targetUri);
      m_targetUri = copy;
      m_targetProfile = stream;
      Invalidate();
    }
    KORV_CATCH_RETURN
  }

  HRESULT GetTargetProfile(BSTR* uri, IUnknown** profile) override {
    if (uri == nullptr || profile == nullptr) return E_POINTER;
    if (!m_targetProfile) return E_PENDING;
    *uri = m_targetUri;
    *profile = m_targetProfile;
    (*profile)->AddRef();
    return S_OK;
  }

  HRESULT AddProfile(BSTR uri, IUnknown* profile) override {
    if (uri == nullptr || SysStringLen(uri) == 0) return E_INVALIDARG;
    if (profile == nullptr) return E_POINTER;
    KORV_TRY {
      CComPtr<ILockStream> stream;
      KORV_CHECK_HR(profile->QueryInterface(IID_ILockStream, reinterpret_cast<void**>(&stream)));
      m_chain.Reserve(m_chain.Size() + 1);
      // The copy first: should it throw, the stream is still released.
      const BSTR copy = ShareOrCopy(uri);
      m_chain.Append(copy, stream.Detach());
    }
    KORV_CATCH_RETURN
  }

  HRESULT EnumProfiles(IEnumUnknown** profiles) override {
    if (profiles == nullptr) return E_POINTER;
    if (m_chain.IsEmpty()) return E_PENDING;
    KORV_TRY { return CreateEnumUnknown(m_chain.Profiles(), static_cast<ULONG>(m_chain.Size()), profiles); }
    KORV_CATCH_RETURN
  }

  HRESULT GetProfileUris(BSTR** uris, std::size_t* count) override {
    if (uris == nullptr || count == nullptr) return E_POINTER;
    *count = m_chain.Size();
    if (*count == 0) return E_PENDING;
    *uris = m_chain.Uris();
    return S_OK;
  }

  HRESULT SetRenderingIntent(EColorMatchingIntent intent) override {
    if (static_cast<std::uint32_t>(intent) > 3) return E_INVALIDARG;
    if (intent != m_intent) {
      m_intent = intent;
      Invalidate();
    }
    return S_OK;
  }

  EColorMatchingIntent GetRenderingIntent() override { return m_intent; }

  // Drops whatever was matched for the old target or intent.
  virtual void Invalidate() = 0;

  ~CColorMatched() override {
    BSTR* const uris = m_chain.Uris();
    for (std::size_t i = 0; i < m_chain.Size(); ++i) FreeUri(uris[i]);
    ILockStream** const streams = m_chain.Profiles();
    for (std::size_t i = 0; i < m_chain.Size(); ++i) {
      if (streams[i] != nullptr) streams[i]->Release();
    }
    FreeUri(m_targetUri);
    if (m_sharedDefault != nullptr) m_sharedDefault->Release();
  }

 protected:
  // Checks in order: cache (E_POINTER), URI (E_INVALIDARG), default profile
  // (E_POINTER), converter (E_POINTER).
  CColorMatched(IColorCache* cache, BSTR defaultUri, ILockStream* defaultProfile, IBitmapConverter* converter)
      : m_cache(cache), m_defaultProfile(defaultProfile), m_converter(converter) {
    KORV_CHECK_POINTER(cache);
    KORV_CHECK(defaultUri != nullptr && SysStringLen(defaultUri) != 0, E_INVALIDARG);
    KORV_CHECK_POINTER(defaultProfile);
    KORV_CHECK_POINTER(converter);
    m_sharedDefault = CSharedUri::Acquire(defaultUri);
  }

  static bool BeforeVista() { return COSVersion().GetMajorVersion() < 6; }

  // Whether linear input is to be re-encoded before matching; other input
  // is answered without asking the system's version.
  bool ReencodesLinear(const SPixelFormat& format) const {
    return IsLinearInput(format) && (BeforeVista() || m_targetProfile.p == m_defaultProfile.p);
  }

  // Entry 0 of both lists becomes the default profile (lengths unchanged).
  void FirstProfileBecomesDefault() {
    // An empty chain has room for one entry: this append cannot fail.
    if (m_chain.IsEmpty()) m_chain.Append(nullptr, nullptr);
    BSTR& first = m_chain.Uris()[0];
    const BSTR shared = DefaultUri();
    if (first != shared) {
      FreeUri(first);
      first = shared;
    }
    ILockStream*& firstProfile = m_chain.Profiles()[0];
    ILockStream* const old = firstProfile;
    if (m_defaultProfile != nullptr) m_defaultProfile->AddRef();
    firstProfile = m_defaultProfile;
    if (old != nullptr) old->Release();
  }

  // With no target set, the default profile becomes the target.
  void DefaultTargetIfUnset() {
    if (m_targetUri != nullptr && m_targetProfile) return;
    FreeUri(m_targetUri);
    m_targetUri = DefaultUri();
    m_targetProfile = m_defaultProfile;
  }

  // No profile transform needed: at most one own profile, named as the target.
  bool SameProfileAsTarget() const {
    if (m_chain.Size() > 1) return false;
    BSTR first = m_chain.IsEmpty() ? nullptr : m_chain.Uris()[0];
    if (first == nullptr) return false;
    return SameProfileUri(first, m_targetUri);
  }

  // The transform from the own chain to the target.
  CComPtr<IColorTransform> GetTransform() {
    CComPtr<IColorTransform> transform;
    KORV_CHECK_HR(m_cache->GetTransform(m_chain.Uris(), m_chain.Profiles(), m_chain.Size(), m_targetUri,
                                        m_targetProfile, m_intent, &transform));
    KORV_CHECK_POINTER(transform.p);
    return transform;
  }

  // The default URI's string, which every holder of its text shares.
  BSTR DefaultUri() const { return m_sharedDefault != nullptr ? m_sharedDefault->Text() : nullptr; }

  // The URIs held share the default URI's string where they have its code
  // units: a URI that is the default's string itself is freed with it, once.
  BSTR ShareOrCopy(BSTR uri) const {
    const BSTR shared = DefaultUri();
    if (uri == shared) return uri;
    const UINT length = SysStringLen(uri);
    if (uri != nullptr && shared != nullptr && length == SysStringLen(shared) &&
        (length == 0 || std::memcmp(uri, shared, length * sizeof(OLECHAR)) == 0)) {
      return shared;
    }
    return CopyBstr(uri);
  }
  void FreeUri(BSTR uri) const {
    if (uri != DefaultUri()) SysFreeString(uri);
  }

  // First, so that it fills the padding after the reference count.
  EColorMatchingIntent m_intent = EColorMatchingIntent::RelativeColorimetric;
  // The own chain. Each stream held is a reference of the object's own.
  CProfileChain m_chain;
  BSTR m_targetUri = nullptr;
  CComPtr<ILockStream> m_targetProfile;
  // The default URI's text, held with the other objects given the same
  // text (see CSharedUri); set by the constructor.
  CSharedUri* m_sharedDefault = nullptr;
  CComPtr<IColorCache> m_cache;
  CComPtr<ILockStream> m_defaultProfile;
  CComPtr<IBitmapConverter> m_converter;
};

}  // namespace Korv
