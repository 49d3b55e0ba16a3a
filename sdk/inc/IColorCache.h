// The per-document cache of profiles (by name) and transforms (by profiles,
// destination and intent). One user at a time.
#pragma once

#include <cstdint>

#include "EColorMatchingIntent.h"
#include "IColorMatchingFactory.h"
#include "IColorProfile.h"
#include "IColorTransform.h"
#include "ILockStream.h"
#include "com/OleAuto.h"

namespace Korv {

// {73DF1A53-423B-44BC-8406-09EE55094853}
inline constexpr IID IID_IColorCache = {
    0x73DF1A53, 0x423B, 0x44BC, {0x84, 0x06, 0x09, 0xEE, 0x55, 0x09, 0x48, 0x53}};

struct IColorCache : public IUnknown {
  // The transform through the count named source profiles to the named
  // destination. A name already cached keeps its first profile: its stream is
  // then neither locked nor read.
  virtual HRESULT GetTransform(const BSTR* sourceNames, ILockStream* const* sourceProfiles, std::uint64_t count,
                               BSTR destinationName, ILockStream* destinationProfile, EColorMatchingIntent intent,
                               IColorTransform** out) = 0;
  virtual HRESULT GetProfile(BSTR name, ILockStream* profileBytes, IColorProfile** out) = 0;
  // For callers that hold profile objects; a new key keeps the caller's enumerator.
  virtual HRESULT GetTransformForProfiles(IEnumUnknown* sourceProfiles, IColorProfile* destination,
                                          EColorMatchingIntent intent, IColorTransform** out) = 0;
  // Empties the cache; objects handed out stay valid.
  virtual HRESULT Clear() = 0;
};

// A new, empty cache over factory. The cache takes no reference on the factory:
// its creator keeps the factory alive while the cache is used.
HRESULT CreateColorCache(IColorMatchingFactory* factory, IColorCache** out);

}  // namespace Korv
