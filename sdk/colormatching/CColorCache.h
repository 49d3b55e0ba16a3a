// The per-document cache of profiles, keyed by name, and of transforms, keyed by
// source profiles, destination and intent. Entries live until Clear or the end
// of the cache; a failed build leaves an empty entry that the next request fills.
#pragma once

#include <map>
#include <string_view>

#include "CUnknownImplT.h"
#include "IColorCache.h"
#include "STransformKey.h"
#include "atl/CComBSTR.h"
#include "atl/CComPtr.h"

namespace Korv {

class CColorCache : public CUnknownImplT<IColorCache, IID_IColorCache> {
 public:
  // The factory is not referenced: its owner keeps it alive.
  explicit CColorCache(IColorMatchingFactory* factory);
  ~CColorCache() override;

  HRESULT GetTransform(const BSTR* sourceNames, ILockStream* const* sourceProfiles, std::uint64_t count,
                       BSTR destinationName, ILockStream* destinationProfile, EColorMatchingIntent intent,
                       IColorTransform** out) override;
  HRESULT GetProfile(BSTR name, ILockStream* profileBytes, IColorProfile** out) override;
  HRESULT GetTransformForProfiles(IEnumUnknown* sourceProfiles, IColorProfile* destination,
                                  EColorMatchingIntent intent, IColorTransform** out) override;
  HRESULT Clear() override;

  // True when key a comes before key b: destination handle, then the source
  // handles in order (a shorter list first), then the intent. Enumerator
  // failures are thrown.
  static bool TransformKeyLess(const STransformKey& a, const STransformKey& b);

 private:
  // The order of VarBstrCmp without flags, on names as views, so that a
  // search needs no copy of the name.
  struct SNameLess {
    using is_transparent = void;
    static std::u16string_view View(const CComBSTR& name) {
      return std::u16string_view(name.m_str, SysStringLen(name.m_str));
    }
    bool operator()(std::u16string_view a, std::u16string_view b) const;
    bool operator()(const CComBSTR& a, const CComBSTR& b) const { return (*this)(View(a), View(b)); }
    bool operator()(const CComBSTR& a, std::u16string_view b) const { return (*this)(View(a), b); }
    bool operator()(std::u16string_view a, const CComBSTR& b) const { return (*this)(a, View(b)); }
  };
  struct SKeyLess {
    bool operator()(const STransformKey& a, const STransformKey& b) const { return TransformKeyLess(a, b); }
  };

  CComPtr<IColorProfile> FindOrCreateProfile(BSTR name, ILockStream* stream);
  CComPtr<IColorTransform> FindOrCreateTransform(IEnumUnknown* sources, IColorProfile* destination,
                                                 EColorMatchingIntent intent);

  IColorMatchingFactory* m_factory;
  std::map<CComBSTR, CComPtr<IColorProfile>, SNameLess> m_profiles;
  std::map<STransformKey, CComPtr<IColorTransform>, SKeyLess> m_transforms;
};

}  // namespace Korv
