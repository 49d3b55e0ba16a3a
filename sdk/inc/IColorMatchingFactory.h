// The colour-matching service: opens profiles and builds transforms. A client may
// supply its own implementation under the property-bag key "ColorMatchingFactory".
#pragma once

#include <cstdint>

#include "EColorMatchingIntent.h"
#include "IColorProfile.h"
#include "IColorTransform.h"

namespace Korv {

// {17A1F2D5-3DC4-4B2F-8793-13179799F525}
inline constexpr IID IID_IColorMatchingFactory = {
    0x17A1F2D5, 0x3DC4, 0x4B2F, {0x87, 0x93, 0x13, 0x17, 0x97, 0x99, 0xF5, 0x25}};

struct IColorMatchingFactory : public IUnknown {
  // Opens a complete ICC profile from memory; the bytes may be released as soon
  // as the call returns. E_POINTER for null bytes or out, STRSAFE_E_INSUFFICIENT_BUFFER
  // above 4,294,967,295 bytes, the colour system's failure as HRESULT_FROM_WIN32.
  virtual HRESULT CreateProfile(const void* bytes, std::uint64_t size, IColorProfile** out) = 0;
  // A transform through count source profiles (each must answer IColorProfile),
  // in the order colours pass through them, to the destination.
  virtual HRESULT CreateTransform(IUnknown* const* sourceProfiles, std::uint64_t count,
                                  IColorProfile* destination, EColorMatchingIntent intent,
                                  IColorTransform** out) = 0;
};

// The built-in factory over the colour system, with one reference for the caller.
HRESULT CreateColorMatchingFactory(IColorMatchingFactory** out);

}  // namespace Korv
