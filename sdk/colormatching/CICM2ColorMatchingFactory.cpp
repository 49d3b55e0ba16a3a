/*
 * Checks the arguments of each request, leaves the opening and building to the constructors of the
 * profile and transform classes, and turns what they throw into an HRESULT.
 */
#include "CICM2ColorMatchingFactory.h"

#include "CException.h"
#include "CICM2ColorProfile.h"
#include "CICM2ColorTransform.h"

namespace Korv {

HRESULT CICM2ColorMatchingFactory::CreateProfile(const void* bytes, std::uint64_t size, IColorProfile** out) {
  KORV_TRY {
    KORV_CHECK_POINTER(bytes);
    KORV_CHECK(size <= 0xFFFFFFFFull, STRSAFE_E_INSUFFICIENT_BUFFER);
    // Tested before anything is opened, so a profile is never made for nobody.
    KORV_CHECK_POINTER(out);
    *out = new CICM2ColorProfile(bytes, size);
  }
  KORV_CATCH_RETURN
}

// The pointer is stored only once the constructor has finished, so a failed call leaves *out as it
// was. The list may have a count of zero, but sourceProfiles itself must not be null.
HRESULT CICM2ColorMatchingFactory::CreateTransform(IUnknown* const* sourceProfiles, std::uint64_t count,
                                                   IColorProfile* destination, EColorMatchingIntent intent,
                                                   IColorTransform** out) {
  KORV_TRY {
    KORV_CHECK_POINTER(sourceProfiles);
    KORV_CHECK_POINTER(destination);
    KORV_CHECK(std::uint32_t(intent) <= 3u, E_INVALIDARG);
    KORV_CHECK_POINTER(out);
    *out = new CICM2ColorTransform(sourceProfiles, count, destination, intent);
  }
  KORV_CATCH_RETURN
}

HRESULT CreateColorMatchingFactory(IColorMatchingFactory** out) {
  if (out == nullptr) return E_POINTER;
  KORV_TRY { *out = new CICM2ColorMatchingFactory(); }
  KORV_CATCH_RETURN
}

}  // namespace Korv
