// A client's object that decides colour matching per object instead of a
// destination profile: the colour matching processor describes each colour or
// image about to be matched and asks for its destination profile and intent.
#pragma once

#include <cstdint>

#include "SPixelFormat.h"
#include "atl/IidOf.h"
#include "com/OleAuto.h"
#include "com/Streams.h"
#include "com/Unknown.h"

namespace Korv {

// {5B6AB595-B4FF-4E2A-8348-47D51A8EC2E6}
inline constexpr IID IID_IObjectColorMatchSelector = {
    0x5B6AB595, 0xB4FF, 0x4E2A, {0x83, 0x48, 0x47, 0xD5, 0x1A, 0x8E, 0xC2, 0xE6}};

// Implemented by clients only; found in the document's bag under
// "ObjectColorMatchSelector". Every failing result ends the matching run.
struct IObjectColorMatchSelector : public IUnknown {
  // objectKind: 0 path, 1 glyph run; part: 0 fill, 1 stroke; brushKind: an
  // EBrushType value (0 solid, 1 image, 3 linear and 4 radial gradient).
  virtual HRESULT SetObjectType(std::uint32_t objectKind, std::uint32_t part, std::uint32_t brushKind) = 0;
  // The pixel format of the colour or bitmap about to be matched.
  virtual HRESULT SetPixelFormat(const SPixelFormat* format) = 0;
  // The choice for the object described by the two calls before: an intent
  // (0..3), the profile's bytes as a stream (with a reference) and the
  // profile's URI (a string the caller frees).
  virtual HRESULT GetDestinationProfile(std::int32_t* intent, ISequentialStream** profile, BSTR* uri) = 0;
};

}  // namespace Korv

ATL_DECLARE_IID(Korv::IObjectColorMatchSelector, Korv::IID_IObjectColorMatchSelector);
